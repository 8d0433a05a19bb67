#pragma once
// A positivity certificate: an exact polynomial identity proving p ≥ 0,
// on all of ℝⁿ or where given constraints g_i are ≥ 0, with the trace of the
// search that found it.
//
// The identity is p = RHS, or p·(x_1² + … + x_n²)^N = RHS for one N in 1 … 4,
// where RHS = Σ over blocks of (Π_{i in multiplier} g_i)·Σ_j σ_j·q_j² with
// every σ_j ≥ 0. `verify` re-expands RHS from the record's own fields and
// compares it with the target, so a consumer never trusts the search.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/real/sos/ratpoly.hpp"

namespace vantorel::sos {

enum class CertificateKind : std::uint8_t { Sos, Handelman, Putinar };

// "sos", "handelman", "putinar".
std::string_view kind_text(CertificateKind k);

struct WeightedSquare {
  RatPoly q;
  BigRat sigma;
};

struct SosBlock {
  std::vector<std::uint64_t> multiplier;  // constraint indices; empty: the product 1
  std::vector<WeightedSquare> squares;
};

// Calls f(block, square) for every square, blocks in order.
template <class F>
void for_each_square(const std::vector<SosBlock>& blocks, F&& f) {
  for (const SosBlock& b : blocks)
    for (const WeightedSquare& s : b.squares) f(b, s);
}

// Appends (q, σ) when σ > 0 and q ≠ 0; drops anything else.
void push_square(std::vector<WeightedSquare>& squares, const BigRat& sigma, RatPoly q);
// Σ σ·q² in n variables.
RatPoly weighted_squares_sum(const std::vector<WeightedSquare>& squares, std::size_t n);

struct PositivityCertificate {
  IdList variables;
  Names names;
  std::vector<RatPoly> constraints;
  std::vector<SosBlock> blocks;
  std::vector<std::string> log;
  RatPoly target;
  std::uint32_t degree = 0;  // basis degree (sos) or product level (handelman)
  CertificateKind kind = CertificateKind::Sos;

  RatPoly expand_rhs() const;
  // (x_1² + … + x_n²)^N when the identity holds with that factor on p.
  std::optional<RatPoly> multiplier() const;
  std::uint64_t num_squares() const;
  // Nothing on success, else the first failure.
  std::optional<std::string> verify() const;
  std::string claim() const;
  std::string identity() const;
  // RHS as a pool expression over `variables`.
  ExprId expression(ExprPool& pool) const;
  // A self-contained Lean 4 file over Mathlib proving the claim, or none when
  // the certificate does not verify, a name is not a usable Lean identifier,
  // or the text would contain "sorry" or "admit".
  std::optional<std::string> to_lean() const;
};

// A Lean 4 identifier this text may bind: ASCII or Lean letter-like first,
// then those or digits or "_"; no keyword (core/common/lean_keywords.hpp) and
// no word the proof text itself uses.
bool is_lean_identifier(std::string_view name);
// "nlinarith [sq_pos_of_ne_zero h, sq_nonneg x, …]" over every name but #skip.
std::string nlinarith_hint(const Names& names, std::string_view h, std::size_t skip);
// The proof, at `indent` blanks, that Σxᵢ² > 0 from h: not all of the
// variables from #depth on are zero, peeling one variable per level.
std::string lean_nonzero_split(const Names& names, std::size_t n, std::size_t depth, std::string_view h,
                               std::size_t indent);

}  // namespace vantorel::sos
