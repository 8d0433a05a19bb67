#pragma once
// Positivity certificates: proofs that a polynomial is non-negative, as exact
// identities that re-expand to the input.
//
//   sos_decompose(pool, p, vars, basis_degree)   p ≥ 0 on ℝⁿ: p = Σ σ_j·q_j²,
//       or p·(Σxᵢ²)^N = Σ σ_j·q_j² (a Reznick multiplier, N ≤ 4); the
//       diagonally dominant LP first, then the full PSD Gram search (psd.hpp),
//       then the multiplier powers, each searched in the full PSD cone;
//   prove_nonneg(pool, p, vars, constraints, basis_degree, level)
//       p ≥ 0 where every g_i ≥ 0: p = Σ c_α·Π g_i^{α_i}, c_α ≥ 0 (Handelman),
//       found by one exact LP over the constraint products up to `level`;
//       without constraints it is sos_decompose.
//
// Both refuse rather than guess. A rational grid point where p < 0 (and the
// constraints hold) is a refutation (E-SOS-003). When no certificate of the
// searched shapes turns up, E-SOS-002 carries the trace of what ran; a size
// ceiling that fired is a line marked "NOT SEARCHED", so a refusal is never
// read as a disproof. Every certificate returned has passed `verify`.
//
// Budget: the searches charge budget::check per LP pivot, per projection
// round and Jacobi sweep of the numeric solver, and between stages; a stop is parked in budget::trip_slot() and the call returns its
// own E-SOS-002, which the Python boundary replaces by the budget error.
// Both entry points drop a stale parked stop first.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/common/error_family.hpp"
#include "core/real/sos/cert.hpp"
#include "core/real/sos/ratpoly.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::sos {

namespace sos_error {
struct NotPolynomial { std::string detail; auto fields() const { return std::tie(detail); } };
struct NoCertificate { std::string detail; auto fields() const { return std::tie(detail); } };
struct Negative { std::string detail; auto fields() const { return std::tie(detail); } };
struct InvalidInput { std::string detail; auto fields() const { return std::tie(detail); } };
struct VerificationFailed { std::string detail; auto fields() const { return std::tie(detail); } };
}  // namespace sos_error

#define VANTOREL_ERROR_TYPE SosError
#define VANTOREL_ERROR_ROWS "core/common/errors_sos.def"
#define VANTOREL_ERROR_NS sos_error
#define VANTOREL_ERROR_FAMILY Sos
#include "core/common/error_family_type.inc"
};

template <class T>
using SosResult = std::expected<T, SosError>;

// Basis degrees above this are refused (the basis and its LP grow too fast).
inline constexpr std::uint32_t kMaxBasisDegree = 12;
// The Reznick multiplier powers tried, and the largest basis one may use.
inline constexpr std::uint32_t kMaxMultiplierPower = 4;
inline constexpr std::size_t kMaxMultiplierBasis = 90;
// Handelman levels accepted when constraints are given.
inline constexpr std::uint32_t kMinLevel = 1, kMaxLevel = 8;

SosResult<PositivityCertificate> sos_decompose(const ExprPool& pool, ExprId expr, const IdList& vars,
                                               std::optional<std::uint32_t> basis_degree);
SosResult<PositivityCertificate> prove_nonneg(const ExprPool& pool, ExprId expr, const IdList& vars,
                                              const IdList& constraints,
                                              std::optional<std::uint32_t> basis_degree, std::uint32_t level);

// A point of the witness grid (0, 1, −1, 1/2, −1/2, 2, −2, 3, −3, the first
// 9, 5 or 3 values per coordinate for n < 3, n ≤ 4, n ≥ 5; at most 20,000
// points, else none is tried) where every constraint is ≥ 0 and p < 0.
std::optional<Point> negative_witness(const RatPoly& p, const std::vector<RatPoly>& constraints, std::size_t n);
// A rational point where p < 0 near a local minimum that descent in double
// precision reaches from a fixed set of starts; the sign is checked exactly.
// Negative regions that avoid the grid are found this way long before the
// Gram searches would end undecided. None when no start leads there (or a
// stop was parked).
std::optional<Point> descent_witness(const RatPoly& p, std::size_t n);
// Every non-decreasing list of constraint indices of length 0 … level, by
// length and then lexicographically.
std::vector<std::vector<std::uint64_t>> handelman_products(std::size_t k, std::uint32_t level);
// "x = 1/2, y = -1".
std::string point_text(const Names& names, const Point& point);
// "\n  - line" for every line.
std::string trace_text(const std::vector<std::string>& trace);

}  // namespace vantorel::sos
