#pragma once
// The Risch differential equation y′ + f·y = g over an algebraic function
// field L = Q(x)(α) (alg_field.hpp).
//
// solve_component first tries cheap ansätze y = Σ c_(i,k)·x^k·α^i / H over a
// few guessed denominators H and numerator degrees; a verified solution ends
// the search. Otherwise solve_general runs the complete method: writing
// y = Σ y_h·α^h turns the equation into a coupled first-order system
// Y′ + A·Y = G over Q(x), whose finite poles (residue matrices) bound the
// denominator and whose behaviour at infinity (weighted leading matrices, and
// for a pure radical y^n = p the weighted degree) bounds the numerators; one
// ansatz inside those bounds decides. Because every bound is proved, an
// inconsistent final ansatz is a proof that no solution lies in L — but only
// when the caller has proved the minimal polynomial irreducible: over a
// reducible q the "field" has zero divisors and the coordinates do not
// determine a function, so an unproved irreducibility is refused
// (MinpolyNotIrreducible). Every cap and every bound that cannot be proved is
// a RischRdeError, never "no solution".
//
// No budget is charged: the caps below bound the exact linear algebra.
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "core/integrate/risch/alg_field.hpp"
#include "core/integrate/risch/rational_rde.hpp"

namespace vantorel::alg_rde {

// The complete method handles minimal polynomials up to this degree.
inline constexpr std::size_t kMaxCompleteDegree = 8;
// Largest integer residue (finite poles) or leading eigenvalue (infinity)
// searched.
inline constexpr std::int64_t kMaxResidueSearch = 256;
// Largest accumulated denominator degree, and most ansatz unknowns.
inline constexpr std::int64_t kMaxAnsatzSize = 512;
// The quick trials: at most four denominators and the degrees 0 … 48.
inline constexpr std::int64_t kMaxQuickDegree = 48;
// Above this degree of q the quick trials are skipped: the k-th trial has
// n·(k + 1) unknowns, and the complete method refuses n > 8 anyway.
inline constexpr std::size_t kMaxQuickFieldDegree = 16;

// Some y (a solution), none (a proof that no y in L exists), or why the
// equation was left undecided.
using Solution = std::expected<std::optional<RatFnPoly>, RischRdeError>;

struct AnsatzFound {
  RatFnPoly y;
};
struct AnsatzInconsistent {};
struct AnsatzCheckFailed {};
using AnsatzOutcome = std::variant<AnsatzFound, AnsatzInconsistent, AnsatzCheckFailed>;

// y′ + f·y = g in L; `irreducibility_unproved` says that q may be reducible.
Solution solve_component(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g, bool irreducibility_unproved);
// The same with f in Q(x).
Solution solve_ratfn_coeff(const AlgField& L, const RatFn& f, const RatFnPoly& g, bool irreducibility_unproved);
// The complete method alone (after the quick trials).
Solution solve_general(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g, std::size_t n,
                       bool irreducibility_unproved);
// One ansatz y = Σ c_(i,k)·x^k·α^i / D, k ≤ N, solved exactly.
AnsatzOutcome solve_ansatz(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g, const QPoly& D, std::int64_t N,
                           std::size_t n);
// 2 + the largest numerator or denominator degree among f, g and (α^i)′.
std::int64_t quick_degree_bound(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g);

// The denominator bound of Y′ + A·Y = G (A: n rows of n entries).
std::expected<QPoly, RischRdeError> coupled_denominator(const std::vector<std::vector<RatFn>>& A,
                                                        const std::vector<RatFn>& G, std::size_t n);
// lcm(a, b), monic: the common denominators of the bounds and the ansatz.
QPoly monic_lcm(const QPoly& a, const QPoly& b);
// Determinant of a square rational matrix by elimination.
BigRat determinant(std::vector<std::vector<BigRat>> M);
// p(t) by Horner's rule.
BigRat eval_rational(const QPoly& p, const BigRat& t);

// y^m − p is not proved irreducible over Q(x): p constant, or p not
// squarefree with gcd(|m|, deg p) ≠ 1.
bool irreducibility_unproved(std::int64_t m, const QPoly& p);
// p is the square of a polynomial over Q (zero counts).
bool is_square(const QPoly& p);
// The quartic Q(x)(√p + √q) may be reducible: p, q or p·q a square.
bool compositum_irreducibility_unproved(const QPoly& p, const QPoly& q);
// The quartic Q(x)(√(a + √b)) may be reducible: b or a² − b a square.
bool nested_irreducibility_unproved(const QPoly& a, const QPoly& b);

}  // namespace vantorel::alg_rde
