/*
 * Solves three kinds of differential equation over a number field K: y′ + f·y = g for rational y,
 * the search for a constant c that makes a − c·(n + 1)·t the derivative of a rational function,
 * and p′ + k·a·p = q for polynomial p. The first two fix a denominator S, bound the degree of the
 * numerator P and pass the coefficient equations to one sparse linear solve; the third finds its
 * coefficients from the top down. Whatever these computations find is multiplied out against the
 * equation before it is reported as solved. Failed field arithmetic gives Undecided or a budget
 * stop, not NoSolution.
 */
#include "core/integrate/risch/number_field_rde.hpp"

#include <algorithm>

#include "core/common/panic.hpp"
#include "core/integrate/risch/linear_solve.hpp"

namespace vantorel {

namespace {

using D = std::int64_t;

// The zero polynomial has degree −1 here, so the callers' maxima need no special case for it.
D deg(const NfPoly& p) {
  const auto d = NfPoly::degree(p);
  return d ? static_cast<D>(*d) : -1;
}

NfElem coeff(const NfPoly& p, D i) {
  return i >= 0 && i < static_cast<D>(p.size()) ? p[static_cast<std::size_t>(i)] : NfElem{};
}

// A none from a budgeted NfPoly operation: a budget stop when the budget
// check right after it says so, else undecided.
template <class T>
KOutcome<T> after_none() {
  if (budget::Status s = budget::check(); !s) return KOutcome<T>{KVerdict::BudgetStop, T{}, s.error()};
  return KOutcome<T>::of(KVerdict::Undecided);
}

// A·P′ + B·P (+ c·T when T is given) = V for P of degree ≤ N: the
// unknowns p_0 … p_N (and c), R rows. None with *verdict set when the
// system is inconsistent (NoSolution) or a pivot has no inverse (Undecided).
std::optional<std::vector<NfElem>> solve_ansatz(const NumberField& K, const NfPoly& A, const NfPoly& B,
                                                const NfPoly* T, const NfPoly& V, D N, D R, KVerdict& verdict) {
  const auto ncols = static_cast<std::size_t>(N + 1 + (T ? 1 : 0));
  std::vector<field_linear::SparseRow<NumberField>> rows(static_cast<std::size_t>(R));
  std::vector<NfElem> rhs(static_cast<std::size_t>(R));
  // Row k is the coefficient of x^k, where p_j enters as j·A[k − j + 1] + B[k − j]. Both indices
  // must lie in range, which leaves only j from k − reach to k + 1. With A = 1 and B = x, row k
  // reads (k + 1)·p_(k+1) + p_(k−1) = V[k].
  const D reach = std::max(deg(A) - 1, deg(B));
  for (D k = 0; k < R; ++k) {
    auto& row = rows[static_cast<std::size_t>(k)];
    for (D j = std::max<D>(0, k - reach); j <= std::min(N, k + 1); ++j) {
      NfElem e = K.add(K.mul(K.from_i64(j), coeff(A, k - j + 1)), coeff(B, k - j));
      if (!K.is_zero(e)) row.emplace_back(static_cast<std::size_t>(j), std::move(e));
    }
    // The unknown c has the last column, N + 1, so appending its entry after the p_j keeps the row
    // in the ascending order solve_sparse relies on.
    if (T)
      if (NfElem t = coeff(*T, k); !K.is_zero(t)) row.emplace_back(static_cast<std::size_t>(N + 1), std::move(t));
    rhs[static_cast<std::size_t>(k)] = coeff(V, k);
  }
  bool no_inverse = false;
  auto sol = field_linear::solve_sparse<NumberField>(std::move(rows), std::move(rhs), ncols, K, &no_inverse);
  if (!sol) verdict = no_inverse ? KVerdict::Undecided : KVerdict::NoSolution;
  return sol;
}

}  // namespace

namespace rational_rde {

KOutcome<NfRatFn> solve_poly_f_k(const NumberField& K, const NfPoly& f_in, const NfPoly& g_num,
                                 const NfPoly& g_den) {
  using Out = KOutcome<NfRatFn>;
  const NfPoly f = NfPoly::trim(f_in), b0 = NfPoly::trim(g_num), e0 = NfPoly::trim(g_den);
  if (b0.empty()) return Out::solved({NfPoly{}, NfPoly{K.one()}});
  if (e0.empty()) return Out::of(KVerdict::Undecided);
  auto G = NfPoly::gcd(K, b0, e0);
  if (!G) return after_none<NfRatFn>();
  auto b1 = NfPoly::exact_div(K, b0, *G), e1 = NfPoly::exact_div(K, e0, *G);
  if (!b1 || !e1) return after_none<NfRatFn>();
  auto u = K.inv(e1->back());
  if (!u) return Out::of(KVerdict::Undecided);
  const NfPoly E = NfPoly::scale(K, *e1, *u), b = NfPoly::scale(K, *b1, *u);
  const NfPoly Ep = NfPoly::derivative(K, E);
  // As f is a polynomial, a pole of order m in y gives one of order m + 1 in g, so each factor of
  // E appears in the denominator of y once less: S = gcd(E, E′). E = x² gives S = x. A constant E
  // has derivative zero, and S is then 1.
  auto S = Ep.empty() ? std::optional<NfPoly>(NfPoly{K.one()}) : NfPoly::gcd(K, E, Ep);
  if (!S) return after_none<NfRatFn>();
  auto E1 = NfPoly::exact_div(K, E, *S);
  if (!E1) return after_none<NfRatFn>();
  const NfPoly Sp = NfPoly::derivative(K, *S);
  // With y = P/S, multiplying the equation by E·S gives E1·S·P′ + (E·f − E1·S′)·P = b·S, which is
  // the system solved below. For f = 0 and g = −1/x² it reads x²·P′ − x·P = −x, with P = 1 and y =
  // 1/x.
  const NfPoly A = NfPoly::mul(K, *E1, *S);
  const NfPoly Ef = NfPoly::mul(K, A, f), E1Sp = NfPoly::mul(K, *E1, Sp);
  const NfPoly V = NfPoly::mul(K, b, *S);
  // y exceeds the degree of g by at most one, and does so only when f is zero, so this bound on P
  // leaves room to spare. For f = 0 and g = x² it gives N = 4, while y = x³/3.
  const D N = std::max<D>(deg(*S), 0) + 2 + std::max({deg(f), deg(b) - deg(E), D{0}});
  const D R = std::max({N + std::max(deg(Ef), deg(A)), N + deg(E1Sp), deg(V)}) + 1;
  KVerdict verdict = KVerdict::Undecided;
  auto sol = solve_ansatz(K, A, NfPoly::sub(K, Ef, E1Sp), nullptr, V, N, R, verdict);
  if (!sol) return Out::of(verdict);
  const NfPoly P = NfPoly::trim(NfPoly(std::move(*sol)));
  // E·(P′·S − P·S′ + f·P·S) = b·S².
  const NfPoly lhs = NfPoly::mul(
      K, E,
      NfPoly::add(K, NfPoly::sub(K, NfPoly::mul(K, NfPoly::derivative(K, P), *S), NfPoly::mul(K, P, Sp)),
                  NfPoly::mul(K, f, NfPoly::mul(K, P, *S))));
  // A mismatch here is no proof that the equation has no solution, so the answer is Undecided.
  if (!NfPoly::eq(lhs, NfPoly::mul(K, b, NfPoly::mul(K, *S, *S)))) return Out::of(KVerdict::Undecided);
  if (P.empty()) return Out::solved({NfPoly{}, NfPoly{K.one()}});
  auto G2 = NfPoly::gcd(K, P, *S);
  if (!G2) return after_none<NfRatFn>();
  auto num = NfPoly::exact_div(K, P, *G2), den0 = NfPoly::exact_div(K, *S, *G2);
  if (!num || !den0) return after_none<NfRatFn>();
  auto den = NfPoly::monic(K, *den0);
  if (!den) return Out::of(KVerdict::Undecided);
  // The monic denominator's scale goes into the numerator.
  auto scale = K.inv(den0->back());
  if (!scale) return Out::of(KVerdict::Undecided);
  return Out::solved({NfPoly::scale(K, *num, *scale), std::move(*den)});
}

// Returns only c; the P found with it serves the final check and is dropped. For a = t = 1/x and n
// = 1 the system is x·P′ + 2c = 1, so c = 1/2.
KOutcome<NfElem> solve_parametric_k(const NumberField& K, const NfPoly& a_num, const NfPoly& a_den,
                                    const NfPoly& t_num, const NfPoly& t_den, std::int64_t n) {
  using Out = KOutcome<NfElem>;
  const NfPoly A0 = NfPoly::trim(a_num), D0 = NfPoly::trim(a_den);
  if (D0.empty()) return Out::of(KVerdict::Undecided);
  if (A0.empty()) return Out::solved(NfElem{});
  const NfPoly T0 = NfPoly::trim(t_num), U0 = NfPoly::trim(t_den);
  // n + 1 would overflow. For n = −1 the factor n + 1 is zero, c drops out of the equation, and
  // the next test answers NotApplicable.
  if (n == INT64_MAX) return Out::of(KVerdict::Undecided);
  const NfElem nu = K.from_i64(n + 1);
  if (K.is_zero(nu)) return Out::of(KVerdict::NotApplicable);
  const NfPoly T1 = NfPoly::scale(K, T0, nu);
  if (T1.empty() || U0.empty()) return Out::of(KVerdict::NotApplicable);
  auto G = NfPoly::gcd(K, D0, U0);
  if (!G) return after_none<NfElem>();
  auto b = NfPoly::exact_div(K, D0, *G), e = NfPoly::exact_div(K, U0, *G);
  if (!b || !e) return after_none<NfElem>();
  // D0·e equals U0·b, so this is a common denominator of a and t; the numerators below are scaled
  // by e and b to match.
  const NfPoly L = NfPoly::mul(K, D0, *e);
  auto u = K.inv(L.back());
  if (!u) return Out::of(KVerdict::Undecided);
  const NfPoly E = NfPoly::scale(K, L, *u);
  const NfPoly Ahat = NfPoly::scale(K, NfPoly::mul(K, A0, *e), *u);
  const NfPoly That = NfPoly::scale(K, NfPoly::mul(K, T1, *b), *u);
  const NfPoly Ep = NfPoly::derivative(K, E);
  auto S = Ep.empty() ? std::optional<NfPoly>(NfPoly{K.one()}) : NfPoly::gcd(K, E, Ep);
  if (!S) return after_none<NfElem>();
  auto E1 = NfPoly::exact_div(K, E, *S);
  if (!E1) return after_none<NfElem>();
  const NfPoly Sp = NfPoly::derivative(K, *S);
  const NfPoly A = NfPoly::mul(K, *E1, *S), B = NfPoly::scale(K, NfPoly::mul(K, *E1, Sp), K.from_i64(-1));
  const NfPoly TS = NfPoly::mul(K, That, *S), V = NfPoly::mul(K, Ahat, *S);
  const D N = std::max<D>(deg(*S), 0) + 2 + std::max<D>(deg(Ahat) - deg(E), 0);
  const D R = std::max({N + std::max(deg(A), deg(B)), deg(V), deg(TS)}) + 1;
  KVerdict verdict = KVerdict::Undecided;
  auto sol = solve_ansatz(K, A, B, &TS, V, N, R, verdict);
  if (!sol) return Out::of(verdict);
  // c must be read before the resize cuts its entry off and leaves the coefficients of P.
  const NfElem c = (*sol)[static_cast<std::size_t>(N + 1)];
  sol->resize(static_cast<std::size_t>(N + 1));
  const NfPoly P = NfPoly::trim(NfPoly(std::move(*sol)));
  // E·(P′·S − P·S′) = (Â − c·T̂)·S².
  const NfPoly lhs =
      NfPoly::mul(K, E, NfPoly::sub(K, NfPoly::mul(K, NfPoly::derivative(K, P), *S), NfPoly::mul(K, P, Sp)));
  const NfPoly rhs = NfPoly::mul(K, NfPoly::sub(K, Ahat, NfPoly::scale(K, That, c)), NfPoly::mul(K, *S, *S));
  if (!NfPoly::eq(lhs, rhs)) return Out::of(KVerdict::Undecided);
  return Out::solved(c);
}

}  // namespace rational_rde

KOutcome<NfPoly> solve_poly_rde_k(const NumberField& K, std::int64_t k, const NfPoly& a_in, const NfPoly& q_in) {
  using Out = KOutcome<NfPoly>;
  const NfPoly a = NfPoly::trim(a_in), q = NfPoly::trim(q_in);
  if (q.empty()) return Out::solved(NfPoly{});
  if (a.empty()) return Out::solved(NfPoly::integrate(K, q));
  // A zero a is settled above by plain integration, so k = 0 panics only when both a and q are
  // nonzero.
  if (k == 0) panic("solve_poly_rde_k called with k=0: caller bug");
  // k·a·p has a higher degree than p′, or the same only if both vanish, so its leading term cannot
  // cancel and deg p = deg q − deg a exactly.
  const D da = deg(a), dp = deg(q) - da;
  if (dp < 0) return Out::of(KVerdict::NoSolution);
  const NfElem kk = K.from_i64(k);
  auto inv_l = K.inv(K.mul(kk, a.back()));
  if (!inv_l) return Out::of(KVerdict::Undecided);
  NfPoly p(static_cast<std::size_t>(dp + 1), K.zero());
  // The coefficient of x^(i + da) holds p[i] times k·lead(a); every other p in it has a higher
  // index and is already known, which is why i runs downwards.
  for (D i = dp; i >= 0; --i) {
    NfElem t = coeff(q, i + da);
    if (i + da + 1 <= dp) t = K.sub(t, K.mul(K.from_i64(i + da + 1), p[static_cast<std::size_t>(i + da + 1)]));
    for (D j = 0; j < da; ++j)
      if (i + da - j <= dp && !K.is_zero(a[static_cast<std::size_t>(j)]))
        t = K.sub(t, K.mul(kk, K.mul(a[static_cast<std::size_t>(j)], p[static_cast<std::size_t>(i + da - j)])));
    p[static_cast<std::size_t>(i)] = K.mul(t, *inv_l);
  }
  p = NfPoly::trim(std::move(p));
  const NfPoly lhs = NfPoly::add(K, NfPoly::derivative(K, p), NfPoly::scale(K, NfPoly::mul(K, a, p), kk));
  // The loop does not use the equations for powers below da, so they are tested here. The loop
  // leaves no choice for p, so a mismatch does prove NoSolution. With k = 1 and a = 2x, both q =
  // 2x² + 1 and q = 2x² give p = x, but only the first satisfies the equation.
  if (!NfPoly::eq(lhs, q)) return Out::of(KVerdict::NoSolution);
  return Out::solved(std::move(p));
}

}  // namespace vantorel
