// The logarithm of a torsion divisor on y² = P of odd degree: the points of
// k·D are inserted one at a time into a reduced divisor (u, v) on the monic
// model Y² = Q(X), and every reduction step and every cancellation records
// the function whose divisor accounts for the change. The divisor is
// principal exactly when the reduced divisor ends trivial; the function is
// then the product of the recorded factors, and c·log F carries the
// residues of the logarithmic part.
#include <cmath>
#include <numeric>

#include "core/integrate/algebraic/jacobian.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::coates {
namespace {

BigRat one() { return BigRat(BigInt(1), BigInt(1)); }

BigRat horner(const QPoly& p, const BigRat& x) {
  BigRat v;
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i];
  return v;
}

double horner_f64(const QPoly& p, double x) {
  double v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i].to_double();
  return v;
}

constexpr double kProbes[] = {0.3, 1.4, 2.7, 3.6, 4.9, 5.8};

}  // namespace

QPoly linear_factor(const BigRat& c) { return QPoly{-c, one()}; }

QPoly poly_rem(const QPoly& a, const QPoly& b) { return QPoly::trim(QPoly::div_rem(a, b).second); }

QPoly scale_variable(const QPoly& p, const BigRat& l) {
  QPoly r(p.size());
  BigRat li = one();
  for (std::size_t i = 0; i < p.size(); ++i, li = li * l) r[i] = p[i] * li;
  return QPoly::trim(std::move(r));
}

void remove_point(CoatesState& s, const BigRat& X) {
  s.u = QPoly::monic(QPoly::div_rem(s.u, linear_factor(X)).first);
  s.v = QPoly::degree(s.u) >= 1 ? poly_rem(s.v, s.u) : QPoly{};
}

bool interpolate_point(CoatesState& s, const BigRat& X, const BigRat& Y) {
  const BigRat uX = horner(s.u, X);
  BigRat c;
  if (uX.sign() != 0) {
    c = (Y - horner(s.v, X)) / uX;
  } else {
    // A repeated point: lift v so that v² ≡ Q modulo u·(X − Xᵢ).
    if (Y.sign() == 0) return false;
    auto [t, r] = QPoly::div_rem(QPoly::sub(QPoly::mul(s.v, s.v), s.model), s.u);
    if (QPoly::degree(r) >= 0) return false;
    c = -horner(t, X) / (BigRat(BigInt(2), BigInt(1)) * Y);
  }
  s.v = QPoly::add(s.v, QPoly::scale(s.u, c));
  s.u = QPoly::mul(s.u, linear_factor(X));
  return true;
}

bool reduce(CoatesState& s) {
  while (QPoly::degree(s.u) > static_cast<std::int64_t>(s.genus)) {
    auto [w, r] = QPoly::div_rem(QPoly::sub(s.model, QPoly::mul(s.v, s.v)), s.u);
    if (QPoly::degree(r) >= 0) return false;
    const QPoly u2 = QPoly::monic(w);
    s.lines.push_back(s.v);
    s.denominator = QPoly::mul(s.denominator, u2);
    s.v = QPoly::degree(u2) >= 1 ? poly_rem(QPoly::sub({}, s.v), u2) : QPoly{};
    s.u = u2;
  }
  return true;
}

bool add_point(CoatesState& s, const BigRat& X, const BigRat& Y) {
  if (QPoly::degree(s.u) >= 0 && horner(s.u, X).sign() == 0) {
    if (Y.sign() != 0 && horner(s.v, X) == Y) return interpolate_point(s, X, Y) && reduce(s);
    // The opposite point (or a Weierstrass point already present): the
    // vertical line X − Xᵢ takes both away.
    remove_point(s, X);
    s.verticals = QPoly::mul(s.verticals, linear_factor(X));
    return true;
  }
  return interpolate_point(s, X, Y) && reduce(s);
}

