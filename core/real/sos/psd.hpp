#pragma once
// The positive-semidefinite Gram search: p = zᵀ·G·z over a basis z of
// monomials, with G rational and positive semidefinite, gives
// p = Σ dⱼ·qⱼ² through G's LDLᵀ factors.
//
//   gram_search(p, d, trace): the half-Newton basis of degree ≤ d (= d for a
//       form of degree 2d), the exact affine family G₀ + Σ tᵢ·Aᵢ of Gram
//       matrices of p, then the numeric search with exact rounding, the
//       kernel reduction and the symmetry reduction, first certificate wins.
//
// Floating point only proposes points: a certificate comes from a rational
// point of the family whose LDLᵀ exists and whose squares re-expand to p
// exactly. Families with more than 200 parameters are not searched, and the
// trace says so with a "NOT SEARCHED" line. Budget stops are parked in
// budget::trip_slot() and end the search without a certificate.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/real/sos/cert.hpp"
#include "core/real/sos/linalg.hpp"
#include "core/real/sos/ratpoly.hpp"
#include "core/real/sos/sdp.hpp"

namespace vantorel::sos::psd {

using Trace = std::vector<std::string>;
using Squares = std::vector<WeightedSquare>;

// The most free parameters a family may have and still be searched.
inline constexpr std::size_t kMaxParameters = 200;

// G(t) = G₀ + Σ tᵢ·Aᵢ: the Gram matrices of p over `basis`.
struct GramFamily {
  std::size_t n = 0;
  std::vector<Exponents> basis;
  RatMat g0;
  std::vector<RatMat> dirs;
  RatPoly target;
};

// The candidates of degree ≤ d (exactly d for a form of degree 2d) that pass
// the per-variable bound and the exact half-Newton-polytope test, and the
// number of candidates before the test.
std::pair<std::vector<Exponents>, std::size_t> half_newton_basis(const RatPoly& p, std::uint32_t d);
// v in the convex hull of the points, by an exact LP; only a proved
// infeasibility answers false.
bool in_newton_polytope(const std::vector<Exponents>& points, const Exponents& v);

std::optional<Squares> gram_search(const RatPoly& p, std::uint32_t d, Trace& trace);
// The "NOT SEARCHED" line of a family over m monomials with `free` parameters
// (`lower_bound`: the count is only known to be at least that).
std::string ceiling_line(std::size_t m, bool lower_bound, std::size_t free);

// ---- the numeric stage with exact certification ----------------------------------
struct NumericResult {
  std::optional<Squares> certificate;
  std::vector<sdp::Mat> candidates;  // best first; empty when no numeric search ran
};
NumericResult numeric_gram_search(const GramFamily& family, Trace& trace);
// The exact test of one rational point: LDLᵀ of G(t), squares re-expanded.
std::optional<Squares> extract_squares(const GramFamily& family, const RatVec& t);
// (smallest eigenvalue after the schedule, the point), per start, in order.
std::vector<std::pair<double, sdp::Vec>> score_candidates(const sdp::AffineFamily& f,
                                                          const std::vector<sdp::Vec>& starts);
// The nine fixed starting points of a k-parameter search.
std::vector<sdp::Vec> starting_points(std::size_t k);

// ---- reductions ----------------------------------------------------------------------
std::optional<Squares> kernel_reduced_search(const GramFamily& family, const std::vector<sdp::Mat>& candidates,
                                             Trace& trace);
std::optional<Squares> symmetric_search(const GramFamily& family, Trace& trace);

// A permutation of the variables with a sign per variable.
struct SignedPermutation {
  std::vector<std::size_t> perm;
  std::vector<int> signs;  // +1 or −1
};
// α moved slot i → perm[i], and the sign Π sᵢ over odd αᵢ.
std::pair<Exponents, int> act_on_monomial(const Exponents& alpha, const std::vector<std::size_t>& perm,
                                          const std::vector<int>& signs);
// For every basis monomial, the index of its image and the sign.
std::vector<std::pair<std::size_t, int>> basis_action(const std::vector<Exponents>& basis,
                                                      const SignedPermutation& g);
// The group average Σ_g P_g·M·P_gᵀ / |G|.
RatMat symmetrize_gram(const RatMat& m, const std::vector<std::vector<std::pair<std::size_t, int>>>& actions);
// Every permutation of 0…n−1, by recursive swapping; the identity first.
std::vector<std::vector<std::size_t>> permutations(std::size_t n);
// The signed permutations fixing p, in generation order (identity first).
std::vector<SignedPermutation> symmetries(const RatPoly& p);

}  // namespace vantorel::sos::psd
