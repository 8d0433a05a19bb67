/*
 * Reads an expression as a proper hypergeometric term: a rational prefactor, times w^n and the
 * z_t^(x_t), times gamma factors with integer-affine arguments. `parse_term` first tries the whole
 * node as a rational function and descends into products, powers and function heads when that
 * fails. The recursive readers go through a memo that lives for one outermost call. Sizes are
 * bounded along the way, several of them before the work is done, and an oversized result is
 * refused. From the finished term, `shift_ratio` derives the rational quotient F(shifted)/F for
 * one variable.
 */
#include "core/holonomic/telescoping2d/term.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/common/function.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::telescoping2d {
namespace {

using Err = Telescoping2dError;
using P = SparseRatPoly;
using Fr = SparseRatFrac;

constexpr int kMaxDepth = 64;
// Bounds exponents written as integer literals, in terms, rational functions and constants alike.
constexpr std::int64_t kMaxIntPower = 32;
// Larger than kMaxIntPower because it serves the coefficients of symbolic exponents, such as the
// 100 in 2^(100·n). `rational_pow` multiplies in a loop, so this also bounds its steps.
constexpr std::int64_t kMaxExpPower = 1024;
constexpr std::size_t kMaxConstantBits = 4096;
// Bounds the number of linear factors that one gamma factor adds to a shift ratio.
constexpr std::int64_t kMaxGammaShift = 512;


// Results of one top-level read, by node, with the depth they were read
// at: a shared subexpression is read once, so a DAG whose unfolded tree is
// exponential costs what its nodes cost. A success holds at any depth (it
// needed no more room than it had); a refusal is reused only where there is
// no more room than when it was made.
template <class V>
struct Seen {
  // The depth of the read that produced the value; it matters for refusals.
  int depth;
  V value;
};
// One map per reader, since a node refused as a constant may well be a rational function or a
// term. The keys name neither n nor the indices, so entries hold within a single outermost read
// with fixed variables.
struct Memo {
  std::map<ExprId, Seen<std::optional<Fr>>> rat;
  std::map<ExprId, Seen<std::optional<BigRat>>> constant;
  std::map<ExprId, Seen<TResult<MdHyperTerm>>> term;
};
// A refusal made at depth 50 is reused at depth 60 but computed afresh at depth 10, where more
// nesting is allowed. The value is returned by copy, and no iterator is kept across compute(),
// which may add entries to the same map.
template <class Map, class F>
auto remembered(Map& map, ExprId id, int depth, F&& compute) {
  if (auto it = map.find(id); it != map.end() && (bool(it->second.value) || it->second.depth <= depth))
    return it->second.value;
  auto value = compute();
  // Overwrites an older refusal made at a greater depth, so the entry reflects the read with more
  // room.
  map.insert_or_assign(id, Seen<decltype(value)>{depth, value});
  return value;
}
thread_local Memo* active_memo = nullptr;
// Opens the memo for the outermost read of this thread and closes it after.
class MemoScope {
 public:
  // A nested scope finds a memo already open, leaves it alone and does not close it; its own memo_
  // stays unused.
  MemoScope() : owner_(active_memo == nullptr) {
    if (owner_) active_memo = &memo_;
  }
  ~MemoScope() {
    if (owner_) active_memo = nullptr;
  }
  // A copy would duplicate owner_ and so clear active_memo while the first scope is still using
  // it.
  MemoScope(const MemoScope&) = delete;
  MemoScope& operator=(const MemoScope&) = delete;