std::optional<ExprId> construct_function(const QPoly& P0, std::span<const CoatesPoint> points, ExprId x,
                                         ExprPool& pool) {
  const QPoly P = QPoly::trim(P0);
  const std::int64_t d = QPoly::degree(P);
  if (d < 3 || d % 2 == 0) return std::nullopt;
  const BigRat l = P.back();
  const auto g = static_cast<std::int64_t>((d - 1) / 2);
  CoatesState s;
  s.genus = static_cast<std::uint64_t>(g);
  s.model = QPoly(P.size());
  for (std::int64_t i = 0; i <= d; ++i)
    s.model[static_cast<std::size_t>(i)] = P[static_cast<std::size_t>(i)] * jacobian_torsion::rat_pow(l, 2 * g - i);
  s.model = QPoly::trim(std::move(s.model));
  const BigRat lg = jacobian_torsion::rat_pow(l, g);

  // One insertion per unit of Σ|e|, each charged to the budget.
  BigInt total(0);
  for (const CoatesPoint& p : points) {
    BigInt a;
    mpz_abs(a.get(), p.multiplicity.get());
    mpz_add(total.get(), total.get(), a.get());
  }
  if (total > BigInt::from_u64(kMaxInsertions)) return std::nullopt;

  for (const CoatesPoint& p : points) {
    const BigRat X = l * p.x, Y = lg * p.y;
    if (Y * Y != horner(s.model, X)) return std::nullopt;
    const std::int64_t e = p.multiplicity.to_i64();
    for (std::int64_t i = 0; i < (e < 0 ? -e : e); ++i) {
      if (!qpoly::budget_checkpoint()) return std::nullopt;
      if (e > 0) {
        if (!add_point(s, X, Y)) return std::nullopt;
      } else if (horner(s.u, X).sign() == 0 && horner(s.v, X) == Y) {
        remove_point(s, X);
      } else {
        if (!add_point(s, X, -Y)) return std::nullopt;
        s.denominator = QPoly::mul(s.denominator, linear_factor(X));
      }
    }
  }
  if (QPoly::degree(s.u) != 0) return std::nullopt;

  ExprId Yx = pool.func(fn::sqrt, {QPoly::to_expr(P, x, pool)});
  if (lg != one()) Yx = pool.mul({rational_to_expr(lg, pool), Yx});
  IdList num;
  if (!QPoly::eq(s.verticals, QPoly::one())) num.push_back(QPoly::to_expr(scale_variable(s.verticals, l), x, pool));
  for (const QPoly& v : s.lines)
    num.push_back(pool.add({Yx, pool.mul({pool.integer(-1), QPoly::to_expr(scale_variable(v, l), x, pool)})}));
  const ExprId N = num.empty() ? pool.integer(1) : num.size() == 1 ? num[0] : pool.mul(std::move(num));
  if (QPoly::eq(s.denominator, QPoly::one())) return N;
  return pool.mul({N, pool.pow(QPoly::to_expr(scale_variable(s.denominator, l), x, pool), pool.integer(-1))});
}

std::optional<double> eval_f64(ExprId e, ExprId x, double value, const ExprPool& pool) {
  return genus1_log::eval_f64(e, x, value, pool);
}

bool numeric_probe(ExprId candidate, std::span<const RatFn> integrand, const QPoly& P, ExprId x, ExprPool& pool) {
  return genus1_log::verify_candidate(candidate, integrand, P, x, pool, kProbes);
}

std::optional<ExprId> genus2_torsion_log(const QPoly& P0, std::span<const residues::PlaceResidue> places,
                                         std::uint64_t k, std::span<const RatFn> integrand, ExprId x,
                                         ExprPool& pool, std::vector<RewriteStep>& steps) {
  const QPoly P = QPoly::trim(P0);
  if (QPoly::degree(P) % 2 == 0) return std::nullopt;
  std::vector<const residues::PlaceResidue*> kept;
  for (const auto& pl : places)
    if (!pl.at_infinity) kept.push_back(&pl);
  if (kept.empty()) return std::nullopt;
  BigInt L(1), G(0);
  for (const auto* pl : kept) mpz_lcm(L.get(), L.get(), mpq_denref(pl->residue.get()));
  std::vector<BigInt> ns;
  for (const auto* pl : kept) {
    ns.push_back((pl->residue * BigRat(L, BigInt(1))).num());
    mpz_gcd(G.get(), G.get(), ns.back().get());
  }
  if (G.is_zero()) return std::nullopt;
  std::vector<CoatesPoint> points;
  const BigInt K = BigInt::from_u64(k);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    BigInt m;
    mpz_divexact(m.get(), ns[i].get(), G.get());
    if (m.is_zero()) continue;
    mpz_mul(m.get(), m.get(), K.get());
    if (!m.fits_i64()) return std::nullopt;
    points.push_back(CoatesPoint{kept[i]->x, kept[i]->y, std::move(m)});
  }
  if (points.empty()) return std::nullopt;
  auto F = construct_function(P, points, x, pool);
  if (!F) return std::nullopt;
  // F is determined up to a constant factor; one of ±F is positive where
  // the probes run, so that the logarithm stays real there.
  for (double px : kProbes) {
    if (!(horner_f64(P, px) > 1e-6)) continue;
    if (auto v = eval_f64(*F, x, px, pool); v && std::isfinite(*v) && *v < 0)
      F = pool.mul({pool.integer(-1), *F});
    break;
  }
  BigInt kL;
  mpz_mul(kL.get(), K.get(), L.get());
  const BigRat c(G, kL);
  const ExprId candidate =
      rules::simplify(pool.mul({rational_to_expr(c, pool), pool.func(fn::log, {*F})}), pool).value;
  if (!numeric_probe(candidate, integrand, P, x, pool)) return std::nullopt;
  steps.push_back(RewriteStep{"genus2_coates_torsion_log", pool.func(fn::sqrt, {QPoly::to_expr(P, x, pool)}),
                              candidate, {}});
  return candidate;
}

}  // namespace vantorel::coates
