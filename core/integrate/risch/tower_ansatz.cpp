// Radical-extension arithmetic over a tower level, the linear systems of an
// ansatz, and the two Risch-equation solvers by undetermined coefficients.
#include "core/integrate/risch/linear_solve.hpp"
#include "core/integrate/risch/tower_field.hpp"

namespace vantorel::tower_field {
namespace {

// Largest θ-degree of the ansatz numerators.
constexpr std::size_t kAnsatzThetaDegree = 3;
// Bounds for the x-degree N of the ansatz numerators. With θ-degrees 0 to 3, one candidate
// denominator gives 4·(N+1) unknowns, that is 24 at the minimum and 196 at the maximum; the
// radical solver has m times as many.
constexpr std::int64_t kMinAnsatzDegree = 5, kMaxAnsatzDegree = 48;

// Returns a reference into p or to zero, so both must outlive its use.
const TExpr& at_or_zero(const TExprPoly& p, std::size_t i, const TExpr& zero) { return i < p.size() ? p[i] : zero; }

// Rows for Σ c_k·P_k = V in Q(x)[θ], appended to `out`.
void append_poly_rows(const std::vector<RatFnPoly>& P, const RatFnPoly& V, LinearSystem& out) {
  // Two polynomials in θ are equal when each θ-coefficient agrees, so every power up to the
  // longest polynomial gets its own block of rows, including powers that occur only in V.
  std::size_t T = V.size();
  for (const RatFnPoly& p : P) T = std::max(T, p.size());
  const RatFn zero = RatFnField{}.zero();
  for (std::size_t i = 0; i < T; ++i) {
    auto coeff = [&](const RatFnPoly& p) -> const RatFn& { return i < p.size() ? p[i] : zero; };
    // Multiplying one θ-coefficient equation by the common denominator keeps its solutions and
    // leaves polynomials in x. For coefficients 1/x and 1 with right side 3/x, the factor x gives
    // 1, x and 3, hence the rows (1, 0 | 3) and (0, 1 | 0).
    QPoly Lx = QPoly::one();
    for (const RatFnPoly& p : P) Lx = lcm_q(Lx, coeff(p).den);
    Lx = lcm_q(Lx, coeff(V).den);
    auto scaled = [&](const RatFn& r) {
      return r.is_zero() ? QPoly{} : QPoly::mul(r.num, QPoly::quo(Lx, r.den));
    };
    std::vector<QPoly> Q;
    Q.reserve(P.size());
    std::size_t X = 0;
    for (const RatFnPoly& p : P) {
      Q.push_back(scaled(coeff(p)));
      X = std::max(X, Q.back().size());
    }
    const QPoly R = scaled(coeff(V));
    X = std::max(X, R.size());
    for (std::size_t j = 0; j < X; ++j) {
      std::vector<BigRat> row;
      row.reserve(Q.size());
      // Columns keep the order of P, which is how a solution entry is matched to its basis element
      // later. Shorter polynomials are read past their end here and must give zero there.
      for (const QPoly& q : Q) row.push_back(QPoly::coeff(q, std::int64_t(j)));
      out.rows.push_back(std::move(row));
      out.rhs.push_back(QPoly::coeff(R, std::int64_t(j)));
    }
  }
}

// Brings the basis and v over one θ-denominator L before comparing numerators. Since L is a
// multiple of each denominator, the division leaves no remainder. Rows are appended, never
// replaced, so that several equations can share the same unknowns.
void append_system(const std::vector<TExpr>& basis, const TExpr& v, LinearSystem& out) {
  RatFnPoly L{RatFn::from_i64(1)};
  for (const TExpr& b : basis) L = lcm(L, b.den);
  L = lcm(L, v.den);
  auto over_L = [&](const TExpr& t) {
    return t.is_zero() ? RatFnPoly{} : field_poly::mul(t.num, field_poly::div_rem(L, t.den).first);
  };
  std::vector<RatFnPoly> P;
  P.reserve(basis.size());
  for (const TExpr& b : basis) P.push_back(over_L(b));
  append_poly_rows(P, over_L(v), out);
}

// D(t) + f·t for every element t of a radical-extension basis; none when
// the derivative cannot be formed (u zero).
std::optional<TExprPoly> radical_image(const Level& level, const TExpr& u, std::size_t m, const TExprPoly& F,
                                       const TExprPoly& e) {
  // The derivative and the product both have exactly m entries, which the loop below relies on.
  auto D = radical_derivative(level, u, m, e);
  if (!D) return std::nullopt;
  const TExprPoly fe = radical_mul(u, m, F, e);
  for (std::size_t i = 0; i < m; ++i) (*D)[i] = TExpr::add((*D)[i], fe[i]);
  return D;
}

}  // namespace

// ---- radical extension ----------------------------------------------------------------

TExprPoly radical_resize(const TExprPoly& c, std::size_t m) {
  // Pads with zeros or cuts to m entries. Entries from index m on are dropped, not folded back
  // through u as radical_mul does.
  TExprPoly out(m, TExpr::zero());
  for (std::size_t i = 0; i < m && i < c.size(); ++i) out[i] = c[i];
  return out;
}

// Multiplies Σ a_i·y^i by Σ b_j·y^j where y^m = u. The plain product comes first, then the powers
// from m upward are reduced.
TExprPoly radical_mul(const TExpr& u, std::size_t m, const TExprPoly& a, const TExprPoly& b) {
  if (a.empty() || b.empty()) return TExprPoly(m, TExpr::zero());
  TExprPoly r(a.size() + b.size() - 1, TExpr::zero());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_zero()) continue;
    for (std::size_t j = 0; j < b.size(); ++j)
      if (!b[j].is_zero()) r[i + j] = TExpr::add(r[i + j], TExpr::mul(a[i], b[j]));
  }
  if (r.size() < m) r.resize(m, TExpr::zero());
  // Runs from the top down so that an entry folded to an index still at or above m is folded
  // again. For m = 2, y^4 first becomes u·y^2 and then u^2.
  for (std::size_t k = r.size(); k-- > m;) {
    if (r[k].is_zero()) continue;
    r[k - m] = TExpr::add(r[k - m], TExpr::mul(r[k], u));
    r[k] = TExpr::zero();
  }
  r.resize(m);
  return r;
}

