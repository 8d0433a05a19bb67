#include "core/lattice/lll.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vantorel {

std::string LatticeError::message() const {
  switch (kind_) {
    case Kind::EmptyBasis: return "LLL expects at least one basis row";
    case Kind::RowLength: return fmt::format("row {} has length {}; expected ambient dimension {}", a_, b_, c_);
    case Kind::DeltaOutOfRange: return "LLL Lovász factor δ must lie strictly between ¼ and 1";
    case Kind::SwapLimit:
      return fmt::format("LLL reduction aborted after {} swaps (degenerate span or oversized basis)", a_);
  }
  return {};
}

namespace lll {
namespace {

// <a, b> over the common length.
BigRat dot(const std::vector<BigRat>& a, const std::vector<BigRat>& b) {
  BigRat sum, t;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    mpq_mul(t.get(), a[i].get(), b[i].get());
    mpq_add(sum.get(), sum.get(), t.get());
  }
  return sum;
}

std::vector<BigRat> as_rationals(const Row& row) {
  std::vector<BigRat> out;
  out.reserve(row.size());
  for (const BigInt& v : row) out.emplace_back(v, BigInt(1));
  return out;
}

// Recomputes the data of rows from..n-1 (the rows before are unchanged).
void recompute_from(const Basis& rows, GramSchmidt& gs, std::size_t from) {
  const std::size_t n = rows.size();
  for (std::size_t i = from; i < n; ++i) {
    gs.bstar[i] = as_rationals(rows[i]);
    const std::vector<BigRat> row = gs.bstar[i];
    BigRat t;
    for (std::size_t j = 0; j < i; ++j) {
      gs.mu[i][j] = BigRat();
      if (gs.b[j].sign() == 0) continue;  // a dependent row: nothing to divide by
      mpq_div(gs.mu[i][j].get(), dot(row, gs.bstar[j]).get(), gs.b[j].get());
      for (std::size_t c = 0; c < gs.bstar[i].size() && c < gs.bstar[j].size(); ++c) {
        mpq_mul(t.get(), gs.mu[i][j].get(), gs.bstar[j][c].get());
        mpq_sub(gs.bstar[i][c].get(), gs.bstar[i][c].get(), t.get());
      }
    }
    gs.b[i] = dot(gs.bstar[i], gs.bstar[i]);
  }
}

// The integer nearest to q, halfway cases away from zero.
BigInt round_half_away(const BigRat& q) {
  BigInt num = q.num(), den = q.den(), r;
  const int sign = num.sign();
  mpz_abs(num.get(), num.get());
  mpz_mul_2exp(num.get(), num.get(), 1);
  mpz_add(num.get(), num.get(), den.get());
  mpz_mul_2exp(den.get(), den.get(), 1);
  mpz_fdiv_q(r.get(), num.get(), den.get());
  if (sign < 0) mpz_neg(r.get(), r.get());
  return r;
}

// |2q| > 1
bool beyond_half(const BigRat& q) {
  BigInt twice = q.num();
  mpz_mul_2exp(twice.get(), twice.get(), 1);
  return mpz_cmpabs(twice.get(), mpq_denref(q.get())) > 0;
}

}  // namespace

GramSchmidt gram_schmidt(const Basis& rows) {
  const std::size_t n = rows.size();
  GramSchmidt gs{std::vector<std::vector<BigRat>>(n, std::vector<BigRat>(n)), std::vector<std::vector<BigRat>>(n),
                 std::vector<BigRat>(n)};
  recompute_from(rows, gs, 0);
  return gs;
}

bool lovasz_condition(const std::vector<BigRat>& b, const std::vector<std::vector<BigRat>>& mu, const BigRat& delta,
                      std::size_t k) {
  if (k == 0 || b[k - 1].sign() == 0) return true;
  BigRat rhs;
  mpq_mul(rhs.get(), mu[k][k - 1].get(), mu[k][k - 1].get());
  mpq_sub(rhs.get(), delta.get(), rhs.get());
  mpq_mul(rhs.get(), rhs.get(), b[k - 1].get());
  return b[k] >= rhs;
}

std::expected<BigRat, LatticeError> check_delta(const BigRat& delta) {
  if (delta <= BigRat(BigInt(1), BigInt(4)) || delta >= BigRat(BigInt(1), BigInt(1)))
    return std::unexpected(LatticeError::Kind::DeltaOutOfRange);
  return delta;
}

std::expected<Basis, LatticeError> lll_reduce(const Basis& input, const BigRat& delta) {
  if (input.empty()) return std::unexpected(LatticeError::Kind::EmptyBasis);
  const std::size_t d = input.front().size();
  for (std::size_t i = 0; i < input.size(); ++i)
    if (input[i].size() != d) return std::unexpected(LatticeError::row_length(i, input[i].size(), d));
  if (auto ok = check_delta(delta); !ok) return std::unexpected(ok.error());
  Basis rows = input;
  const std::size_t n = rows.size();
  if (n == 1) return rows;
  // The Gram–Schmidt data are kept exact: a size-reduction step changes
  // only the mu of its row (by exact updates, equal to a recomputation), an
  // exchange of rows k-1 and k recomputes the rows from k-1 on.
  GramSchmidt gs = gram_schmidt(rows);
  std::size_t k = 1;
  for (std::uint64_t c = 0; k < n; ++c) {
    if (c == kIterationCap) return std::unexpected(LatticeError::swap_limit(kIterationCap + 1));
    std::uint64_t steps = 1;
    for (std::size_t j = k; j-- > 0;) {
      if (gs.mu[k][j].sign() == 0 || !beyond_half(gs.mu[k][j])) continue;
      const BigInt r = round_half_away(gs.mu[k][j]);
      if (r.is_zero()) continue;
      for (std::size_t col = 0; col < d; ++col) mpz_submul(rows[k][col].get(), r.get(), rows[j][col].get());
      const BigRat rq(r, BigInt(1));
      BigRat t;
      for (std::size_t l = 0; l < j; ++l) {
        mpq_mul(t.get(), rq.get(), gs.mu[j][l].get());
        mpq_sub(gs.mu[k][l].get(), gs.mu[k][l].get(), t.get());
      }
      mpq_sub(gs.mu[k][j].get(), gs.mu[k][j].get(), rq.get());
      if (++steps == kSizeReductionCap + 1) return std::unexpected(LatticeError::swap_limit(kSizeReductionCap + 1));
    }
    if (lovasz_condition(gs.b, gs.mu, delta, k)) {
      ++k;
    } else {
      std::swap(rows[k], rows[k - 1]);
      recompute_from(rows, gs, k - 1);
      k = std::max<std::size_t>(k - 1, 1);
    }
  }
  return rows;
}

std::expected<Basis, LatticeError> lll_reduce_default(const Basis& rows) {
  return lll_reduce(rows, BigRat(BigInt(3), BigInt(4)));
}

std::expected<Basis, LatticeError> lll_reduce_with_delta(const Basis& rows, const BigRat& delta) {
  return lll_reduce(rows, delta);
}

}  // namespace lll
}  // namespace vantorel
