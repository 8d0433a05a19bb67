// The gate's floating-point evaluators: double and complex double, one value
// per distinct node of the expression.
#include <cmath>
#include <numbers>

#include "core/ball/lambert_w.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/primitive/registry.hpp"

namespace vantorel::dsolve::verify {

std::optional<double> lambert_w0(double x) { return ball::lambert_w_f64(x); }

namespace {

using C = std::complex<double>;
constexpr C kI{0, 1};

C principal_log(C z) { return {std::log(std::abs(z)), std::arg(z)}; }

C complex_pow(C b, C e) {
  if (e.imag() == 0 && e.real() == std::trunc(e.real()) && std::abs(e.real()) <= 64) {
    const int n = static_cast<int>(std::abs(e.real()));
    C r{1, 0};
    for (int i = 0; i < n; ++i) r *= b;
    return e.real() < 0 ? C{1, 0} / r : r;
  }
  if (b != C{0, 0}) return std::exp(e * principal_log(b));
  return e.real() > 0 ? C{0, 0} : C{INFINITY, 0};
}

// Every function is the registry's: its double or complex value there. "ln"
// is no function of the registry but a name some inputs still use for log.
// A total kernel's infinity or NaN is an IEEE edge value (log 0 = −∞), a
// blow-up the gate probes; a partial kernel's is no value (gamma at a pole).
std::optional<double> real_function(const node::Func& f, std::span<const double> args) {
  if (f.id == FnId::none && f.name == "ln") return std::log(args.front());
  const PrimitiveEntry* e = PrimitiveRegistry::lookup().find(f);
  if (!e) return std::nullopt;
  auto v = e->primitive->numeric_f64(args);
  if (v && !std::isfinite(*v) && !e->primitive->unary_f64().total) return std::nullopt;
  return v;
}

std::optional<C> complex_function(const node::Func& f, std::span<const C> args) {
  if (f.id == FnId::none && f.name == "ln") return principal_log(args.front());
  return PrimitiveRegistry::lookup().numeric_c64(f, args);
}

// The walk both evaluators share; T is double or complex double.
template <class T>
class Evaluator {
 public:
  using Assignment = std::unordered_map<ExprId, T>;
  Evaluator(const Assignment& at, const ExprPool& pool) : at_(at), pool_(pool) {}

  std::optional<T> operator()(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    std::optional<T> v = compute(id);
    memo_.emplace(id, v);
    return v;
  }

 private:
  static constexpr bool kComplex = !std::is_same_v<T, double>;

  std::optional<T> compute(ExprId id) {
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case ExprKind::Symbol: {
        if (auto it = at_.find(id); it != at_.end()) return it->second;
        if (pool_.is_pi(id)) return T(std::numbers::pi);
        if constexpr (kComplex)
          if (pool_.is_imaginary_unit(id)) return kI;
        return std::nullopt;
      }
      case ExprKind::Integer:
      case ExprKind::Float:
        return T(*literal_to_f64(id, pool_));
      case ExprKind::Rational: {
        const BigRat& q = n.as<node::Rational>().value;
        return T(integer_to_f64(q.num()) / integer_to_f64(q.den()));
      }
      case ExprKind::Add:
      case ExprKind::Mul: {
        const bool add = n.is<node::Add>();
        T acc = add ? T(0) : T(1);
        for (ExprId c : add ? n.as<node::Add>().terms : n.as<node::Mul>().factors) {
          auto v = (*this)(c);
          if (!v) return std::nullopt;
          if (add) acc += *v; else acc *= *v;
        }
        return acc;
      }
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        auto b = (*this)(p.base);
        if (!b) return std::nullopt;
        auto e = (*this)(p.exp);
        if (!e) return std::nullopt;
        if constexpr (kComplex) return complex_pow(*b, *e);
        else return std::pow(*b, *e);
      }
      case ExprKind::Func: {
        const auto& f = n.as<node::Func>();
        if (f.args.empty()) return std::nullopt;
        std::vector<T> args;
        args.reserve(f.args.size());
        for (ExprId a : f.args) {
          auto v = (*this)(a);
          if (!v) return std::nullopt;
          args.push_back(*v);
        }
        if constexpr (kComplex) return complex_function(f, args);
        else return real_function(f, args);
      }
      default:
        return std::nullopt;
    }
  }

  const Assignment& at_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, std::optional<T>> memo_;
};

}  // namespace

std::optional<double> eval_f64(ExprId e, const RealAssignment& at, const ExprPool& pool) {
  return Evaluator<double>(at, pool)(e);
}

std::optional<std::complex<double>> eval_c64(ExprId e, const ComplexAssignment& at, const ExprPool& pool) {
  return Evaluator<std::complex<double>>(at, pool)(e);
}

}  // namespace vantorel::dsolve::verify
