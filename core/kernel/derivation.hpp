#pragma once
// Records of a derivation log: the steps an operation took to reach its value.
#include <string>
#include <vector>

#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;

// An assumption under which a rewrite step holds.
struct SideCondition {
  enum Kind : std::uint8_t { NonZero = 0, Positive = 1, InDomain = 2 };
  Kind kind = NonZero;
  ExprId expr;
  Domain domain = Domain::Real;  // meaningful for InDomain only

  static SideCondition non_zero(ExprId e) { return {NonZero, e, Domain::Real}; }
  static SideCondition positive(ExprId e) { return {Positive, e, Domain::Real}; }
  static SideCondition in_domain(ExprId e, Domain d) { return {InDomain, e, d}; }
  bool operator==(const SideCondition&) const = default;

  // "{} ≠ 0", "{} > 0" or "{} ∈ {}".
  void fmt(const ExprPool& pool, std::string& out) const;
};

struct RewriteStep {
  const char* rule = "";  // a static rule name
  ExprId before;
  ExprId after;
  std::vector<SideCondition> side_conditions;

  // "(no steps)" for an empty log, else one numbered line per step.
  static void fmt_log(const std::vector<RewriteStep>& steps, const ExprPool& pool,
                      std::string& out);
};

struct Derivation {
  std::vector<RewriteStep> steps;  // in application order
  ExprId value;
};

}  // namespace vantorel
