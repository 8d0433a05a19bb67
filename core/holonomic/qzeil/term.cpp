// The q-hypergeometric term reader. The first failing step decides the
// message; nothing of a partly read term survives.
#include <fmt/format.h>

#include "core/holonomic/qzeil/term.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::qzeil {
namespace {

using Err = QHolonomicError;

BigRat rat(std::int64_t v) { return BigRat(BigInt::from_i64(v), BigInt(1)); }

// An Integer literal in the signed 32-bit range.
std::optional<std::int64_t> int_literal(ExprId id, const ExprPool& pool) {
  const auto* i = pool.node(id).get_if<node::Integer>();
  if (!i || !i->value.fits_i64()) return std::nullopt;
  const std::int64_t v = i->value.to_i64();
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return v;
}

std::optional<BigRat> rational_literal(const ExprData& d) {
  if (const auto* i = d.get_if<node::Integer>()) return BigRat(i->value, BigInt(1));
  if (const auto* r = d.get_if<node::Rational>()) return r->value;
  return std::nullopt;
}

TriRatFn trirat_const(UniRatFn c) { return TriRatFn::from_uni(std::move(c)); }

// ---- degree-2 polynomials in n and k as QuadExponent ----
// Coefficient of n^i k^j, i + j ≤ 2.
const BigRat& coef(const QuadExponent& e, int i, int j) {
  // Static, so that the returned reference outlives the call.
  static const BigRat zero;
  if (i == 0 && j == 0) return e.c[QuadExponent::one];
  if (i == 1 && j == 0) return e.c[QuadExponent::n];
  if (i == 0 && j == 1) return e.c[QuadExponent::k];
  if (i == 2 && j == 0) return e.c[QuadExponent::nn];
  if (i == 1 && j == 1) return e.c[QuadExponent::nk];
  if (i == 0 && j == 2) return e.c[QuadExponent::kk];
  return zero;
}
// The caller must keep i + j ≤ 2, as quad_mul does. Beyond that coef returns the shared zero,
// which must not be written.
BigRat& coef_mut(QuadExponent& e, int i, int j) { return const_cast<BigRat&>(coef(e, i, j)); }

// Only non-zero coefficients count, so cancelled terms do not raise the degree. The zero
// polynomial has degree 0.
int total_degree(const QuadExponent& e) {
  if (e.c[QuadExponent::kk].sign() || e.c[QuadExponent::nk].sign() || e.c[QuadExponent::nn].sign()) return 2;
  if (e.c[QuadExponent::k].sign() || e.c[QuadExponent::n].sign()) return 1;
  return 0;
}

QuadExponent quad_const(const BigRat& v) {
  QuadExponent e;
  e.c[QuadExponent::one] = v;
  return e;
}

std::optional<QuadExponent> quad_mul(const QuadExponent& a, const QuadExponent& b) {
  // Degrees add under multiplication, so this refuses exactly the products that do not fit the six
  // coefficients: n·k passes, n·k² does not.
  if (total_degree(a) + total_degree(b) > 2) return std::nullopt;
  QuadExponent r;
  for (int i = 0; i <= 2; ++i)
    for (int j = 0; i + j <= 2; ++j)
      for (int s = 0; s <= i; ++s)
        for (int t = 0; t <= j; ++t) {
          // The coefficient of n^i k^j collects every split of (i, j) between the two factors: (n
          // + 1)(k − 1) gives nk = 1, n = −1, k = 1 and constant −1.
          const BigRat& x = coef(a, s, t);
          const BigRat& y = coef(b, i - s, j - t);
          if (x.sign() && y.sign()) coef_mut(r, i, j) = coef(r, i, j) + x * y;
        }
  return r;
}

std::string shown(const QParseCtx& ctx, ExprId id) { return message_text(ctx.pool, id); }

}  // namespace

bool QuadExponent::varies() const {
  // Relies on the constant being the last index: the loop covers 0 to 4 and stops before it.
  for (std::size_t i = 0; i < one; ++i)
    if (c[i].sign()) return true;
  return false;
}

QHyperTerm unit_term() { return QHyperTerm{}; }

