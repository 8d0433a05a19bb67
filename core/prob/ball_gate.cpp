// The defining integral or sum of a closed form at a parameter point,
// enclosed in a ball. The parameters are bound exactly (each point value is a
// dyadic rational); a continuous law is integrated in its standard variable
// (location and spread taken out, the half-line laws by their rate or scale,
// the log-normal on the scale of its logarithm), so that a law at 10^6 or
// of spread 10^-6 meets the quadrature at unit scale. A finite support is
// summed term by term in balls; a large or infinite one is summed over a
// window around its mode, the rest bounded through the log-concavity of the
// binomial and Poisson masses and a majorant of the payoff.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"
#include "core/prob/ball_quad.hpp"
#include "core/prob/verify.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::verify {
namespace {

// Past this many support points a finite sum goes by the window.
constexpr std::uint32_t kFullSumLimit = 5000;

}  // namespace

ExprId exact_float_node(const BigFloat& x, ExprPool& pool) {
  BigInt m;
  mpfr_exp_t e = mpfr_get_z_2exp(m.get(), x.get());
  if (mpfr_zero_p(x.get())) return pool.integer(0);
  if (e >= 0) {
    mpz_mul_2exp(m.get(), m.get(), static_cast<mp_bitcnt_t>(e));
    return pool.integer_big(std::move(m));
  }
  BigInt den;
  mpz_set_ui(den.get(), 1);
  mpz_mul_2exp(den.get(), den.get(), static_cast<mp_bitcnt_t>(-e));
  return pool.rational_big(std::move(m), std::move(den));
}

