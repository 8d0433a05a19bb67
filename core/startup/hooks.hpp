#pragma once
// Every hook of the core, one row each, and the one place they are installed
// from (startup::install_hooks).
//
// A hook is how a lower module asks a question only a higher module can
// answer (core/common/hook.hpp): the lower module declares it in its public
// header as `extern Hook<Fn> name;` with an honest default, and the higher
// module offers the answer as a plain function that this list installs.
// Hooks are kept for such inversions only; the tiers of indefinite
// integration are the integrator's table instead (startup::integrator()).
//
// A row is X(hook, implementation), its default in the comment above it. A
// row whose implementation is nullptr keeps its default.
#include <type_traits>

#include "core/calculus/asymptotic/euler_maclaurin.hpp"
#include "core/calculus/puiseux/puiseux.hpp"
#include "core/common/hook.hpp"
#include "core/egraph/route.hpp"
#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/driver/bounds.hpp"
#include "core/integrate/risch/rational_integrate.hpp"
#include "core/logic/logic.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/side_conditions.hpp"
#include "core/primitive/bounds.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "core/validated/bounds/probe.hpp"

namespace vantorel::startup {

// The Euler–Maclaurin antiderivative: the production integrator's answer,
// with whether a budget stop ended it.
euler_maclaurin::Antiderivative integral_antiderivative(ExprId f, ExprId var, ExprPool& pool);
// The integration code's box request on the range enclosure of validated
// numerics; errors travel as their display text.
std::expected<bounds::BoxEnclosure, std::string> box_enclosure(ExprId f, ExprPool& pool, const bounds::Box& box,
                                                               const bounds::Options& options);
// The integration code's integral request on the verified integral, in the
// argument order of its hook; errors travel as their display text.
std::expected<ArbBall, std::string> integral_enclosure(ExprId f, double lo, double hi, ExprId x, ExprPool& pool,
                                                      const bounds::Options& options);

// The ball of an expression at a sample point for cancel's singular-point test.
std::optional<ArbBall> point_ball(ExprId expr, cancel::SamplePoint point, std::uint32_t prec, const ExprPool& pool);

}  // namespace vantorel::startup

#define VANTOREL_HOOKS(X)                                                                    \
  /* simplify, satisfiability of assumption contexts: Undecided */                           \
  X(assumptions::satisfiable_hook, &logic::satisfiability_verdict)                           \
  /* poly, the side-condition recorders' sign prover: proves nothing */                      \
  X(poly::sign_prover_hook, logic::sign_prover())                                            \
  /* poly, cancel's ball at a sample point: none (kept whole near a singular point) */     \
  X(cancel::point_ball_hook, &startup::point_ball)                                           \
  /* egraph, the zero test: numbers and symbols of a non-zero domain only */                 \
  X(egraph::zero_test_hook, &zero_test::zero_answer)                                         \
  /* calculus/series, the expansion at a branch point: no engine (the old refusal) */        \
  X(series::branch_point_hook, &puiseux::series_at_branch_point)                             \
  /* calculus, the Euler–Maclaurin antiderivative: none */                                   \
  X(euler_maclaurin::antiderivative_hook, &startup::integral_antiderivative)                 \
  /* primitive, whether a function has a Taylor-model rule: none has */                     \
  X(bounds::taylor_enclosure_hook, &bounds::has_taylor_rule)                                 \
  /* integrate/driver, verified integrals and enclosures on boxes: "not available" */        \
  X(bounds::verified_integral_hook, &startup::integral_enclosure)                            \
  X(bounds::bound_on_box_hook, &startup::box_enclosure)

namespace vantorel::startup {

// Installs one row; nullptr leaves the hook at its default.
template <class Fn>
void install_row(Hook<Fn>& hook, std::type_identity_t<Fn> implementation) {
  if (implementation) hook.install(implementation);
}

}  // namespace vantorel::startup
