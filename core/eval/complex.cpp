// Complex double-precision evaluation on principal branches.
#include <gmp.h>

#include <cmath>
#include <numbers>
#include <string_view>
#include <unordered_map>

#include "core/eval/complex_ops.hpp"
#include "core/eval/walk.hpp"
#include "core/eval/eval.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::eval {
namespace {

// Turns an expression into one double-precision complex number by supplying leaf values, addition
// and multiplication steps, powers and one-argument functions to the shared walk in detail::Walk.
// In powers and function calls, a failing operand's error is returned unchanged. Powers try an
// exact integer exponent node first, then a double that happens to be integral, and only then the
// general complex power. eval_complex passes infinities and NaN through as results, while
// eval_complex_checked turns them into an error.
constexpr double kTwo63 = 9223372036854775808.0;

using Result = std::expected<Complex, EvalError>;

// The complex kernels of the functions this evaluator knows, by id.
Result apply_function(const node::Func& f, Complex z) {
  const double x = z.re, y = z.im;
  switch (f.id) {
    case FnId::re: return Complex{x, 0.0};
    case FnId::im: return Complex{y, 0.0};
    case FnId::conjugate: return Complex{x, -y};
    case FnId::sin: return Complex{std::sin(x) * std::cosh(y), std::cos(x) * std::sinh(y)};
    case FnId::cos: return Complex{std::cos(x) * std::cosh(y), -std::sin(x) * std::sinh(y)};
    case FnId::exp: {
      const double m = std::exp(x);
      return Complex{m * std::cos(y), m * std::sin(y)};
    }
    case FnId::log: return cx::log(z);
    case FnId::arg:
      // The whole non-positive real axis, 0 included, is refused.
      if (x <= 0.0 && y == 0.0) return std::unexpected(fail::Unsupported{"branch_cut"});
      return Complex{cx::angle(z), 0.0};
    case FnId::sqrt: return cx::sqrt(z);
    case FnId::acos: return cx::acos(z);
    default: return std::unexpected(fail::UnsupportedFunction{f.name});
  }
}

// z^n for an exact integer exponent of any size.
Result integer_node_power(Complex z, const BigInt& n) {
  if (n.fits_i64()) return cx::powi(z, n.to_i64());
  // Beyond 64 bits only a real base is handled, since the exponent must go through a double from
  // here on.
  if (z.im != 0.0) return std::unexpected(fail::Unsupported{"unrepresentable_exponent"});
  // A real base: the double exponent has lost its parity, the integer has not.
  const double m = integer_to_f64(n);
  const double x = z.re;
  if (std::isfinite(x) && x < 0.0) {
    // The magnitude comes from the positive base and the sign from the integer's own parity. For
    // (−1)^(2^63+1), m is an even double, as is every double this large, so pow(−1, m) would give
    // 1; the odd integer makes it −1.
    const double r = std::pow(-x, m);
    return Complex{mpz_odd_p(n.get()) ? -r : r, 0.0};
  }
  return Complex{std::pow(x, m), 0.0};
}

class ComplexEval : public detail::Walk<ComplexEval, Complex> {
 public:
  using Walk::Walk;
  // Piecewise and Predicate nodes have no complex value.
  static constexpr bool kConditions = false;

  Result symbol(ExprId id) {
    if (pool_.is_imaginary_unit(id)) return Complex{0.0, 1.0};
    if (pool_.is_pi(id)) return Complex{std::numbers::pi, 0.0};
    return std::unexpected(fail::UnboundSymbol{id});
  }
  Result literal(ExprId id, const ExprData&) { return Complex{*literal_to_f64(id, pool_), 0.0}; }
  Complex zero() { return Complex{0.0, 0.0}; }
  Complex one() { return Complex{1.0, 0.0}; }
  Status add_to(Complex& acc, const Complex& v) {
    acc = cx::add(acc, v);
    return {};
  }
  Status mul_to(Complex& acc, const Complex& v) {
    acc = cx::mul(acc, v);
    return {};
  }

  Result power(const node::Pow& p) {
    auto b = value(p.base);
    if (!b) return b;
    if (auto k = integer_exponent(p.exp)) return integer_node_power(*b, *k);
    auto w = value(p.exp);
    if (!w) return w;
    // The strict bound keeps the cast defined, because 2^63 is one past the largest int64, and NaN
    // fails the comparison too. An evaluated exponent of 3.0 therefore takes powi, while 2.5 fails
    // the trunc test and takes the general power.
    if (w->im == 0.0 && std::fabs(w->re) < kTwo63 && std::trunc(w->re) == w->re)
      return cx::powi(*b, static_cast<std::int64_t>(w->re));
    return cx::pow(*b, *w);
  }

  Result function(const node::Func& f) {
    if (f.args.size() != 1) return std::unexpected(fail::UnsupportedFunction{f.name});
    auto z = value(f.args[0]);
    if (!z) return z;
    return apply_function(f, *z);
  }
};

}  // namespace

std::expected<Complex, EvalError> eval_complex(ExprId id, const ExprPool& pool,
                                               const ComplexBindings& bindings) {
  return ComplexEval(pool, bindings).value(id);
}

std::expected<Complex, EvalError> eval_complex_checked(ExprId id, const ExprPool& pool,
                                                       const ComplexBindings& bindings) {
  auto r = eval_complex(id, pool, bindings);
  // An error already in r is returned as it is; only a computed value is tested.
  if (r && !(std::isfinite(r->re) && std::isfinite(r->im)))
    return std::unexpected(fail::NonFinite{});
  return r;
}

}  // namespace vantorel::eval
