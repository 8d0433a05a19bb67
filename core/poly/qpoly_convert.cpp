// Expressions to QPoly and back, the rational-function reader of the
// integrators, and the small constant evaluators they share.
#include <limits>

#include "core/flint/qpoly.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/field_poly_convert.hpp"
#include "core/poly/qpoly.hpp"
#include "core/poly/terms.hpp"
#include "core/poly/walk.hpp"

namespace vantorel {

namespace {

// Exponents are read through eval_const_i64 with this depth.
constexpr std::uint32_t kExponentDepth = 8;
// An exact constant power b^e is refused when its size estimate
// |e|·bits(b) exceeds this many bits (GMP would otherwise be asked for
// gigabytes by a small expression such as 3^(10^15)).
constexpr std::uint64_t kMaxConstPowerBits = std::uint64_t{1} << 24;

BigRat rat(long v) { return BigRat::raw(BigInt(v), BigInt(1)); }
// A power whose estimated dense size exceeds this many bits is refused by
// the rational-function reader (32 MiB).
constexpr std::uint64_t kMaxPowerBits = std::uint64_t{1} << 28;

bool too_deep(const ExprPool& pool, ExprId id) { return !pool.check_depth(id).has_value(); }

std::uint64_t deg0(const QPoly& q) { return static_cast<std::uint64_t>(std::max<std::int64_t>(QPoly::degree(q), 0)); }
// Whether the product of a and b stays within the degree cap.
bool product_fits(const QPoly& a, const QPoly& b) { return deg0(a) + deg0(b) <= qpoly::kMaxDegree; }

// Whether q^e stays within the degree cap and a dense size estimate: q is
// L^-1·Q over Z, and Q^e has coefficients of at most e·bits(|Q|_1) bits.
bool power_fits(const QPoly& q, std::uint64_t e) {
  if (e == 0) return true;
  if (deg0(q) > qpoly::kMaxDegree / e) return false;
  BigInt l(1), norm, t;
  for (const BigRat& c : q)
    if (c.sign() != 0) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  for (const BigRat& c : q) {
    mpz_divexact(t.get(), l.get(), mpq_denref(c.get()));
    mpz_mul(t.get(), t.get(), mpq_numref(c.get()));
    mpz_abs(t.get(), t.get());
    mpz_add(norm.get(), norm.get(), t.get());
  }
  const bool unit_norm = mpz_cmp_ui(norm.get(), 1) <= 0 && mpz_cmp_ui(l.get(), 1) == 0;
  const std::uint64_t bits = unit_norm ? 0 : mpz_sizeinbase(norm.get(), 2) + mpz_sizeinbase(l.get(), 2);
  return poly::dense_power_bits(deg0(q), bits, e) <= kMaxPowerBits;
}

// Products of at least this degree pass a budget checkpoint first.
constexpr std::int64_t kCheckedProductDegree = 64;

// Every dense pass over a polynomial of this degree or more (a power, a sum,
// a conversion to FLINT and back) takes tens of milliseconds: each result
// that large passes a checkpoint before the next pass, so x^(10^6) − 1 read
// as a fraction stops on its budget within one pass instead of after all
// of them (0.6 s).
constexpr std::int64_t kCheckedResultDegree = std::int64_t{1} << 14;

bool checked_result(const RatFn& r) {
  if (deg0(r.num) < kCheckedResultDegree && deg0(r.den) < kCheckedResultDegree) return true;
  return qpoly::budget_checkpoint();
}

// The product of the factors by a balanced tree in FLINT's arithmetic:
// taken one by one, each factor re-reads the whole growing product
// (quadratic in the number of factors; 600 powers of linear factors took
// seconds with no checkpoint). The same polynomial either way. None when a
// checkpoint before a large product fails.
std::optional<QPoly> product(std::vector<QPoly> factors) {
  std::vector<FmpqPoly> level;
  level.reserve(factors.size());
  for (const QPoly& f : factors) level.emplace_back(f);
  factors.clear();
  if (level.empty()) return QPoly{rat(1)};
  while (level.size() > 1) {
    std::vector<FmpqPoly> next;
    next.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      if (level[i].degree() + level[i + 1].degree() >= kCheckedProductDegree && !qpoly::budget_checkpoint())
        return std::nullopt;
      next.push_back(FmpqPoly::mul(level[i], level[i + 1]));
    }
    if (level.size() % 2 == 1) next.push_back(std::move(level.back()));
    level = std::move(next);
  }
  return QPoly::trim(QPoly(level[0].coefficients()));
}

// Whether a sum taken term by term, as n/d + n'/d' = (n·d' + n'·d)/(d·d'),
// passes every degree check on its way: the denominators' degrees add up
// exactly, and the running numerator's degree is at most the largest
// deg n_j + Σ_{l≠j} deg d_l over the terms read so far.
bool within_caps_term_by_term(const std::vector<RatFn>& terms) {
  std::uint64_t den = 0, num = 0;  // running degree of the denominator, bound of the numerator's
  for (const RatFn& r : terms) {
    const std::uint64_t dn = deg0(r.num), dd = deg0(r.den);
    if (num + dd > qpoly::kMaxDegree || dn + den > qpoly::kMaxDegree || den + dd > qpoly::kMaxDegree) return false;
    num = std::max(num + dd, dn + den);
    den += dd;
  }
  return true;
}

// The sum of the terms over the product of their denominators, by a
// balanced tree in FLINT's arithmetic: term by term, each step re-multiplies
// the whole running numerator and denominator (quadratic in the number of
// terms; 600 powers of linear factors took seconds with no checkpoint).
// The same numerator and denominator either way, Σ n_j·Π_{l≠j} d_l and
// Π d_l. None when a checkpoint before a large step fails.
std::optional<RatFn> tree_sum(const std::vector<RatFn>& terms) {
  struct Frac {
    FmpqPoly num, den;
  };
  std::vector<Frac> level;
  level.reserve(terms.size());
  for (const RatFn& t : terms) level.push_back({FmpqPoly(t.num), FmpqPoly(t.den)});
  if (level.empty()) return RatFn{QPoly{}, QPoly{rat(1)}};
  while (level.size() > 1) {
    std::vector<Frac> next;
    next.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      const Frac& a = level[i];
      const Frac& b = level[i + 1];
      // Each of the three products at the top of the tree is a tenth of a
      // second on 600 terms: a checkpoint before each large one.
      const auto product = [](const FmpqPoly& u, const FmpqPoly& v) -> std::optional<FmpqPoly> {
        if (u.degree() + v.degree() >= kCheckedProductDegree && !qpoly::budget_checkpoint()) return std::nullopt;
        return FmpqPoly::mul(u, v);
      };
      auto nd = product(a.num, b.den);
      if (!nd) return std::nullopt;
      auto dn = product(b.num, a.den);
      if (!dn) return std::nullopt;
      auto dd = product(a.den, b.den);
      if (!dd) return std::nullopt;
      next.push_back({FmpqPoly::add(*nd, *dn), std::move(*dd)});
    }
    if (level.size() % 2 == 1) next.push_back(std::move(level.back()));
    level = std::move(next);
  }
  return RatFn{QPoly::trim(QPoly(level[0].num.coefficients())), QPoly::trim(QPoly(level[0].den.coefficients()))};
}

