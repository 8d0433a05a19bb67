// Expressions to univariate polynomials: the integer and rational walks, the
// dense form, and the way back to expressions.
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/kernel/pool.hpp"
#include "core/poly/unipoly.hpp"
#include "core/poly/walk.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

namespace poly::detail {

void guard_depth(const ExprPool& pool, ExprId expr) {
  // A refusal ends in a panic and not in a conversion error, so it does not show up in the
  // expected values returned by the walks.
  if (auto ok = pool.check_depth(expr); !ok) panic(ok.error().message());
}

// The default branch takes in whatever kind has no case of its own. The leaf function handles
// symbols and numbers before calling this, and a new expression kind needs a case here or it will
// be reported as RootSum.
std::string univariate_unsupported_name(const ExprData& node) {
  switch (node.kind()) {
    case ExprKind::Func: return node.as<node::Func>().name;
    case ExprKind::Piecewise: return "Piecewise";
    case ExprKind::Predicate: return "Predicate";
    case ExprKind::Forall:
    case ExprKind::Exists: return "quantifier";
    case ExprKind::BigO: return "BigO";
    default: return "RootSum";
  }
}

// GMP reports one digit for zero, hence the separate test. The sign is ignored: -5 has 3 bits.
std::uint64_t bit_length(const BigInt& v) { return v.is_zero() ? 0 : mpz_sizeinbase(v.get(), 2); }

std::expected<std::uint32_t, PolyConversionError> u32_exponent(const ExprPool& pool, ExprId exp) {
  using Kind = PolyConversionError::Kind;
  // Only a literal integer node counts as a constant exponent; nothing is evaluated or simplified
  // to obtain one.
  const auto* e = pool.node(exp).get_if<node::Integer>();
  if (e == nullptr) return std::unexpected(PolyConversionError(Kind::NonConstantExponent));
  if (e->value.sign() < 0) return std::unexpected(PolyConversionError(Kind::NegativeExponent));
  // The range test must precede the narrowing cast below, which would otherwise drop high bits.
  // 4294967295 is accepted and 4294967296 is refused.
  if (mpz_cmp_ui(e->value.get(), std::numeric_limits<std::uint32_t>::max()) > 0)
    return std::unexpected(PolyConversionError(Kind::ExponentOverflow));
  return static_cast<std::uint32_t>(mpz_get_ui(e->value.get()));
}

std::optional<BigRat> reciprocal_power(const ExprPool& pool, const node::Pow& power) {
  // Larger exponents are left to the walk's own refusal rather than built.
  constexpr unsigned long kMaxReciprocalExponent = 1u << 16;
  const auto* e = pool.node(power.exp).get_if<node::Integer>();
  // Absent means "not handled here" and not an error: it also covers a non-negative exponent and a
  // base that is not a number.
  if (e == nullptr || e->value.sign() >= 0 || mpz_cmpabs_ui(e->value.get(), kMaxReciprocalExponent) > 0)
    return std::nullopt;
  BigRat base;
  const ExprData& b = pool.node(power.base);
  if (const auto* i = b.get_if<node::Integer>()) mpq_set_z(base.get(), i->value.get());
  else if (const auto* r = b.get_if<node::Rational>()) base = r->value;
  else return std::nullopt;
  // The base's numerator becomes the denominator below, so zero has to be turned away first.
  if (base.sign() == 0) return std::nullopt;
  const unsigned long k = mpz_get_ui(e->value.get());  // |e|
  BigRat out;
  // Numerator and denominator trade places as they are raised: (2/3)^-2 becomes 9/4.
  mpz_pow_ui(mpq_numref(out.get()), mpq_denref(base.get()), k);
  mpz_pow_ui(mpq_denref(out.get()), mpq_numref(base.get()), k);
  // A negative base can leave its sign in the denominator: (-2)^-3 is first 1/-8, and
  // canonicalizing turns it into -1/8.
  out.canonicalize();
  return out;
}

}  // namespace poly::detail

