#pragma once
// The Risch differential equation y′ + f·y = g over Q(x), and over Q[x] with
// a polynomial right side.
//
// rational_rde::solve decides whether y′ + f·y = g has a solution y in Q(x)
// for f, g in Q(x): a weak normaliser for the simple poles of f with positive
// integer residues and the repeated part of g's denominator bound the
// denominator of y, the behaviour at infinity bounds the degree of its
// numerator, and the numerator's coefficients solve an exact linear system
// over Q. The candidate is checked by exact substitution. Within the two caps
// below both bounds are complete, so NoSolution is a proof; a cap or a failed
// check is Failed (undecided), never NoSolution. No budget is charged: the
// caps bound the work.
//
// solve_poly_rde solves p′ + k·a·p = q for a polynomial p when a and q are
// polynomials (the exponential case with a polynomial exponent derivative):
// the degree of p is fixed and its coefficients follow one by one from the
// top, then the whole equation is checked.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/poly/qpoly.hpp"

namespace vantorel {

// Why a Risch differential equation was left undecided. The display texts are
// embedded in the callers' messages (there is no code of its own).
enum class RischRdeError : std::uint8_t {
  MalformedInput,
  ResidueSearchCap,
  AnsatzCap,
  SubstitutionCheckFailed,
  NoCompleteBound,        // the solvers over an algebraic extension
  MinpolyNotIrreducible,  // the solvers over an algebraic extension
};
std::string_view display(RischRdeError e);

// Solved(y), NoSolution (a proof), or Failed (undecided).
struct RdeOutcome {
  struct NoSolution {
    bool operator==(const NoSolution&) const = default;
  };
  std::variant<RatFn, NoSolution, RischRdeError> value;

  static RdeOutcome solved(RatFn y) { return RdeOutcome{std::move(y)}; }
  static RdeOutcome no_solution() { return RdeOutcome{NoSolution{}}; }
  static RdeOutcome failed(RischRdeError e) { return RdeOutcome{e}; }
  const RatFn* solution() const { return std::get_if<RatFn>(&value); }
  bool is_no_solution() const { return std::holds_alternative<NoSolution>(value); }
  std::optional<RischRdeError> error() const {
    if (auto* e = std::get_if<RischRdeError>(&value)) return *e;
    return std::nullopt;
  }
};

namespace rational_rde {

// Largest numerator degree of the ansatz (N + 1 unknowns).
inline constexpr std::int64_t kMaxAnsatzDegree = 511;
// Largest positive integer residue the weak normaliser searches.
inline constexpr std::int64_t kMaxResidueSearch = 1024;

// y′ + (f_num/f_den)·y = g_num/g_den. Inputs need not be reduced, monic or
// trimmed.
RdeOutcome solve(const QPoly& f_num, const QPoly& f_den, const QPoly& g_num, const QPoly& g_den);
// y′ + f·y = g_num/g_den with f a polynomial.
RdeOutcome solve_poly_f(const QPoly& f, const QPoly& g_num, const QPoly& g_den);
// Gauss–Jordan over Q (field_linear::solve): one value per column with the
// free ones 0; none when inconsistent.
std::optional<std::vector<BigRat>> solve_linear_q(std::vector<std::vector<BigRat>> rows, std::vector<BigRat> rhs,
                                                  std::size_t ncols);

}  // namespace rational_rde

// p′ + k·a·p = q over Q[x]: the verified polynomial p, or none when there is
// no polynomial solution or the budget stopped the work (the exhausted
// budget stays for the caller's next check, which tells the two apart). q = 0 gives 0 and a = 0 gives ∫q for any k; k = 0
// with a, q nonzero is a caller bug and stops the call.
std::optional<QPoly> solve_poly_rde(std::int64_t k, const std::vector<BigRat>& a, const std::vector<BigRat>& q);

}  // namespace vantorel