void add_at(std::vector<BigRat>& acc, std::size_t i, const BigRat& v) {
  if (acc.size() <= i) acc.resize(i + 1);
  mpq_add(acc[i].get(), acc[i].get(), v.get());
}

std::optional<BigRat> small_integer(const ExprData& n) {
  const BigInt& v = n.as<node::Integer>().value;
  if (!v.fits_i64()) return std::nullopt;
  return BigRat::raw(v, BigInt(1));
}

// The exponent of var^n when 0 <= n <= the degree cap.
std::optional<std::uint32_t> monomial_exponent(ExprId exp, const ExprPool& pool) {
  const auto n = eval_const_i64(exp, pool, kExponentDepth);
  if (!n || *n < 0 || static_cast<std::uint64_t>(*n) > qpoly::kMaxDegree) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

}  // namespace

// ---- constants ------------------------------------------------------------------------

ExprId rational_to_expr(const BigRat& c, ExprPool& pool) {
  if (c.den_is_one()) return pool.integer_big(c.num());
  return pool.intern(node::Rational{c});
}

std::optional<BigRat> eval_rational_const(ExprId expr, const ExprPool& pool) {
  if (too_deep(pool, expr)) return std::nullopt;
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case ExprKind::Integer: return small_integer(n);
    case ExprKind::Rational: return n.as<node::Rational>().value;
    case ExprKind::Mul: {
      BigRat acc = rat(1);
      for (ExprId f : n.as<node::Mul>().factors) {
        auto v = eval_rational_const(f, pool);
        if (!v) return std::nullopt;
        mpq_mul(acc.get(), acc.get(), v->get());
      }
      return acc;
    }
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      const auto e = pool.as_integer(p.exp);
      if (!e || !e->fits_i64()) return std::nullopt;
      auto b = eval_rational_const(p.base, pool);
      if (!b) return std::nullopt;
      const std::int64_t k = e->to_i64();
      if (k < 0 && b->sign() == 0) return std::nullopt;
      const std::uint64_t mag = k < 0 ? ~static_cast<std::uint64_t>(k) + 1 : static_cast<std::uint64_t>(k);
      BigRat out = rat(1);
      if (k == 0) return out;
      const std::uint64_t bits =
          std::max(mpz_sizeinbase(mpq_numref(b->get()), 2), mpz_sizeinbase(mpq_denref(b->get()), 2));
      const bool trivial = mpz_cmpabs_ui(mpq_numref(b->get()), 1) <= 0 && mpz_cmp_ui(mpq_denref(b->get()), 1) == 0;
      if (!trivial && (mag > kMaxConstPowerBits || mag * bits > kMaxConstPowerBits)) return std::nullopt;
      if (trivial) {  // 0, 1 or -1: only the parity matters
        if (b->sign() == 0) return *b;
        return (b->sign() < 0 && (mag & 1)) ? rat(-1) : rat(1);
      }
      mpz_pow_ui(mpq_numref(out.get()), mpq_numref(b->get()), mag);
      mpz_pow_ui(mpq_denref(out.get()), mpq_denref(b->get()), mag);
      if (k < 0) mpq_inv(out.get(), out.get());
      return out;
    }
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> eval_const_i64(ExprId expr, const ExprPool& pool, std::uint32_t depth) {
  if (depth == 0) return std::nullopt;
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case ExprKind::Integer:
    case ExprKind::Rational: {
      const auto v = pool.as_integer(expr);
      if (!v || !v->fits_i64()) return std::nullopt;
      return v->to_i64();
    }
    case ExprKind::Add:
    case ExprKind::Mul: {
      const bool sum = n.kind() == ExprKind::Add;
      std::int64_t acc = sum ? 0 : 1;
      for (ExprId c : sum ? n.as<node::Add>().terms : n.as<node::Mul>().factors) {
        auto v = eval_const_i64(c, pool, depth - 1);
        if (!v || (sum ? __builtin_add_overflow(acc, *v, &acc) : __builtin_mul_overflow(acc, *v, &acc)))
          return std::nullopt;
      }
      return acc;
    }
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      auto b = eval_const_i64(p.base, pool, depth - 1);
      if (!b) return std::nullopt;
      auto k = eval_const_i64(p.exp, pool, depth - 1);
      if (!k || *k < 0 || *k > 32) return std::nullopt;
      std::int64_t result = 1, base = *b;
      for (std::int64_t e = *k; e > 0; e >>= 1) {
        if ((e & 1) && __builtin_mul_overflow(result, base, &result)) return std::nullopt;
        // The last squaring is not needed, and may overflow harmlessly.
        if (e > 1 && __builtin_mul_overflow(base, base, &base)) return std::nullopt;
      }
      return result;
    }
    default: return std::nullopt;
  }
}

