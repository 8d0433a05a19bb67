// y′ + (P′/(2P))·y = b/e over Q(x) for a squarefree P.
//
// A pole of the right side of order m, at a root of P or elsewhere, forces a
// pole of order m − 1 in y (P′/(2P) has residue 1/2 at the roots of P, which
// never cancels the leading term), so y = p/q with q = gcd(e, e′) and p a
// polynomial. Multiplying by 2P·q² leaves L(p) = 2P·(p′q − pq′) + P′pq =
// 2P·b·q²/e, a polynomial identity whose degree is bounded, and exact linear
// algebra decides it.
#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/risch/rational_rde.hpp"

namespace vantorel::sqrt_rde {
namespace {

QPoly monomial(std::int64_t i) {
  QPoly m(std::vector<BigRat>(std::size_t(i) + 1));
  m.back() = BigRat(BigInt(1), BigInt(1));
  return m;
}

// L(p) = 2P·(p′·q − p·q′) + P′·p·q.
QPoly apply(const QPoly& p, const QPoly& P, const QPoly& dP, const QPoly& q, const QPoly& dq) {
  const QPoly inner = QPoly::sub(QPoly::mul(QPoly::derivative(p), q), QPoly::mul(p, dq));
  return QPoly::add(QPoly::mul(QPoly::scale(P, BigRat(BigInt(2), BigInt(1))), inner),
                    QPoly::mul(dP, QPoly::mul(p, q)));
}

}  // namespace

Outcome solve(const QPoly& P_in, const QPoly& b_in, const QPoly& e_in) {
  const QPoly P = QPoly::trim(P_in);
  if (QPoly::degree(P) < 1) return Undecided{};
  const QPoly dP = QPoly::derivative(P);
  if (QPoly::degree(QPoly::gcd(P, dP)) >= 1) return Undecided{};
  QPoly b = QPoly::trim(b_in), e = QPoly::trim(e_in);
  if (e.empty()) return Undecided{};
  if (b.empty()) return Solved{QPoly{}, QPoly::one()};
  {
    const QPoly g = QPoly::gcd(b, e);
    b = QPoly::div_rem(b, g).first;
    e = QPoly::div_rem(e, g).first;
    const BigRat lc = e.back();
    const BigRat inv_lc = BigRat(BigInt(1), BigInt(1)) / lc;
    b = QPoly::scale(b, inv_lc);
    e = QPoly::scale(e, inv_lc);
  }
  const QPoly q = QPoly::degree(e) >= 1 ? QPoly::gcd(e, QPoly::derivative(e)) : QPoly::one();
  const QPoly dq = QPoly::derivative(q);
  const QPoly twoP = QPoly::scale(P, BigRat(BigInt(2), BigInt(1)));
  auto [R, rem] = QPoly::div_rem(QPoly::mul(twoP, QPoly::mul(b, QPoly::mul(q, q))), e);
  if (!QPoly::trim(rem).empty()) return NoRationalSolution{};

  const std::int64_t dR = QPoly::degree(R), dQ = QPoly::degree(q), dPd = QPoly::degree(P);
  const std::int64_t N = std::max(dR - dQ - dPd + 1, dQ);
  if (N > kMaxDegree) return Undecided{};

  std::vector<QPoly> columns;
  std::size_t rows = R.size();
  for (std::int64_t i = 0; i <= N; ++i) {
    columns.push_back(apply(monomial(i), P, dP, q, dq));
    rows = std::max(rows, columns.back().size());
  }
  std::vector<std::vector<BigRat>> matrix(rows, std::vector<BigRat>(columns.size()));
  std::vector<BigRat> rhs(rows);
  for (std::size_t j = 0; j < rows; ++j) {
    for (std::size_t i = 0; i < columns.size(); ++i) matrix[j][i] = QPoly::coeff(columns[i], std::int64_t(j));
    rhs[j] = QPoly::coeff(R, std::int64_t(j));
  }
  auto sol = rational_rde::solve_linear_q(std::move(matrix), std::move(rhs), columns.size());
  if (!sol) return NoRationalSolution{};
  const QPoly p = QPoly::trim(QPoly(std::move(*sol)));
  if (!QPoly::eq(apply(p, P, dP, q, dq), R)) return Undecided{};
  return Solved{p, q};
}

}  // namespace vantorel::sqrt_rde