namespace {

using Kind = PolyConversionError::Kind;
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

PolyConversionError err(Kind k) { return PolyConversionError(k); }

// The coefficient-specific rules of the two walks.
struct IntRules {
  using Coeff = BigInt;
  using Map = IntTerms;
  static std::expected<Map, PolyConversionError> integer(const BigInt& n) {
    Map m;
    // Zero is the empty map, which keeps zero coefficients out of the term maps.
    if (!n.is_zero()) m.emplace(0u, n);
    return m;
  }
  static std::expected<Map, PolyConversionError> rational(const BigRat& q) {
    // A fraction with denominator 1 still counts as an integer. The error kind matters:
    // from_symbolic_rational looks for it to decide whether to try again with fractions.
    if (!q.den_is_one()) return std::unexpected(err(Kind::NonIntegerCoefficient));
    return integer(q.num());
  }
  static std::expected<Map, PolyConversionError> number(const BigRat& q) { return rational(q); }
  static void add_into(Map& a, const Map& b) { poly::int_terms_add_into(a, b); }
  // Products of two long, dense enough factors go through FLINT: the sparse
  // product does a map insertion per pair of terms.
  static std::expected<Map, PolyConversionError> mul(const Map& a, const Map& b) {
    constexpr std::size_t kFlintPairs = 256;
    // 16 by 16 terms reach the threshold, 15 by 17 (255 pairs) do not. The size tests also
    // guarantee that both maps are non-empty before their last keys are read below.
    if (a.size() < 2 || b.size() < 2 || a.size() * b.size() < kFlintPairs) return poly::int_terms_mul(a, b);
    // The last key is the degree, so this is the degree of the product. The density test allows
    // fewer than four slots per term: with 20 terms, a degree of 79 still goes to FLINT and 80
    // does not.
    const std::uint64_t top = std::uint64_t{a.rbegin()->first} + b.rbegin()->first;
    // Mostly zero in dense form, or past the dense cap: the sparse product.
    if (top > poly::kMaxDenseDegree || a.rbegin()->first >= 4 * a.size() || b.rbegin()->first >= 4 * b.size())
      return poly::int_terms_mul(a, b);
    auto da = UniPoly::from_int_terms(a), db = UniPoly::from_int_terms(b);
    if (!da || !db) return poly::int_terms_mul(a, b);
    FmpzPoly r;
    fmpz_poly_mul(r.get(), da->get(), db->get());
    return dense_to_map(r);
  }
  static Map dense_to_map(const FmpzPoly& r) {
    Map out;
    // Indices ascend, so inserting at the end is cheap and leaves the map in order. The cast to 32
    // bits relies on callers having bounded the degree beforehand.
    for (slong i = 0; i < r.length(); ++i) {
      const fmpz* c = r.get()->coeffs + i;
      if (fmpz_is_zero(c)) continue;
      out.emplace_hint(out.end(), static_cast<std::uint32_t>(i), flint::integer_from_fmpz(c));
    }
    return out;
  }
  // Bits of the sum of |coefficients| (0 when it is 1): bounds the growth of
  // coefficients under powers.
  static std::uint64_t norm_bits(const Map& m) {
    BigInt total;
    for (const auto& [e, c] : m) {
      BigInt a = c;
      mpz_abs(a.get(), a.get());
      mpz_add(total.get(), total.get(), a.get());
    }
    // 3x^2 - 5 sums to 8, which gives 4 bits. The absolute values matter, since cancelling signs
    // would hide the size of the coefficients.
    return mpz_cmp_ui(total.get(), 1) == 0 ? 0 : poly::detail::bit_length(total);
  }
  // Powers of several terms go through FLINT (same result as squaring the
  // sparse map, without the quadratic sparse products).
  static std::expected<Map, PolyConversionError> pow(const Map& m, std::uint32_t e) {
    // The result's size is not checked here. UniLeaves::pow does that before calling, and FLINT's
    // power must not be reached without it.
    if (m.size() < 2 || e < 2) return poly::int_terms_pow(m, e);
    auto dense = UniPoly::from_int_terms(m);
    if (!dense) return std::unexpected(dense.error());
    FmpzPoly r;
    fmpz_poly_pow(r.get(), dense->get(), e);
    return dense_to_map(r);
  }
};

// The same set of rules over fractions, so the walk can be instantiated with either. Products and
// powers stay sparse here, because FLINT's integer polynomials cannot hold fractional
// coefficients.
struct RatRules {
  using Coeff = BigRat;
  using Map = RatTerms;
  static std::expected<Map, PolyConversionError> integer(const BigInt& n) {
    Map m;
    if (!n.is_zero()) m.emplace(0u, BigRat::raw(n, BigInt(1)));
    return m;
  }
  static std::expected<Map, PolyConversionError> rational(const BigRat& q) {
    Map m;
    if (q.sign() != 0) m.emplace(0u, q);
    return m;
  }
  static std::expected<Map, PolyConversionError> number(const BigRat& q) { return rational(q); }
  static void add_into(Map& a, const Map& b) { poly::rat_terms_add_into(a, b); }
  static std::expected<Map, PolyConversionError> mul(const Map& a, const Map& b) {
    return poly::rat_terms_mul(a, b);
  }
  static std::uint64_t norm_bits(const Map& m) {
    // A single ±x^k keeps its coefficient at ±1 under powers, so it counts as 0 bits, as in the
    // integer rules.
    if (m.size() == 1 && mpz_cmpabs_ui(mpq_numref(m.begin()->second.get()), 1) == 0 &&
        m.begin()->second.den_is_one())
      return 0;
    std::uint64_t widest = 0;
    for (const auto& [e, c] : m) {
      const std::uint64_t b = poly::detail::bit_length(c.num()) + poly::detail::bit_length(c.den());
      widest = std::max(widest, b);
    }
    // An estimate from the widest coefficient and the number of terms, which avoids summing
    // fractions. For x/2 + 3 both coefficients take 3 bits (numerator plus denominator), the count
    // 2 takes 2 bits, and the total is 3 + 2 + 1 = 6.
    return widest + poly::detail::bit_length(BigInt::from_u64(m.size())) + 1;
  }
  static std::expected<Map, PolyConversionError> pow(const Map& m, std::uint32_t e) {
    return poly::rat_terms_pow(m, e);
  }
};

// The leaves and the power guard of the univariate walk over R's
// coefficients.
template <class R>
struct UniLeaves : R {
  using Map = typename R::Map;
  ExprId var;