// ---- free-of-variable test --------------------------------------------------------------

bool is_free_of_var_rec(ExprId expr, ExprId var, const ExprPool& pool, std::unordered_map<ExprId, bool>& memo) {
  return !occurs_free(pool, expr, var, memo);
}

bool is_free_of_var(ExprId expr, ExprId var, const ExprPool& pool) { return !occurs_free(pool, expr, var); }

// ---- QPoly from and to expressions ---------------------------------------------------------

bool QPoly::accumulate_expr(ExprId expr, ExprId var, const ExprPool& pool, std::vector<BigRat>& acc) {
  if (expr == var) {
    add_at(acc, 1, rat(1));
    return true;
  }
  if (too_deep(pool, expr)) return false;
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case ExprKind::Integer: {
      auto v = small_integer(n);
      if (!v) return false;
      add_at(acc, 0, *v);
      return true;
    }
    case ExprKind::Rational: add_at(acc, 0, n.as<node::Rational>().value); return true;
    case ExprKind::Add:
      for (ExprId t : n.as<node::Add>().terms)
        if (!accumulate_expr(t, var, pool, acc)) return false;
      return true;
    case ExprKind::Mul: {
      std::unordered_map<ExprId, bool> memo;
      BigRat c = rat(1);
      std::optional<ExprId> dependent;
      for (ExprId f : n.as<node::Mul>().factors) {
        if (!is_free_of_var_rec(f, var, pool, memo)) {
          if (dependent) return false;  // an unexpanded product
          dependent = f;
          continue;
        }
        auto v = eval_rational_const(f, pool);
        if (!v) return false;
        mpq_mul(c.get(), c.get(), v->get());
      }
      if (!dependent) {
        add_at(acc, 0, c);
        return true;
      }
      std::vector<BigRat> part;
      if (!accumulate_expr(*dependent, var, pool, part)) return false;
      BigRat t;
      for (std::size_t i = 0; i < part.size(); ++i) {
        mpq_mul(t.get(), c.get(), part[i].get());
        add_at(acc, i, t);
      }
      return true;
    }
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      if (p.base == var) {
        auto e = monomial_exponent(p.exp, pool);
        if (!e) return false;
        add_at(acc, *e, rat(1));
        return true;
      }
      break;
    }
    default: break;
  }
  if (!is_free_of_var(expr, var, pool)) return false;
  auto v = eval_rational_const(expr, pool);
  if (!v) return false;
  add_at(acc, 0, *v);
  return true;
}

