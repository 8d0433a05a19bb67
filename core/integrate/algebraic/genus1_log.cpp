// The genus-one logarithmic route: ∫ (c0 + c1·√P) dx on y² = P (P
// squarefree of degree 3 or 4) as the algebraic part of Hermite reduction
// plus (1/(k·L))·log F, where the residue divisor of the remainder has
// finite order k and F is built by Miller's construction on a Weierstrass
// model. The candidate is returned only when its derivative matches the
// integrand at probe points; everything else is a decline.
#include <cmath>
#include <numeric>

#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/curve.hpp"
#include "core/integrate/driver/gate.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::genus1_log {
namespace {

// Drives a genus-one integral from residues to a checked closed form. integrate reduces the
// integrand to an algebraic part G and a remainder H, turns H's residues into integer
// multiplicities on the curve, and asks principal_function for the matching function. product and
// alg_elem_to_expr turn the pieces into expressions, and verify_candidate compares the derivative
// of their sum with the integrand numerically. Integrands and G are coefficient lists in powers of
// y = √P, and a stage that fails ends the route with an empty result.
double horner(const QPoly& p, double x) {
  double v = 0;
  // Coefficients run from the constant term upward, so {1, 0, 2} at x = 3 gives 2, 6, 19. An empty
  // polynomial evaluates to 0.
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i].to_double();
  return v;
}

ExprId product(const std::vector<LineFactor>& factors, const elliptic::Model& m, ExprId x, ExprId y, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  IdList terms;
  for (const LineFactor& f : factors) terms.push_back(m.line_expr(f, x, y, pool));
  return terms.size() == 1 ? terms[0] : pool.mul(std::move(terms));
}

}  // namespace

std::optional<double> eval_f64(ExprId e, ExprId x, double value, const ExprPool& pool) {
  auto [ok, v] = gate::eval_f64(e, x, pool, value, gate::LiteralRounding::Nearest);
  if (!ok) return std::nullopt;
  return v;
}

