#pragma once
// q-hypergeometric summands F(n, k), q a transcendental constant:
//
//   F = R(q^n, q^k) · z^k · w^n · q^(c_kk·k² + c_nk·n·k + c_nn·n² + c_k·k + c_n·n + c_1)
//       · Π_j (q^(u_j); q^(d_j))_(v_j) ^ e_j
//
// with R in Q(q)(q^n)(q^k), z, w in Q(q), u_j and v_j integer-affine in n
// and k. `parse_term` reads such a term from an expression; integer powers
// are limited to |e| ≤ 32, powers of exponential bases to |e| ≤ 1024 and the
// integer-affine coefficients to 2^20, so that the exact arithmetic stays
// small; walks refuse nesting deeper than 64.
//
// (x; p)_v = Π_{i=0}^{v−1} (1 − x·p^i) for v ≥ 0 and 1 / Π_{i=1}^{−v} (1 − x·p^(−i))
// for v < 0. In expressions: qpochhammer(u, d, v) = (q^u; q^d)_v (the first
// argument is the exponent of q) and qbinomial(N, K) = (q;q)_N / ((q;q)_K (q;q)_(N−K)).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/holonomic/qzeil/errors.hpp"
#include "core/holonomic/qzeil/field.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::qzeil {

inline constexpr std::uint32_t kMaxDepth = 64;
inline constexpr std::int64_t kMaxIntPower = 32;
inline constexpr std::int64_t kMaxAffine = std::int64_t{1} << 20;

// a·n + b·k + c.
struct LinearForm {
  std::int64_t a = 0, b = 0, c = 0;
  bool operator==(const LinearForm&) const = default;
};

// c_kk·k² + c_nk·n·k + c_nn·n² + c_k·k + c_n·n + c_1.
struct QuadExponent {
  std::array<BigRat, 6> c;  // kk, nk, nn, k, n, 1
  static constexpr std::size_t kk = 0, nk = 1, nn = 2, k = 3, n = 4, one = 5;
  // Non-zero in any coefficient but the constant.
  bool varies() const;
  bool operator==(const QuadExponent&) const = default;
};

// (q^u; q^d)_v ^ e.
struct QPochFactor {
  LinearForm u;
  std::int64_t d = 1;
  LinearForm v;
  std::int32_t e = 1;
  bool operator==(const QPochFactor&) const = default;
};

struct QHyperTerm {
  TriRatFn rat = TriRatFn::one();
  UniRatFn z = UniRatFn::one();
  UniRatFn w = UniRatFn::one();
  std::vector<QPochFactor> pochs;
  QuadExponent quad;
};

struct QParseCtx {
  const ExprPool& pool;
  ExprId q, n, k;
};

QHyperTerm unit_term();
QHyperTerm term_product(const QHyperTerm& a, const QHyperTerm& b);
// Every part raised to e; none on exponent overflow or a zero base with e < 0.
std::optional<QHyperTerm> term_power(const QHyperTerm& t, std::int64_t e);

std::expected<QHyperTerm, QHolonomicError> parse_term(ExprId id, const QParseCtx& ctx, std::uint32_t depth = 0);
std::expected<QHyperTerm, QHolonomicError> parse_q_power(ExprId base, ExprId exponent, const QParseCtx& ctx,
                                                        std::uint32_t depth);
std::expected<QHyperTerm, QHolonomicError> parse_q_head(std::string_view name, const IdList& args,
                                                       const QParseCtx& ctx);
// The expression as an element of Q(q)(q^n)(q^k), of Q(q), as a polynomial of
// total degree ≤ 2 in n and k, or as an integer-affine form.
std::optional<TriRatFn> as_trirat(ExprId id, const QParseCtx& ctx, std::uint32_t depth = 0);
std::optional<UniRatFn> as_unirat(ExprId id, const QParseCtx& ctx, std::uint32_t depth = 0);
std::optional<QuadExponent> quad_exponent(ExprId id, const QParseCtx& ctx, std::uint32_t depth = 0);
std::optional<LinearForm> int_affine(ExprId id, const QParseCtx& ctx);

}  // namespace vantorel::qzeil
