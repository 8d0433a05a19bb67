/*
 * Solves y′ + f·y = g by fixing a denominator h and a degree N first, which turns the equation
 * into a finite linear system for the numerator P of y = P/h. The entry points trim and reduce f
 * and g, and a constant denominator of f sends the work to the polynomial-f branch. Both branches
 * clear denominators to A·P′ + B·P = V and hand it to one shared routine that builds, solves and
 * checks the system. The exponential case at the end needs no system, since back substitution from
 * the top coefficient gives p directly.
 */
#include "core/integrate/risch/rational_rde.hpp"

#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/integrate/risch/ratfn_poly.hpp"
#include "core/integrate/risch/linear_solve.hpp"

namespace vantorel {

std::string_view display(RischRdeError e) {
  switch (e) {
    case RischRdeError::MalformedInput: return "malformed input (zero denominator)";
    case RischRdeError::ResidueSearchCap:
      return "the integer-residue search needed for the denominator bound exceeds the internal cap";
    case RischRdeError::AnsatzCap: return "the RDE ansatz exceeds the internal size cap";
    case RischRdeError::SubstitutionCheckFailed: return "the candidate solution failed the exact substitution check";
    case RischRdeError::NoCompleteBound:
      return "no provably complete denominator/degree bound is available for this coupled equation over an "
             "algebraic extension";
    case RischRdeError::MinpolyNotIrreducible:
      return "the minimal polynomial of the algebraic generator was not proved irreducible over ℚ(x)";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "";
}

namespace rational_rde {
namespace {

using D = std::int64_t;

BigRat rat(std::int64_t n) { return BigRat(BigInt::from_i64(n), BigInt(1)); }
D deg(const QPoly& p) { return QPoly::degree(p); }
QPoly mul(const QPoly& a, const QPoly& b) { return QPoly::mul(a, b); }
QPoly derivative(const QPoly& p) { return deg(p) < 1 ? QPoly{} : QPoly::derivative(p); }

// The power of x dividing p (p nonzero).
D x_valuation(const QPoly& p) {
  // The loop stops at the leading coefficient at the latest, which is nonzero in a trimmed p. For
  // x³ + x⁵ it gives 3.
  D v = 0;
  while (v < deg(p) && p[static_cast<std::size_t>(v)].sign() == 0) ++v;
  return v;
}

// A pole of order v at 0 in g = b0/e0 makes x^(v−1) divide the bound S of
// y's denominator, so the ansatz degree is at least v − 1: a cap found before
// any gcd of the (then large) denominator.
bool pole_at_zero_exceeds_cap(const QPoly& b0, const QPoly& e0) {
  // Subtracting the smaller valuation cancels the common power of x without a gcd. With b0 = x and
  // e0 = x^600, v is 599 and v − 1 = 598 is over the cap of 511.
  const D v = x_valuation(e0) - std::min(x_valuation(e0), x_valuation(b0));
  return v - 1 > kMaxAnsatzDegree;
}

// g = b/E in lowest terms with E monic; b0, e0 trimmed, both nonzero.
std::pair<QPoly, QPoly> lowest_terms(const QPoly& b0, const QPoly& e0) {
  const QPoly G = QPoly::gcd(b0, e0);
  QPoly b1 = QPoly::quo(b0, G), e1 = QPoly::quo(e0, G);
  // Both parts are scaled by the same factor, so the quotient is unchanged: 4/(2x) becomes 2/x.
  const BigRat inv = rat(1) / e1.back();
  return {QPoly::scale(b1, inv), QPoly::scale(e1, inv)};
}

// The ansatz A·P′ + B·P = V for P of degree ≤ N: rows 0 … R−1, entry (k, j) =
// j·A_{k−j+1} + B_{k−j}; solved, then checked by `check`.
template <class Check>
RdeOutcome ansatz(const QPoly& A, const QPoly& B, const QPoly& V, D N, D R, const QPoly& h, Check check) {
  const auto ncols = static_cast<std::size_t>(N + 1);
  // Row k holds columns j with k − j + 1 in A's range or k − j in B's: a band.
  std::vector<field_linear::SparseRow<QField>> rows(static_cast<std::size_t>(R));
  std::vector<BigRat> rhs(static_cast<std::size_t>(R));
  // An entry can be nonzero only when k − j ≤ reach, from A or B, and j ≤ k + 1, from A's constant
  // term. These limits keep the inner loop inside the band.
  const D reach = std::max(deg(A) - 1, deg(B));
  for (D k = 0; k < R; ++k) {
    for (D j = std::max<D>(0, k - reach); j <= std::min(N, k + 1); ++j) {
      BigRat e = QPoly::coeff(B, k - j);
      if (j > 0) {
        const BigRat a = QPoly::coeff(A, k - j + 1);
        if (a.sign() != 0) e = e + rat(j) * a;
      }
      if (e.sign() != 0) rows[static_cast<std::size_t>(k)].emplace_back(static_cast<std::size_t>(j), std::move(e));
    }
    rhs[static_cast<std::size_t>(k)] = QPoly::coeff(V, k);
  }
  auto sol = field_linear::solve_sparse<QField>(std::move(rows), std::move(rhs), ncols);
  // An inconsistent system proves there is no solution only because N and h are complete bounds. A
  // caller passing a smaller N or R would make this answer wrong.
  if (!sol) return RdeOutcome::no_solution();
  const QPoly P = QPoly::trim(QPoly(std::move(*sol)));
  if (!check(P)) return RdeOutcome::failed(RischRdeError::SubstitutionCheckFailed);
  if (P.empty()) return RdeOutcome::solved(RatFn::make(QPoly{}, QPoly::one()));
  return RdeOutcome::solved(RatFn::make(P, h));
}

// The product of the simple-pole factors G_n^n of f = a/d whose residue is a
// positive integer n, monic; none when the residue bound exceeds the cap.
std::optional<QPoly> weak_normaliser(const QPoly& a, const QPoly& d) {
  // The gcd with the derivative keeps each factor of d at one power less, so d/g1 is squarefree.
  // Removing what it still shares with g1 leaves d1, the product of the factors that occur exactly
  // once.
  const QPoly g1 = QPoly::gcd(d, derivative(d));
  const QPoly dstar = QPoly::quo(d, g1);
  const QPoly d1 = QPoly::quo(dstar, QPoly::gcd(dstar, g1));
  if (deg(d1) < 1) return QPoly::one();
  const QPoly d2 = QPoly::quo(d, d1);
  const QPoly w = mul(QPoly::derivative(d1), d2);
  // At a root of d1 the residue of a/d is a/(d1′·d2), so rho represents the residues modulo d1.
  // The inverse exists because d1 is squarefree and shares no factor with d2.
  auto s = field_poly::inv_mod(w, d1);
  if (!s) panic("the simple part of a denominator is coprime to its derivative");
  const QPoly rho = QPoly::div_rem(mul(a, *s), d1).second;
  // Rows of multiplication by rho in Q[x]/(d1); every residue is an
  // eigenvalue, bounded by both the largest row and column sums.
  const auto m = static_cast<std::size_t>(deg(d1));
  std::vector<BigRat> col_sum(m);
  BigRat max_row;
  QPoly row = rho;
  const QPoly X{BigRat(), rat(1)};
  for (std::size_t i = 0; i < m; ++i) {
    // Row i is x^i·rho reduced modulo d1, obtained from the previous row by one multiplication by
    // x.
    if (i > 0) row = QPoly::div_rem(mul(row, X), d1).second;
    BigRat sum;
    for (std::size_t j = 0; j < m; ++j) {
      BigRat c = QPoly::coeff(row, static_cast<D>(j));
      if (c.sign() < 0) c = -c;
      sum = sum + c;
      col_sum[j] = col_sum[j] + c;
    }
    max_row = std::max(max_row, sum);
  }
  BigRat max_col;
  for (const BigRat& c : col_sum) max_col = std::max(max_col, c);
  const BigRat beta = std::min(max_row, max_col);
  // The test is on beta itself: 1024.5 is accepted with K = 1024, while 1025 is refused.
  if (!(beta < rat(kMaxResidueSearch + 1))) return std::nullopt;  // floor(beta) > cap
  BigInt K;
  mpz_fdiv_q(K.get(), mpq_numref(beta.get()), mpq_denref(beta.get()));
  QPoly q = QPoly::one();
  for (D n = 1; n <= K.to_i64(); ++n) {
    // The roots of d1 where a − n·w vanishes are exactly those with residue n. For f = 2/x, w = 1
    // and d1 = x: n = 1 gives a constant gcd, n = 2 gives gcd(x, 0) = x, and the result is x².
    const QPoly Gn = QPoly::gcd(d1, QPoly::sub(a, QPoly::scale(w, rat(n))));
    if (deg(Gn) >= 1) q = mul(q, QPoly::pow(Gn, static_cast<std::uint32_t>(n)));
  }
  return QPoly::monic(q);
}

}  // namespace

std::optional<std::vector<BigRat>> solve_linear_q(std::vector<std::vector<BigRat>> rows, std::vector<BigRat> rhs,
                                                  std::size_t ncols) {
  return field_linear::solve<QField>(std::move(rows), std::move(rhs), ncols);
}

RdeOutcome solve_poly_f(const QPoly& f_in, const QPoly& g_num, const QPoly& g_den) {
  const QPoly f = QPoly::trim(f_in), b0 = QPoly::trim(g_num), e0 = QPoly::trim(g_den);
  // For g = 0 the zero function is returned at once, with no search for other solutions of the
  // homogeneous equation.
  if (b0.empty()) return RdeOutcome::solved(RatFn::make(QPoly{}, QPoly::one()));
  if (e0.empty()) return RdeOutcome::failed(RischRdeError::MalformedInput);
  if (pole_at_zero_exceeds_cap(b0, e0)) return RdeOutcome::failed(RischRdeError::AnsatzCap);
  const auto [b, E] = lowest_terms(b0, e0);
  // S holds each factor of E at one power less, because differentiation raises a pole's order by
  // one and a polynomial f adds no poles. For g = 1/x², S = x.
  const QPoly S = QPoly::gcd(E, derivative(E));
  const QPoly E1 = QPoly::quo(E, S);
  const QPoly Sp = derivative(S);
  const QPoly Ef = mul(E, f), E1Sp = mul(E1, Sp);
  const QPoly A = mul(E1, S);
  const QPoly V = mul(b, S);
  // A generous bound: y grows at most one degree faster than g at infinity, and deg(S) turns the
  // degree of y into that of P.
  const D N = std::max<D>(deg(S), 0) + 2 + std::max({deg(f), deg(b) - deg(E), D{0}});
  if (N > kMaxAnsatzDegree) return RdeOutcome::failed(RischRdeError::AnsatzCap);
  const D R = std::max({N + std::max({deg(Ef), deg(A), deg(E1Sp)}), deg(V), D{0}}) + 1;
  // Putting y = P/S and dividing the cleared equation by S gives A = E1·S, B = E·f − E1·S′ and V =
  // b·S. For f = 0 and g = 1/x² this is x²·P′ − x·P = x, solved by P = −1, so y = −1/x.
  const QPoly B = QPoly::sub(Ef, E1Sp);
  auto check = [&](const QPoly& P) {
    // E·(P′·S − P·S′ + f·P·S) = b·S².
    const QPoly lhs = mul(E, QPoly::add(QPoly::sub(mul(derivative(P), S), mul(P, Sp)), mul(f, mul(P, S))));
    return QPoly::eq(lhs, mul(b, mul(S, S)));
  };
  return ansatz(A, B, V, N, R, S, check);
}

RdeOutcome solve(const QPoly& f_num, const QPoly& f_den, const QPoly& g_num, const QPoly& g_den) {
  const QPoly N0 = QPoly::trim(f_num), D0 = QPoly::trim(f_den);
  if (D0.empty()) return RdeOutcome::failed(RischRdeError::MalformedInput);
  if (N0.empty()) return solve_poly_f(QPoly{}, g_num, g_den);
  // A constant denominator is folded into f here, and again below once the common factor is gone,
  // so the weak normaliser meets only a nonconstant d.
  if (deg(D0) == 0) return solve_poly_f(QPoly::scale(N0, rat(1) / D0[0]), g_num, g_den);
  const QPoly G = QPoly::gcd(N0, D0);
  const QPoly N1 = QPoly::quo(N0, G), D1 = QPoly::quo(D0, G);
  if (deg(D1) == 0) return solve_poly_f(QPoly::scale(N1, rat(1) / D1[0]), g_num, g_den);
  // Making d monic matters later: the leading coefficient of a is then the coefficient of 1/x in f
  // at infinity.
  const BigRat inv_l = rat(1) / D1.back();
  const QPoly d = QPoly::scale(D1, inv_l), a = QPoly::scale(N1, inv_l);

  const QPoly b0 = QPoly::trim(g_num), e0 = QPoly::trim(g_den);
  if (b0.empty()) return RdeOutcome::solved(RatFn::make(QPoly{}, QPoly::one()));
  if (e0.empty()) return RdeOutcome::failed(RischRdeError::MalformedInput);
  if (pole_at_zero_exceeds_cap(b0, e0)) return RdeOutcome::failed(RischRdeError::AnsatzCap);
  const auto [b, E] = lowest_terms(b0, e0);

  const QPoly S = QPoly::gcd(E, derivative(E));
  auto q = weak_normaliser(a, d);
  if (!q) return RdeOutcome::failed(RischRdeError::ResidueSearchCap);
  // The product covers both sources of poles in y: those forced by g, through S, and those where
  // y′ and f·y cancel, through q.
  const QPoly h = QPoly::monic(mul(*q, S));
  const QPoly hp = derivative(h);

  const D delta = deg(b) - deg(E);
  D t = delta + 1;
  if (deg(a) >= deg(d)) {
    // When f does not vanish at infinity, f·y outgrows y′, so deg f + deg y must equal delta.
    t = delta - (deg(a) - deg(d));
  } else if (deg(d) == deg(a) + 1) {
    // Here f behaves like c/x, and a leading term x^t contributes (t + c)·x^(t−1). That cancels
    // when t = −c, so f = −5/x allows degree 5 whatever g is. A c that is not an integer cannot
    // cancel.
    const BigRat& c = a.back();
    if (c.den_is_one()) {
      const BigInt cn = c.num();
      // INT64_MIN has no negation in 64 bits, so it must be refused before the sign is flipped.
      if (!cn.fits_i64() || cn.to_i64() == INT64_MIN) return RdeOutcome::failed(RischRdeError::AnsatzCap);
      t = std::max(delta + 1, -cn.to_i64());
    }
  }
  // Clamping t at 0 keeps constant y in the ansatz even when g decays quickly.
  const D N = deg(h) + std::max<D>(t, 0);
  if (N > kMaxAnsatzDegree) return RdeOutcome::failed(RischRdeError::AnsatzCap);

  const QPoly dE = mul(d, E);
  const QPoly A = mul(dE, h);
  // Multiplying the equation by d·E·h² after putting y = P/h gives A, B and V. For f = 2/x and g =
  // 1, h = x², B cancels to 0 and x³·P′ = x⁵, so P = x³/3 and y = x/3.
  const QPoly B = QPoly::sub(mul(mul(a, E), h), mul(dE, hp));
  const QPoly V = mul(mul(b, d), mul(h, h));
  const D R = std::max({N + deg(A) - 1, N + deg(B), deg(V), D{0}}) + 1;
  auto check = [&](const QPoly& P) {
    return QPoly::eq(QPoly::add(mul(A, derivative(P)), mul(B, P)), V);
  };
  return ansatz(A, B, V, N, R, h, check);
}

}  // namespace rational_rde

std::optional<QPoly> solve_poly_rde(std::int64_t k, const std::vector<BigRat>& a_in, const std::vector<BigRat>& q_in) {
  const QPoly a = QPoly::trim(QPoly(a_in)), q = QPoly::trim(QPoly(q_in));
  if (q.empty()) return QPoly{};
  if (a.empty()) return QPoly::integrate(q);
  if (k == 0) panic("solve_poly_rde called with k=0: caller bug");
  const std::int64_t da = QPoly::degree(a), dp = QPoly::degree(q) - da;
  // The leading term of k·a·p cannot be cancelled by p′, which has lower degree, so the left side
  // would have a degree above that of q.
  if (dp < 0) return std::nullopt;
  const BigRat K(BigInt::from_i64(k), BigInt(1));
  const BigRat inv_l = BigRat(BigInt(1), BigInt(1)) / (K * a.back());
  QPoly p(static_cast<std::size_t>(dp + 1));
  for (std::int64_t i = dp; i >= 0; --i) {
    // A high degree (x^n·e^(−x) with n in the ten thousands) makes each
    // coefficient thousands of digits long: the loop stops on the budget.
    if ((i & 63) == 0 && !budget::check()) return std::nullopt;
    BigRat t = QPoly::coeff(q, i + da);
    // Comparing coefficients of x^(i+da) leaves p_i as the only unknown, since the other terms use
    // higher, already computed entries; hence the descending loop. For k = 1, a = 1, q = x: p_1 =
    // 1, then p_0 = 0 − 1·1 = −1, so p = x − 1.
    if (i + da + 1 <= dp) t = t - BigRat(BigInt::from_i64(i + da + 1), BigInt(1)) * p[static_cast<std::size_t>(i + da + 1)];
    for (std::int64_t j = 0; j < da; ++j)
      if (i + da - j <= dp && a[static_cast<std::size_t>(j)].sign() != 0)
        t = t - K * a[static_cast<std::size_t>(j)] * p[static_cast<std::size_t>(i + da - j)];
    p[static_cast<std::size_t>(i)] = t * inv_l;
  }
  p = QPoly::trim(std::move(p));
  const QPoly lhs = QPoly::add(QPoly::derivative(p), QPoly::scale(QPoly::mul(a, p), K));
  // The loop never reads the coefficients of q below x^da, so only this test can reject them. For
  // k = 1, a = x, q = x² it finds p = x, but p′ + x·p = x² + 1, so none is returned.
  if (!QPoly::eq(lhs, q)) return std::nullopt;
  return p;
}

}  // namespace vantorel
