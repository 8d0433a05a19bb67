// Density and mass expressions of the nine laws, built node by node without
// simplification: the checks receive exactly these shapes.
#include <string>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/dists.hpp"

namespace vantorel::dists {
namespace {

// Builds the expression nodes for a law's density or mass, its extension by zero to the whole
// line, and its form in a standardised variable. Build keeps a reference to the pool, so new nodes
// land in the pool that holds the parameter ids. The base is pdf: heaviside reuses it, and so does
// standard_form for Beta, while the other continuous laws get their standardised density written
// out directly. Parameters are read by position and are not checked here, so a law must carry as
// many as its kind takes.
struct Build {
  ExprPool& pool;
  ExprId i(std::int32_t v) { return pool.integer(v); }
  ExprId f(const char* name, ExprId a) { return pool.func(name, {a}); }
  ExprId sub(ExprId a, ExprId b) { return prob::sub(a, b, pool); }
  ExprId div(ExprId a, ExprId b) { return prob::div(a, b, pool); }
  ExprId sqrt_2pi() { return f(fn::sqrt, pool.mul({i(2), pool.pi()})); }
  // exp(−(u)^2 / (2 sigma^2))
  ExprId gauss(ExprId u, ExprId sigma) {
    return f(fn::exp, div(pool.mul({i(-1), pool.pow(u, i(2))}), pool.mul({i(2), pool.pow(sigma, i(2))})));
  }
};

// Writes out only on success. The 32-bit cap admits values up to 4294967295, which unsigned long
// can hold on any platform, so mpz_get_ui drops no bits.
bool small_int(const ExprPool& pool, ExprId e, unsigned long& out) {
  const auto* n = pool.node(e).get_if<node::Integer>();
  if (!n || n->value.sign() < 0 || mpz_sizeinbase(n->value.get(), 2) > 32) return false;
  out = mpz_get_ui(n->value.get());
  return true;
}

ExprId binomial_coefficient(ExprId n, ExprId x, Build& b) {
  unsigned long nv = 0, xv = 0;
  if (small_int(b.pool, n, nv) && small_int(b.pool, x, xv)) {
    BigInt c;
    // Two literals give an exact integer, n = 5 and x = 2 giving 10. For x > n the coefficient
    // stays 0; the gamma form below would meet a pole there, as Γ(0) for n = 2, x = 3.
    if (xv <= nv) mpz_bin_uiui(c.get(), nv, xv);
    return b.pool.integer_big(std::move(c));
  }
  ExprId one = b.i(1);
  return b.div(b.f(fn::gamma, b.pool.add({n, one})),
               b.pool.mul({b.f(fn::gamma, b.pool.add({x, one})), b.f(fn::gamma, b.pool.add({b.sub(n, x), one}))}));
}

}  // namespace

ExprId pdf(const Distribution& d, ExprId x, ExprPool& pool) {
  Build b{pool};
  const IdList& p = d.params;
  ExprId one = b.i(1), m1 = b.i(-1);
  switch (d.kind) {
    case DistKind::Normal:
      return b.div(b.gauss(b.sub(x, p[0]), p[1]), pool.mul({p[1], b.sqrt_2pi()}));
    case DistKind::LogNormal:
      // At the end of the support the formula reads log 0; its limit is 0.
      if (pool.node(x).is<node::Integer>() && prob::decide_sign(x, pool) == BallSign::Zero) return b.i(0);
      // The x in the denominator comes from the change of variable: log x has derivative 1/x.
      return b.div(b.gauss(b.sub(b.f(fn::log, x), p[0]), p[1]), pool.mul({x, p[1], b.sqrt_2pi()}));
    case DistKind::Uniform: return pool.pow(b.sub(p[1], p[0]), m1);
    case DistKind::Exponential: return pool.mul({p[0], b.f(fn::exp, pool.mul({m1, p[0], x}))});
    case DistKind::Gamma:
      // p[1] is a scale, so x is divided by it; the Exponential's p[0] is a rate and multiplies x.
      return b.div(pool.mul({pool.pow(x, pool.add({p[0], m1})), b.f(fn::exp, pool.mul({m1, b.div(x, p[1])}))}),
                   pool.mul({b.f(fn::gamma, p[0]), pool.pow(p[1], p[0])}));
    case DistKind::Beta:
      return pool.mul({b.div(b.f(fn::gamma, pool.add({p[0], p[1]})), pool.mul({b.f(fn::gamma, p[0]), b.f(fn::gamma, p[1])})),
                       pool.mul({pool.pow(x, pool.add({p[0], m1})), pool.pow(b.sub(one, x), pool.add({p[1], m1}))})});
    case DistKind::Bernoulli: return pool.mul({pool.pow(p[0], x), pool.pow(b.sub(one, p[0]), b.sub(one, x))});
    case DistKind::Binomial:
      return pool.mul({binomial_coefficient(p[0], x, b), pool.pow(p[1], x), pool.pow(b.sub(one, p[1]), b.sub(p[0], x))});
    case DistKind::Poisson: break;
  }
  // Poisson leaves the switch and lands here. Γ(x + 1) stands for x!, so λ = 2, x = 3 gives
  // 8·e^(−2)/6.
  return b.div(pool.mul({pool.pow(p[0], x), b.f(fn::exp, pool.mul({m1, p[0]}))}), b.f(fn::gamma, pool.add({x, one})));
}

ExprId std_normal_pdf(ExprId z, ExprPool& pool) {
  Build b{pool};
  return pool.mul({pool.pow(b.sqrt_2pi(), b.i(-1)), b.f(fn::exp, pool.mul({pool.rational(-1, 2), pool.pow(z, b.i(2))}))});
}

std::optional<ExprId> heaviside(const Distribution& d, ExprId x, ExprPool& pool) {
  if (d.kind == DistKind::Normal) return pdf(d, x, pool);
  if (d.kind == DistKind::Exponential) return pool.mul({pool.func(fn::heaviside, {x}), pdf(d, x, pool)});
  return std::nullopt;
}

std::optional<StandardForm> standard_form(const Distribution& d, ExprId x, ExprPool& pool) {
  const IdList& p = d.params;
  if (d.kind == DistKind::Bernoulli || d.kind == DistKind::Binomial || d.kind == DistKind::Poisson)
    return std::nullopt;
  Build b{pool};
  // z must differ from any symbol in x or the parameters, since z_of_x and the density mix them.
  // One-parameter laws pass p[0] twice, which is harmless.
  ExprId z = fresh_var({x, p[0], p.size() > 1 ? p[1] : p[0]}, pool);
  ExprId inf = pool.pos_infinity(), minf = pool.mul({b.i(-1), inf}), zero = b.i(0);
  switch (d.kind) {
    case DistKind::Normal:
      return StandardForm{z, pool.add({p[0], pool.mul({p[1], z})}), b.div(b.sub(x, p[0]), p[1]), std_normal_pdf(z, pool),
                          minf, inf};
    case DistKind::LogNormal:
      // With x = e^(mu + sigma·z), dx = sigma·x·dz cancels the factor 1/(sigma·x) of the density,
      // leaving the standard normal one.
      return StandardForm{z, b.f(fn::exp, pool.add({p[0], pool.mul({p[1], z})})),
                          b.div(b.sub(b.f(fn::log, x), p[0]), p[1]), std_normal_pdf(z, pool), minf, inf};
    case DistKind::Uniform: return StandardForm{z, z, x, pool.pow(b.sub(p[1], p[0]), b.i(-1)), p[0], p[1]};
    case DistKind::Exponential:
      // The rate is absorbed by dz = λ·dx: for λ = 2, x = 3 maps to z = 6 and 2·e^(−2x)dx becomes
      // e^(−z)dz.
      return StandardForm{z, b.div(z, p[0]), pool.mul({p[0], x}), b.f(fn::exp, pool.mul({b.i(-1), z})), zero, inf};
    case DistKind::Gamma:
      return StandardForm{z, pool.mul({p[1], z}), b.div(x, p[1]),
                          b.div(pool.mul({pool.pow(z, pool.add({p[0], b.i(-1)})), b.f(fn::exp, pool.mul({b.i(-1), z}))}),
                                b.f(fn::gamma, p[0])),
                          zero, inf};
    default: break;
  }
  return StandardForm{z, z, x, pdf(d, z, pool), zero, b.i(1)};
}

}  // namespace vantorel::dists