  std::expected<Map, PolyConversionError> leaf(ExprId id, const ExprData& n) const {
    switch (n.kind()) {
      case ExprKind::Symbol:
        // Compares node ids and not names, so a different symbol node is refused with its name in
        // the error.
        if (id == var) return Map{{1u, unit()}};
        return std::unexpected(PolyConversionError::unexpected_symbol(n.as<node::Symbol>().name));
      case ExprKind::Integer: return R::integer(n.as<node::Integer>().value);
      case ExprKind::Rational: return R::rational(n.as<node::Rational>().value);
      // Floats are refused in both walks with the same kind as a fraction. In
      // from_symbolic_rational a float therefore triggers the second walk, which refuses it again.
      case ExprKind::Float: return std::unexpected(err(Kind::NonIntegerCoefficient));
      default:
        return std::unexpected(PolyConversionError::unsupported_function(poly::detail::univariate_unsupported_name(n)));
    }
  }
  static Map one() { return Map{{0u, unit()}}; }

  static std::expected<Map, PolyConversionError> pow(const Map& m, std::uint32_t e) {
    // Exponents 0 and 1 cannot make the terms grow, and an empty map has no last key to read.
    if (e >= 2 && !m.empty()) {
      // Refuse, before computing it, a power whose dense form could not be
      // held: its degree beyond the cap, or its size beyond the bit budget.
      const std::uint64_t top = m.rbegin()->first;
      const std::uint64_t bits = R::norm_bits(m);
      // Both factors are below 2^32, so the product cannot overflow 64 bits. x^70000 to the power
      // 70000 would need exponent 4900000000 and is refused here.
      if (top * e > kU32Max) return std::unexpected(PolyConversionError::exponent_overflow(top * e, kU32Max, "u32::MAX"));
      // A monomial stays sparse here; the dense form is refused when built.
      if (m.size() >= 2 && top * e > poly::kMaxDenseDegree)
        return std::unexpected(PolyConversionError::dense_degree_overflow(top * e));
      // A monomial is estimated as one coefficient, whatever its degree: (2x)^10 counts as 1·(10·2
      // + 64) = 84 bits.
      if (poly::dense_power_bits(m.size() >= 2 ? top : 0, bits, e) > poly::kMaxDenseBits)
        return std::unexpected(err(Kind::ExponentOverflow));
    }
    // The qualified name is needed: this function hides the one in R, and a plain call would
    // recurse into itself.
    return R::pow(m, e);
  }

