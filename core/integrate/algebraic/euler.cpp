// Rationalising substitutions for one radical on a curve of genus zero:
// the three Euler substitutions for √(a·x² + b·x + c), and R^(1/n) = s for a
// linear fractional R. The integrand becomes a rational function of the new
// variable, integrated by the driver with root sums allowed only when their
// roots can be written out (a root sum in t cannot be carried back to x
// otherwise); the antiderivative goes back to x and is returned only when
// the acceptance test verifies it.
#include "core/diff/diff.hpp"
#include "core/integrate/algebraic/algebraic.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::parametrize {
namespace {

constexpr const char* kEulerStep = "algebraic_genus0_euler";
constexpr const char* kGeneralStep = "algebraic_genus0_euler_general";
constexpr const char* kConicStep = "algebraic_genus0_euler_conic_point";
constexpr const char* kParamStep = "algebraic_genus0_parametrize";

ExprId simplify(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }
ExprId inverse(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }
ExprId num(const BigRat& r, ExprPool& pool) { return rational_to_expr(r, pool); }

// The one radical √R of f, R = a·x² + b·x + c over Q.
struct Quadratic {
  ExprId R;
  QPoly P;  // c, b, a
  BigRat c, b, a;
  // With b² = 4ac the curve y² = a·(x − r)² is two lines and a substitution
  // covers one of them, so only the numeric gate may judge a candidate.
  bool reducible() const { return b * b == q(4) * a * c; }
};

std::optional<QPoly> radicand_poly(ExprId R, ExprId x, const ExprPool& pool) {
  auto r = RatFn::from_expr_normal(R, x, pool);
  if (!r) return std::nullopt;
  if (QPoly::degree(r->den) != 0) return std::nullopt;
  return QPoly::trim(r->num);
}

std::optional<Quadratic> square_root_of_quadratic(ExprId f, ExprId x, const ExprPool& pool) {
  auto rad = unique_radical(f, x, pool);
  if (!rad || rad->index != 2) return std::nullopt;
  auto P = radicand_poly(rad->radicand, x, pool);
  if (!P || QPoly::degree(*P) != 2) return std::nullopt;
  return Quadratic{rad->radicand, *P, (*P)[0], (*P)[1], (*P)[2]};
}

// The integrator for a sub-integral in the new variable.
Integrator expressible_roots_only(const Integrator& integrator) {
  Nesting nesting = integrator.nesting();
  nesting.root_sums = RootSums::WhenExpressible;
  return integrator.nested(nesting);
}

std::optional<ExprId> integrate_nested(ExprId h, ExprId t, ExprPool& pool, const Integrator& integrator) {
  auto r = core_integrate(h, t, pool, expressible_roots_only(integrator));
  if (!r) return std::nullopt;
  return r->value;
}

// simplify(g · dx/dt): the integrand in t.
std::optional<ExprId> pulled_back(ExprId g, ExprId x_of_t, ExprId t, ExprPool& pool) {
  auto dx = diff::diff(x_of_t, t, pool);
  if (!dx) return std::nullopt;
  return simplify(pool.mul({g, simplify(dx->value, pool)}), pool);
}

// ∫ g·x′(t) dt by `integrate`, root sums written out.
template <class Integrate>
std::optional<ExprId> integral_in(ExprId g, ExprId x_of_t, ExprId t, ExprPool& pool, Integrate&& integrate) {
  auto h = pulled_back(g, x_of_t, t, pool);
  if (!h) return std::nullopt;
  std::optional<ExprId> H = integrate(*h);
  if (!H) return std::nullopt;
  return rootsum_expand::expand(*H, pool);
}

algebraic::RouteResult derived(const char* step, ExprId f, ExprId F) {
  return IntegrateOutcome{Derivation{{RewriteStep{step, f, F, {}}}, F}};
}

// H(t), root sums written out, taken back to x through `back` and accepted.
algebraic::RouteResult finish_euler(ExprId H, const SubstMap& back, const Quadratic& Q, const Pullback& exact,
                                    const char* step, ExprId f, ExprId x, ExprPool& pool) {
  const ExprId F = simplify(pool.subs(H, back), pool);
  auto [accepted, G] = accept_candidate(F, f, Q.R, x, pool, Q.reducible() ? nullptr : &exact);
  if (!accepted) return std::nullopt;
  return derived(step, f, G);
}

// The substitution x = x(t), √R = y(t), t = t(x), then the common tail.
algebraic::RouteResult substitute(const Quadratic& Q, ExprId t, ExprId x_of_t, ExprId y_of_t, ExprId t_of_x,
                                  const char* step, ExprId f, ExprId x, ExprPool& pool,
                                  const Integrator& integrator) {
  auto g = rewrite_euler(f, x, Q.P, y_of_t, x_of_t, pool);
  if (!g) return std::nullopt;
  auto H = integral_in(*g, x_of_t, t, pool, [&](ExprId h) { return integrate_nested(h, t, pool, integrator); });
  if (!H) return std::nullopt;
  const Pullback exact{t, [&Q, x, y_of_t, x_of_t, &pool](ExprId e) { return rewrite_euler(e, x, Q.P, y_of_t, x_of_t, pool); }};
  return finish_euler(*H, SubstMap{{t, t_of_x}}, Q, exact, step, f, x, pool);
}

ExprId sqrt_node(ExprId R, ExprPool& pool) { return pool.func(fn::sqrt, {R}); }

}  // namespace

