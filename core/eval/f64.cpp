// Double-precision evaluation with typed errors.
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <unordered_map>

#include "core/eval/walk.hpp"
#include "core/eval/eval.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel::eval {
namespace {

// Beyond 2^53 a double exponent has lost the parity of the integer it came from.
constexpr double kExactExponentLimit = 9007199254740992.0;

// The double kernel of each function whose row marks it exact_f64: its
// primitive's, read once by id; null for every other function.
using Kernel = double (*)(double);
const std::array<Kernel, kFunctionCount>& kernels() {
  // Built on the first call, and only once even if several threads arrive together; later calls
  // just read it.
  static const std::array<Kernel, kFunctionCount> table = [] {
    std::array<Kernel, kFunctionCount> t{};
    for (FnId id : known_functions()) {
      if (!function_info(id).exact_f64) continue;
      const PrimitiveEntry* e = PrimitiveRegistry::lookup().find(id);
      // A marked function without a registry entry stays null, so function() reports it as
      // UnsupportedFunction.
      t[static_cast<std::size_t>(id)] = e ? e->primitive->unary_f64().total : nullptr;
    }
    return t;
  }();
  return table;
}

class F64Eval : public detail::Walk<F64Eval, double> {
 public:
  using Walk::Walk;
  static constexpr bool kConditions = true;

  Result symbol(ExprId id) {
    if (pool_.is_pi(id)) return std::numbers::pi;
    return std::unexpected(fail::UnboundSymbol{id});
  }
  // The result is dereferenced unchecked, so only nodes that literal_to_f64 can convert may reach
  // this.
  Result literal(ExprId id, const ExprData&) { return *literal_to_f64(id, pool_); }
  double zero() { return 0.0; }
  double one() { return 1.0; }
  double truth(bool b) { return b ? 1.0 : 0.0; }
  // NaN counts as true because it compares unequal to 0, while -0.0 counts as false.
  bool is_true(double v) { return v != 0.0; }
  Status add_to(double& acc, double v) {
    acc += v;
    return {};
  }
  Status mul_to(double& acc, double v) {
    acc *= v;
    return {};
  }

  Result power(const node::Pow& p) {
    auto b = value(p.base);
    if (!b) return b;
    auto e = value(p.exp);
    if (!e) return e;
    // Below 2^53 neighbouring integers stay distinct, so std::pow sees the right parity: (-1)^3 is
    // -1. From there on 2^53 + 1 rounds to 2^53 and would look even, so the exponent's node is
    // passed along with its value. Infinite and NaN exponents also fail this test.
    if (std::fabs(*e) < kExactExponentLimit) return std::pow(*b, *e);
    return jit::pow_f64_exact_exponent(&pool_.node(p.exp), *b, *e);
  }

  Result function(const node::Func& f) {
    // Checked before the argument is evaluated, so a wrong count is reported ahead of an error
    // inside an argument.
    if (f.args.size() != 1) return std::unexpected(fail::UnsupportedFunction{f.name});
    auto x = value(f.args[0]);
    if (!x) return x;
    if (f.id != FnId::none)
      if (const Kernel k = kernels()[static_cast<std::size_t>(f.id)]) return k(*x);
    return std::unexpected(fail::UnsupportedFunction{f.name});
  }
};

}  // namespace

std::expected<double, EvalError> eval_f64(ExprId id, const ExprPool& pool,
                                          const F64Bindings& bindings) {
  return F64Eval(pool, bindings).value(id);
}

std::expected<double, EvalError> eval_f64_checked(ExprId id, const ExprPool& pool,
                                                  const F64Bindings& bindings) {
  auto r = eval_f64(id, pool, bindings);
  // Only the final value is tested: exp(log(0)) passes through -infinity yet returns 0 and is
  // accepted.
  if (r && !std::isfinite(*r)) return std::unexpected(fail::NonFinite{});
  return r;
}

}  // namespace vantorel::eval