 private:
  Memo memo_;
  bool owner_;
};

// Counts entries, not exponents: a binomial takes three, so 85 of them fit and an 86th is refused.
constexpr std::size_t kMaxGammaFactors = 256;
// Products of exponential factors square their bases along a shared chain.
constexpr std::size_t kMaxBaseBits = std::size_t{1} << 20;
constexpr const char* kBaseTooBig = "an exponential base exceeds the supported size of 2^20 bits";

// The size a rational prefactor may reach while it is read: products and
// powers of shared subexpressions otherwise grow exponentially with the
// nesting depth.
constexpr std::uint64_t kMaxPrefactorDegree = 1024;
constexpr std::size_t kMaxPrefactorTerms = 5000;
constexpr const char* kPrefactorTooBig =
    "the rational prefactor exceeds the supported size (total degree <= 1024, at most 5000 terms)";

// The degree is checked term by term as the sum of the exponents over all variables, so
// n^600·x_1^600 fails at 1200.
bool within_size(const P& p) {
  if (p.terms().size() > kMaxPrefactorTerms) return false;
  for (const auto& [g, c] : p.terms()) {
    std::uint64_t d = 0;
    for (std::uint32_t e : g) d += e;
    if (d > kMaxPrefactorDegree) return false;
  }
  return true;
}
bool within_size(const Fr& f) { return within_size(f.num) && within_size(f.den); }

// The binomial coefficient C(top, k) in floating point, so a huge count becomes a large double
// instead of wrapping round. For C(4, 2) the steps are 1·3/1 = 3 and 3·4/2 = 6.
double binom_bound(double top, double k) {
  double r = 1;
  for (double i = 1; i <= k; ++i) r = r * (top - k + i) / i;
  return r;
}

// Whether a power may be formed: its total degree, |e| times the larger
// degree of the operand, within the bound, and its term count, at most the
// monomials of that degree and at most the multisets of |e| operand terms,
// within the bound — both known before any work.
bool power_within_size(const Fr& f, std::int64_t e) {
  // Example: for (n + x_1)³ the degree is 3, there are C(5, 2) = 10 monomials of degree up to 3 in
  // two variables and C(4, 3) = 4 multisets of its two terms. The smaller number, 4, is compared
  // with the limit.
  const double a = static_cast<double>(e < 0 ? -e : e);
  for (const P* p : {&f.num, &f.den}) {
    std::uint64_t d = 0;
    for (const auto& [g, c] : p->terms()) {
      std::uint64_t t = 0;
      for (std::uint32_t x : g) t += x;
      d = std::max(d, t);
    }
    if (static_cast<double>(d) * a > kMaxPrefactorDegree) return false;
    if (p->terms().empty()) continue;
    const double k = static_cast<double>(p->nvars());
    const double t = static_cast<double>(p->terms().size());
    const double monomials = binom_bound(static_cast<double>(d) * a + k, k);
    const double multisets = binom_bound(t + a - 1, a);
    if (std::min(monomials, multisets) > kMaxPrefactorTerms) return false;
  }
  return true;
}

// A product is formed only when the work of forming it stays small.
constexpr double kMaxProductWork = 250000;
// Compares the term counts before multiplying: 500 by 500 terms still pass, 501 by 500 do not.
bool product_within_size(const Fr& a, const Fr& b) {
  return static_cast<double>(a.num.terms().size()) * static_cast<double>(b.num.terms().size()) <= kMaxProductWork &&
         static_cast<double>(a.den.terms().size()) * static_cast<double>(b.den.terms().size()) <= kMaxProductWork;
}

std::size_t bits(const BigRat& r) {
  // The longer of numerator and denominator in binary digits: 3/8 has 2 and 4, so the result is 4.
  return std::max(mpz_sizeinbase(mpq_numref(r.get()), 2), mpz_sizeinbase(mpq_denref(r.get()), 2));
}

// The value of an Integer literal when it fits 32 signed bits.
std::optional<std::int32_t> small_integer(const ExprData& node) {
  // An integer literal outside this range gives none too, and `parse_term_node` then treats the
  // power as an exponential.
  if (!node.is<node::Integer>()) return std::nullopt;
  const BigInt& v = node.as<node::Integer>().value;
  if (!v.fits_i64()) return std::nullopt;
  const std::int64_t x = v.to_i64();
  if (x < INT32_MIN || x > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(x);
}

TResult<MdHyperTerm> times(MdHyperTerm a, const MdHyperTerm& b) {
  // Factors are appended and never merged, so equal gamma arguments count separately.
  if (a.gammas.size() + b.gammas.size() > kMaxGammaFactors)
    return std::unexpected(Err::exhausted(fmt::format("the term has more than {} gamma factors", kMaxGammaFactors)));
  for (const MdGammaFactor& g : b.gammas) a.gammas.push_back(g);
  // Both terms must have the same number of indices, because b.z is read at the positions of a.z.
  for (std::size_t t = 0; t < a.z.size(); ++t) a.z[t] = a.z[t] * b.z[t];
  a.w = a.w * b.w;
  for (const BigRat* base : {&a.w})
    if (bits(*base) > kMaxBaseBits) return std::unexpected(Err::exhausted(kBaseTooBig));
  for (const BigRat& z : a.z)
    if (bits(z) > kMaxBaseBits) return std::unexpected(Err::exhausted(kBaseTooBig));
  // The first test limits the work of the product, the second one the size of its result.
  if (!product_within_size(a.rat, b.rat)) return std::unexpected(Err::exhausted(kPrefactorTooBig));
  a.rat = Fr::mul(a.rat, b.rat);
  if (!within_size(a.rat)) return std::unexpected(Err::exhausted(kPrefactorTooBig));
  return a;
}

MdHyperTerm gamma_term(std::size_t m, std::vector<MdGammaFactor> factors) {
  MdHyperTerm t = MdHyperTerm::unit(m);
  t.gammas = std::move(factors);
  return t;
}

TResult<MdHyperTerm> parse_gamma_head(const node::Func& f, ExprId n, const std::vector<ExprId>& xs,
                                      ExprPool& pool) {
  const std::string& name = f.name;
  const auto& a = f.args;
  // Each head is rewritten as gamma arguments with exponents: factorial(a) = Γ(a+1), binomial(N,
  // K) = Γ(N+1)/(Γ(K+1)·Γ(N−K+1)), pochhammer(a, k) = Γ(a+k)/Γ(a). The new arguments are interned
  // in the pool, which is why it is not const here.
  std::vector<std::pair<ExprId, std::int32_t>> parts;
  if (name == fn::gamma && a.size() == 1) {
    parts = {{a[0], 1}};
  } else if (name == "factorial" && a.size() == 1) {
    parts = {{pool.add({a[0], pool.integer(1)}), 1}};
  } else if (name == "binomial" && a.size() == 2) {
    const ExprId N = a[0], K = a[1];
    parts = {{pool.add({N, pool.integer(1)}), 1},
             {pool.add({K, pool.integer(1)}), -1},
             {pool.add({N, pool.mul({pool.integer(-1), K}), pool.integer(1)}), -1}};
  } else if (name == "pochhammer" && a.size() == 2) {
    parts = {{pool.add({a[0], a[1]}), 1}, {a[0], -1}};
  } else {
    return std::unexpected(Err::not_proper(fmt::format(
        "function `{}/{}` is not part of the proper hypergeometric class (supported: gamma, factorial, binomial, "
        "pochhammer)",
        name, a.size())));
  }
  std::vector<MdGammaFactor> factors;
  for (const auto& [arg, e] : parts) {
    // The constant part may be a fraction, as in Γ(n + 1/2); the coefficients of n and the indices
    // must be integers.
    auto form = affine_in_indices(arg, n, xs, pool);
    if (!form)
      return std::unexpected(Err::not_proper(
          fmt::format("gamma argument {} is not integer-affine in the bound indices", message_text(pool, arg))));
    factors.push_back(MdGammaFactor{std::move(*form), e});
  }
  return gamma_term(xs.size(), std::move(factors));
}

TResult<MdHyperTerm> parse_exponential(ExprId b, ExprId x, ExprId n, const std::vector<ExprId>& xs,
                                       const ExprPool& pool) {
  // Splits c^(a_0·n + Σ a_s·x_s + b) into w = c^a_0, z_s = c^a_s and the constant c^b in the
  // prefactor. Thus 2^(3n − x_1 + 2) gives w = 8, z_1 = 1/2 and the prefactor 4.
  auto c = rational_constant(b, pool, 0);
  if (!c)
    return std::unexpected(
        Err::not_proper(fmt::format("power with symbolic exponent needs a rational base, got {}", message_text(pool, b))));
  if (c->sign() == 0) return std::unexpected(Err::not_proper("0 raised to a symbolic power"));
  auto L = affine_in_indices(x, n, xs, pool);
  if (!L)
    return std::unexpected(Err::not_proper(
        fmt::format("exponent {} is not integer-affine in the bound indices", message_text(pool, x))));
  // A fractional constant part would leave the rationals, as 2^(n + 1/2) does.
  if (!L->c.den_is_one())
    return std::unexpected(Err::not_proper("constant part of an exponential exponent must be an integer"));
  if (!L->c.num().fits_i64()) return std::unexpected(Err::exhausted("exponent too large"));
  MdHyperTerm t = MdHyperTerm::unit(xs.size());
  for (std::size_t s = 1; s <= xs.size(); ++s) {
    auto zs = rational_pow(*c, L->coefficients[s]);
    if (!zs) return std::unexpected(zs.error());
    t.z[s - 1] = std::move(*zs);
  }
  auto k0 = rational_pow(*c, L->c.num().to_i64());
  if (!k0) return std::unexpected(k0.error());
  t.rat = Fr::constant(*k0, xs.size() + 1);
  auto wn = rational_pow(*c, L->coefficients[0]);
  if (!wn) return std::unexpected(wn.error());
  t.w = std::move(*wn);
  return t;
}

}  // namespace

// Single steps of the three memoised readers. They recurse through `parse_term`, `as_ratfn` and
// `rational_constant` and not through themselves; a direct call would bypass the memo and read
// shared nodes again.
TResult<MdHyperTerm> parse_term_node(ExprId id, ExprId n, const std::vector<ExprId>& xs, ExprPool& pool, int depth);
std::optional<SparseRatFrac> as_ratfn_node(ExprId id, ExprId n, const std::vector<ExprId>& xs, const ExprPool& pool,
                                           int depth);
std::optional<BigRat> rational_constant_node(ExprId id, const ExprPool& pool, int depth);

// The neutral element of `times`: no gamma factors, bases equal to 1, and the prefactor 1 in m + 1
// variables, n included.
MdHyperTerm MdHyperTerm::unit(std::size_t m) {
  MdHyperTerm t;
  t.z.assign(m, one());
  t.w = one();
  t.m = m;
  t.rat = Fr::one(m + 1);
  return t;
}

SparseRatPoly affine_poly(const MdAffineForm& a, std::size_t k) {
  // Coefficient s belongs to variable slot s, so the first one goes with n.
  P out = P::constant(k, a.c);
  for (std::size_t s = 0; s < a.coefficients.size() && s < k; ++s)
    if (a.coefficients[s] != 0) out = out.add(P::variable(k, s).scaled(rat_of(a.coefficients[s])));
  return out;
}

TResult<MdHyperTerm> parse_term(ExprId id, ExprId n, const std::vector<ExprId>& xs, ExprPool& pool, int depth) {
  const MemoScope scope;
  return remembered(active_memo->term, id, depth, [&] { return parse_term_node(id, n, xs, pool, depth); });
}

TResult<MdHyperTerm> parse_term_node(ExprId id, ExprId n, const std::vector<ExprId>& xs, ExprPool& pool, int depth) {
  if (depth > kMaxDepth) return std::unexpected(Err::not_proper("expression nests deeper than the parser supports"));
  // Rational reading restarts at depth 0, with its own full nesting allowance. Trying it first
  // keeps a purely rational product or power together as one prefactor.
  if (auto r = as_ratfn(id, n, xs, pool, 0)) {
    MdHyperTerm t = MdHyperTerm::unit(xs.size());
    t.rat = std::move(*r);
    return t;
  }
  const ExprData node = pool.get(id);  // a copy: the gamma heads intern new nodes
  if (node.is<node::Mul>()) {
    MdHyperTerm t = MdHyperTerm::unit(xs.size());
    for (ExprId f : node.as<node::Mul>().factors) {
      auto part = parse_term(f, n, xs, pool, depth + 1);
      if (!part) return part;
      auto prod = times(std::move(t), *part);
      if (!prod) return prod;
      t = std::move(*prod);
    }
    return t;
  }
  if (node.is<node::Pow>()) {
    const auto& pw = node.as<node::Pow>();
    if (auto e = small_integer(pool.get(pw.exp))) {
      // The base may itself hold gammas or exponentials: (2^n)² is read as w = 2 and then raised
      // to w = 4.
      auto base = parse_term(pw.base, n, xs, pool, depth + 1);
      if (!base) return base;
      auto out = term_power(*base, *e);
      // term_power gives no reason for a refusal, so the size test is repeated here to report an
      // oversized prefactor as exhausted rather than as not proper.
      if (!out && *e >= -kMaxIntPower && *e <= kMaxIntPower && !power_within_size(base->rat, *e))
        return std::unexpected(Err::exhausted(kPrefactorTooBig));
      if (!out)
        return std::unexpected(Err::not_proper(
            fmt::format("exponent {} is outside the supported range (|e| <= {})", *e, kMaxIntPower)));
      return std::move(*out);
    }
    // Reached when the exponent is not an integer literal of 32 bits, as in 2^n.
    return parse_exponential(pw.base, pw.exp, n, xs, pool);
  }
  if (node.is<node::Func>()) return parse_gamma_head(node.as<node::Func>(), n, xs, pool);
  return std::unexpected(Err::not_proper(fmt::format("unsupported node {} in {}", debug_text(node), message_text(pool, id))));
}

std::optional<MdHyperTerm> term_power(const MdHyperTerm& t, std::int64_t e) {
  if (e > kMaxIntPower || e < -kMaxIntPower) return std::nullopt;
  MdHyperTerm out = t;
  // Raising Γ(A)^e to a power multiplies the exponents; a binomial squared has 2, −2 and −2.
  // Nested powers can add up, hence the overflow test.
  for (MdGammaFactor& g : out.gammas) {
    std::int32_t v = 0;
    if (__builtin_mul_overflow(g.e, static_cast<std::int32_t>(e), &v)) return std::nullopt;
    g.e = v;
  }
  // The size of a power is estimated as |e| times the bits of the base before it is formed. At |e|
  // = 32, bases of up to 32768 bits pass.
  const std::size_t magnitude = static_cast<std::size_t>(e < 0 ? -e : e);
  for (const BigRat& z : out.z)
    if (bits(z) * magnitude > kMaxBaseBits) return std::nullopt;
  if (bits(out.w) * magnitude > kMaxBaseBits) return std::nullopt;
  for (BigRat& z : out.z) {
    auto p = rational_pow(z, e);
    if (!p) return std::nullopt;
    z = std::move(*p);
  }
  auto w = rational_pow(out.w, e);
  if (!w) return std::nullopt;
  out.w = std::move(*w);
  if (!power_within_size(t.rat, e)) return std::nullopt;
  auto r = Fr::pow(t.rat, static_cast<std::int32_t>(e));
  if (!r || !within_size(*r)) return std::nullopt;
  out.rat = std::move(*r);
  return out;
}

std::optional<SparseRatFrac> as_ratfn(ExprId id, ExprId n, const std::vector<ExprId>& xs, const ExprPool& pool,
                                      int depth) {
  const MemoScope scope;
  return remembered(active_memo->rat, id, depth, [&] { return as_ratfn_node(id, n, xs, pool, depth); });
}

std::optional<SparseRatFrac> as_ratfn_node(ExprId id, ExprId n, const std::vector<ExprId>& xs, const ExprPool& pool,
                                           int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const std::size_t k = xs.size() + 1;
  // Variables are recognised by node identity, before the node's kind is looked at: n is slot 0
  // and index t is slot t + 1.
  if (id == n) return Fr{P::variable(k, 0), P::constant(k, one())};
  for (std::size_t t = 0; t < xs.size(); ++t)
    if (id == xs[t]) return Fr{P::variable(k, t + 1), P::constant(k, one())};
  const ExprData& node = pool.node(id);
  switch (node.kind()) {
    case ExprKind::Integer:
      return Fr::constant(BigRat(node.as<node::Integer>().value, BigInt(1)), k);
    case ExprKind::Rational:
      return Fr::constant(node.as<node::Rational>().value, k);
    case ExprKind::Add: {
      // The empty sum is 0. Sizes are tested at every step, so a growing sum is given up early
      // rather than at the end.
      Fr s = Fr::constant(BigRat(), k);
      for (ExprId c : node.as<node::Add>().terms) {
        auto r = as_ratfn(c, n, xs, pool, depth + 1);
        if (!r) return std::nullopt;
        if (!product_within_size(s, *r)) return std::nullopt;
        s = Fr::add(s, *r);
        if (!within_size(s)) return std::nullopt;
      }
      return s;
    }
    case ExprKind::Mul: {
      Fr s = Fr::one(k);
      for (ExprId c : node.as<node::Mul>().factors) {
        auto r = as_ratfn(c, n, xs, pool, depth + 1);
        if (!r) return std::nullopt;
        if (!product_within_size(s, *r)) return std::nullopt;
        s = Fr::mul(s, *r);
        if (!within_size(s)) return std::nullopt;
      }
      return s;
    }
    case ExprKind::Pow: {
      const auto& pw = node.as<node::Pow>();
      auto e = small_integer(pool.node(pw.exp));
      if (!e || *e > kMaxIntPower || *e < -kMaxIntPower) return std::nullopt;
      auto b = as_ratfn(pw.base, n, xs, pool, depth + 1);
      if (!b) return std::nullopt;
      // This test already bounds the degree and term count of the result, so no within_size
      // follows as it does for sums and products.
      if (!power_within_size(*b, *e)) return std::nullopt;
      return Fr::pow(*b, *e);
    }
    default:
      // Other node kinds, such as a function call, are not rational here; in `parse_term_node` the
      // caller goes on to its other cases.
      return std::nullopt;
  }
}

std::optional<MdAffineForm> affine_in_indices(ExprId id, ExprId n, const std::vector<ExprId>& xs,
                                              const ExprPool& pool) {
  auto R = as_ratfn(id, n, xs, pool, 0);
  if (!R) return std::nullopt;
  // Fractions are not reduced, so a quotient that would cancel to an affine form still has a
  // non-constant denominator and gives none.
  auto d = R->den.constant_value();
  if (!d || d->sign() == 0) return std::nullopt;
  MdAffineForm out;
  out.coefficients.assign(xs.size() + 1, 0);
  // With numerator 2n + 4x_1 + 1 and denominator 2, the coefficients become 1 and 2 and the
  // constant 1/2.
  for (const auto& [g, c0] : R->num.terms()) {
    const BigRat c = c0 / *d;
    std::size_t total = 0, slot = 0;
    for (std::size_t s = 0; s < g.size(); ++s)
      if (g[s] != 0) {
        total += g[s];
        slot = s;
      }
    // A total degree above 1 is not affine; this rejects n·x_1 as well as n².
    if (total > 1) return std::nullopt;
    if (total == 0) {
      out.c = c;
      continue;
    }
    // A coefficient such as 1/2 is refused: a unit step would move a gamma argument by a half, and
    // the quotient would not be a product of linear factors.
    if (!c.den_is_one() || !c.num().fits_i64()) return std::nullopt;
    out.coefficients[slot] = c.num().to_i64();
  }
  return out;
}

std::optional<BigRat> rational_constant(ExprId id, const ExprPool& pool, int depth) {
  const MemoScope scope;
  return remembered(active_memo->constant, id, depth, [&] { return rational_constant_node(id, pool, depth); });
}

std::optional<BigRat> rational_constant_node(ExprId id, const ExprPool& pool, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  const ExprData& node = pool.node(id);
  switch (node.kind()) {
    case ExprKind::Integer:
      return BigRat(node.as<node::Integer>().value, BigInt(1));
    case ExprKind::Rational:
      return node.as<node::Rational>().value;
    case ExprKind::Add:
    case ExprKind::Mul: {
      const bool add = node.kind() == ExprKind::Add;
      const IdList& cs = add ? node.as<node::Add>().terms : node.as<node::Mul>().factors;
      BigRat acc = add ? BigRat() : one();
      for (ExprId c : cs) {
        auto v = rational_constant(c, pool, depth + 1);
        if (!v) return std::nullopt;
        acc = add ? acc + *v : acc * *v;
        // Checked after every operand, so the accumulator is never carried on above the limit.
        if (bits(acc) > kMaxConstantBits) return std::nullopt;
      }
      return acc;
    }
    case ExprKind::Pow: {
      const auto& pw = node.as<node::Pow>();
      auto e = small_integer(pool.node(pw.exp));
      if (!e || *e > kMaxIntPower || *e < -kMaxIntPower) return std::nullopt;
      auto b = rational_constant(pw.base, pool, depth + 1);
      if (!b) return std::nullopt;
      // Bounds the result before any multiplication; rational_pow comes after it.
      if (static_cast<std::size_t>(std::abs(*e)) * bits(*b) > kMaxConstantBits) return std::nullopt;
      auto r = rational_pow(*b, *e);
      if (!r || bits(*r) > kMaxConstantBits) return std::nullopt;
      return std::move(*r);
    }
    default:
      return std::nullopt;
  }
}

TResult<BigRat> rational_pow(const BigRat& r, std::int64_t k) {
  // Comes before the zero test, so 0^0 is 1. The exponent limit applies to any base, even 1.
  if (k == 0) return one();
  if (k > kMaxExpPower || k < -kMaxExpPower)
    return std::unexpected(Err::exhausted("exponential factor exponent exceeds the supported limit"));
  if (r.sign() == 0) {
    if (k < 0) return std::unexpected(Err::not_proper("zero base raised to a negative power"));
    return BigRat();
  }
  // Negative powers are taken of the reciprocal; the zero base has been dealt with above, so the
  // division is defined.
  const BigRat base = k < 0 ? one() / r : r;
  BigRat out = one();
  for (std::int64_t i = 0; i < (k < 0 ? -k : k); ++i) out = out * base;
  return out;
}

// Returns F with variable `slot` moved by s, divided by F, as the product of three quotients:
// prefactor, exponential base and gammas. For binomial(n, x_1) and a step of 1 in x_1 the gammas
// give 1/(x_1 + 1) and n − x_1, together (n − x_1)/(x_1 + 1).
TResult<SparseRatFrac> shift_ratio(const MdHyperTerm& t, std::size_t slot, std::int64_t s) {
  const std::size_t k = t.m + 1;
  if (s == 0) return Fr::one(k);
  // The division fails when the prefactor is zero, in which case F has no quotient.
  auto out = Fr::div(Fr{t.rat.num.shift(slot, s), t.rat.den.shift(slot, s)}, t.rat);
  if (!out) return std::unexpected(Err::not_proper("term vanishes identically"));
  auto b = rational_pow(slot == 0 ? t.w : t.z[slot - 1], s);
  if (!b) return std::unexpected(b.error());
  *out = Fr::mul(*out, Fr::constant(*b, k));
  for (const MdGammaFactor& g : t.gammas) {
    std::int64_t sigma = 0;
    if (__builtin_mul_overflow(g.arg.coefficients[slot], s, &sigma))
      return std::unexpected(Err::exhausted("gamma shift overflow"));
    // This gamma does not depend on the moved variable and contributes the factor 1.
    if (sigma == 0) continue;
    if (sigma > kMaxGammaShift || sigma < -kMaxGammaShift)
      return std::unexpected(Err::exhausted(
          fmt::format("gamma argument shift {} exceeds the supported limit of {}", sigma, kMaxGammaShift)));
    // For σ > 0, Γ(A+σ)/Γ(A) = A·(A+1)…(A+σ−1); Γ(2n+1) under n → n+1 has σ = 2 and gives
    // (2n+1)(2n+2). For σ < 0 it is the reciprocal of (A−1)…(A+σ). As σ ≠ 0, A contains the moved
    // variable, so no factor is the zero polynomial.
    const P A = affine_poly(g.arg, k);
    P prod = P::constant(k, one());
    if (sigma > 0) {
      for (std::int64_t j = 0; j < sigma; ++j) prod = prod.mul(A.add(P::constant(k, rat_of(j))));
    } else {
      for (std::int64_t i = 1; i <= -sigma; ++i) prod = prod.mul(A.add(P::constant(k, rat_of(-i))));
    }
    Fr ratio{prod, P::constant(k, one())};
    if (sigma < 0) {
      auto r = Fr::recip(ratio);
      if (!r) return std::unexpected(Err::not_proper("gamma pole"));
      ratio = std::move(*r);
    }
    // Applied last, so a gamma in the denominator, with e = −1, contributes the inverted quotient.
    auto pe = Fr::pow(ratio, g.e);
    if (!pe) return std::unexpected(Err::not_proper("gamma factor is identically zero"));
    *out = Fr::mul(*out, *pe);
  }
  return std::move(*out);
}

}  // namespace vantorel::telescoping2d
