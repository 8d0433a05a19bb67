#pragma once
// QPoly: the dense univariate polynomial over Q shared by the integrators,
// partial fractions, residues and Puiseux expansion, with its conversions
// from and to expressions.
//
// A QPoly is only its coefficients, constant term first; it does not name
// its variable (the caller knows which symbol it stands for). Normal form:
// no trailing zero entry, so zero is the empty vector and a nonzero constant
// c is [c]. Every operation returns its result in normal form and accepts
// operands that are not (trailing zeros count as absent); no operation
// changes an operand.
//
// The conversions never report errors: a shape they do not take answers
// none, and the caller tries another route. They refuse degrees above
// qpoly::kMaxDegree before allocating or multiplying anything, and
// expressions deeper than the pool's depth limit. The constant evaluators
// refuse a power whose exact value would exceed 2^24 bits.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;
struct SquarefreeFactor;
// Declared only: most users of QPoly never cross to FLINT, whose polynomial
// headers come with core/flint/poly.hpp.
class FmpzPoly;

namespace qpoly {
// Largest degree a conversion builds: 2^20. A monomial x^n costs n + 1
// coefficients, and the product forms of RatFn::from_expr grow with the
// degree; beyond this bound the conversion answers none rather than
// exhausting memory or time with the interpreter lock held.
inline constexpr std::uint64_t kMaxDegree = std::uint64_t{1} << 20;
// One budget checkpoint of the exact searches: false when the cancellation
// flag is set or charging one step fails. The stop itself is dropped; the
// exhausted budget stays for the caller's next check, so a false is a
// decline, never a result.
bool budget_checkpoint();
// The panic of a RatFn built over a zero denominator.
inline constexpr const char* kZeroDenominator = "RatFn: zero denominator";
}  // namespace qpoly

struct QPoly : std::vector<BigRat> {
  using std::vector<BigRat>::vector;
  QPoly() = default;
  explicit QPoly(std::vector<BigRat> c) : std::vector<BigRat>(std::move(c)) {}

  // ---- normal form and arithmetic ------------------------------------------------
  static QPoly trim(QPoly p);
  // The largest index of a nonzero coefficient; -1 when there is none.
  static std::int64_t degree(const QPoly& p);
  static QPoly add(const QPoly& p, const QPoly& q);
  static QPoly sub(const QPoly& p, const QPoly& q);
  static QPoly mul(const QPoly& p, const QPoly& q);
  static QPoly scale(const QPoly& p, const BigRat& c);
  // p over its leading coefficient; zero stays zero.
  static QPoly monic(const QPoly& p);
  // (quotient, remainder), deg remainder < deg q. A zero divisor is a caller
  // error and stops the call with the panic "division by zero".
  static std::pair<QPoly, QPoly> div_rem(const QPoly& p, const QPoly& q);
  // The monic gcd over Q (through FLINT); gcd(0, 0) = 0, gcd(p, 0) = monic(p).
  static QPoly gcd(const QPoly& p, const QPoly& q);
  // p^n; n = 0 gives [1], also for zero. The result equals n repeated
  // products, formed through FLINT after clearing denominators.
  static QPoly pow(const QPoly& p, std::uint32_t n);
  // L·p over Z, where L is the lcm of the denominators of p's nonzero
  // coefficients (1 when there is none): a nonzero integer multiple of p.
  static FmpzPoly to_fmpz_poly(const QPoly& p);

  // ---- small helpers of the integrators (qpoly_ops.cpp) ----------------------
  static QPoly one();
  // Equal after trimming both.
  static bool eq(const QPoly& a, const QPoly& b);
  // The coefficient of x^i; 0 outside 0 <= i < size.
  static BigRat coeff(const QPoly& p, std::int64_t i);
  // coeff(p, i) for start <= i < end; empty when end <= start.
  static std::vector<BigRat> coeffs_range(const QPoly& p, std::int64_t start, std::int64_t end);
  // The quotient of div_rem (same panic on a zero divisor).
  static QPoly quo(const QPoly& a, const QPoly& b);
  static QPoly derivative(const QPoly& p);
  // The antiderivative with constant term zero.
  static QPoly integrate(const QPoly& p);
  // gcd with budget checkpoints: one before it and, on large inputs, one
  // between the primes of its modular route (whose answer is proved before
  // it is returned, so it is gcd's own). None when the cancellation flag is
  // set or charging a step fails (the stop itself is dropped; the exhausted
  // budget stays for the caller's next check).
  static std::optional<QPoly> gcd_budgeted(const QPoly& a, const QPoly& b);
  // Yun: monic, pairwise coprime factors with strictly increasing
  // multiplicities whose product (with powers) is monic(p); empty for a
  // constant or zero. None if the loop's safety cap is reached or a budget
  // checkpoint between the primes of a large gcd fails (as in gcd_budgeted).
  static std::optional<std::vector<SquarefreeFactor>> squarefree_decomposition(const QPoly& p);

