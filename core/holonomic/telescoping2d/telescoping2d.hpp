#pragma once
// Multi-index creative telescoping. For a proper hypergeometric summand
// F(n, x_1, …, x_m) (term.hpp) `telescope_md` finds and proves exactly in
// Q(n, x_1, …, x_m)
//
//   Σ_{i=0..J} a_i(n)·F(n+i, x) = Σ_t Δ_t(c_t·F),   Δ_t G(x) = G(x + e_t) − G(x),
//
// by a plain ascending probe plan over (J, deg a, deg c) with the ceilings of
// search.hpp. The certificate proves this identity only; `boundary_status`
// decides separately, for boxes with constant integer corners, whether it
// carries over to the sum over the box.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/holonomic/boundary/boundary.hpp"
#include "core/holonomic/telescoping2d/errors.hpp"
#include "core/holonomic/telescoping2d/search.hpp"
#include "core/holonomic/telescoping2d/term.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::telescoping2d {

struct Telescoping2dOpts {
  std::uint64_t max_order = 2;
  std::uint64_t max_a_degree = 2;
  std::uint64_t max_cert_degree = 2;
};

struct MdCertificate {
  IdList coeffs;  // a_0 … a_J in n
  IdList certs;   // c_1 … c_m in n and the indices
  std::uint64_t order = 0;
};

struct Certificate2d {
  IdList coeffs;
  std::uint64_t order = 0;
  ExprId cert1, cert2;
};

TResult<MdCertificate> telescope_md(ExprId term, ExprId n, const std::vector<ExprId>& indices, ExprPool& pool,
                                    const Telescoping2dOpts& opts);
TResult<Certificate2d> telescope2d(ExprId term, ExprId n, ExprId j, ExprId k, ExprPool& pool,
                                   const Telescoping2dOpts& opts);
// The exact check of a candidate: the identity divided by F, in Q(n, x).
bool verify(const MdHyperTerm& t, const TelescopingResult& cand);

// ---- the boundary of a sum over a box ----
inline constexpr std::uint64_t kMaxBoxPoints = 200000;

// The three-valued outcome of the summation boundary analysis; this module
// produces Vanishes and Unknown only.
using BoundaryStatus = boundary::BoundaryOutcome;

BoundaryStatus boundary_status(const MdCertificate& cert, ExprId term, ExprId n, const std::vector<ExprId>& indices,
                               const std::vector<std::pair<ExprId, ExprId>>& limits, ExprPool& pool);
BoundaryStatus boundary_status_2d(const Certificate2d& cert, ExprId term, ExprId n, ExprId j, ExprId k, ExprId j_lo,
                                  ExprId j_hi, ExprId k_lo, ExprId k_hi, ExprPool& pool);
// The integer value of a limit, or why it is not an integer constant.
std::expected<BigInt, std::string> limit_to_integer(ExprId limit, ExprId n, const std::vector<ExprId>& indices,
                                                    const ExprPool& pool);
std::vector<std::string> boundary_reason_2d(const BoundaryStatus& s, const std::string& j_range,
                                            const std::string& k_range);
// boundary_reason_md, the m-index sentence, is the summation boundary module's.
const char* boundary_word(const BoundaryStatus& s);

}  // namespace vantorel::telescoping2d
