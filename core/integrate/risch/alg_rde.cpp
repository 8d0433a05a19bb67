// The algebraic Risch differential equation: entry, quick trials, the
// ansatz solver and the irreducibility tests its callers need.
#include "core/integrate/risch/alg_rde.hpp"

#include <algorithm>
#include <numeric>

#include "core/integrate/risch/linear_solve.hpp"

namespace vantorel::alg_rde {
namespace {

// acc must start nonzero, usually as 1; zero coefficients add no condition and are passed over.
void lcm_of_denominators(QPoly& acc, const RatFnPoly& p) {
  for (const RatFn& c : p)
    if (!c.is_zero()) acc = monic_lcm(acc, c.den);
}

// A static object, so coeff_at can return a reference even where the element has no coefficient.
const RatFn& zero_ratfn() {
  static const RatFn z = RatFn::from_i64(0);
  return z;
}

// Elements are trimmed, so an index past the end means a zero coefficient and not an error.
const RatFn& coeff_at(const RatFnPoly& p, std::size_t i) { return i < p.size() ? p[i] : zero_ratfn(); }

RatFn monomial_over(std::int64_t k, const QPoly& D) {
  QPoly m(std::vector<BigRat>(std::size_t(k) + 1));
  m.back() = BigRat(BigInt(1), BigInt(1));
  return RatFn::make(std::move(m), D);
}

// The powers α^0 … α^(n−1) of the generator.
std::vector<RatFnPoly> generator_powers(const AlgField& L, std::size_t n) {
  std::vector<RatFnPoly> out;
  out.push_back(L.from_i64(1));
  for (std::size_t i = 1; i < n; ++i) out.push_back(L.mul(out.back(), AlgField::generator()));
  return out;
}

// Tests y′ + f·y = g by comparing representations, which is valid because both sides are reduced
// and trimmed; g is not reduced here and must come in that form.
bool satisfies(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g, const RatFnPoly& y) {
  return RatFnPoly::eq(L.add(L.derivative(y), L.mul(f, y)), g);
}

}  // namespace

// Both arguments must be nonzero. x and 2x give x·2x / x = 2x, made monic as x.
QPoly monic_lcm(const QPoly& a, const QPoly& b) { return QPoly::monic(QPoly::quo(QPoly::mul(a, b), QPoly::gcd(a, b))); }

// A guess for how far the quick trials should go, not a proven bound: the largest degree of a
// numerator or denominator in f, g and the derivatives of the powers of α, plus 2. For α = √x, f =
// 0 and g = 1, α′ = α/(2x) has a denominator of degree 1, so the result is 3.
std::int64_t quick_degree_bound(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g) {
  std::int64_t best = -1;
  auto see = [&](const RatFnPoly& p) {
    for (const RatFn& c : p) {
      if (c.is_zero()) continue;
      best = std::max({best, QPoly::degree(c.num), QPoly::degree(c.den)});
    }
  };
  see(f);
  see(g);
  for (const RatFnPoly& a : generator_powers(L, L.degree())) see(L.derivative(a));
  return best < 0 ? 2 : 2 + best;
}

// Both y′ and f·y are linear in y, so putting a sum of basis elements with rational unknowns for y
// turns the equation into a linear system. With n = 2 and N = 1 there are 4 unknowns, and unknown
// 3 belongs to x·α / D.
AnsatzOutcome solve_ansatz(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g, const QPoly& D, std::int64_t N,
                           std::size_t n) {
  const std::size_t per = std::size_t(N) + 1, ncols = n * per;
  // Unknown j = i·(N + 1) + k stands for b_(i,k) = x^k·α^i / D. With
  // u_i = α^i / D and I_i = u_i′ + f·u_i, the image of x^k·u_i is
  // x^k·I_i + k·x^(k−1)·u_i, so each power of α costs one field derivative.
  const std::vector<RatFnPoly> powers = generator_powers(L, n);
  const RatFn inv_D = RatFn::make(QPoly::one(), D);
  std::vector<RatFnPoly> basis, image;
  basis.reserve(ncols);
  image.reserve(ncols);
  for (std::size_t i = 0; i < n; ++i) {
    const RatFnPoly u = L.mul(powers[i], L.from_ratfn(inv_D));
    const RatFnPoly I = L.add(L.derivative(u), L.mul(f, u));
    for (std::size_t k = 0; k < per; ++k) {
      const RatFn xk = monomial_over(std::int64_t(k), QPoly::one());
      basis.push_back(RatFnPoly::scale(u, xk));
      RatFnPoly im = RatFnPoly::scale(I, xk);
      // For k = 0 the term k·x^(k−1)·u is absent, and monomial_over must not be asked for x^(−1):
      // its coefficient vector would be empty.
      if (k > 0) {
        const RatFn kxk1 = RatFn::mul(RatFn::from_i64(std::int64_t(k)), monomial_over(std::int64_t(k) - 1, QPoly::one()));
        im = L.add(im, RatFnPoly::scale(u, kxk1));
      }
      image.push_back(std::move(im));
    }
  }
  std::vector<field_linear::SparseRow<QField>> rows;
  std::vector<BigRat> rhs;
  // The powers of α below n are independent over Q(x), so both sides must agree in each
  // coefficient K. Multiplying by the common denominator E leaves polynomials in x, and each power
  // x^l gives one row.
  for (std::size_t K = 0; K < n; ++K) {
    QPoly E = QPoly::one();
    for (const RatFnPoly& im : image)
      if (const RatFn& r = coeff_at(im, K); !r.is_zero()) E = monic_lcm(E, r.den);
    const RatFn& s = coeff_at(g, K);
    if (!s.is_zero()) E = monic_lcm(E, s.den);
    std::vector<QPoly> P(ncols);
    std::size_t M = 0;
    for (std::size_t j = 0; j < ncols; ++j) {
      const RatFn& r = coeff_at(image[j], K);
      if (r.is_zero()) continue;
      P[j] = QPoly::mul(r.num, QPoly::quo(E, r.den));
      M = std::max(M, P[j].size());
    }
    const QPoly T = s.is_zero() ? QPoly{} : QPoly::mul(s.num, QPoly::quo(E, s.den));
    // g counts too: a power of x that occurs in g alone gives a row without unknowns and a nonzero
    // right side, and that row is what shows the system to be inconsistent.
    M = std::max(M, T.size());
    for (std::size_t l = 0; l < M; ++l) {
      field_linear::SparseRow<QField> row;
      for (std::size_t j = 0; j < ncols; ++j)
        if (l < P[j].size() && P[j][l].sign() != 0) row.emplace_back(j, P[j][l]);
      rows.push_back(std::move(row));
      rhs.push_back(l < T.size() ? T[l] : BigRat());
    }
  }
  auto sol = field_linear::solve_sparse<QField>(std::move(rows), std::move(rhs), ncols);
  if (!sol) return AnsatzInconsistent{};
  RatFnPoly y = L.from_i64(0);
  for (std::size_t j = 0; j < ncols; ++j) {
    if ((*sol)[j].sign() == 0) continue;
    y = L.add(y, RatFnPoly::scale(basis[j], RatFn::make(QPoly{(*sol)[j]}, QPoly::one())));
  }
  // A solution that fails the original equation is reported apart from an inconsistent system,
  // because solve_component draws conclusions from inconsistency.
  if (!satisfies(L, f, g, y)) return AnsatzCheckFailed{};
  return AnsatzFound{std::move(y)};
}

// Tries small ansätze over a few fixed denominators first, each checked before it is returned, and
// turns to solve_general when none works or the field degree is too large. The irreducibility flag
// does not affect the quick trials; it is handed on to the general solver.
Solution solve_component(const AlgField& L, const RatFnPoly& f, const RatFnPoly& g, bool irreducibility_unproved) {
  const std::size_t n = L.degree();
  if (n < 1) return std::unexpected(RischRdeError::MalformedInput);
  if (n <= kMaxQuickFieldDegree) {
    // The bound is raised to at least 6 and then cut to kMaxQuickDegree, so the cap has the last
    // word.
    const std::int64_t N = std::min(std::max<std::int64_t>(quick_degree_bound(L, f, g), 6), kMaxQuickDegree);
    // D gathers the denominators the equation can bring in: those of f, of g and of the
    // derivatives of the powers of α.
    QPoly D = QPoly::one();
    for (const RatFnPoly& a : generator_powers(L, n)) lcm_of_denominators(D, L.derivative(a));
    lcm_of_denominators(D, f);
    lcm_of_denominators(D, g);
    // At most four denominators are tried: 1, D, D² and D³. For α = √x, f = 0 and g = 1, D is x,
    // which gives 1, x, x² and x³.
    std::vector<QPoly> candidates{QPoly::one()};
    for (QPoly power = D; candidates.size() < 4; power = QPoly::mul(power, D)) {
      if (QPoly::eq(power, candidates.back())) break;  // D = 1: every power is 1
      candidates.push_back(power);
    }
    for (const QPoly& H : candidates) {
      // The ansätze of one denominator are nested (degree k's basis lies in
      // degree N's), so an inconsistent top degree rules out every lower one;
      // otherwise the least degree with a verified solution is taken.
      AnsatzOutcome top = solve_ansatz(L, f, g, H, N, n);
      // A top result that failed its check does not skip the loop, since it proves nothing about
      // lower degrees.
      if (std::holds_alternative<AnsatzInconsistent>(top)) continue;
      for (std::int64_t k = 0; k <= N; ++k) {
        // The top system was solved above, so the last round reuses its outcome instead of solving
        // it again.
        AnsatzOutcome out = k == N ? std::move(top) : solve_ansatz(L, f, g, H, k, n);
        if (auto* found = std::get_if<AnsatzFound>(&out)) return std::optional<RatFnPoly>(std::move(found->y));
      }
    }
  }
  return solve_general(L, f, g, n, irreducibility_unproved);
}

Solution solve_ratfn_coeff(const AlgField& L, const RatFn& f, const RatFnPoly& g, bool irreducibility_unproved) {
  return solve_component(L, L.from_ratfn(f), g, irreducibility_unproved);
}

// True means not proved, not reducible. Two known criteria for y^m − p over Q(x) answer false: p
// nonconstant and squarefree, or deg p coprime to m. With m = 2, x³ passes by the second, as
// gcd(2, 3) = 1; x²·(x² + 1) passes neither and gives true, although it is no square.
bool irreducibility_unproved(std::int64_t m, const QPoly& p_in) {
  const QPoly p = QPoly::trim(p_in);
  if (QPoly::degree(p) <= 0) return true;
  if (QPoly::degree(QPoly::gcd(p, QPoly::derivative(p))) <= 0) return false;
  const std::uint64_t um = m < 0 ? std::uint64_t(0) - std::uint64_t(m) : std::uint64_t(m);
  return std::gcd(um, std::uint64_t(QPoly::degree(p))) != 1;
}

// Zero counts as a square. The leading coefficient must have a rational root, so 2x² is refused;
// after that the monic part can be treated alone.
bool is_square(const QPoly& p_in) {
  const QPoly p = QPoly::trim(p_in);
  if (p.empty()) return true;
  const BigRat& c = p.back();
  if (c.sign() < 0 || !rational_sqrt(c)) return false;
  const std::int64_t d = QPoly::degree(p);
  if (d == 0) return true;
  if (d % 2 != 0) return false;
  const QPoly m = QPoly::monic(p);
  const std::size_t h = std::size_t(d / 2);
  // The monic root r of degree h from the top: the coefficient of x^(h+i)
  // in r² is 2·r_i plus products of coefficients above i.
  std::vector<BigRat> r(h + 1);
  r[h] = BigRat(BigInt(1), BigInt(1));
  const BigRat two(BigInt(2), BigInt(1));
  // Going down from h, each r_i depends on coefficients already known. For x² + 2x + 1, h = 1 and
  // r_0 = 2 / 2 = 1.
  for (std::size_t i = h; i-- > 0;) {
    BigRat acc = m[h + i];
    for (std::size_t j = i + 1; j < h; ++j) {
      const std::size_t l = h + i - j;
      if (l > i && l < h) acc = acc - r[j] * r[l];
    }
    r[i] = acc / two;
  }
  const QPoly root(std::move(r));
  // The root was built from the upper half of m alone, so the lower half is tested here: x² + 2x +
  // 2 gives the same root x + 1 but fails, as the constants 1 and 2 differ.
  return QPoly::eq(QPoly::mul(root, root), m);
}

// √p and √q generate an extension of degree 4 exactly when none of p, q and p·q is a square. The
// product matters: for x and 4x neither is a square, but 4x² is, and the two roots differ by the
// factor 2.
bool compositum_irreducibility_unproved(const QPoly& p, const QPoly& q) {
  return is_square(p) || is_square(q) || is_square(QPoly::mul(p, q));
}

// If a + √b were a square in Q(x)(√b), its norm a² − b would be a square in Q(x), so a nonsquare
// norm settles the matter. The converse fails, hence true again means not proved: a = x and b = x²
// − 1 give the norm 1 and are left open.
bool nested_irreducibility_unproved(const QPoly& a, const QPoly& b) {
  return is_square(b) || is_square(QPoly::sub(QPoly::mul(a, a), b));
}

}  // namespace vantorel::alg_rde
