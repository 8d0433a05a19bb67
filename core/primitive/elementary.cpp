// The elementary primitives: trigonometric, hyperbolic, exponential and
// logarithmic functions and their inverses, the step functions, rounding,
// atan2, min, max and the complex parts (which have a display and nothing
// else).
#include <cmath>
#include <complex>
#include <numbers>

#include "core/primitive/builtin_set.hpp"
#include "core/runtime/host_math.hpp"
#include "core/primitive/unary.hpp"

namespace vantorel::primitive {
namespace {

// ---- derivative factors ----------------------------------------------------------

// 1 - u², the radicand of asin' and acos'.
ExprId one_minus_square(ExprPool& pool, ExprId u) {
  // The difference is built as a sum of 1 and the negated square, with no simplification at this
  // point.
  return pool.add({num(pool, 1), negate(pool, ipow(pool, u, 2))});
}

// The derivative functions from here to d_heaviside return factors whose product is the derivative
// by u. The inner derivative du is not among them: the position field of the function's table row
// says where it goes.
IdList d_sin(ExprId u, ExprPool& p) { return {call(p, FnId::cos, u)}; }
// The sign stays a factor of its own: the derivative of cos u is the list -1, sin u.
IdList d_cos(ExprId u, ExprPool& p) { return {num(p, -1), call(p, FnId::sin, u)}; }
IdList d_exp(ExprId u, ExprPool& p) { return {call(p, FnId::exp, u)}; }
IdList d_log(ExprId u, ExprPool& p) { return {inv(p, u)}; }
IdList d_sqrt(ExprId u, ExprPool& p) { return {inv(p, p.mul({num(p, 2), call(p, FnId::sqrt, u)}))}; }
// Written through tan itself, since 1 + tan²u = 1/cos²u; the call node can then be the one being
// differentiated. d_tanh does the same with 1 - tanh²u.
IdList d_tan(ExprId u, ExprPool& p) {
  return {p.add({num(p, 1), ipow(p, call(p, FnId::tan, u), 2)})};
}
IdList d_sinh(ExprId u, ExprPool& p) { return {call(p, FnId::cosh, u)}; }
IdList d_cosh(ExprId u, ExprPool& p) { return {call(p, FnId::sinh, u)}; }
IdList d_tanh(ExprId u, ExprPool& p) {
  return {p.add({num(p, 1), negate(p, ipow(p, call(p, FnId::tanh, u), 2))})};
}
IdList d_asin(ExprId u, ExprPool& p) { return {inv(p, call(p, FnId::sqrt, one_minus_square(p, u)))}; }
IdList d_acos(ExprId u, ExprPool& p) {
  return {num(p, -1), inv(p, call(p, FnId::sqrt, one_minus_square(p, u)))};
}
IdList d_atan(ExprId u, ExprPool& p) { return {inv(p, p.add({num(p, 1), ipow(p, u, 2)}))}; }
IdList d_asinh(ExprId u, ExprPool& p) {
  return {inv(p, call(p, FnId::sqrt, p.add({ipow(p, u, 2), num(p, 1)})))};
}
// A single root of u² - 1, which is the derivative for real u > 1: at u = 2 it is 1/√3.
IdList d_acosh(ExprId u, ExprPool& p) {
  return {inv(p, call(p, FnId::sqrt, p.add({ipow(p, u, 2), num(p, -1)})))};
}
// The same radicand as asin, but without the root: u = 0.5 gives 1/(1 - 0.25) = 4/3.
IdList d_atanh(ExprId u, ExprPool& p) { return {inv(p, one_minus_square(p, u))}; }
IdList d_heaviside(ExprId u, ExprPool& p) { return {call(p, FnId::diracdelta, u)}; }

// ---- double values -----------------------------------------------------------------

template <double (*F)(double)>
std::optional<double> libm_value(double x) {
  // An argument outside the function's domain still yields a value, namely a NaN inside the
  // optional: log(-1) is a NaN and not an absent result.
  return F(x);
}
// A libm function (or one as total): every double has a value.
template <double (*F)(double)>
constexpr F64Kernel libm{libm_value<F>, F};

// The step takes the value 0.5 at zero, and -0.0 counts as zero because it compares equal to it.
std::optional<double> f_heaviside(double x) { return x < 0 ? 0.0 : x > 0 ? 1.0 : 0.5; }

// ---- ball values -----------------------------------------------------------------

template <ArbBall (*F)(const ArbBall&)>
std::optional<ArbBall> total(const ArbBall& x) {
  // Lifts a ball function that has a result for every ball to the optional signature the table
  // rows take.
  return F(x);
}
template <std::optional<ArbBall> (*F)(const ArbBall&)>
std::optional<ArbBall> partial_fn(const ArbBall& x) {
  // F's own absent result is passed on, so a function such as log or sqrt can decline a ball.
  return F(x);
}

// ---- complex double values on the principal branches -----------------------------

using C = std::complex<double>;
constexpr C kI{0, 1};

// The imaginary part comes from std::arg and lies between -π and π. On the negative real axis the
// sign of a zero imaginary part picks the side of the cut: -1 + 0i gives πi, while -1 - 0i gives
// -πi.
C principal_log(C z) { return {std::log(std::abs(z)), std::arg(z)}; }
// Halving the logarithm halves the argument, so the root has a non-negative real part up to
// rounding: for -4 the logarithm is ln 4 + πi, half of it is ln 2 + πi/2, and exp gives 2i. Zero
// is answered directly, which keeps the -∞ of its logarithm out of exp.
C principal_sqrt(C z) { return z == C{0, 0} ? C{0, 0} : std::exp(0.5 * principal_log(z)); }
// Uses asin z = -i·log(iz + √(1 - z²)). At z = 1 the root is 0, the logarithm of i is πi/2, and
// multiplying by -i gives π/2. The branch cuts follow from principal_log and principal_sqrt, so a
// change to either moves them here and in c_acos.
C principal_asin(C z) { return -kI * principal_log(kI * z + principal_sqrt(C{1, 0} - z * z)); }

// The result is always present: a singular point shows up as an infinity or a NaN in the complex
// value, not as an empty optional.
template <C (*F)(C)>
std::optional<C> complex_total(C z) {
  return F(z);
}
C c_sin(C z) { return std::sin(z); }
C c_cos(C z) { return std::cos(z); }
C c_tan(C z) { return std::sin(z) / std::cos(z); }
C c_exp(C z) { return std::exp(z); }
C c_sinh(C z) { return std::sinh(z); }
C c_cosh(C z) { return std::cosh(z); }
C c_tanh(C z) { return std::sinh(z) / std::cosh(z); }
// At z = 1 the logarithms of 1 - i and 1 + i differ by -πi/2, and the factor i/2 turns that into
// π/4. At z = i the second logarithm is taken of 0, so the result is not finite.
C c_atan(C z) { return (kI / 2.0) * (principal_log(C{1, 0} - kI * z) - principal_log(C{1, 0} + kI * z)); }
// Inherits the branch of principal_asin: at z = 1 it is π/2 - π/2 = 0.
C c_acos(C z) { return std::numbers::pi / 2 - principal_asin(z); }
C c_asinh(C z) { return std::asinh(z); }
C c_acosh(C z) { return std::acosh(z); }
C c_atanh(C z) { return std::atanh(z); }
// A real result is returned as a complex number with imaginary part 0, so that it fits
// complex_total: 3 + 4i gives 5 + 0i. c_re and c_im do likewise, and c_im returns the coefficient
// without the factor i.
C c_abs(C z) { return {std::abs(z), 0}; }
C c_conjugate(C z) { return std::conj(z); }
C c_re(C z) { return {z.real(), 0}; }
C c_im(C z) { return {z.imag(), 0}; }

double d_abs(double x) { return std::fabs(x); }
double d_floor(double x) { return std::floor(x); }
double d_ceil(double x) { return std::ceil(x); }
// A negative argument gives a NaN, which libm_value passes on as a value.
double d_sqrt_ieee(double x) { return std::sqrt(x); }

// name, display, derivative factors (du position), double, ball, lemma.
const UnarySpec kElementary[] = {
    {FnId::sin, "sin(", ")", d_sin, kAppend, 0, false, libm<::sin>, total<ArbBall::sin>, nullptr,
     "Real.sin_deriv", complex_total<c_sin>, true},
    {FnId::cos, "cos(", ")", d_cos, kAppend, 0, false, libm<::cos>, total<ArbBall::cos>, nullptr,
     "Real.cos_deriv", complex_total<c_cos>, true},
    {FnId::exp, "exp(", ")", d_exp, kAppend, 0, false, libm<::exp>, total<ArbBall::exp>, nullptr,
     "Real.exp_deriv", complex_total<c_exp>, true},
    {FnId::log, "log(", ")", d_log, kAppend, 0, false, libm<::log>, partial_fn<ArbBall::log>, nullptr,
     "Real.deriv_log", complex_total<principal_log>, true},
    {FnId::sqrt, "sqrt(", ")", d_sqrt, 0, 0, false, libm<d_sqrt_ieee>, partial_fn<ArbBall::sqrt>,
     nullptr, "Real.hasDerivAt_sqrt", complex_total<principal_sqrt>, true},
    {FnId::tan, "tan(", ")", d_tan, kAppend, 0, false, libm<::tan>, partial_fn<ArbBall::tan>, nullptr,
     "Real.hasDerivAt_tan", complex_total<c_tan>, true},
    {FnId::sinh, "sinh(", ")", d_sinh, kAppend, 0, false, libm<::sinh>, total<ArbBall::sinh>, nullptr,
     "Real.deriv_sinh", complex_total<c_sinh>, true},
    {FnId::cosh, "cosh(", ")", d_cosh, kAppend, 0, false, libm<::cosh>, total<ArbBall::cosh>, nullptr,
     "Real.deriv_cosh", complex_total<c_cosh>, true},
    {FnId::tanh, "tanh(", ")", d_tanh, kAppend, 0, false, libm<::tanh>, total<ArbBall::tanh>, nullptr,
     "Real.hasDerivAt_tanh", complex_total<c_tanh>, true},
    {FnId::asin, "asin(", ")", d_asin, 0, 0, false, libm<::asin>, partial_fn<ArbBall::asin>, nullptr,
     "Real.hasDerivAt_arcsin", complex_total<principal_asin>, true},
    {FnId::acos, "acos(", ")", d_acos, 1, 0, false, libm<::acos>, partial_fn<ArbBall::acos>, nullptr,
     "", complex_total<c_acos>, true},
    {FnId::atan, "atan(", ")", d_atan, 0, 0, false, libm<::atan>, total<ArbBall::atan>, nullptr,
     "Real.hasDerivAt_arctan", complex_total<c_atan>, true},
    {FnId::asinh, "asinh(", ")", d_asinh, 0, 0, false, libm<::asinh>, total<ArbBall::asinh>, nullptr,
     "", complex_total<c_asinh>, true},
    {FnId::acosh, "acosh(", ")", d_acosh, 0, 0, false, libm<::acosh>, partial_fn<ArbBall::acosh>,
     nullptr, "", complex_total<c_acosh>, true},
    {FnId::atanh, "atanh(", ")", d_atanh, 0, 0, false, libm<runtime::atanh_f64>, partial_fn<ArbBall::atanh>, nullptr,
     "", complex_total<c_atanh>, true},
    {FnId::abs, "|", "|", nullptr, kAppend, 0, false, libm<d_abs>, total<ArbBall::abs>, nullptr, "", complex_total<c_abs>, true},
    {FnId::sign, "sign(", ")", nullptr, kAppend, 0, false, libm<runtime::sign_f64>, nullptr, nullptr, ""},
    {FnId::heaviside, "θ(", ")", d_heaviside, kAppend, 0, false, f_heaviside, nullptr, nullptr, ""},
    {FnId::diracdelta, "δ(", ")", nullptr, kAppend, 0, false, nullptr, nullptr, nullptr, ""},
    {FnId::floor, "floor(", ")", nullptr, kAppend, 0, false, libm<d_floor>, total<ArbBall::floor>,
     nullptr, ""},
    {FnId::ceil, "ceil(", ")", nullptr, kAppend, 0, false, libm<d_ceil>, total<ArbBall::ceil>, nullptr,
     ""},
    {FnId::round, "round(", ")", nullptr, kAppend, 0, false, libm<runtime::round_f64>, nullptr, nullptr, ""},
    {FnId::conjugate, "conjugate(", ")", nullptr, kAppend, 0, false, nullptr, nullptr, nullptr, "", complex_total<c_conjugate>},
    {FnId::re, "re(", ")", nullptr, kAppend, 0, false, nullptr, nullptr, nullptr, "", complex_total<c_re>},
    {FnId::im, "im(", ")", nullptr, kAppend, 0, false, nullptr, nullptr, nullptr, "", complex_total<c_im>},
    {FnId::arg, "arg(", ")", nullptr, kAppend, 0, false, nullptr, nullptr, nullptr, ""},
};

// ---- the two-argument elementary functions ------------------------------------------

// atan2(y, x): (x·y' - y·x')/(x² + y²). No adjoints and no ball.
class Atan2Primitive final : public Primitive {
 public:
  std::string_view name() const override { return function_name(FnId::atan2); }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return display_call("atan2(", args, 2, ")", pool);
  }
  // args holds y then x, and d their derivatives in the same order. With y = x = 1, y' = 1 and x'
  // = 0 the result is (1·1 - 1·0)/(1 + 1) = 1/2.
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, std::span<const ExprId> d,
                                     ExprPool& p) const override {
    // Both spans are checked before they are indexed; a wrong length gives no derivative instead
    // of a read past the end.
    if (args.size() != 2 || d.size() != 2) return std::nullopt;
    const ExprId u = args[0], v = args[1];
    const ExprId numer = p.add({p.mul({v, d[0]}), p.mul({u, negate(p, d[1])})});
    return p.mul({numer, inv(p, p.add({ipow(p, v, 2), ipow(p, u, 2)}))});
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    if (values.size() != 2) return std::nullopt;
    // The signs of both arguments select the quadrant, which y/x alone would lose: (0, -1) gives
    // π, while (0, 1) gives 0.
    return std::atan2(values[0], values[1]);
  }
};