std::optional<std::pair<BigRat, BigRat>> conic_point(const BigRat& a, const BigRat& b, const BigRat& c,
                                                     const BigRat& disc) {
  if (auto d = rational_sqrt(disc)) return std::pair{(*d - b) / (q(2) * a), q(0)};
  for (std::int64_t g = 1; g <= 12; ++g) {
    for (std::int64_t h = -144; h <= 144; ++h) {
      const BigRat x0 = BigRat(BigInt(h), BigInt(g));
      const BigRat v = (a * x0 + b) * x0 + c;
      if (v.sign() <= 0) continue;
      if (auto w = rational_sqrt(v)) return std::pair{x0, *w};
    }
  }
  return std::nullopt;
}

std::optional<ExprId> integrate_termwise(ExprId h, ExprId t, ExprPool& pool, const Integrator& integrator) {
  const IdList terms = pool.node(h).is<node::Add>() ? pool.arith_children(h) : IdList{h};
  IdList out;
  for (ExprId term : terms) {
    const IdList factors = pool.node(term).is<node::Mul>() ? pool.arith_children(term) : IdList{term};
    auto [constant, rest] = genus_zero::split_free_factors(factors, t, pool);
    if (rest.empty()) {
      constant.push_back(t);
      out.push_back(pool.mul(std::move(constant)));
      continue;
    }
    const ExprId u = rest.size() == 1 ? rest[0] : pool.mul(rest);
    auto r = RatFn::from_expr(u, t, pool);
    if (!r) return std::nullopt;
    const ExprId u_t = pool.mul({QPoly::to_expr(r->num, t, pool), inverse(QPoly::to_expr(r->den, t, pool), pool)});
    auto U = integrate_nested(u_t, t, pool, integrator);
    if (!U) return std::nullopt;
    constant.push_back(*U);
    out.push_back(pool.mul(std::move(constant)));
  }
  return out.size() == 1 ? out[0] : pool.add(std::move(out));
}

algebraic::RouteResult euler(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  auto Q = square_root_of_quadratic(f, x, pool);
  if (!Q) return std::nullopt;
  const ExprId t = pool.symbol("$euler_t$"), S = sqrt_node(Q->R, pool);
  const ExprId t2 = pool.pow(t, pool.integer(2)), minus_one = pool.integer(-1);
  if (auto ra = rational_sqrt(Q->a)) {
    // √R = t − r_a·x: t² − 2r_a·x·t = b·x + c.
    const ExprId x_t = pool.mul({pool.add({t2, num(-Q->c, pool)}), inverse(affine(pool, t, q(2) * *ra, Q->b), pool)});
    const ExprId y_t = simplify(pool.add({t, pool.mul({num(-*ra, pool), x_t})}), pool);
    const ExprId t_x = pool.add({S, pool.mul({num(*ra, pool), x})});
    return substitute(*Q, t, x_t, y_t, t_x, kEulerStep, f, x, pool, integrator);
  }
  if (auto rc = rational_sqrt(Q->c)) {
    // √R = x·t + r_c: a·x + b = x·t² + 2r_c·t.
    const ExprId x_t = pool.mul({affine(pool, t, q(2) * *rc, -Q->b), inverse(pool.add({num(Q->a, pool), pool.mul({minus_one, t2})}), pool)});
    const ExprId y_t = simplify(pool.add({pool.mul({x_t, t}), num(*rc, pool)}), pool);
    const ExprId t_x = pool.mul({pool.add({S, num(-*rc, pool)}), inverse(x, pool)});
    return substitute(*Q, t, x_t, y_t, t_x, kEulerStep, f, x, pool, integrator);
  }
  return std::nullopt;
}