ExprId alg_elem_to_expr(std::span<const RatFn> coeffs, ExprId y, ExprId x, ExprPool& pool) {
  IdList terms;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (coeffs[i].is_zero()) continue;
    IdList factors{QPoly::to_expr(coeffs[i].num, x, pool)};
    if (!QPoly::eq(coeffs[i].den, QPoly::one()))
      factors.push_back(pool.pow(QPoly::to_expr(coeffs[i].den, x, pool), pool.integer(-1)));
    // The index of a coefficient is its power of y, so {0, 1/x} becomes 1·x^(−1)·y^1; index 0 gets
    // no y factor.
    if (i >= 1) factors.push_back(pool.pow(y, pool.integer_i64(static_cast<std::int64_t>(i))));
    terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

bool verify_candidate(ExprId F, std::span<const RatFn> integrand, const QPoly& P, ExprId x, ExprPool& pool) {
  static constexpr double kProbes[] = {0.3, 1.4, 2.7, 3.6, 4.9};
  return verify_candidate(F, integrand, P, x, pool, kProbes);
}

bool verify_candidate(ExprId F, std::span<const RatFn> integrand, const QPoly& P, ExprId x, ExprPool& pool,
                      std::span<const double> probes) {
  if (integrand.empty()) return false;
  auto d = diff::diff(F, x, pool);
  if (!d) return false;
  const ExprId dF = rules::simplify(d->value, pool).value;
  int count = 0;
  for (double px : probes) {
    const double p = horner(P, px);
    // The root must be real and clear of a branch point, so other probes are skipped, not counted
    // as failures.
    if (!(p > 1e-6)) continue;
    auto L = eval_f64(dF, x, px, pool);
    if (!L) return false;
    double M = 0, yi = 1;
    for (const RatFn& c : integrand) {
      M += horner(c.num, px) / horner(c.den, px) * yi;
      yi *= std::sqrt(p);
    }
    // The tolerance grows with the integrand: for M = 1000 a difference up to about 1.0e-3 passes.
    // A pole at a usable probe makes a side non-finite and rejects the candidate.
    if (!std::isfinite(*L) || !std::isfinite(M) || std::abs(*L - M) > 1e-6 * (1 + std::abs(M))) return false;
    ++count;
  }
  // One agreement could be chance, and with P ≤ 0 at every probe nothing was tested, so two
  // matches are required.
  return count >= 2;
}

std::optional<ExprId> integrate(const QPoly& P0, std::span<const RatFn> integrand, ExprId x, ExprPool& pool) {
  const QPoly P = QPoly::trim(P0);
  const std::int64_t d = QPoly::degree(P);
  if (find_order::squarefree_check(2, P) != 1u || (d != 3 && d != 4)) return std::nullopt;
  auto reduced = hermite_curve::reduce(2, P, integrand);
  if (!reduced) return std::nullopt;
  const auto& [G, H] = *reduced;
  std::vector<residues::PlaceResidue> places = residues::finite_place_residues(2, P, H);
  for (auto& p : residues::infinity_place_residues(2, P, H)) places.push_back(std::move(p));
  // Only the verdict is used here; the order k that enters the formula is computed from S below.
  if (!std::holds_alternative<find_order::Torsion>(find_order::torsion_order(2, P, places))) return std::nullopt;
  const ExprId y = pool.func(fn::sqrt, {QPoly::to_expr(P, x, pool)});
  const auto model = elliptic::model_of(P, places);
  if (!model) return std::nullopt;

  BigInt L(1);
  // L is the common denominator of the residues: 1/2 and −1/3 give L = 6 and multiplicities 3 and
  // −2.
  for (const auto& pl : places) mpz_lcm(L.get(), L.get(), mpq_denref(pl.residue.get()));
  std::vector<std::pair<EcPoint, std::int64_t>> items;
  EcPoint S = EcPoint::infinity();
  for (const auto& pl : places) {
    const BigRat v = pl.residue * BigRat(L, BigInt(1));
    if (!v.num().fits_i64()) return std::nullopt;
    const std::int64_t n = v.num().to_i64();
    const EcPoint pt = model->place(pl).value_or(EcPoint::infinity());
    // Negating after adding 1 keeps the most negative int64 from overflowing; n = −3 gives 2 + 1 =
    // 3.
    const std::uint64_t mag = n < 0 ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
    S = find_order::ec_add(model->curve, S, find_order::ec_mul(model->curve, mag, n < 0 ? find_order::ec_neg(pt) : pt));
    items.emplace_back(pt, n);
  }
  const auto k = find_order::point_order(model->curve, S);
  if (!k) return std::nullopt;
  // k·n_i overflowing is far beyond what Miller's construction will run.
  for (auto& item : items)
    if (__builtin_mul_overflow(item.second, static_cast<std::int64_t>(*k), &item.second)) return std::nullopt;
  const auto F = elliptic::principal_function(model->curve, items);
  if (!F) return std::nullopt;
  const ExprId N = product(F->num, *model, x, y, pool);
  const ExprId arg = F->den.empty() ? N : pool.mul({N, pool.pow(product(F->den, *model, x, y, pool), pool.integer(-1))});
  // Dividing by k·L undoes both scalings: with L = 6 and k = 5, residue 1/2 became 15, and 15/30
  // is 1/2 again.
  BigInt kL = BigInt::from_u64(*k);
  mpz_mul(kL.get(), kL.get(), L.get());
  const BigRat c(BigInt(1), kL);
  const ExprId alg = alg_elem_to_expr(G, y, x, pool);
  const ExprId sum = pool.add({alg, pool.mul({rational_to_expr(c, pool), pool.func(fn::log, {arg})})});
  const ExprId candidate = rules::simplify(sum, pool).value;
  if (!verify_candidate(candidate, integrand, P, x, pool)) return std::nullopt;
  return candidate;
}

}  // namespace vantorel::genus1_log