namespace {

std::optional<ArbBall> ball_at(ExprId e, ExprId var, const ArbBall& x, ExprPool& pool) {
  BallEnv env(VERIFY_PREC);
  env.bind(var, x);
  auto b = env.eval(e, pool);
  if (!b || b->is_whole_line()) return std::nullopt;
  return b;
}

std::optional<ArbBall> constant(ExprId e, ExprPool& pool) {
  BallEnv env(VERIFY_PREC);
  auto b = env.eval(e, pool);
  if (!b || b->is_whole_line()) return std::nullopt;
  return b;
}

ArbBall at_int(long k) { return ArbBall::exact_si(k, VERIFY_PREC); }

// A power whose base and exponent have exact values, the exponent an integer
// of at most 64, as its exact value: the mass (1 − p)^(n − k) of p = 1 at
// k = n reads 0^0 = 1 (the binomial theorem's convention, the simplifier's
// too) and 0^(n − k) = 0 below, which a ball of log 0 cannot give.
ExprId exact_powers(ExprId e, ExprPool& pool) {
  return kernel::MemoRewrite(pool, [](auto& walk, ExprId id) -> ExprId {
    ExprPool& pool = walk.pool();
    if (const auto* p = pool.node(id).template get_if<node::Pow>()) {
      auto b = prob::exact_value(p->base, {}, pool), x = prob::exact_value(p->exp, {}, pool);
      if (b && x && mpz_cmp_ui(mpq_denref(x->get()), 1) == 0 && mpz_cmpabs_ui(mpq_numref(x->get()), 64) <= 0) {
        const long n = mpz_get_si(mpq_numref(x->get()));
        if (n >= 0 || b->sign() != 0) {
          ExprId base = pool.rational_big(b->num(), b->den());
          if (auto v = prob::exact_value(pool.pow(base, pool.integer_i64(n)), {}, pool))
            return pool.rational_big(v->num(), v->den());
        }
      }
    }
    return walk.children(id);
  })(e);
}

void flatten(ExprId e, const ExprPool& pool, IdList& out) {
  if (const auto* m = pool.node(e).get_if<node::Mul>()) {
    for (ExprId c : m->factors) flatten(c, pool, out);
    return;
  }
  out.push_back(e);
}

// expr = payoff · density as factors: the payoff, or none.
std::optional<ExprId> payoff_of(ExprId expr, ExprId density, ExprPool& pool) {
  if (expr == density) return pool.integer(1);
  IdList have, need;
  flatten(expr, pool, have);
  flatten(density, pool, need);
  for (ExprId f : need) {
    auto it = std::find(have.begin(), have.end(), f);
    if (it == have.end()) return std::nullopt;
    have.erase(it);
  }
  if (have.empty()) return pool.integer(1);
  return have.size() == 1 ? have[0] : pool.mul(std::move(have));
}

// e at var = k with every piecewise node decided exactly (its conditions
// compare exact rationals); none when a condition is not of that kind.
std::optional<ExprId> decide_pieces(ExprId e, ExprPool& pool) {
  return ballquad::choose_branches(e, pool, [&](ExprId c) -> std::optional<bool> {
    const auto* q = pool.node(c).get_if<node::Predicate>();
    if (!q || q->args.size() != 2 || !is_relation(q->kind)) return std::nullopt;
    auto l = prob::exact_value(q->args[0], {}, pool), r = prob::exact_value(q->args[1], {}, pool);
    if (!l || !r) return std::nullopt;
    const int cmp = mpq_cmp(l->get(), r->get());
    switch (q->kind) {
      case PredicateKind::Lt: return cmp < 0;
      case PredicateKind::Le: return cmp <= 0;
      case PredicateKind::Gt: return cmp > 0;
      case PredicateKind::Ge: return cmp >= 0;
      case PredicateKind::Eq: return cmp == 0;
      default: return cmp != 0;
    }
  });
}

struct Sum {
  std::optional<ArbBall> value;
  std::string why;
};

Sum sum_range(ExprId e, ExprId var, long from, long to, ExprPool& pool) {
  ArbBall s = at_int(0);
  for (long k = from; k <= to; ++k) {
    if ((k - from) % 256 == 0)
      if (auto st = budget::check(); !st) return {std::nullopt, "the step budget ran out"};
    auto t = ball_at(e, var, at_int(k), pool);
    if (!t)
      if (auto d = decide_pieces(pool.subs(e, {{var, pool.integer_i64(k)}}), pool)) t = constant(*d, pool);
    if (!t) t = constant(exact_powers(pool.subs(e, {{var, pool.integer_i64(k)}}), pool), pool);
    if (!t) return {std::nullopt, fmt::format("a term of the defining sum could not be evaluated at k = {}", k)};
    s = ArbBall::add(s, *t);
  }
  return {s, {}};
}

// Σ_{k=K1}^{K2} f(k)·p(k) with the mass p(k) carried by its exact ratio
// p(k+1)/p(k) from one evaluation at K1 (each term otherwise costs three
// gamma functions of arguments up to n).
Sum mass_recurrence_sum(ExprId f, ExprId density, ExprId var, const Distribution& law, long K1, long K2,
                        ExprPool& pool) {
  auto pk = ball_at(density, var, at_int(K1), pool);
  if (!pk) return {std::nullopt, "the mass could not be evaluated"};
  std::optional<ArbBall> odds, lam, n;
  if (law.kind == DistKind::Poisson) {
    lam = constant(law.params[0], pool);
  } else {
    auto p = constant(law.params[1], pool);
    n = constant(law.params[0], pool);
    if (p) odds = ArbBall::div(*p, ArbBall::sub(at_int(1), *p));
  }
  if (!lam && !(odds && n)) return {std::nullopt, "the mass ratio could not be formed"};
  ArbBall s = at_int(0), p = *pk;
  for (long k = K1; k <= K2; ++k) {
    if ((k - K1) % 256 == 0)
      if (auto st = budget::check(); !st) return {std::nullopt, "the step budget ran out"};
    auto fk = ball_at(f, var, at_int(k), pool);
    if (!fk)
      if (auto d = decide_pieces(pool.subs(f, {{var, pool.integer_i64(k)}}), pool)) fk = constant(*d, pool);
    if (!fk) return {std::nullopt, "the payoff could not be evaluated"};
    s = ArbBall::add(s, ArbBall::mul(*fk, p));
    std::optional<ArbBall> r = lam ? ArbBall::div(*lam, at_int(k + 1))
                                   : ArbBall::div(ArbBall::mul(ArbBall::sub(*n, at_int(k)), *odds), at_int(k + 1));
    if (!r) return {std::nullopt, "the mass ratio could not be formed"};
    p = ArbBall::mul(p, *r);
  }
  return {s, {}};
}

// Σ over the support of a binomial or Poisson law (exact parameters).
Sum discrete(ExprId e, ExprId density, ExprId var, const Distribution& law, const Support& support, ExprPool& pool) {
  if (support.tag == Support::IntegersUpTo && support.m <= kFullSumLimit) return sum_range(e, var, 0, support.m, pool);
  if (law.kind != DistKind::Binomial && law.kind != DistKind::Poisson) return {std::nullopt, "no window for this law"};
  auto f = payoff_of(e, density, pool);
  if (!f) return {std::nullopt, "the summand is not a payoff times the mass function"};
  std::optional<ArbBall> mean, sd;
  if (law.kind == DistKind::Poisson) {
    mean = constant(law.params[0], pool);
    if (mean) sd = ArbBall::sqrt(*mean);
  } else {
    auto p = constant(law.params[1], pool);
    if (p) {
      mean = ArbBall::mul(at_int(support.m), *p);
      sd = ArbBall::sqrt(ArbBall::mul(*mean, ArbBall::sub(at_int(1), *p)));
    }
  }
  if (!mean || !sd) return {std::nullopt, "the law's mean could not be evaluated"};
  const double n = support.tag == Support::IntegersUpTo ? static_cast<double>(support.m) : 1e18;
  const double mode = std::floor(mean->mid_f64()), s = sd->mid_f64();
  auto mag = ballquad::majorant(*f, var, pool, VERIFY_PREC);
  std::optional<ArbBall> tail_tol;
  for (double width = std::ceil(10 * s + 20); width < 1e7; width *= 2) {
    const long K1 = static_cast<long>(std::max(0.0, mode - width));
    const long K2 = static_cast<long>(std::min(n, mode + width));
    if (K2 - K1 > 200000) return {std::nullopt, "the window of the defining sum is too wide"};
    ArbBall tails = at_int(0);
    bool ok = true;
    if (static_cast<double>(K2) < n) {
      auto p2 = ball_at(density, var, at_int(K2), pool), p3 = ball_at(density, var, at_int(K2 + 1), pool);
      std::optional<ArbBall> r = p2 && p3 ? ArbBall::div(*p3, *p2) : std::nullopt;
      ok = r && mag && K2 >= 1 && mag->E.size() <= 2;
      if (ok) {
        ArbBall e0 = mag->E.empty() ? at_int(0) : ArbBall::from_float(mag->E[0], VERIFY_PREC);
        ArbBall e1 = mag->E.size() < 2 ? at_int(0) : ArbBall::from_float(mag->E[1], VERIFY_PREC);
        ArbBall B = ArbBall::from_float(mag->B, VERIFY_PREC);
        ArbBall Bp = mpfr_sgn(mag->B.get()) > 0 ? B : at_int(0);
        auto step = ArbBall::div(at_int(K2 + 1), at_int(K2));
        ArbBall rho = ArbBall::mul(ArbBall::mul(ArbBall::pow(*step, Bp), ArbBall::exp(e1)), *r);
        ArbBall gap = ArbBall::sub(at_int(1), rho);
        ok = mpfr_sgn(gap.lower().get()) > 0;
        if (ok) {
          ArbBall lead = ArbBall::mul(ArbBall::mul(mag->A, ArbBall::exp(ArbBall::add(e0, ArbBall::mul(e1, at_int(K2))))),
                                      ArbBall::mul(ArbBall::pow(at_int(K2), B), *p2));
          auto t = ArbBall::div(lead, gap);
          ok = t.has_value();
          if (ok) tails = ArbBall::add(tails, ArbBall::centered(ArbBall::abs(*t).upper(), VERIFY_PREC));
        }
      }
    }
    if (ok && K1 > 0) {
      auto p1 = ball_at(density, var, at_int(K1), pool), p0 = ball_at(density, var, at_int(K1 - 1), pool);
      auto sup = ball_at(*f, var, ArbBall::from_endpoints(at_int(0).mid(), at_int(K1).mid(), VERIFY_PREC), pool);
      std::optional<ArbBall> r = p1 && p0 ? ArbBall::div(*p0, *p1) : std::nullopt;
      ok = r && sup;
      if (ok) {
        ArbBall gap = ArbBall::sub(at_int(1), *r);
        ok = mpfr_sgn(gap.lower().get()) > 0;
        if (ok) {
          auto t = ArbBall::div(ArbBall::mul(ArbBall::mul(ArbBall::abs(*sup), *p1), *r), gap);
          ok = t.has_value();
          if (ok) tails = ArbBall::add(tails, ArbBall::centered(ArbBall::abs(*t).upper(), VERIFY_PREC));
        }
      }
    }
    if (!ok) return {std::nullopt, "the tails of the defining sum could not be bounded"};
    Sum window = mass_recurrence_sum(*f, density, var, law, K1, K2, pool);
    if (!window.value) window = sum_range(e, var, K1, K2, pool);
    if (!window.value) return window;
    // The tails must be negligible against the window's sum.
    BigFloat scale = window.value->mag_upper();
    if (mpfr_cmp_ui(scale.get(), 1) < 0) mpfr_set_ui(scale.get(), 1, MPFR_RNDN);
    mpfr_mul_d(scale.get(), scale.get(), 1e-24, MPFR_RNDN);
    if (mpfr_cmp(tails.rad().get(), scale.get()) <= 0) return {ArbBall::add(*window.value, tails), {}};
  }
  return {std::nullopt, "the tails of the defining sum stay too heavy"};
}

// log of a product, power or exponential written out: log(a·b) = log a +
// log b, log(b^c) = c·log b, log(exp(u)) = u. Where a factor is negative the
// new logarithms have no real value, so the quadrature fails there instead
// of being wrong.
ExprId expand_log(ExprId e, ExprPool& pool) {
  // Each distinct node once (kernel::MemoRewrite), the logarithms it makes
  // included.
  return kernel::MemoRewrite(pool, [](auto& walk, ExprId id) -> ExprId {
    ExprPool& pool = walk.pool();
    const auto* f = pool.node(id).template get_if<node::Func>();
    if (!f || f->name != fn::log || f->args.size() != 1) return walk.children(id);
    const ExprId u = walk(f->args[0]);
    if (const auto* m = pool.node(u).template get_if<node::Mul>()) {
      IdList terms;
      for (ExprId c : IdList(m->factors)) terms.push_back(walk(pool.func(fn::log, {c})));
      return pool.add(std::move(terms));
    }
    if (const auto* p = pool.node(u).template get_if<node::Pow>()) {
      const ExprId exponent = p->exp, base = p->base;
      return pool.mul({exponent, walk(pool.func(fn::log, {base}))});
    }
    if (const auto* g = pool.node(u).template get_if<node::Func>(); g && g->name == fn::exp && g->args.size() == 1)
      return g->args[0];
    return pool.func(fn::log, {u});
  })(e);
}

// x written in the standard variable z, dx/dz, and z's range.
struct Standard {
  ExprId x_of_z, jacobian;
  ballquad::End lo, hi;
  std::optional<std::pair<ExprId, ExprId>> log_of_x;  // log x ↦ its value in z
  ExprId z_of_x{};  // in the caller's variable
};

std::optional<Standard> standard(const Distribution& law, ExprId z, ExprId x, ExprPool& pool) {
  const IdList& p = law.params;
  auto finite = [](long v) {
    BigFloat f(VERIFY_PREC);
    mpfr_set_si(f.get(), v, MPFR_RNDN);
    return ballquad::End::finite(std::move(f));
  };
  switch (law.kind) {
    case DistKind::Normal:
      return Standard{pool.add({p[0], pool.mul({p[1], z})}), p[1], ballquad::End::minus_infinity(),
                      ballquad::End::plus_infinity(), std::nullopt, prob::div(prob::sub(x, p[0], pool), p[1], pool)};
    case DistKind::LogNormal: {
      ExprId logx = pool.add({p[0], pool.mul({p[1], z})});
      ExprId xz = pool.func(fn::exp, {logx});
      return Standard{xz, pool.mul({p[1], xz}), ballquad::End::minus_infinity(), ballquad::End::plus_infinity(),
                      std::pair{ExprId{}, logx},
                      prob::div(prob::sub(pool.func(fn::log, {x}), p[0], pool), p[1], pool)};
    }
    case DistKind::Exponential:
      return Standard{prob::div(z, p[0], pool), pool.pow(p[0], pool.integer(-1)), finite(0),
                      ballquad::End::plus_infinity(), std::nullopt, pool.mul({p[0], x})};
    case DistKind::Gamma:
      return Standard{pool.mul({p[1], z}), p[1], finite(0), ballquad::End::plus_infinity(), std::nullopt,
                      prob::div(x, p[1], pool)};
    case DistKind::Uniform: {
      ExprId w = prob::sub(p[1], p[0], pool);
      return Standard{pool.add({p[0], pool.mul({w, z})}), w, finite(0), finite(1), std::nullopt,
                      prob::div(prob::sub(x, p[0], pool), w, pool)};
    }
    case DistKind::Beta: return Standard{z, pool.integer(1), finite(0), finite(1), std::nullopt, x};
    default: return std::nullopt;
  }
}

// The exponentials of a product gathered into one, its argument simplified:
// (a·e^u)^c = a^c·e^(c·u) for a constant c, so e^u·(σ·e^u)^(−1) loses its
// exponentials, which a panel model would otherwise carry as a quotient.
ExprId merge_exponentials(ExprId e, ExprPool& pool) {
  IdList todo{e}, kept, exponents;
  std::vector<ExprId> powers{pool.integer(1)};
  for (std::size_t i = 0; i < todo.size() && todo.size() < 256; ++i) {
    ExprId f = todo[i], c = powers[i];
    const ExprData n = pool.node(f);
    if (const auto* m = n.get_if<node::Mul>()) {
      for (ExprId g : m->factors) {
        todo.push_back(g);
        powers.push_back(c);
      }
      continue;
    }
    if (const auto* p = n.get_if<node::Pow>(); p && prob::exact_value(p->exp, {}, pool)) {
      const auto* inner = pool.node(p->base).get_if<node::Func>();
      if (pool.node(p->base).is<node::Mul>() || (inner && inner->name == fn::exp)) {
        todo.push_back(p->base);
        powers.push_back(pool.mul({c, p->exp}));
        continue;
      }
    }
    if (const auto* call = n.get_if<node::Func>(); call && call->name == fn::exp && call->args.size() == 1) {
      exponents.push_back(pool.mul({c, call->args[0]}));
      continue;
    }
    kept.push_back(c == pool.integer(1) ? f : pool.pow(f, c));
  }
  if (todo.size() >= 256 || exponents.size() < 2) return e;
  kept.push_back(pool.func(fn::exp, {rules::simplify(pool.add(std::move(exponents)), pool).value}));
  return pool.mul(std::move(kept));
}

// Exponents that are exact numbers written as sums or products (the
// density's z^(k − 1) at k = 3 reads (2z)^(3 + −1)) folded to their value:
// a panel model takes an integer power as a product, where any other
// exponent goes through exp and log, which also makes z = 0 a singular end.
ExprId exact_exponents(ExprId e, ExprPool& pool) {
  return kernel::MemoRewrite(pool, [](auto& walk, ExprId id) -> ExprId {
    ExprPool& pool = walk.pool();
    const ExprId r = walk.children(id);
    const auto* p = pool.node(r).template get_if<node::Pow>();
    if (!p || pool.kind(p->exp) == ExprKind::Integer || pool.kind(p->exp) == ExprKind::Rational) return r;
    const ExprId base = p->base;
    auto c = prob::exact_value(p->exp, {}, pool);
    return c ? pool.pow(base, pool.from_big_rational(std::move(*c))) : r;
  })(e);
}

// expr in the law's standard variable z, times dx/dz.
ExprId in_standard(ExprId e, ExprId var, const Standard& form, ExprPool& pool) {
  ExprId g = exact_exponents(e, pool);
  if (form.log_of_x) g = pool.subs(g, {{pool.func(fn::log, {var}), form.log_of_x->second}});
  g = expand_log(pool.mul({pool.subs(g, {{var, form.x_of_z}}), form.jacobian}), pool);
  if (const auto* a = pool.node(g).get_if<node::Add>()) {
    IdList terms;
    for (ExprId t : a->terms) terms.push_back(merge_exponentials(t, pool));
    return pool.add(std::move(terms));
  }
  return merge_exponentials(g, pool);
}

// The law with the point's values in place of its symbols.
struct BoundLaw {
  SubstMap bind;
  Distribution law;
  ExprId operator()(ExprId e, ExprPool& pool) const { return bind.empty() ? e : pool.subs(e, bind); }
};

BoundLaw bind_law(const Distribution& dist, const AdmissiblePoint& point, ExprPool& pool) {
  BoundLaw b{{}, dist};
  for (const auto& [sym, value] : point) b.bind.insert_or_assign(sym, exact_float_node(value, pool));
  for (ExprId& p : b.law.params) p = b(p, pool);
  return b;
}

}  // namespace

