#pragma once
// Integrator: the tiers of indefinite integration as one value, with the
// nesting state of the call.
//
// core_integrate (integrate.hpp) runs the tiers of the integrator it is given
// in their order and hands the integrator to each; a tier that integrates
// again (the rule engine's nested integrals, the substitutions, integration
// by parts) calls core_integrate with the same tiers, nested where the
// sub-integral must not do what the outer call does. The production
// integrator is built once in core/startup (startup::integrator()); a test
// builds the one it means, from that one or from scratch.
//
// How the driver reads a tier's outcome:
// - an antiderivative ends the call;
// - a budget stop ends the call unchanged;
// - a final error (IntegrateError::is_final) ends the call, a NonElementary
//   after one attempt of the fallback tiers;
// - a plain decline is recorded (the first one recorded is the message of
//   the final not-implemented error) and the driver goes on;
// - nothing: the driver goes on.
// A structural tier that runs after another structural tier declined counts
// only with an antiderivative or a budget stop. A budget gate runs before the
// first tier, before every gated tier and before the final error.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/integrate/driver/error.hpp"
#include "core/integrate/risch/nesting.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

class Integrator;

// What one tier says: an antiderivative, an error, or nothing.
using TierOutcome = std::optional<IntegrateOutcome>;

struct Tier {
  enum class Stage : std::uint8_t {
    Structural,    // a route the classification chooses (Risch, algebraic functions)
    Main,          // run by the driver in its turn
    Substitution,  // run by the substitution tier after the rule engine (rational functions)
  };
  using Applies = bool (*)(ExprId f, ExprId x, const ExprPool& pool, const Integrator& integrator);
  using Run = TierOutcome (*)(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);

  std::string_view name;
  Stage stage = Stage::Main;
  Applies applies = nullptr;  // none: every integrand
  Run run = nullptr;
  bool gated = false;     // a budget gate runs before the tier
  bool fallback = false;  // also tried once on a NonElementary that ends the call

  bool applies_to(ExprId f, ExprId x, const ExprPool& pool, const Integrator& integrator) const {
    return !applies || applies(f, x, pool, integrator);
  }
};

// A base integration of the logarithmic case that runs the whole integrator
// (coefficient, generator, variable as node indices), with the ones around it.
struct BaseIntegration {
  std::array<std::uint32_t, 3> key;
  std::shared_ptr<const BaseIntegration> outer;
};

// Where a call sits inside another integration.
struct Nesting {
  RootSums root_sums = RootSums::Allowed;  // what the rational integrator may return
  bool inverse_trig_parts = false;         // the rule engine's inverse-trig expansion runs
  bool by_parts = false;                   // an attempt by parts runs
  // The base integrations in progress around the call, innermost first: one
  // that would start again inside itself declines instead of recursing.
  std::shared_ptr<const BaseIntegration> base_integrations;

  bool in_base_integration(const std::array<std::uint32_t, 3>& key) const;
  // This nesting inside the base integration `key`.
  Nesting entering(const std::array<std::uint32_t, 3>& key) const;
};

// What the tiers ask of the integrator besides the table: whether a root
// sum's roots can be written out (none: never, so a call that allows root
// sums only when expressible declines them).
struct Services {
  RootsExpressible roots_expressible = nullptr;
};

class Integrator {
 public:
  explicit Integrator(std::vector<Tier> tiers);

  const std::vector<Tier>& tiers() const { return *tiers_; }
  const Nesting& nesting() const { return nesting_; }
  const Services& services() const { return *services_; }
  // The root sums the rational integrator may return at this nesting.
  RootSumRule root_sum_rule() const { return {nesting_.root_sums, services_->roots_expressible}; }
  Integrator with_services(const Services& services) const;
  // The same tiers for a sub-integral at `nesting`.
  Integrator nested(const Nesting& nesting) const;
  // Whether core_integrate checks the answer of its outermost call before it
  // returns it (the production integrator does; a table of scripted tiers
  // that answer with placeholders does not).
  bool checks_answers() const { return checked_; }
  Integrator with_answer_check(bool on) const;

  // Copies with the tier `name` changed or left out; a name the table does
  // not hold is a panic.
  Integrator with_run(std::string_view name, Tier::Run run) const;
  Integrator with_applies(std::string_view name, Tier::Applies applies) const;
  Integrator without(std::string_view name) const;

 private:
  Integrator(std::shared_ptr<const std::vector<Tier>> tiers, std::shared_ptr<const Services> services,
             const Nesting& nesting, bool checked)
      : tiers_(std::move(tiers)), services_(std::move(services)), nesting_(nesting), checked_(checked) {}
  std::size_t index(std::string_view name) const;
  // `tiers` with this nesting.
  Integrator replaced(std::vector<Tier> tiers) const;

  std::shared_ptr<const std::vector<Tier>> tiers_;
  std::shared_ptr<const Services> services_;
  Nesting nesting_;
  bool checked_ = false;
};

// The driver's own tiers, for the table core/startup builds.
namespace tiers {
// A square root or a higher radical of x, and no inverse trigonometric call.
bool algebraic_applies(ExprId f, ExprId x, const ExprPool& pool, const Integrator& integrator);
// (The algebraic route itself is core/integrate/algebraic, the Risch tier
// core/integrate/risch/cases; core/startup puts both in the table.)
// engine::log_derivative_tier.
TierOutcome log_derivative(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// The notes of structure.hpp as NonElementary errors.
TierOutcome log_integral_note(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
TierOutcome non_elementary_factor_note(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// engine::substitution_tier at depth 0.
TierOutcome substitution(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// rational_integrate::integrate_rational under the nesting's root-sum rule,
// simplified ("rothstein_trager") and kept when the check does not reject it.
TierOutcome rational(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// A rational function of x with parameters, integrated over Q(params)
// (param_rational.cpp), "int_rational_parametric" under the conditions
// that its parameter denominators do not vanish.
TierOutcome rational_parametric(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// The integrand with hyperbolic functions, constant bases and products of
// exponentials as one exponential, exponentials of rational multiples of x
// as powers of one, and several multiple angles as one angle, integrated
// again by the whole driver (not rewritten once more) and checked against
// the integrand as given; nothing when no rewrite applies.
TierOutcome rewrite(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
}  // namespace tiers

}  // namespace vantorel
