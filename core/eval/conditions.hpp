#pragma once
// Conditions shared by the double and exact evaluators (internal).
//
// A condition is a Predicate node. Relations compare the values of their two
// arguments with the value type's own operators (so with doubles a NaN makes
// every relation false except Ne); And, Or and Not combine conditions in
// order, stopping at the first argument that settles the result.
#include <cstdint>
#include <expected>
#include <unordered_map>

#include "core/eval/error.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::eval::detail {

inline std::expected<void, EvalError> check_arity(const node::Predicate& p, std::uint32_t expected) {
  if (p.args.size() == expected) return {};
  return std::unexpected(fail::PredicateArity{p.kind, expected,
                                              static_cast<std::uint32_t>(p.args.size())});
}

// The value of `id` from `memo`, or compute(id) remembered there on success:
// within one evaluation a shared node is evaluated once.
template <class T, class Compute>
std::expected<T, EvalError> memoised(std::unordered_map<std::uint32_t, T>& memo, ExprId id,
                                     Compute&& compute) {
  if (auto it = memo.find(id.raw); it != memo.end()) return it->second;
  auto r = compute(id);
  if (r) memo.emplace(id.raw, *r);
  return r;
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

}  // namespace vantorel::eval::detail