algebraic::RouteResult euler_general(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  auto Q = square_root_of_quadratic(f, x, pool);
  if (!Q || Q->a.sign() <= 0) return std::nullopt;
  // R = a·((x + p)² + q); x + p = (t² − q)/(2t) makes (x + p)² + q = V².
  const BigRat p = Q->b / (q(2) * Q->a), qq = Q->c / Q->a - Q->b * Q->b / (q(4) * Q->a * Q->a);
  const ExprId t = pool.symbol("$euler_t$"), sigma = pool.symbol("$euler_sqrt_a$");
  const ExprId t2 = pool.pow(t, pool.integer(2)), half_over_t = inverse(pool.mul({pool.integer(2), t}), pool);
  const ExprId x_t = simplify(pool.add({pool.mul({pool.add({t2, num(-qq, pool)}), half_over_t}), num(-p, pool)}), pool);
  const ExprId V = pool.mul({pool.add({t2, num(qq, pool)}), half_over_t});
  auto g = rewrite_split(f, x, Q->P, sigma, V, x_t, pool);
  if (!g) return std::nullopt;
  auto expanded = integral_in(*g, x_t, t, pool, [&](ExprId h) { return integrate_termwise(h, t, pool, integrator); });
  if (!expanded) return std::nullopt;
  // t = x + p + √R/√a, and only then σ = √a, so that the first pass cannot
  // meet a σ it introduced.
  const ExprId t_x = pool.add({x, num(p, pool), pool.mul({sqrt_node(Q->R, pool), inverse(sigma, pool)})});
  const ExprId in_x = pool.subs(*expanded, SubstMap{{t, t_x}});
  const ExprId F = simplify(pool.subs(in_x, SubstMap{{sigma, sqrt_node(num(Q->a, pool), pool)}}), pool);
  // The check maps √R to √a·V(t) with √a itself, which it splits off exactly.
  const ExprId sqrt_a = sqrt_node(num(Q->a, pool), pool);
  const Pullback exact{t, [&Q, x, sqrt_a, V, x_t, &pool](ExprId e) { return rewrite_split(e, x, Q->P, sqrt_a, V, x_t, pool); }};
  auto [accepted, G] = accept_candidate(F, f, Q->R, x, pool, Q->reducible() ? nullptr : &exact);
  if (!accepted) return std::nullopt;
  return derived(kGeneralStep, f, G);
}

algebraic::RouteResult euler_conic_point(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  auto Q = square_root_of_quadratic(f, x, pool);
  if (!Q) return std::nullopt;
  const BigRat disc = Q->b * Q->b - q(4) * Q->a * Q->c;
  if (disc.sign() == 0) return std::nullopt;
  auto point = conic_point(Q->a, Q->b, Q->c, disc);
  if (!point) return std::nullopt;
  const auto& [x0, y0] = *point;
  const ExprId t = pool.symbol("$euler_t$"), S = sqrt_node(Q->R, pool);
  const ExprId t2 = pool.pow(t, pool.integer(2));
  // The second meeting point of the conic and the line y = y0 + t·(x − x0).
  const ExprId top = pool.add({pool.mul({num(x0, pool), t2}), num(Q->a * x0 + Q->b, pool),
                               pool.mul({num(q(-2) * y0, pool), t})});
  const ExprId x_t = simplify(pool.mul({top, inverse(pool.add({t2, num(-Q->a, pool)}), pool)}), pool);
  const ExprId y_t = simplify(pool.add({num(y0, pool), pool.mul({t, pool.add({x_t, num(-x0, pool)})})}), pool);
  const ExprId t_x = pool.mul({pool.add({S, num(-y0, pool)}), inverse(pool.add({x, num(-x0, pool)}), pool)});
  return substitute(*Q, t, x_t, y_t, t_x, kConicStep, f, x, pool, integrator);
}

algebraic::RouteResult genus0_parametrize(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  auto rad = unique_radical(f, x, pool);
  if (!rad || rad->index > algebraic::kMaxRadicalIndex) return std::nullopt;
  auto r = RatFn::from_expr(rad->radicand, x, pool);
  if (!r) return std::nullopt;
  const QPoly N = QPoly::trim(r->num), D = QPoly::trim(r->den);
  if (QPoly::degree(N) > 1 || QPoly::degree(D) > 1 || (QPoly::degree(N) <= 0 && QPoly::degree(D) <= 0))
    return std::nullopt;
  const BigRat a0 = QPoly::coeff(N, 0), a1 = QPoly::coeff(N, 1), d0 = QPoly::coeff(D, 0), d1 = QPoly::coeff(D, 1);
  // a1·d0 = a0·d1: R is a constant and x(s) would be too.
  if (a1 * d0 == a0 * d1) return std::nullopt;
  const std::int64_t n = rad->index;
  const ExprId s = pool.symbol("$param_s$"), sn = pool.pow(s, pool.integer_i64(n));
  // s^n = (a1·x + a0)/(d1·x + d0) solved for x.
  const ExprId x_s = pool.mul({affine(pool, sn, -d0, a0), inverse(affine(pool, sn, d1, -a1), pool)});
  auto g = rewrite_param(f, x, N, D, n, s, x_s, pool);
  if (!g) return std::nullopt;
  auto expanded = integral_in(*g, x_s, s, pool, [&](ExprId h) { return integrate_nested(h, s, pool, integrator); });
  if (!expanded) return std::nullopt;
  const ExprId root = pool.pow(rad->radicand, pool.rational_i64(1, n));
  const ExprId F = simplify(pool.subs(*expanded, SubstMap{{s, root}}), pool);
  const Pullback exact{s, [&](ExprId e) { return rewrite_param(e, x, N, D, n, s, x_s, pool); }};
  if (!residual_vanishes(F, f, x, exact, pool) && !verify_candidate(F, f, rad->radicand, x, pool)) return std::nullopt;
  return derived(kParamStep, f, F);
}

}  // namespace vantorel::parametrize