QHyperTerm term_product(const QHyperTerm& a, const QHyperTerm& b) {
  QHyperTerm r;
  r.rat = TriRatFn::mul(a.rat, b.rat);
  r.z = UniRatFn::mul(a.z, b.z);
  r.w = UniRatFn::mul(a.w, b.w);
  r.pochs = a.pochs;
  // The lists are joined without cancelling, so a factor and its inverse both stay, and
  // summand_support examines each of them separately.
  r.pochs.insert(r.pochs.end(), b.pochs.begin(), b.pochs.end());
  // Multiplying powers of q adds their exponents, the constant coefficient included.
  for (std::size_t i = 0; i < 6; ++i) r.quad.c[i] = a.quad.c[i] + b.quad.c[i];
  return r;
}

std::optional<QHyperTerm> term_power(const QHyperTerm& t, std::int64_t e) {
  // A zeroth power is 1: its factors would otherwise read as poles or zeros.
  if (e == 0) return unit_term();
  QHyperTerm r;
  for (const QPochFactor& f : t.pochs) {
    // The product is formed in 64 bits and then checked against the 32-bit exponent: a factor with
    // e = −1 raised to −2 gets e = 2.
    const std::int64_t fe = static_cast<std::int64_t>(f.e) * e;
    if (fe < INT32_MIN || fe > INT32_MAX) return std::nullopt;
    QPochFactor g = f;
    g.e = static_cast<std::int32_t>(fe);
    r.pochs.push_back(g);
  }
  // The cast needs e to fit in 32 bits. This function does not check that itself; parse_q_power
  // limits |e| to 32 before it calls.
  auto ra = TriRatFn::pow(t.rat, static_cast<std::int32_t>(e));
  auto z = pow_i64(t.z, e);
  auto w = pow_i64(t.w, e);
  if (!ra || !z || !w) return std::nullopt;
  r.rat = std::move(*ra);
  r.z = std::move(*z);
  r.w = std::move(*w);
  for (std::size_t i = 0; i < 6; ++i) r.quad.c[i] = t.quad.c[i] * rat(e);
  return r;
}

// A sum or product read child by child: read(c) reads one child, add and mul
// combine (either may refuse by giving an empty optional). Empty when d is
// neither a sum nor a product; holding an empty value when a child or a
// combination refuses.
template <class V, class Read, class Add, class Mul>
std::optional<std::optional<V>> sum_or_product(const ExprData& d, V zero, V one, Read&& read, Add&& add, Mul&& mul) {
  const auto* sum = d.get_if<node::Add>();
  const auto* product = d.get_if<node::Mul>();
  // The outer empty result means "not this kind of node, try another reading"; an inner empty one
  // means "refused". Callers return *r at once, so a refused sum is not tried again as something
  // else.
  if (!sum && !product) return std::nullopt;
  V acc = sum ? std::move(zero) : std::move(one);
  for (ExprId c : sum ? sum->terms : product->factors) {
    std::optional<V> t = read(c);
    if (!t) return std::optional<V>{};
    // The explicit conversion lets one template serve both kinds of operation, those that return a
    // plain V and those that may refuse, such as quad_mul.
    std::optional<V> next = sum ? std::optional<V>(add(acc, *t)) : std::optional<V>(mul(acc, *t));
    if (!next) return std::optional<V>{};
    acc = std::move(*next);
  }
  return std::optional<V>(std::move(acc));
}

