// The first-order solver: the Clairaut test, the normal form, the class
// sequence with its roll-back points, and recording what a class found.
#include "core/dsolve/first_order.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/eval_const.hpp"

namespace vantorel::first_order {

using dsolve::dsolve_error::Unsupported;

Result<ExprId> Attempt::quadrature(ExprId integrand, ExprId var) const {
  const ExprId integrands[] = {integrand};
  return dsolve::integrate_quadrature(integrands, var, pool, integrator);
}

// ---- recording -----------------------------------------------------------------------

ClassOutcome record_candidate(const Attempt& a, ExprId expr, IdList constants, std::string_view method) {
  // The gate sees the simplified value, the same one that is stored, so its verdict holds for what
  // is returned. A rejection becomes a Note, which lets solve go on to the next class.
  const ExprId value = a.simplified(expr);
  auto verdict = dsolve::verify::verify_solution(a.ode, value, constants, a.pool);
  if (!verdict) return Note{std::move(verdict.error())};
  return DsolveSolution{std::move(constants), DsolveSolution::Explicit{value}, std::string(method),
                        *verdict == dsolve::verify::Verdict::Proved};
}

ClassOutcome record_implicit(const Attempt& a, ExprId relation, IdList constants, std::string_view method) {
  const ExprId value = a.simplified(relation);
  auto verdict = dsolve::verify::verify_implicit(a.ode, value, constants, a.pool);
  if (!verdict) return Note{std::move(verdict.error())};
  return DsolveSolution{std::move(constants), DsolveSolution::Implicit{value}, std::string(method),
                        *verdict == dsolve::verify::Verdict::Proved};
}

ClassOutcome check_general(const Attempt& a, ExprId relation, IdList constants, std::string_view method) {
  if (constants.empty()) panic("a general solution carries a constant");
  if (auto y = special_inverse(relation, a.x(), a.y(), constants[0], a.pool); y && !a.depends(*y, a.y())) {
    // A candidate that fails the gate falls back to the relation, whose own
    // verdict is the one reported.
    ClassOutcome explicit_answer = record_candidate(a, *y, constants, method);
    if (std::holds_alternative<DsolveSolution>(explicit_answer)) return explicit_answer;
  }
  // The constants are moved only here; the explicit attempt took a copy because this fallback
  // still needs them.
  return record_implicit(a, relation, std::move(constants), method);
}

// The prefix must come first in the text: no_class_error and DsolveError::message() recognise a
// failed quadrature with starts_with.
Note quadrature_note(const Attempt& a, std::string_view cls, std::string_view what, ExprId integrand,
                     const DsolveError& error) {
  return Note{Unsupported{fmt::format("{}{} needs {} = ∫ `{}`: {}", dsolve::kQuadraturePrefix, cls, what,
                                      message_text(a.pool, integrand), error.message())}};
}

// ---- Clairaut: y = x·y' + f(y') ------------------------------------------------------

ClassOutcome clairaut(const Attempt& a) {
  // For E = y − x·y' − y'² the slope is 1, R = −x·y' − y'², Y = x·y' + y'² and f = y'², so the
  // answer is C1·x + C1².
  ExprPool& pool = a.pool;
  const ExprId E = a.ode.equation;
  auto dE = dsolve::diff(E, a.y(), pool);
  if (!dE) return Note{std::move(dE.error())};
  const ExprId slope = a.simplified(*dE);
  const auto c = literal_to_f64(slope, pool);
  // Only a literal slope of exactly 1 or −1 is taken; an equation scaled to hold 2·y is left to
  // the later classes.
  if (!c || (*c != 1.0 && *c != -1.0)) return NotApplicable{};
  const ExprId R = dsolve::difference(E, a.times(slope, a.y()), pool);
  if (a.depends(R, a.y())) return NotApplicable{};
  const ExprId Y = dsolve::quotient(a.negated(R), slope, pool);  // y solved from E = 0
  const ExprId f = dsolve::difference(Y, a.times(a.x(), a.p()), pool);
  // f must be free of x and y, so that putting a constant for y' gives a straight line in x. f = 0
  // passes, as in y = x·y', since Y still contains y'.
  if (a.depends(f, a.x()) || a.depends(f, a.y()) || !a.depends(Y, a.p())) return NotApplicable{};
  // Issued after the last test, so NotApplicable leaves the supply as it was; if the gate rejects
  // the answer, solve rolls the constant back.
  const ExprId K = dsolve::fresh_constant(a.supply, pool);
  const ExprId answer = a.simplified(pool.add({pool.mul({K, a.x()}), dsolve::substitute(f, a.p(), K, pool)}));
  return record_candidate(a, answer, {K}, kClairaut);
}

// ---- the attempt loop ------------------------------------------------------------------

namespace {

// The error that ends the solve on a budget stop; the stop itself is parked.
DsolveError stop_error() { return Unsupported{budget::trip_slot()->message()}; }

using ClassFn = ClassOutcome (*)(const Attempt&, ExprId);

struct ClassRow {
  std::string_view name;
  ClassFn run;
};

// Order matters: the first class with a verified explicit answer ends the solve, and of the
// implicit ones the earliest is kept. exact works from the equation itself, so its row drops F.
constexpr ClassRow kClasses[] = {
    {kSeparable, separable},
    {kLinear, linear},
    {kBernoulli, bernoulli},
    {kExact, [](const Attempt& a, ExprId) { return exact(a); }},
    {kHomogeneous, homogeneous},
    {kRiccati, riccati},
};

// Charges one step for the attempt; false (the stop parked) when the budget says stop.
bool budget_allows() {
  // stop_error() reads the parked stop, so it must be stored before false is returned.
  if (auto ok = budget::check(); !ok) {
    budget::store_trip(ok.error());
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<DsolveSolution>> try_class(AttemptNotes& notes, std::string_view cls,
                                                     ClassOutcome outcome) {
  if (auto* note = std::get_if<Note>(&outcome)) {
    notes.notes.emplace_back(std::string(cls), std::move(note->error));
  } else if (auto* found = std::get_if<DsolveSolution>(&outcome)) {
    if (std::holds_alternative<DsolveSolution::Explicit>(found->form))
      return std::vector<DsolveSolution>{std::move(*found)};
    // An implicit answer is held back, since a later class may still find an explicit one; further
    // implicit answers are dropped.
    if (!notes.saved_implicit) notes.saved_implicit = std::move(*found);
  }
  return std::nullopt;
}

Result<std::vector<DsolveSolution>> no_class_error(AttemptNotes notes) {
  // A kept implicit answer wins over the collected notes, which are then dropped.
  if (notes.saved_implicit) return std::vector<DsolveSolution>{std::move(*notes.saved_implicit)};
  if (notes.notes.empty()) return std::unexpected(DsolveError(Unsupported{"no implemented first-order class matched"}));
  std::string joined;
  std::string_view prefix;
  bool quadrature = false;
  for (const auto& [cls, error] : notes.notes) {
    if (!joined.empty()) joined += "; ";
    joined += fmt::format("{}: {}", cls, error.message());
    if (!error.is<Unsupported>()) continue;
    if (error.detail().starts_with(dsolve::kQuadraturePrefix)) quadrature = true;
    else if (error.detail().starts_with(dsolve::kNoParticularPrefix) && prefix.empty())
      prefix = dsolve::kNoParticularPrefix;
  }
  // A failed quadrature outranks a missing particular solution whatever the order of the notes.
  // The prefix leads the final text, so message() and code() classify the joined error as they
  // would a single one.
  if (quadrature) prefix = dsolve::kQuadraturePrefix;
  return std::unexpected(DsolveError(
      Unsupported{fmt::format("{}no first-order class produced a verified solution ({})", prefix, joined)}));
}

Result<std::vector<DsolveSolution>> solve(const ScalarOde& ode, ConstantSupply& supply, ExprPool& pool,
                                          const Integrator& integrator) {
  if (ode.derivs.empty()) panic("first_order::solve: the equation has no derivative symbol");
  // A stop parked before this call is not one of ours.
  budget::trip_slot().reset();
  // Attempt refers to the caller's supply, so constants issued by a class show up in it and
  // truncate_attempt can take them back.
  const Attempt a{ode, supply, pool, integrator};
  AttemptNotes notes;
  const std::uint32_t start_next = supply.next;
  const std::size_t start_len = supply.names.size();

  if (!budget_allows()) return std::unexpected(stop_error());
  // Clairaut runs before the normal form because it accepts equations such as y = x·y' + y'²,
  // which the linearity test below refuses.
  if (auto done = try_class(notes, kClairaut, clairaut(a))) return std::move(*done);
  // A stop parked during the attempt ends the solve even if an implicit answer was kept; an
  // explicit one has already been returned.
  if (budget::trip_slot()) return std::unexpected(stop_error());
  dsolve::truncate_attempt(supply, start_next, start_len);

  // The normal form y' = F.
  const ExprId E = ode.equation;
  auto N = dsolve::diff(E, a.p(), pool);
  if (!N) return std::unexpected(std::move(N.error()));
  // N is the coefficient of y'. For E = y'² − y it is 2·y' and is refused; N = 0 means that y' is
  // absent and would leave −M/N below undefined.
  if (*N == a.p() || a.depends(*N, a.p()) || a.is_zero(*N))
    return std::unexpected(DsolveError(Unsupported{"equation is not linear in y' (or independent of y')"}));
  const ExprId M = dsolve::difference(E, a.times(*N, a.p()), pool);
  if (a.depends(M, a.p())) return std::unexpected(DsolveError(Unsupported{"equation is not affine in y'"}));
  // E = N·y' + M = 0 gives F = −M/N: for 2·y' + 4·x, N = 2, M = 4·x and F = −2·x.
  const ExprId F = a.simplified(dsolve::quotient(pool.mul({pool.integer(-1), M}), *N, pool));

  for (const ClassRow& row : kClasses) {
    const std::uint32_t saved_next = supply.next;
    const std::size_t saved_len = supply.names.size();
    if (!budget_allows()) return std::unexpected(stop_error());
    // Returning before the roll-back leaves the winner's constants issued.
    if (auto done = try_class(notes, row.name, row.run(a, F))) return std::move(*done);
    if (budget::trip_slot()) return std::unexpected(stop_error());
    // Names an abandoned attempt issued are free again, even when its
    // implicit answer was kept: only one answer is ever returned.
    dsolve::truncate_attempt(supply, saved_next, saved_len);
  }
  return no_class_error(std::move(notes));
}

}  // namespace vantorel::first_order
