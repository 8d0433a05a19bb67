// Double-precision evaluation with typed errors.
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "core/eval/conditions.hpp"
#include "core/eval/eval.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel::eval {
namespace {

constexpr double kPi = 3.141592653589793;
// Beyond 2^53 a double exponent has lost the parity of the integer it came from.
constexpr double kExactExponentLimit = 9007199254740992.0;

// The double kernel of each function whose row marks it exact_f64: its
// primitive's, read once by id; null for every other function.
using Kernel = double (*)(double);
const std::array<Kernel, kFunctionCount>& kernels() {
  static const std::array<Kernel, kFunctionCount> table = [] {
    std::array<Kernel, kFunctionCount> t{};
    for (FnId id : known_functions()) {
      if (!function_info(id).exact_f64) continue;
      const PrimitiveEntry* e = PrimitiveRegistry::lookup().find(id);
      t[static_cast<std::size_t>(id)] = e ? e->primitive->unary_f64().total : nullptr;
    }
    return t;
  }();
  return table;
}

class F64Eval {
 public:
  F64Eval(const ExprPool& pool, const F64Bindings& bindings) : pool_(pool), bindings_(bindings) {}

  std::expected<double, EvalError> value(ExprId id) {
    return detail::memoised(memo_, id, [this](ExprId i) { return compute(i); });
  }

  std::expected<bool, EvalError> condition(ExprId id) {
    const auto* p = pool_.node(id).get_if<node::Predicate>();
    if (!p) return std::unexpected(fail::NotAPredicate{});
    if (auto it = memo_.find(id.raw); it != memo_.end()) return it->second != 0.0;
    auto d = detail::decide_predicate(*this, *p);
    if (d) memo_.emplace(id.raw, *d ? 1.0 : 0.0);
    return d;
  }

 private:
  std::expected<double, EvalError> compute(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case ExprKind::Symbol: {
        if (auto it = bindings_.find(id); it != bindings_.end()) return it->second;
        if (pool_.is_pi(id)) return kPi;
        return std::unexpected(fail::UnboundSymbol{id});
      }
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float:
        return *literal_to_f64(id, pool_);
      case ExprKind::Add: {
        double acc = 0.0;
        for (ExprId c : n.as<node::Add>().terms) {
          auto v = value(c);
          if (!v) return v;
          acc += *v;
        }
        return acc;
      }
      case ExprKind::Mul: {
        double acc = 1.0;
        for (ExprId c : n.as<node::Mul>().factors) {
          auto v = value(c);
          if (!v) return v;
          acc *= *v;
        }
        return acc;
      }
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        auto b = value(p.base);
        if (!b) return b;
        auto e = value(p.exp);
        if (!e) return e;
        if (std::fabs(*e) < kExactExponentLimit) return std::pow(*b, *e);
        return jit::pow_f64_exact_exponent(&pool_.node(p.exp), *b, *e);
      }
      case ExprKind::Func: {
        const auto& f = n.as<node::Func>();
        if (f.args.size() != 1) return std::unexpected(fail::UnsupportedFunction{f.name});
        auto x = value(f.args[0]);
        if (!x) return x;
        if (f.id != FnId::none)
          if (const Kernel k = kernels()[static_cast<std::size_t>(f.id)]) return k(*x);
        return std::unexpected(fail::UnsupportedFunction{f.name});
      }
      case ExprKind::Piecewise: {
        const auto& pw = n.as<node::Piecewise>();
        for (auto [cond, val] : pw.branches) {
          auto d = condition(cond);
          if (!d) return std::unexpected(std::move(d.error()));
          if (*d) return value(val);
        }
        return value(pw.default_value);
      }
      case ExprKind::Predicate: {
        auto d = condition(id);
        if (!d) return std::unexpected(std::move(d.error()));
        return *d ? 1.0 : 0.0;
      }
      default:
        return std::unexpected(fail::Unsupported{detail::kind_tag(n.kind())});
    }
  }

  const ExprPool& pool_;
  const F64Bindings& bindings_;
  std::unordered_map<std::uint32_t, double> memo_;
};

}  // namespace

std::expected<double, EvalError> eval_f64(ExprId id, const ExprPool& pool,
                                          const F64Bindings& bindings) {
  return F64Eval(pool, bindings).value(id);
}

std::expected<double, EvalError> eval_f64_checked(ExprId id, const ExprPool& pool,
                                                  const F64Bindings& bindings) {
  auto r = eval_f64(id, pool, bindings);
  if (r && !std::isfinite(*r)) return std::unexpected(fail::NonFinite{});
  return r;
}

}  // namespace vantorel::eval