std::optional<TriRatFn> as_trirat(ExprId id, const QParseCtx& ctx, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  // Inside Q(q) the symbol q is the polynomial variable, so it is compared by id before its node
  // is looked at.
  if (id == ctx.q) return trirat_const(UniRatFn::from_poly(RatUniPoly::x()));
  // n and k may occur only in an exponent of q; on their own they are not rational functions of
  // q^n and q^k.
  if (id == ctx.n || id == ctx.k) return std::nullopt;
  const ExprData& d = ctx.pool.node(id);
  if (auto v = rational_literal(d)) return trirat_const(UniRatFn::from_rational(*v));
  if (auto r = sum_or_product(
          d, TriRatFn::zero(), TriRatFn::one(), [&](ExprId c) { return as_trirat(c, ctx, depth + 1); },
          TriRatFn::add, TriRatFn::mul))
    return *r;
  if (const auto* p = d.get_if<node::Pow>()) {
    // A literal exponent takes any readable base, so (1 − q^n)^2 is expanded here. Other exponents
    // are accepted below only on the base q.
    if (auto x = int_literal(p->exp, ctx.pool)) {
      if (*x > kMaxIntPower || *x < -kMaxIntPower) return std::nullopt;
      auto b = as_trirat(p->base, ctx, depth + 1);
      if (!b) return std::nullopt;
      return TriRatFn::pow(*b, static_cast<std::int32_t>(*x));
    }
    if (p->base != ctx.q) return std::nullopt;
    auto l = int_affine(p->exp, ctx);
    if (!l) return std::nullopt;
    // q^(2n − k + 1) passes as (2, −1, 1). Exponents such as k² or n/2 are not integer-affine and
    // fail before this, which leaves them to the quadratic part in parse_q_power.
    return TriRatFn::monomial(l->a, l->b, l->c);
  }
  return std::nullopt;
}

// The same walk as as_trirat but for constants in n and k: powers need a literal exponent, so q^n
// is refused.
std::optional<UniRatFn> as_unirat(ExprId id, const QParseCtx& ctx, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (id == ctx.q) return UniRatFn::from_poly(RatUniPoly::x());
  if (id == ctx.n || id == ctx.k) return std::nullopt;
  const ExprData& d = ctx.pool.node(id);
  if (auto v = rational_literal(d)) return UniRatFn::from_rational(*v);
  if (auto r = sum_or_product(
          d, UniRatFn::zero(), UniRatFn::one(), [&](ExprId c) { return as_unirat(c, ctx, depth + 1); },
          UniRatFn::add, UniRatFn::mul))
    return *r;
  if (const auto* p = d.get_if<node::Pow>()) {
    auto x = int_literal(p->exp, ctx.pool);
    if (!x || *x > kMaxIntPower || *x < -kMaxIntPower) return std::nullopt;
    auto b = as_unirat(p->base, ctx, depth + 1);
    if (!b) return std::nullopt;
    return pow_i64(*b, *x);
  }
  return std::nullopt;
}

std::optional<QuadExponent> quad_exponent(ExprId id, const QParseCtx& ctx, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (id == ctx.n || id == ctx.k) {
    QuadExponent e;
    e.c[id == ctx.n ? QuadExponent::n : QuadExponent::k] = rat(1);
    return e;
  }
  // The symbol q has no case of its own in this walk, so an exponent that contains q ends in a
  // refusal.
  const ExprData& d = ctx.pool.node(id);
  if (auto v = rational_literal(d)) return quad_const(*v);
  auto add = [](const QuadExponent& s, const QuadExponent& t) {
    QuadExponent r = s;
    for (std::size_t i = 0; i < 6; ++i) r.c[i] = r.c[i] + t.c[i];
    return r;
  };
  if (auto r = sum_or_product(
          d, QuadExponent{}, quad_const(rat(1)), [&](ExprId c) { return quad_exponent(c, ctx, depth + 1); }, add,
          quad_mul))
    return *r;
  if (const auto* p = d.get_if<node::Pow>()) {
    auto x = int_literal(p->exp, ctx.pool);
    if (!x) return std::nullopt;
    // A rational constant to an integer power (k/2 arrives as k·2^(−1)).
    if (auto c = rational_literal(ctx.pool.node(p->base)); c && *x >= -kMaxIntPower && *x <= kMaxIntPower) {
      // Must come before the reciprocal below, which would divide by zero.
      if (c->sign() == 0 && *x < 0) return std::nullopt;
      BigRat v = rat(1);
      const BigRat f = *x < 0 ? rat(1) / *c : *c;
      // At most 32 multiplications because of the range test above. An exponent of 0 leaves v at
      // 1, and 2^(−1) gives 1/2.
      for (std::int64_t i = 0; i < (*x < 0 ? -*x : *x); ++i) v = v * f;
      return quad_const(v);
    }
    // A base that is not a literal can be raised only to 0, 1 or 2, since higher powers would pass
    // degree 2 as soon as n or k occurs.
    if (*x < 0 || *x > 2) return std::nullopt;
    auto b = quad_exponent(p->base, ctx, depth + 1);
    if (!b) return std::nullopt;
    if (*x == 0) return quad_const(rat(1));
    if (*x == 1) return b;
    // (n + k)^2 gives nn = 1, nk = 2, kk = 1, while (n²)^2 is refused inside quad_mul.
    return quad_mul(*b, *b);
  }
  return std::nullopt;
}