// min and max: a NaN loses against a number, as fmin and fmax have it.
class MinMaxPrimitive final : public Primitive {
 public:
  // One flag selects the name, the display prefix and the comparison, so the three cannot
  // disagree. The class overrides neither differentiation nor ball evaluation and leaves both to
  // Primitive.
  explicit MinMaxPrimitive(bool is_max) : max_(is_max) {}
  std::string_view name() const override { return function_name(max_ ? FnId::max : FnId::min); }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return display_call(max_ ? "max(" : "min(", args, 2, ")", pool);
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    if (values.size() != 2) return std::nullopt;
    // The result is a NaN only when both values are: max of a NaN and 3 is 3.
    return max_ ? std::fmax(values[0], values[1]) : std::fmin(values[0], values[1]);
  }

 private:
  bool max_;
};

}  // namespace

// The span views a table with static storage and stays valid for the whole run. A null entry in a
// row marks something the function does not offer: sign, heaviside and round have a double value
// but no ball, and diracdelta and arg have a display alone. Rows are found by their id and not by
// position, so their order does not affect which one a lookup returns as long as ids are distinct.
std::span<const UnarySpec> elementary_specs() { return kElementary; }

std::unique_ptr<const Primitive> make_atan2() { return std::make_unique<const Atan2Primitive>(); }
std::unique_ptr<const Primitive> make_min() { return std::make_unique<const MinMaxPrimitive>(false); }
std::unique_ptr<const Primitive> make_max() { return std::make_unique<const MinMaxPrimitive>(true); }

}  // namespace vantorel::primitive
