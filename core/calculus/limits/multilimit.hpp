#pragma once
// The limit of f(x, y) as (x, y) → (a, b), decided three ways: a value, only
// where an argument proves it (the function is continuous there, or its
// limits along a family of paths agree on L and |f − L| ≤ C·r^K with K > 0
// is shown from the polynomial factors, or it is exp of something tending
// to −∞); "does not exist" (two paths tend to values whose balls are
// disjoint); or
// undecided. Samples never prove a value: paths that agree say nothing
// about the path no family holds (x²y/(x² − y) along y = x² − x⁴). It
// reports no error of its own: every failure is Undecided.
//
// Everything is computed in the shifted variables u = x − a, v = y − b about
// (0, 0); path limits come from the one-variable driver (core_limit, from
// above), numeric checks from this module's own double evaluator.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel::multilimit {

inline constexpr const char* kShiftU = "__ml_u";
inline constexpr const char* kShiftV = "__ml_v";

struct PathProbe {
  std::string description;
  double value_numeric = 0.0;
  ExprId value;
};

struct Value {
  ExprId value;
};
struct Dne {
  PathProbe path_a, path_b;
};
struct Undecided {};
using MultiLimitResult = std::variant<Value, Dne, Undecided>;

struct PathSpec {
  std::string description;
  std::function<std::pair<double, double>(double)> param;
  ExprId restricted;
};

MultiLimitResult multilimit(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, ExprPool& pool);

// ---- building blocks ------------------------------------------------------------------
// Double evaluation with u and v bound; "e" and "pi" are the constants, any
// other symbol fails. NaN and infinities are values.
std::optional<double> eval_at(ExprId expr, ExprId u, ExprId v, const ExprPool& pool, double uval, double vval);
// (numerator, denominator): the factors with a negative integer exponent go
// below, their exponent negated; each side simplified.
std::pair<ExprId, ExprId> split_fraction(ExprId expr, ExprPool& pool);
bool contains(ExprId expr, ExprId node, const ExprPool& pool);
ExprId subs_simplify(ExprId symbol, ExprId value, ExprId g, ExprPool& pool);
std::vector<PathSpec> path_family(ExprId g, ExprId u, ExprId v, ExprPool& pool);
std::optional<PathProbe> probe_path(const PathSpec& spec, ExprId u, ExprId v, ExprPool& pool);
// The value at the origin when g is continuous there by its structure: every
// division, root, logarithm and tangent defined with room to spare.
std::optional<ExprId> proven_continuous(ExprId g, ExprId u, ExprId v, ExprPool& pool);
// Whether g → l at the origin is proven by a bound or by exp of −∞.
bool proven_limit(ExprId g, ExprId l, ExprId u, ExprId v, ExprPool& pool);

}  // namespace vantorel::multilimit
