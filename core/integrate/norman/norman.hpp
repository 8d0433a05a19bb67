#pragma once
// The Risch–Norman ("parallel Risch") integrator: the integrand is written as
// an element of one ring Q(x, t1, …, tk) of exponentials and logarithms, an
// antiderivative P/D + Σ d_j·log(p_j) with undetermined rational coefficients
// is posited over a bounded box of monomials, the linear system is solved
// exactly, and the candidate is kept only after a d/dx F = f check.
//
// A decline (NormanError) never says that no elementary antiderivative
// exists. A budget stop or cancellation is not a decline: it is returned as
// the BudgetExceeded itself.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::norman {

enum class NormanVerification : std::uint8_t { Exact = 0, Numeric = 1 };

struct NormanSolution {
  ExprId antiderivative;
  NormanVerification verification = NormanVerification::Exact;
};

struct NormanError {
  enum class Kind : std::uint8_t {
    OutsideRing, NotIndependent, AnsatzDidNotClose, SolverGaveUp, SizeCap, ExactArithmeticFailed, GateFailed
  };
  Kind kind;
  std::string payload;  // the text of OutsideRing / NotIndependent, the quantity of SizeCap

  static NormanError outside(std::string t) { return {Kind::OutsideRing, std::move(t)}; }
  static NormanError dependent(std::string t) { return {Kind::NotIndependent, std::move(t)}; }
  static NormanError cap(std::string what) { return {Kind::SizeCap, std::move(what)}; }
  static NormanError arithmetic() { return {Kind::ExactArithmeticFailed, {}}; }
  // The display text.
  std::string fmt() const;
  bool operator==(const NormanError&) const = default;
};

// Why a step did not produce its value: a decline, or a budget stop.
using Failure = std::variant<NormanError, BudgetExceeded>;
template <class T>
using Result = std::expected<T, Failure>;

Result<NormanSolution> integrate_parallel_risch(ExprId integrand, ExprId var, ExprPool& pool);

// The driver's tier: a verified antiderivative, or none (every decline and a
// budget stop alike; the driver's next budget gate reports the stop).
std::optional<ExprId> antiderivative_tier(ExprId f, ExprId x, ExprPool& pool);

}  // namespace vantorel::norman