std::optional<LinearForm> int_affine(ExprId id, const QParseCtx& ctx) {
  auto e = quad_exponent(id, ctx, 0);
  // The test is made on the collected polynomial, not on its written form, so n² − n² + k counts
  // as affine.
  if (!e || total_degree(*e) > 1) return std::nullopt;
  std::int64_t out[3];
  // QuadExponent stores k before n, while LinearForm wants n, k, constant; this table does the
  // reordering.
  const std::size_t idx[3] = {QuadExponent::n, QuadExponent::k, QuadExponent::one};
  for (int i = 0; i < 3; ++i) {
    const BigRat& v = e->c[idx[i]];
    // 2n/2 passes because its coefficient reduces to 1; n/2 is refused.
    if (!v.den_is_one()) return std::nullopt;
    const BigInt num = v.num();
    if (!num.fits_i64()) return std::nullopt;
    out[i] = num.to_i64();
    if (out[i] > kMaxAffine || out[i] < -kMaxAffine) return std::nullopt;
  }
  return LinearForm{out[0], out[1], out[2]};
}

std::expected<QHyperTerm, QHolonomicError> parse_term(ExprId id, const QParseCtx& ctx, std::uint32_t depth) {
  if (depth > kMaxDepth) return std::unexpected(Err::not_q_hypergeometric("expression nests deeper than the parser supports"));
  // The whole expression is first tried as a rational function. This is the only way a sum can be
  // read: 1 − q^n succeeds here, but a sum containing a qpochhammer reaches the final error.
  if (auto r = as_trirat(id, ctx, 0)) {
    QHyperTerm t;
    t.rat = std::move(*r);
    return t;
  }
  const ExprData& d = ctx.pool.node(id);
  if (const auto* m = d.get_if<node::Mul>()) {
    QHyperTerm acc = unit_term();
    // The factors are read one by one, so in q^(k²)·(1 − q^n) the first goes to the quadratic
    // exponent and the second to the rational part. The first factor that fails gives the error.
    for (ExprId c : m->factors) {
      auto t = parse_term(c, ctx, depth + 1);
      if (!t) return t;
      acc = term_product(acc, *t);
    }
    return acc;
  }
  if (const auto* p = d.get_if<node::Pow>()) return parse_q_power(p->base, p->exp, ctx, depth);
  if (const auto* f = d.get_if<node::Func>()) return parse_q_head(f->name, f->args, ctx);
  return std::unexpected(Err::not_q_hypergeometric(fmt::format("{} is not a q-hypergeometric factor", shown(ctx, id))));
}

std::expected<QHyperTerm, QHolonomicError> parse_q_power(ExprId base, ExprId x, const QParseCtx& ctx,
                                                        std::uint32_t depth) {
  if (auto e = int_literal(x, ctx.pool)) {
    // The base is read before the exponent's range is checked, so an unreadable base is reported
    // in preference to a large exponent.
    auto t = parse_term(base, ctx, depth + 1);
    if (!t) return t;
    const auto range = [&] {
      return std::unexpected(Err::not_q_hypergeometric(
          fmt::format("exponent {} is outside the supported range (|e| <= {})", *e, kMaxIntPower)));
    };
    if (*e > kMaxIntPower || *e < -kMaxIntPower) return range();
    auto r = term_power(*t, *e);
    if (!r) return range();
    return std::move(*r);
  }
  // Reached with exponents that as_trirat could not take, such as k(k − 1)/2. Fractional
  // coefficients are kept here; eval_summand later requires the total to be an integer.
  if (base == ctx.q) {
    auto qe = quad_exponent(x, ctx, 0);
    if (!qe)
      return std::unexpected(Err::not_q_hypergeometric(fmt::format(
          "q^({}) needs an exponent that is a polynomial of degree <= 2 in n and k", shown(ctx, x))));
    QHyperTerm t;
    t.quad = std::move(*qe);
    return t;
  }
  auto c = as_unirat(base, ctx, 0);
  if (!c)
    return std::unexpected(Err::not_q_hypergeometric(
        fmt::format("a power with a symbolic exponent needs a base in Q(q), got {}", shown(ctx, base))));
  // Zero has no negative powers, and the sign of a symbolic exponent is not known here.
  if (c->is_zero()) return std::unexpected(Err::not_q_hypergeometric("zero raised to a symbolic power"));
  auto l = int_affine(x, ctx);
  if (!l)
    return std::unexpected(Err::not_q_hypergeometric(
        fmt::format("the exponent {} is not integer-affine in n and k", shown(ctx, x))));
  // Splits c^(a·n + b·k + c₀) into (c^b)^k · (c^a)^n · c^c₀. For 2^(n + 3k − 1) this gives z = 8,
  // w = 2 and the rational part 1/2. Each power is tried only if the one before succeeded, so
  // testing g covers all three.
  auto z = pow_i64(*c, l->b);
  auto w = z ? pow_i64(*c, l->a) : std::nullopt;
  auto g = w ? pow_i64(*c, l->c) : std::nullopt;
  if (!g) return std::unexpected(Err::not_q_hypergeometric("exponential base overflow"));
  QHyperTerm t;
  t.z = std::move(*z);
  t.w = std::move(*w);
  t.rat = trirat_const(std::move(*g));
  return t;
}