  static typename R::Coeff unit() {
    if constexpr (std::is_same_v<typename R::Coeff, BigInt>) return BigInt(1);
    else return BigRat::raw(BigInt(1), BigInt(1));
  }
};

template <class R>
std::expected<typename R::Map, PolyConversionError> run_walk(ExprId expr, ExprId var, const ExprPool& pool) {
  // Checked before the walk starts, so an expression that is too deep is never walked.
  poly::detail::guard_depth(pool, expr);
  UniLeaves<R> leaves;
  leaves.var = var;
  poly::detail::PolyWalk<UniLeaves<R>> w(pool, std::move(leaves));
  auto r = w.walk(expr);
  if (!r) return std::unexpected(r.error());
  // The walk's result is reached through a second dereference, and the map is copied out of it for
  // the caller.
  return **r;
}

}  // namespace

std::expected<IntTerms, PolyConversionError> UniPoly::expr_to_int_terms(ExprId expr, ExprId var,
                                                                       const ExprPool& pool) {
  return run_walk<IntRules>(expr, var, pool);
}

std::expected<RatTerms, PolyConversionError> UniPoly::expr_to_rational_terms(ExprId expr, ExprId var,
                                                                            const ExprPool& pool) {
  return run_walk<RatRules>(expr, var, pool);
}

std::expected<FmpzPoly, PolyConversionError> UniPoly::from_int_terms(const IntTerms& terms) {
  FmpzPoly out;
  // Zero has no last key, so it must return before the degree is read.
  if (terms.empty()) return out;
  const std::uint64_t degree = terms.rbegin()->first;
  // Degree 16777216 is accepted and 16777217 is refused. The test precedes the allocation below,
  // because a sparse map with a single huge exponent is tiny while its dense form is not.
  if (degree > poly::kMaxDenseDegree) return std::unexpected(PolyConversionError::dense_degree_overflow(degree));
  // Room for all coefficients is made at once, so the loop does not reallocate as the exponents
  // rise.
  fmpz_poly_fit_length(out.get(), static_cast<slong>(degree + 1));
  flint::Fmpz c;
  for (const auto& [e, coeff] : terms) {
    fmpz_set_mpz(c.get(), coeff.get());
    // Setting a coefficient past the current end fills the gap with zeros: the terms 5 and 2x^3
    // give length 4.
    fmpz_poly_set_coeff_fmpz(out.get(), static_cast<slong>(e), c.get());
  }
  return out;
}

std::expected<UniPoly, PolyConversionError> UniPoly::from_symbolic(ExprId expr, ExprId var,
                                                                   const ExprPool& pool) {
  auto terms = expr_to_int_terms(expr, var, pool);
  if (!terms) return std::unexpected(terms.error());
  auto dense = from_int_terms(*terms);
  if (!dense) return std::unexpected(dense.error());
  return UniPoly(std::move(*dense), var);
}