BallDefining ball_defining(ExprId expr, ExprId var, const Distribution& dist, const AdmissiblePoint& point,
                           ExprPool& pool, const ballquad::Options& accuracy) {
  BoundLaw bound = bind_law(dist, point, pool);
  const Distribution& law = bound.law;
  ExprId e = bound(expr, pool);
  const Support support = dists::support(law, pool);
  if (support.discrete()) {
    ExprId density = bound(max_min_to_piecewise(dists::pdf(dist, var, pool), pool), pool);
    Sum s = discrete(e, density, var, law, support, pool);
    return {s.value, s.why};
  }
  ExprId z = dists::fresh_var({e, var}, pool);
  auto form = standard(law, z, var, pool);
  if (!form) return {std::nullopt, "no standard variable for this law"};
  auto r = ballquad::integrate(in_standard(e, var, *form, pool), z, form->lo, form->hi, pool, accuracy);
  return {r.value, r.why};
}

std::optional<ArbBall> ball_cdf_at(const Distribution& dist, ExprId var, const ArbBall& x, const AdmissiblePoint& point,
                                   ExprPool& pool) {
  BoundLaw bound = bind_law(dist, point, pool);
  const Distribution& law = bound.law;
  if (dists::support(law, pool).discrete()) return std::nullopt;
  ExprId z = dists::fresh_var({var}, pool);
  auto form = standard(law, z, var, pool);
  if (!form) return std::nullopt;
  auto zx = ball_at(form->z_of_x, var, x, pool);
  if (!zx) return std::nullopt;
  // ∫ up to the float z* next to z(x), plus |z* − z(x)| times the largest
  // standard density between them.
  BigFloat zs = zx->mid();
  ExprId g = in_standard(bound(dists::pdf(dist, var, pool), pool), var, *form, pool);
  ArbBall mass = ArbBall::exact_si(0, VERIFY_PREC);
  const bool below = !form->lo.infinite && mpfr_cmp(zs.get(), form->lo.at.get()) <= 0;
  const bool above = !form->hi.infinite && mpfr_cmp(zs.get(), form->hi.at.get()) >= 0;
  if (above) {
    mass = ArbBall::exact_si(1, VERIFY_PREC);
    zs = form->hi.at;
  } else if (below) {
    zs = form->lo.at;
  } else {
    auto r = ballquad::integrate(g, z, form->lo, ballquad::End::finite(zs), pool);
    if (!r.value) return std::nullopt;
    mass = *r.value;
  }
  ArbBall zsb = ArbBall::from_float(zs, VERIFY_PREC);
  ArbBall gap = ArbBall::abs(ArbBall::sub(zsb, *zx));
  if (!gap.is_exact() || !mpfr_zero_p(gap.mid().get())) {
    auto peak = ball_at(g, z, ArbBall::hull(zsb, *zx), pool);
    if (!peak) return std::nullopt;
    mass = ArbBall::add(mass, ArbBall::centered(ArbBall::mul(ArbBall::abs(*peak), gap).upper(), VERIFY_PREC));
  }
  return mass;
}

std::optional<ArbBall> ball_x_of_standard(const Distribution& dist, ExprId var, const BigFloat& z,
                                          const AdmissiblePoint& point, ExprPool& pool) {
  BoundLaw bound = bind_law(dist, point, pool);
  ExprId zs = dists::fresh_var({var}, pool);
  auto form = standard(bound.law, zs, var, pool);
  if (!form) return std::nullopt;
  return ball_at(form->x_of_z, zs, ArbBall::from_float(z, VERIFY_PREC), pool);
}

}  // namespace vantorel::verify