std::expected<QHyperTerm, QHolonomicError> parse_q_head(std::string_view name, const IdList& args,
                                                       const QParseCtx& ctx) {
  constexpr LinearForm kOne{0, 0, 1};
  // A known name with the wrong number of arguments falls through to the last error, which prints
  // the name and the count.
  if (name == "qbinomial" && args.size() == 2) {
    auto N = int_affine(args[0], ctx);
    if (!N) return std::unexpected(Err::not_q_hypergeometric("qbinomial(N, K): N must be integer-affine in n and k"));
    auto K = int_affine(args[1], ctx);
    if (!K) return std::unexpected(Err::not_q_hypergeometric("qbinomial(N, K): K must be integer-affine in n and k"));
    const LinearForm D{N->a - K->a, N->b - K->b, N->c - K->c};  // no overflow: both within 2^20
    // Each difference can reach 2^21, so the limit is checked again before D becomes part of a
    // factor.
    for (std::int64_t v : {D.a, D.b, D.c})
      if (v > kMaxAffine || v < -kMaxAffine) return std::unexpected(Err::unsupported("linear form overflow"));
    QHyperTerm t;
    // For qbinomial(n, k) the three factors have lengths n, k and n − k with exponents 1, −1 and
    // −1. No condition such as 0 ≤ K ≤ N is imposed here; the zeros outside it come from the two
    // inverted factors.
    t.pochs = {QPochFactor{kOne, 1, *N, 1}, QPochFactor{kOne, 1, *K, -1}, QPochFactor{kOne, 1, D, -1}};
    return t;
  }
  if (name == "qpochhammer" && args.size() == 3) {
    auto u = int_affine(args[0], ctx);
    if (!u) return std::unexpected(Err::not_q_hypergeometric("qpochhammer(u, d, v): u must be integer-affine in n and k"));
    auto d = int_literal(args[1], ctx.pool);
    if (!d) return std::unexpected(Err::not_q_hypergeometric("qpochhammer(u, d, v): d must be a positive integer literal"));
    // A literal below 1 is reported as invalid input, whereas a step that is no literal makes the
    // expression not q-hypergeometric.
    if (*d < 1) return std::unexpected(Err::invalid_input("qpochhammer(u, d, v): the base step d must be at least 1"));
    auto v = int_affine(args[2], ctx);
    if (!v) return std::unexpected(Err::not_q_hypergeometric("qpochhammer(u, d, v): v must be integer-affine in n and k"));
    QHyperTerm t;
    t.pochs = {QPochFactor{*u, *d, *v, 1}};
    return t;
  }
  return std::unexpected(Err::not_q_hypergeometric(fmt::format(
      "{}/{} is not a q-hypergeometric factor; supported heads are qpochhammer(u, d, v) and qbinomial(N, K)", name,
      args.size())));
}

}  // namespace vantorel::qzeil