std::expected<UniPoly, PolyConversionError> UniPoly::from_symbolic_rational(ExprId expr, ExprId var,
                                                                            const ExprPool& pool) {
  auto direct = from_symbolic(expr, var, pool);
  // Only a non-integer coefficient is worth a second walk; other errors are returned at once. An
  // expression that converts directly is not scaled at all.
  if (direct || direct.error().kind() != Kind::NonIntegerCoefficient) return direct;
  auto terms = expr_to_rational_terms(expr, var, pool);
  if (!terms) return std::unexpected(terms.error());
  // The scale is not returned, so the result matches the expression only up to this positive
  // factor. It stays 1 when the fractions have cancelled out during the walk.
  BigInt lcm(1);
  for (const auto& [e, c] : *terms)
    if (!c.den_is_one()) mpz_lcm(lcm.get(), lcm.get(), mpq_denref(c.get()));
  IntTerms scaled;
  for (const auto& [e, c] : *terms) {
    BigInt v;
    // The division is exact because lcm is a multiple of each denominator. For x/2 + 1/3 the lcm
    // is 6, and the coefficients become 6/2·1 = 3 and 6/3·1 = 2, giving 3x + 2.
    mpz_divexact(v.get(), lcm.get(), mpq_denref(c.get()));
    mpz_mul(v.get(), v.get(), mpq_numref(c.get()));
    if (!v.is_zero()) scaled.emplace_hint(scaled.end(), e, std::move(v));
  }
  auto dense = from_int_terms(scaled);
  if (!dense) return std::unexpected(dense.error());
  return UniPoly(std::move(*dense), var);
}

namespace {

// The terms c·var^i of `poly` (c = 1 left out), each passed through `term`,
// as their sum; `whole` finishes the sum (or the single term).
template <class Term, class Whole>
ExprId dense_to_expr(const FmpzPoly& poly, ExprId var, ExprPool& pool, Term term, Whole whole) {
  IdList terms;
  const slong len = poly.length();
  // Terms are collected from the constant upwards: 3x^2 + x + 5 yields 5, x, 3·x^2 in that order.
  for (slong i = 0; i < len; ++i) {
    const fmpz* c = poly.get()->coeffs + i;
    if (fmpz_is_zero(c)) continue;
    const ExprId coeff = pool.integer_big(flint::integer_from_fmpz(c));
    // The constant has no power to multiply with, so it skips `term` and goes in as a plain
    // number.
    if (i == 0) {
      terms.push_back(coeff);
      continue;
    }
    // The first power is the variable node itself, which avoids building var^1.
    const ExprId power = i == 1 ? var : pool.pow(var, pool.integer_i64(i));
    terms.push_back(term(fmpz_is_one(c), coeff, power));
  }
  // Zero has no terms to add and returns directly, without passing through `whole`.
  if (terms.empty()) return pool.integer(0);
  // A single term is returned on its own, so no sum with one operand is requested from the pool.
  if (terms.size() == 1) return whole(terms.front());
  return whole(pool.add(std::move(terms)));
}

}  // namespace

// Leaves out a coefficient of 1 and passes the finished sum through unchanged, so the pool's
// constructors alone decide the form.
ExprId UniPoly::to_expr(ExprPool& pool) const {
  return dense_to_expr(
      poly, var, pool,
      [&](bool unit, ExprId coeff, ExprId power) { return unit ? power : pool.mul({coeff, power}); },
      [](ExprId e) { return e; });
}

ExprId UniPoly::to_expr_simplified(const FmpzPoly& poly, ExprId var, ExprPool& pool) {
  const auto simp = [&](ExprId e) { return rules::simplify(e, pool).value; };
  // The unit flag is ignored: a coefficient of 1 is multiplied in and left to the simplifier. Each
  // product is simplified before the sum is built, and then the whole is simplified once more.
  return dense_to_expr(
      poly, var, pool, [&](bool, ExprId coeff, ExprId power) { return simp(pool.mul({coeff, power})); },
      simp);
}

}  // namespace vantorel