// From y^m = u follows y' = (1/m)·(u'/u)·y, so the derivative of c·y^i is (c' + c·(i/m)·u'/u)·y^i
// and different powers of y do not mix. For m = 2 and u = x, the coefficient of y gains the term
// c/(2x).
std::optional<TExprPoly> radical_derivative(const Level& level, const TExpr& u, std::size_t m, const TExprPoly& c) {
  auto L = log_derivative(level, u);
  if (!L) return std::nullopt;
  TExprPoly V(m, TExpr::zero());
  for (std::size_t i = 0; i < m && i < c.size(); ++i) {
    V[i] = TExpr::derivative(level, c[i]);
    if (i > 0 && !c[i].is_zero())
      V[i] = TExpr::add(V[i], TExpr::mul(c[i], TExpr::mul(TExpr::from_ratio(std::int64_t(i), std::int64_t(m)), *L)));
  }
  return V;
}

// ---- linear systems ---------------------------------------------------------------------

LinearSystem linear_system(const std::vector<TExpr>& basis, const TExpr& v) {
  LinearSystem out;
  append_system(basis, v, out);
  return out;
}

// One constant per image has to satisfy all m components at once, so the components' rows are
// stacked over the same columns. Missing components of an image or of G count as zero.
LinearSystem coupled_linear_system(const std::vector<TExprPoly>& images, const TExprPoly& G, std::size_t m) {
  LinearSystem out;
  const TExpr zero = TExpr::zero();
  for (std::size_t i = 0; i < m; ++i) {
    std::vector<TExpr> basis;
    basis.reserve(images.size());
    for (const TExprPoly& image : images) basis.push_back(at_or_zero(image, i, zero));
    append_system(basis, at_or_zero(G, i, zero), out);
  }
  return out;
}

// The column count is passed separately because a system without rows does not show how many
// unknowns it has.
std::optional<std::vector<BigRat>> solve_linear_q(LinearSystem system, std::size_t ncols) {
  return field_linear::solve<QField>(std::move(system.rows), std::move(system.rhs), ncols);
}

// ---- the Risch equation by ansatz -------------------------------------------------------

std::int64_t degree_bound(const TExpr& a, const TExpr& b, std::int64_t delta) {
  // For x-degrees 1 and 3 with delta 2 this gives 3 + 2 + 2 = 7. Negative degrees count as 0.
  return std::max<std::int64_t>(0, std::max(TExpr::x_degree(a), TExpr::x_degree(b))) + std::max<std::int64_t>(delta, 0) +
         2;
}

// Tries the trivial denominator first, then products of the denominators of g (A) and f (Q).
std::vector<TExpr> rde_denominator_candidates(const TExpr& f, const TExpr& g) {
  const TExpr A = TExpr::poly_denominator(g), Q = TExpr::poly_denominator(f);
  const TExpr AQ = TExpr::mul(A, Q), A2 = TExpr::mul(A, A);
  const std::vector<TExpr> all = {TExpr::one(), A, Q, AQ, A2, TExpr::mul(A2, Q), TExpr::mul(AQ, Q)};
  std::vector<TExpr> out;
  // Only neighbours are compared. For A = 1 and Q not 1 the list becomes 1, Q, 1, Q, Q^2; the
  // repeats cost a second attempt but do not change what can be found.
  for (const TExpr& c : all)
    if (out.empty() || !(out.back() == c)) out.push_back(c);
  return out;
}