  // ---- conversions -----------------------------------------------------------------
  // The polynomial in `var` of `expr` (see accumulate_expr for the shapes).
  static std::optional<QPoly> from_expr(ExprId expr, ExprId var, const ExprPool& pool);
  // Adds the polynomial value of `expr` into `acc` (grown with zeros as
  // needed). False when `expr` is not a polynomial in var over Q of the
  // accepted shapes: var; an Integer in the signed 64-bit range; a Rational;
  // a sum of accepted terms; a product with at most one factor depending on
  // var, the others having exact rational values; var^n with n evaluated by
  // eval_const_i64 (depth 8), 0 <= n <= qpoly::kMaxDegree; any other node
  // free of var with an exact rational value. `acc` may be partly updated on
  // false.
  static bool accumulate_expr(ExprId expr, ExprId var, const ExprPool& pool, std::vector<BigRat>& acc);
  // The expression sum c_j·var^j, ascending; the Integer 0 for zero.
  static ExprId to_expr(const QPoly& p, ExprId var, ExprPool& pool);
};

// The unreduced numerator/denominator pair of a rational function in one
// variable, as read from an expression: the raw material of the Risch
// code's rational functions.
//
// The same pair is also the Risch code's element of Q(x) in normal form:
// made only by RatFn::make (both sides trimmed, no common factor, den monic,
// zero = ([], [1])), so equal values have identical representations. The
// arithmetic below keeps that form; from_expr alone does not.
struct RatFn {
  QPoly num;
  QPoly den;
  // Sums and products are combined without any gcd; the numerator of the
  // constant 0 is [0]. None for a shape that is not a rational function of
  // var over Q (another symbol, a Float, a Func, a non-integer exponent), a
  // negative power of zero, or a product or power whose degree would exceed
  // qpoly::kMaxDegree or whose dense size is estimated beyond 2^28 bits;
  // none also when a budget checkpoint before a large product fails (the
  // factors of a product are multiplied by a balanced tree, each product of
  // degree 64 or more behind a checkpoint; see qpoly::budget_checkpoint).
  static std::optional<RatFn> from_expr(ExprId expr, ExprId var, const ExprPool& pool);
  bool operator==(const RatFn&) const = default;

  // ---- the normal form (ratfn.cpp) ------------------------------------------------
  // The normalising constructor. A zero denominator stops the call with the
  // panic "RatFn: zero denominator".
  static RatFn make(QPoly num, QPoly den);
  // from_expr passed through make: what every user of Q(x) calls.
  static std::optional<RatFn> from_expr_normal(ExprId expr, ExprId var, const ExprPool& pool);
  static RatFn from_i64(std::int64_t n);
  static RatFn add(const RatFn& a, const RatFn& b);
  static RatFn sub(const RatFn& a, const RatFn& b);
  static RatFn mul(const RatFn& a, const RatFn& b);
  static RatFn neg(const RatFn& a);
  // 1/a; a zero a stops the call with "RatFn: zero denominator".
  static RatFn inv(const RatFn& a);
  // d/dx, (num'·den − num·den')/den² normalised.
  static RatFn derivative(const RatFn& a);
  // den when num has a nonzero coefficient, else [1].
  static QPoly denominator(const QPoly& num, const QPoly& den);
  // num, or num·den^-1 when den is not the constant 1.
  static ExprId to_expr(const QPoly& num, const QPoly& den, ExprId var, ExprPool& pool);
  bool is_zero() const { return QPoly::degree(num) < 0; }
};

// One factor of a squarefree decomposition.
struct SquarefreeFactor {
  QPoly factor;              // monic, degree >= 1
  std::size_t multiplicity;  // >= 1
  bool operator==(const SquarefreeFactor&) const = default;
};

// The rational s >= 0 with s² = r, when r >= 0 has a square numerator and
// denominator; none otherwise.
std::optional<BigRat> rational_sqrt(const BigRat& r);

// The Integer node of c when its denominator is 1, else its Rational node.
ExprId rational_to_expr(const BigRat& c, ExprPool& pool);

// True when `var` does not occur free in `expr`, through every kind of node
// (a Piecewise or RootSum whose body holds var is not free of it).
bool is_free_of_var(ExprId expr, ExprId var, const ExprPool& pool);
// The same with a memo shared by the caller's tests over one var (the memo
// holds occurrences, as for the kernel's occurs_free).
bool is_free_of_var_rec(ExprId expr, ExprId var, const ExprPool& pool,
                        std::unordered_map<ExprId, bool>& memo);

// The exact value of a constant built from Integers in the signed 64-bit
// range, Rationals, products and integer powers (exponent an Integer in the
// signed 64-bit range); none otherwise, and for 0 to a negative power.
std::optional<BigRat> eval_rational_const(ExprId expr, const ExprPool& pool);

// The value of an integer constant built from Integers, sums, products and
// powers with exponents 0..32, in signed 64-bit arithmetic; none on
// overflow, for any other node, or when the expression is deeper than
// `depth` levels (the root is level 1).
std::optional<std::int64_t> eval_const_i64(ExprId expr, const ExprPool& pool, std::uint32_t depth);

}  // namespace vantorel
