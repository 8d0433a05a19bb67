#pragma once
// The nine parametric laws: checked constructors (only a violation that ball
// evaluation decides is refused; an undecided, symbolic parameter is accepted
// and stays listed in `constraints`), supports, constraint predicates, and the
// density or mass expressions every check integrates.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/kernel/expr.hpp"
#include "core/prob/mod.hpp"

namespace vantorel {

enum class DistKind : std::uint8_t { Normal, LogNormal, Uniform, Exponential, Gamma, Beta, Bernoulli, Binomial, Poisson };

// A law: its parameters (ids of the pool it was built in) in constructor order.
struct Distribution {
  IdList params;
  DistKind kind = DistKind::Normal;
};

struct Support {
  enum Tag : std::uint8_t { Real, Positive, Interval, IntegersUpTo, NonNegativeIntegers };
  Tag tag = Real;
  ExprId lo{}, hi{};     // Interval
  std::uint32_t m = 0;   // IntegersUpTo
  bool discrete() const { return tag == IntegersUpTo || tag == NonNegativeIntegers; }
};

// The density in the standardised variable of a continuous law.
struct StandardForm {
  ExprId var, x_of_z, z_of_x, density, lower, upper;
};

namespace dists {

// "Normal", "LogNormal", …
std::string_view kind_name(DistKind kind);

std::expected<Distribution, ProbError> normal(ExprId mu, ExprId sigma, ExprPool& pool);
std::expected<Distribution, ProbError> log_normal(ExprId mu, ExprId sigma, ExprPool& pool);
std::expected<Distribution, ProbError> uniform(ExprId a, ExprId b, ExprPool& pool);
std::expected<Distribution, ProbError> exponential(ExprId lam, ExprPool& pool);
std::expected<Distribution, ProbError> gamma(ExprId k, ExprId theta, ExprPool& pool);
std::expected<Distribution, ProbError> beta(ExprId alpha, ExprId beta, ExprPool& pool);
std::expected<Distribution, ProbError> bernoulli(ExprId p, ExprPool& pool);
std::expected<Distribution, ProbError> binomial(ExprId n, ExprId p, ExprPool& pool);
std::expected<Distribution, ProbError> poisson(ExprId lam, ExprPool& pool);
// The constructor of a kind, parameters in constructor order (their count
// must be the kind's).
std::expected<Distribution, ProbError> make(DistKind kind, const IdList& params, ExprPool& pool);
std::size_t param_count(DistKind kind);

std::expected<void, ProbError> check_probability(ExprId p, const char* name, ExprPool& pool);
std::expected<void, ProbError> check_literal_nonneg_int(ExprId n, const char* name, ExprPool& pool);
// Refused when e holds ∞ (a finite number), or also when its complex ball
// has an imaginary part without 0, sqrt(−1) or log(−1) (a finite real
// number): every parameter, and the argument of a distribution function.
std::expected<void, ProbError> check_finite(ExprId e, const char* name, ExprPool& pool);
std::expected<void, ProbError> check_finite_real(ExprId e, const char* name, ExprPool& pool);

// Every constraint as a Predicate node, decided or not.
IdList constraints(const Distribution& d, ExprPool& pool);
Support support(const Distribution& d, ExprPool& pool);
// The trial count of a binomial law (0 when its n is not a one-limb integer).
std::uint32_t binomial_trials(const Distribution& d, const ExprPool& pool);

// Whether target occurs in expr through sums, products, powers and function
// arguments.
bool occurs(ExprId expr, ExprId target, const ExprPool& pool);
// "_prob_z", "_prob_z1", … "_prob_z63": the first that occurs in none of avoid.
ExprId fresh_var(const IdList& avoid, ExprPool& pool);

// Density or mass in x, valid on the support only.
ExprId pdf(const Distribution& d, ExprId x, ExprPool& pool);
ExprId std_normal_pdf(ExprId z, ExprPool& pool);
// The density extended by zero to the whole line (Normal, Exponential).
std::optional<ExprId> heaviside(const Distribution& d, ExprId x, ExprPool& pool);
std::optional<StandardForm> standard_form(const Distribution& d, ExprId x, ExprPool& pool);

}  // namespace dists
}  // namespace vantorel