std::size_t ansatz_degree(std::optional<std::int64_t> hint) {
  if (!hint) return std::size_t(kMinAnsatzDegree);
  return std::size_t(std::clamp(*hint, kMinAnsatzDegree, kMaxAnsatzDegree));
}

// Looks for y with D(y) + f·y = g. The left side is linear over Q in y, so the image of each trial
// term becomes a column and the constants come from a linear system. None means that no candidate
// worked within these degrees, not that the equation has no solution.
std::optional<TExpr> solve_rde_by_ansatz(const Level& level, const TExpr& f, const TExpr& g,
                                         std::optional<std::int64_t> hint) {
  const std::size_t N = ansatz_degree(hint);
  auto lhs = [&](const TExpr& y) { return TExpr::add(TExpr::derivative(level, y), TExpr::mul(f, y)); };
  if (g.is_zero()) return TExpr::zero();
  for (const TExpr& m : rde_denominator_candidates(f, g)) {
    const auto r = TExpr::inv(m);
    if (!r) continue;
    std::vector<TExpr> terms, images;
    for (std::size_t k = 0; k <= kAnsatzThetaDegree; ++k)
      for (std::size_t i = 0; i <= N; ++i) {
        terms.push_back(TExpr::mul(TExpr::monomial(k, i, BigRat(BigInt(1), BigInt(1))), *r));
        images.push_back(lhs(terms.back()));
      }
    auto c = solve_linear_q(linear_system(images, g), terms.size());
    if (!c) continue;
    TExpr y = TExpr::zero();
    for (std::size_t t = 0; t < terms.size(); ++t)
      if ((*c)[t].sign() != 0) y = TExpr::add(y, TExpr::mul(TExpr::from_rational((*c)[t]), terms[t]));
    // The solution is put back into the equation before it is returned; the comparison works
    // because elements are kept in normal form.
    if (lhs(y) == g) return y;
  }
  return std::nullopt;
}

std::optional<TExprPoly> solve_radical_rde(const Level& level, std::size_t m, const TExpr& u, const TExprPoly& F,
                                           const TExprPoly& G) {
  // With m of 1 there is no proper radical, and u = 0 has no logarithmic derivative, which every
  // image needs.
  if (m <= 1 || u.is_zero()) return std::nullopt;
  const std::int64_t delta = std::max(QPoly::degree(level.d.num), QPoly::degree(level.d.den));
  std::int64_t B = degree_bound(u, u, delta);
  for (const TExprPoly* list : {&F, &G})
    for (const TExpr& e : *list) B = std::max(B, degree_bound(e, e, delta));
  const TExprPoly Fp = radical_resize(F, m), Gp = radical_resize(G, m);
  // S and T serve only to supply denominators for the candidates. The logarithmic derivative of u
  // is included because differentiating the radical brings in its denominator.
  TExpr S = u;
  if (auto L = log_derivative(level, u)) S = TExpr::add(S, *L);
  TExpr T = TExpr::zero();
  for (const TExpr& e : Fp) S = TExpr::add(S, e);
  for (const TExpr& e : Gp) S = TExpr::add(S, e), T = TExpr::add(T, e);
  const std::size_t N = ansatz_degree(B);
  for (const TExpr& D : rde_denominator_candidates(S, T)) {
    const auto rho = TExpr::inv(D);
    if (!rho) continue;
    std::vector<TExprPoly> basis, images;
    bool ok = true;
    // Each trial element has one nonzero component j, a monomial over the candidate denominator.
    // For m = 2 and N = 5 there are 2·4·6 = 48 unknowns.
    for (std::size_t j = 0; j < m && ok; ++j)
      for (std::size_t p = 0; p <= kAnsatzThetaDegree && ok; ++p)
        for (std::size_t k = 0; k <= N && ok; ++k) {
          TExprPoly e(m, TExpr::zero());
          e[j] = TExpr::mul(TExpr::monomial(p, k, BigRat(BigInt(1), BigInt(1))), *rho);
          auto image = radical_image(level, u, m, Fp, e);
          if (!image) ok = false;
          else {
            basis.push_back(std::move(e));
            images.push_back(std::move(*image));
          }
        }
    if (!ok) continue;
    auto c = solve_linear_q(coupled_linear_system(images, Gp, m), basis.size());
    if (!c) continue;
    TExprPoly y(m, TExpr::zero());
    for (std::size_t t = 0; t < basis.size(); ++t) {
      if ((*c)[t].sign() == 0) continue;
      const TExpr ct = TExpr::from_rational((*c)[t]);
      for (std::size_t j = 0; j < m; ++j)
        if (!basis[t][j].is_zero()) y[j] = TExpr::add(y[j], TExpr::mul(ct, basis[t][j]));
    }
    // Checks all m components of the equation, against the padded F and G that the system was
    // built from.
    auto check = radical_image(level, u, m, Fp, y);
    if (check && *check == Gp) return y;
  }
  return std::nullopt;
}

}  // namespace vantorel::tower_field
