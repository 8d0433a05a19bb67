/*
 * Answers yes-or-no questions about expressions and names, and settles how a certificate ends. The
 * tests that search an expression go through its DAG with walk_dag, where a callback returning
 * true reports a hit and enter passes on the children. A certificate writer asks these questions
 * before it prints, then hands its printer and text to finished, which chooses between an error,
 * an empty text and the text itself.
 */
#include "core/lean/records.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/kernel/visit.hpp"
#include "core/poly/cancel.hpp"

namespace vantorel::lean::detail {
namespace {

// The namespaces the printed terms and the proof scripts name: a variable
// of the same name would shadow them.
constexpr std::string_view kNamespaces[] = {
    "Real", "Nat", "Finset", "Filter", "Set", "MeasureTheory", "intervalIntegral", "Topology",
};

}  // namespace

// e itself is left out of the match, so a bare ∞ gives false here; is_infinite_bound adds that
// case.
bool contains_infinity(ExprPool& pool, ExprId e) {
  const ExprId inf = pool.pos_infinity();
  return kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    if (id == inf && id != e) return true;
    kernel::for_each_arith_child(n, enter);
    return false;
  });
}

bool is_infinite_bound(ExprPool& pool, ExprId e) { return e == pool.pos_infinity() || contains_infinity(pool, e); }

bool is_positive_number(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = n.get_if<node::Integer>()) return i->value.sign() > 0;
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign() > 0;
  return false;
}

bool is_zero_number(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = n.get_if<node::Integer>()) return i->value.is_zero();
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign() == 0;
  return false;
}

bool occurs(const ExprPool& pool, ExprId e, ExprId target) {
  return kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    if (id == target) return true;
    n.for_each_child(enter);
    return false;
  });
}

bool names_distinct(const ExprPool& pool, std::initializer_list<ExprId> roots) {
  // One map serves all the roots, so a clash between symbols of two different roots is found too;
  // meeting the same symbol again gives the same id and is no clash.
  std::unordered_map<std::string_view, ExprId> seen;
  for (ExprId root : roots) {
    const bool clash = kernel::walk_dag(pool, root, [&](ExprId id, const ExprData& n, auto enter) {
      if (const auto* s = n.get_if<node::Symbol>()) {
        auto [it, fresh] = seen.emplace(s->name, id);
        return !fresh && it->second != id;
      }
      n.for_each_child(enter);
      return false;
    });
    if (clash) return false;
  }
  return true;
}

bool bindable(std::string_view name, std::span<const std::string_view> bound) {
  return is_printed_name(name) && std::ranges::find(kNamespaces, name) == std::end(kNamespaces) &&
         std::ranges::find(bound, name) == bound.end();
}

bool same_value(ExprId a, ExprId b, ExprPool& pool) {
  if (a == b) return true;
  const ExprId difference = pool.add({a, pool.mul({pool.integer(-1), b})});
  // A reduction that fails counts as not equal. For (x + 1)^2 and x^2 + 2x + 1 the difference
  // reduces to 0, so they match.
  auto r = cancel::to_rational_function(difference, {}, pool);
  return r && r->first.is_zero();
}

std::optional<budget::BudgetExceeded> stop_behind_failure() {
  if (auto parked = budget::take_pending_error()) return parked;
  if (auto s = budget::check(); !s) return s.error();
  return std::nullopt;
}

Text finished(const Printer& p, std::string text) {
  // A stop is tested before a gap, so the caller receives the budget error and not the empty
  // string that means no certificate.
  if (p.stop()) return std::unexpected(*p.stop());
  if (has_gap(text)) return std::string();
  return text;
}

}  // namespace vantorel::lean::detail
