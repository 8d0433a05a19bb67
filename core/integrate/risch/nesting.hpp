#pragma once
// Which root sums the rational integrator may return. A call nested in
// another integration sets it (through the integrator's nesting,
// core/integrate/driver/integrator.hpp): a root sum over a substituted
// variable cannot always be substituted back.
#include <cstdint>
#include <span>

#include "core/common/bignum.hpp"

namespace vantorel {

class ExprPool;

enum class RootSums : std::uint8_t {
  Allowed,          // a top-level call
  WhenExpressible,  // inside the parametrisation routes: only roots that can be written out
  None,             // inside the Weierstrass substitution and the u-substitution search
};

// Whether every root of the polynomial (coefficients constant term first,
// trimmed) can be written as an explicit expression.
using RootsExpressible = bool (*)(std::span<const BigRat> coefficients, ExprPool& pool);

// What a call may return, with the judge of expressibility the integrator
// carries (none: no root is expressible, so WhenExpressible declines).
struct RootSumRule {
  RootSumRule() = default;
  RootSumRule(RootSums m, RootsExpressible judge = nullptr) : mode(m), expressible(judge) {}  // NOLINT(implicit)

  RootSums mode = RootSums::Allowed;
  RootsExpressible expressible = nullptr;

  // Whether a root sum over the roots of r may be returned.
  bool allows(std::span<const BigRat> r, ExprPool& pool) const;
};

}  // namespace vantorel
