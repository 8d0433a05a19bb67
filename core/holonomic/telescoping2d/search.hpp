#pragma once
// The ansatz search of multi-index creative telescoping: for fixed order J
// and degree bounds it finds polynomials a_0(n) … a_J(n), a_J ≠ 0, and
// certificate numerators P_t over the fixed denominators Q_t = δ_t·Π_l D_l
// such that Σ_i a_i(n)·F(n+i, x) = Σ_t Δ_t(P_t/Q_t · F), by the exact null
// space of one linear system over Q. The probe plan that drives it, with its
// ceilings, lives in the driver.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/holonomic/telescoping2d/errors.hpp"
#include "core/holonomic/telescoping2d/poly.hpp"

namespace vantorel::telescoping2d {

inline constexpr std::uint64_t kMaxAnsatzUnknowns = 400;
inline constexpr std::uint64_t kLargeProbeUnknowns = 150;
inline constexpr std::uint64_t kMaxCumulativeLargeProbeUnknowns = 300;

struct TelescopingResult {
  std::vector<SparseRatPoly> coeffs;  // a_0 … a_J, in n only
  std::vector<SparseRatFrac> certs;   // P_t / Q_t
  std::uint64_t order = 0;
};

struct ProbeInput {
  std::uint64_t J = 1, m = 1, da = 0, dc = 0;
  std::vector<SparseRatPoly> N, D;      // R_l = N_l / D_l, l = 0 … J
  std::vector<SparseRatPoly> nu, delta;  // ρ_t = ν_t / δ_t, t = 1 … m
};

// The unknown count (J+1)(d_a+1) + m·(d_c+1)^(m+1), saturating; none when the
// power overflows.
std::optional<std::uint64_t> probe_unknowns(std::uint64_t J, std::uint64_t m, std::uint64_t da, std::uint64_t dc);

// A candidate, none (no admissible null vector), or a budget stop.
std::expected<std::optional<TelescopingResult>, Telescoping2dError> search(const ProbeInput& in);

}  // namespace vantorel::telescoping2d
