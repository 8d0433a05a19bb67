#pragma once
// Ideals of Q[x0, …, x(n−1)] given by generators: certified primary
// decomposition and radicals.
//
// The engine returns only what it can certify. An ideal is broken up by
// splits whose correctness is checked by normal forms (saturation splits and
// splits on the factors of a univariate generator); a piece is accepted as
// a primary component only in a class whose primarity is established
// (monomial ideals, principal ideals, zero-dimensional ideals in shape
// position, and ideals whose radical is a prime in shape position). Any
// other ideal is refused with a text that says why, and the per-thread
// decomposition-refusal report (core/common/error_reports.hpp) tells the
// boundary which refusal it was. Every split, saturation and monomial split
// charges the budget; a stop ends the call with the stop itself.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/poly/gbpoly.hpp"

namespace vantorel {

class IdealError {
 public:
  static constexpr errors::Family kFamily = errors::Family::Ideal;
  // In catalogue order (E-IDEAL-001 … 004); Stopped has no row of its own:
  // it carries the budget stop, which the boundary raises instead.
  enum class Kind : std::uint8_t { Empty, InconsistentNVars, RecursionDepth, Refused, Stopped };
  static constexpr Kind Empty = Kind::Empty;
  static constexpr Kind InconsistentNVars = Kind::InconsistentNVars;
  static constexpr Kind RecursionDepth = Kind::RecursionDepth;
  static constexpr Kind Refused = Kind::Refused;
  static constexpr Kind Stopped = Kind::Stopped;

  IdealError(Kind kind) : kind_(kind) {}  // NOLINT(implicit): the payload-free variants
  static IdealError refused(std::string text);
  static IdealError stopped(BudgetExceeded stop);

  Kind kind() const { return kind_; }
  // The display text; for Refused exactly the held text.
  std::string message() const;
  const std::optional<BudgetExceeded>& stop() const { return stop_; }

 private:
  Kind kind_;
  std::string text_;
  std::optional<BudgetExceeded> stop_;
};

template <class T>
using IdealResult = std::expected<T, IdealError>;

// Generators over one slot count with the order of the list (after the
// first step always a reduced Gröbner basis in that order).
struct Ideal {
  std::vector<GbPoly> gens;
  MonomialOrder order = MonomialOrder::Lex;
};

struct PrimaryComponent {
  Ideal primary;           // Gröbner basis of the primary ideal Q
  Ideal associated_prime;  // Gröbner basis of √Q
};

namespace primary {

// ---- entries ---------------------------------------------------------------
// Both first check the arguments (Empty, InconsistentNVars), then drop any
// decomposition-refusal report this thread still holds.
//
// The primary components, duplicates and redundant ones removed; empty for
// the unit ideal. A refusal leaves the report with flag 1.
IdealResult<std::vector<PrimaryComponent>> primary_decomposition(std::vector<GbPoly> generators,
                                                                 MonomialOrder order);
// A Gröbner basis of √I: directly for the certified classes, else as the
// intersection of the associated primes of a certified decomposition. Any
// failure of that decomposition becomes the radical's own refusal (report
// flag 0); a stop stays a stop.
IdealResult<std::vector<GbPoly>> radical(std::vector<GbPoly> generators, MonomialOrder order);

// The recursion of the decomposition; depth 0 at the top, refused past 48.
inline constexpr unsigned kMaxDepth = 48;
IdealResult<std::vector<PrimaryComponent>> decompose(Ideal ideal, MonomialOrder order, unsigned depth);

// ---- radicals of the directly certified classes ------------------------------
// Zero and unit ideals, monomial, principal and zero-dimensional ideals;
// absent for any other ideal. B is expected to be a Gröbner basis.
IdealResult<std::optional<std::vector<GbPoly>>> radical_basis(const Ideal& B, MonomialOrder order);

// ---- monomial ideals -----------------------------------------------------------
using Exponents = GbPoly::Exponents;
// A decomposition never holds more irreducible components than this.
inline constexpr std::size_t kMaxMonomialComponents = 256;
// One exponent vector per nonzero generator when each is a single term;
// absent when one has two terms or more, or when none was collected.
std::optional<std::vector<Exponents>> monomial_exponents(const std::vector<GbPoly>& generators);
// Appends the irreducible components (lists of pure powers) of the ideal of
// the monomials to `components`; false when the ceiling stopped it (the
// partial list is then to be discarded).
std::expected<bool, BudgetExceeded> monomial_split(std::vector<Exponents> generators, std::size_t n_vars,
                                                   std::vector<std::vector<Exponents>>& components);
GbPoly monomial_from_exponents(const Exponents& e);
// Every nonzero entry replaced by 1.
Exponents support_monomial(const Exponents& e);

// ---- small operations on ideal values --------------------------------------------
// Some generator is a nonzero constant.
bool is_unit_ideal(const std::vector<GbPoly>& generators);
// Each generating set reduces to zero modulo the other.
std::expected<bool, BudgetExceeded> same_ideal(const Ideal& a, const Ideal& b);
GbPoly variable(std::uint64_t n_vars, std::size_t i);
GbPoly power(const GbPoly& f, std::uint32_t e);
// A new slot 0 (the elimination variable t) in front of every exponent vector.
GbPoly prepend_variable(const GbPoly& f);
// t·f for f that already has t's slot.
GbPoly times_new_variable(const GbPoly& f);
// The terms free of t, with its slot removed.
GbPoly drop_first_variable(const GbPoly& f);
// Slot k of the result holds f's slot positions[k] (0 beyond f's slots).
GbPoly permute_variables(const GbPoly& f, const std::vector<std::size_t>& positions);
// A ∩ B, as a Gröbner basis in `order`.
std::expected<Ideal, BudgetExceeded> intersect(const Ideal& a, const Ideal& b, MonomialOrder order);
// The saturation B : x_i^∞, as a Gröbner basis in `order`.
std::expected<Ideal, BudgetExceeded> saturate(const Ideal& b, std::size_t i, MonomialOrder order);

// ---- factorisation steps -----------------------------------------------------------
using Factors = std::vector<std::pair<GbPoly, std::uint32_t>>;
// The monic irreducible factors of g, univariate in slot i of n, in the
// factoriser's order (content dropped). Its failures are plain refusals
// (no report: they surface as E-IDEAL-004).
IdealResult<Factors> split_univariate(const GbPoly& g, std::size_t i, std::size_t n);
// The monic irreducible factors of g over Z in the factoriser's order
// (constant factor dropped); absent for g = 0, no slots, or a failing
// factoriser.
IdealResult<std::optional<Factors>> factor_principal_generator(const GbPoly& g, MonomialOrder order);
// The one component of a zero-dimensional basis in shape position whose
// eliminant is a power of one irreducible; absent otherwise.
IdealResult<std::optional<PrimaryComponent>> shape_position_component(const Ideal& B, std::size_t n,
                                                                       MonomialOrder order);

// ---- the refusal report --------------------------------------------------------------
// flag 1: a primary decomposition refused (E-IDEAL-006); 0: a radical (E-IDEAL-005).
void set_refusal_detail(std::string message, bool from_primary_decomposition);
std::optional<std::pair<std::string, bool>> take_refusal_detail();

}  // namespace primary
}  // namespace vantorel