std::optional<QPoly> QPoly::from_expr(ExprId expr, ExprId var, const ExprPool& pool) {
  std::vector<BigRat> acc;
  if (!accumulate_expr(expr, var, pool, acc)) return std::nullopt;
  return trim(QPoly(std::move(acc)));
}

ExprId QPoly::to_expr(const QPoly& p, ExprId var, ExprPool& pool) {
  return field_poly::to_expr(p, var, pool, QField{}, [&](const BigRat& c) { return rational_to_expr(c, pool); });
}

// ---- rational functions -----------------------------------------------------------------------

namespace {

// The reading itself; every sub-result goes through the checked entry.
std::optional<RatFn> read_ratfn(ExprId expr, ExprId var, const ExprPool& pool) {
  const QPoly one{rat(1)};
  if (expr == var) return RatFn{QPoly{rat(0), rat(1)}, one};
  if (too_deep(pool, expr)) return std::nullopt;
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case ExprKind::Integer: {
      auto v = small_integer(n);
      if (!v) return std::nullopt;
      return RatFn{QPoly{*v}, one};
    }
    case ExprKind::Rational: return RatFn{QPoly{n.as<node::Rational>().value}, one};
    case ExprKind::Add: {
      std::vector<RatFn> terms;
      for (ExprId t : n.as<node::Add>().terms) {
        auto r = RatFn::from_expr(t, var, pool);
        if (!r) return std::nullopt;
        terms.push_back(std::move(*r));
      }
      if (within_caps_term_by_term(terms)) return tree_sum(terms);
      // Near the degree cap the refusal is the one the sum taken term by
      // term meets, which only that order can tell.
      RatFn acc{QPoly{}, one};
      for (const RatFn& r : terms) {
        if (!product_fits(acc.num, r.den) || !product_fits(r.num, acc.den) || !product_fits(acc.den, r.den))
          return std::nullopt;
        if (deg0(acc.den) + deg0(r.den) >= kCheckedProductDegree && !qpoly::budget_checkpoint()) return std::nullopt;
        acc.num = QPoly::add(QPoly::mul(acc.num, r.den), QPoly::mul(r.num, acc.den));
        acc.den = QPoly::mul(acc.den, r.den);
      }
      return acc;
    }
    case ExprKind::Mul: {
      std::vector<QPoly> nums, dens;
      // The degrees of the running products, as a product taken factor by
      // factor would reach them (a zero numerator counts as degree 0).
      std::uint64_t dn = 0, dd = 0;
      bool zero = false;
      for (ExprId f : n.as<node::Mul>().factors) {
        auto r = RatFn::from_expr(f, var, pool);
        if (!r) return std::nullopt;
        if (dn + deg0(r->num) > qpoly::kMaxDegree || dd + deg0(r->den) > qpoly::kMaxDegree) return std::nullopt;
        zero = zero || QPoly::degree(r->num) < 0;
        dn = zero ? 0 : dn + deg0(r->num);
        dd += deg0(r->den);
        nums.push_back(std::move(r->num));
        dens.push_back(std::move(r->den));
      }
      auto num = product(std::move(nums));
      if (!num) return std::nullopt;
      auto den = product(std::move(dens));
      if (!den) return std::nullopt;
      return RatFn{std::move(*num), std::move(*den)};
    }
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      auto e = eval_const_i64(p.exp, pool, kExponentDepth);
      if (!e) return std::nullopt;
      auto b = RatFn::from_expr(p.base, var, pool);
      if (!b) return std::nullopt;
      const bool negative = *e < 0;
      const std::uint64_t mag = negative ? ~static_cast<std::uint64_t>(*e) + 1 : static_cast<std::uint64_t>(*e);
      if (mag > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      if (negative && QPoly::trim(b->num).empty()) return std::nullopt;
      // Refuse before multiplying: the sizes of the powers are known.
      if (!power_fits(b->num, mag) || !power_fits(b->den, mag)) return std::nullopt;
      const auto k = static_cast<std::uint32_t>(mag);
      QPoly pn = QPoly::pow(b->num, k);
      if (deg0(pn) >= kCheckedResultDegree && !qpoly::budget_checkpoint()) return std::nullopt;
      QPoly pd = QPoly::pow(b->den, k);
      if (negative) return RatFn{std::move(pd), std::move(pn)};
      return RatFn{std::move(pn), std::move(pd)};
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<RatFn> RatFn::from_expr(ExprId expr, ExprId var, const ExprPool& pool) {
  auto r = read_ratfn(expr, var, pool);
  if (r && !checked_result(*r)) return std::nullopt;
  return r;
}

}  // namespace vantorel
