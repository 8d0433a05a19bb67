#pragma once
// The walk the exact, double and complex evaluators share (internal).
//
// One memo per call, one dispatch on node kind: a bound symbol takes its
// binding, sums and products are folded left to right from the first
// failure-free value, Piecewise branches are tried in order and predicates
// decided as below. What a value is comes from the domain `D`, which derives
// from Walk<D, T> and supplies
//
//   Result symbol(ExprId)                       an unbound symbol
//   Result literal(ExprId, const ExprData&)      Integer, Rational, Float
//   T zero(), T one()
//   Status add_to(T& acc, const T&), mul_to     one step of a sum, a product
//   Result power(const node::Pow&)
//   Result function(const node::Func&)
//   static constexpr bool kConditions           Piecewise and Predicate have values
//   T truth(bool), bool is_true(const T&)       (only with kConditions)
//
// A condition is a Predicate node. Relations compare the values of their two
// arguments with the value type's own operators (so with doubles a NaN makes
// every relation false except Ne); And, Or and Not combine conditions in
// order, stopping at the first argument that settles the result.
#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>

#include "core/budget/budget.hpp"
#include "core/eval/error.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::eval::detail {

inline std::expected<void, EvalError> check_arity(const node::Predicate& p, std::uint32_t expected) {
  if (p.args.size() == expected) return {};
  return std::unexpected(fail::PredicateArity{p.kind, expected,
                                              static_cast<std::uint32_t>(p.args.size())});
}

// `ev` offers value(id) → expected<T> and condition(id) → expected<bool>.
template <class Ev>
std::expected<bool, EvalError> decide_predicate(Ev& ev, const node::Predicate& p) {
  switch (p.kind) {
    case PredicateKind::Lt: case PredicateKind::Le: case PredicateKind::Gt:
    case PredicateKind::Ge: case PredicateKind::Eq: case PredicateKind::Ne: {
      if (auto ok = check_arity(p, 2); !ok) return std::unexpected(ok.error());
      auto a = ev.value(p.args[0]);
      if (!a) return std::unexpected(std::move(a.error()));
      auto b = ev.value(p.args[1]);
      if (!b) return std::unexpected(std::move(b.error()));
      switch (p.kind) {
        case PredicateKind::Lt: return *a < *b;
        case PredicateKind::Le: return *a <= *b;
        case PredicateKind::Gt: return *a > *b;
        case PredicateKind::Ge: return *a >= *b;
        case PredicateKind::Eq: return *a == *b;
        default: return *a != *b;
      }
    }
    case PredicateKind::And:
      for (ExprId c : p.args) {
        auto d = ev.condition(c);
        if (!d || !*d) return d;
      }
      return true;
    case PredicateKind::Or:
      for (ExprId c : p.args) {
        auto d = ev.condition(c);
        if (!d || *d) return d;
      }
      return false;
    case PredicateKind::Not: {
      if (auto ok = check_arity(p, 1); !ok) return std::unexpected(ok.error());
      auto d = ev.condition(p.args[0]);
      if (!d) return d;
      return !*d;
    }
    case PredicateKind::True:
    case PredicateKind::False:
      if (auto ok = check_arity(p, 0); !ok) return std::unexpected(ok.error());
      return p.kind == PredicateKind::True;
  }
  return std::unexpected(fail::Unsupported{"unknown"});
}

// The tag of a node kind that no evaluator gives a value.
inline const char* kind_tag(ExprKind k) {
  switch (k) {
    case ExprKind::Forall: return "Forall";
    case ExprKind::Exists: return "Exists";
    case ExprKind::BigO: return "BigO";
    case ExprKind::RootSum: return "RootSum";
    default: return "unknown";
  }
}

template <class D, class T>
class Walk {
 public:
  using Result = std::expected<T, EvalError>;
  using Status = std::expected<void, EvalError>;
  using Bindings = std::unordered_map<ExprId, T>;

  Walk(const ExprPool& pool, const Bindings& bindings) : pool_(pool), bindings_(bindings) {}

  Result value(ExprId id) {
    return memo_.get(id, [this](ExprId i) { return compute(i); });
  }

  std::expected<bool, EvalError> condition(ExprId id) {
    const auto* p = pool_.node(id).get_if<node::Predicate>();
    if (!p) return std::unexpected(fail::NotAPredicate{});
    if (const T* known = memo_.find(id)) return self().is_true(*known);
    auto d = decide_predicate(*this, *p);
    if (d) memo_.put(id, self().truth(*d));
    return d;
  }

 protected:
  // The integer an exponent node holds (an Integer, or a Rational with
  // denominator 1); none for any other node.
  std::optional<BigInt> integer_exponent(ExprId exp) const {
    const ExprData& e = pool_.node(exp);
    if (const auto* i = e.get_if<node::Integer>()) return i->value;
    if (const auto* r = e.get_if<node::Rational>(); r && r->value.den_is_one()) return r->value.num();
    return std::nullopt;
  }

  const ExprPool& pool_;

 private:
  D& self() { return static_cast<D&>(*this); }

  template <class Step>
  Result fold(const IdList& ids, T acc, Step step) {
    for (ExprId c : ids) {
      auto v = value(c);
      if (!v) return v;
      if (Status s = step(acc, *v); !s) return std::unexpected(std::move(s.error()));
    }
    return acc;
  }

  Result compute(ExprId id) {
    // Every 64th node the full budget check: a stop is parked in the trip
    // slot for the caller to raise, and the walk ends as unsupported.
    if ((++visits_ & 63) == 0 && budget::parked_stop()) return std::unexpected(fail::Unsupported{"budget"});
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case ExprKind::Symbol:
        if (auto it = bindings_.find(id); it != bindings_.end()) return it->second;
        return self().symbol(id);
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float:
        return self().literal(id, n);
      case ExprKind::Add:
        return fold(n.as<node::Add>().terms, self().zero(),
                    [this](T& acc, const T& v) { return self().add_to(acc, v); });
      case ExprKind::Mul:
        return fold(n.as<node::Mul>().factors, self().one(),
                    [this](T& acc, const T& v) { return self().mul_to(acc, v); });
      case ExprKind::Pow: return self().power(n.as<node::Pow>());
      case ExprKind::Func: return self().function(n.as<node::Func>());
      case ExprKind::Piecewise:
        if constexpr (D::kConditions) {
          const auto& pw = n.as<node::Piecewise>();
          for (auto [cond, val] : pw.branches) {
            auto d = condition(cond);
            if (!d) return std::unexpected(std::move(d.error()));
            if (*d) return value(val);
          }
          return value(pw.default_value);
        }
        break;
      case ExprKind::Predicate:
        if constexpr (D::kConditions) {
          auto d = condition(id);
          if (!d) return std::unexpected(std::move(d.error()));
          return self().truth(*d);
        }
        break;
      default: break;
    }
    return std::unexpected(fail::Unsupported{kind_tag(n.kind())});
  }

  const Bindings& bindings_;
  kernel::NodeMemo<Result> memo_;
  std::uint32_t visits_ = 0;
};

}  // namespace vantorel::eval::detail
