#pragma once
// Roots of an integrand and the substitution u^n = l.
//
// collect_radicals lists every root taken of something that depends on x,
// with its index, in depth-first order and with repeats.
// substitute_radicals rewrites an integrand under u^n = l: l becomes u^n,
// its roots become integer powers of u, parts free of x stay, and anything
// else that depends on x makes the rewriting fail.
//
// Only the expression kernel is used, so any integrator that collects or
// substitutes radicals of one expression can share these walks.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel::subst {

// radicand^(1/index), index ≥ 2.
struct Radical {
  std::int64_t index;
  ExprId radicand;
  bool operator==(const Radical&) const = default;
};

// Appends the radicals of e: bases (depending on x) of powers with a Rational
// exponent of denominator above 1, and arguments (depending on x) of
// one-argument sqrt (index 2) and cbrt (index 3). Radicands are not entered;
// arguments of other calls are; exponents never.
void collect_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<Radical>& list);

// e under u^n = l (n ≥ 2): none when some part of e depends on x other than
// through l and its roots of an index dividing n, or through x itself when
// `x_image` (x written in u) is given. Nothing is simplified.
std::optional<ExprId> substitute_radicals(ExprId e, ExprId x, ExprId l, std::int64_t n, ExprId u, ExprPool& pool,
                                          std::optional<ExprId> x_image = std::nullopt);
// substitute_radicals over a list, in order; none at the first failure.
std::optional<IdList> substitute_all(const IdList& ids, ExprId x, ExprId l, std::int64_t n, ExprId u,
                                     ExprPool& pool, std::optional<ExprId> x_image = std::nullopt);

}  // namespace vantorel::subst
