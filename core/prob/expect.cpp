// E[f(X)] by reduction: a finite sum, a moment expansion, or definite
// integrals in the law's standardised variable after cutting the support at
// the kinks of max and min; then the quadrature check of the assembled form.
#include "core/kernel/visit.hpp"
#include "core/prob/expect.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "core/common/function.hpp"
#include "core/integrate/driver/definite.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/moments.hpp"
#include "core/prob/published.hpp"
#include "core/prob/verify.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::expect {
namespace {

using prob::simplified;

bool is_integer(ExprId e, long v, const ExprPool& pool) {
  const auto* n = pool.node(e).get_if<node::Integer>();
  return n && mpz_cmp_si(n->value.get(), v) == 0;
}

IdList simplified_coeffs(IdList coeffs, ExprPool& pool) {
  for (ExprId& c : coeffs) c = simplified(c, pool);
  return coeffs;
}

struct Reduction {
  ExprId x;
  const Distribution& dist;
  ExprPool& pool;
  const Integrator& integrator;
  std::vector<RewriteStep> steps;
  // The kink placements assumed, as predicates: the check is made where
  // they hold.
  IdList placement;
  ExprId minf, inf;

  Reduction(ExprId x_, const Distribution& d, ExprPool& p, const Integrator& in)
      : x(x_),
        dist(d),
        pool(p),
        integrator(in),
        minf(p.mul({p.integer(-1), p.pos_infinity()})),
        inf(p.pos_infinity()) {}

  // max and min of two exact numbers replaced by the one they pick (the
  // terms of a finite sum of a payoff, whose arguments are all numbers).
  ExprId fold_max_min(ExprId e) {
    return verify::rewrite_max_min(e, pool, [this](bool is_max, ExprId a, ExprId b) -> std::optional<ExprId> {
      auto u = prob::exact_value(a, {}, pool), w = prob::exact_value(b, {}, pool);
      if (!u || !w) return std::nullopt;
      return ((*u >= *w) == is_max) ? a : b;
    });
  }

  ProbResult<ExprId> finite_sum(ExprId f, std::uint32_t m) {
    IdList terms;
    for (std::uint32_t k = 0; k <= m; ++k) {
      if (auto st = budget::check(); !st) return std::unexpected(st.error());
      ExprId at = pool.integer_i64(k);
      terms.push_back(pool.mul({fold_max_min(pool.subs(f, SubstMap{{x, at}})), dists::pdf(dist, at, pool)}));
    }
    ExprId value = simplified(sum_of(std::move(terms), pool), pool);
    steps.push_back(RewriteStep{"prob_finite_expectation_sum", f, value, {}});
    return value;
  }

  // Σ c_l E[X^l] from the raw-moment table, for f = Σ c_l x^l.
  ProbResult<ExprId> moment_expansion(ExprId f, IdList coeffs) {
    IdList c = simplified_coeffs(std::move(coeffs), pool);
    if (c.size() > MAX_MOMENT_ORDER + 1)
      return std::unexpected(ProbError::unsupported(
          fmt::format("polynomial degree {} exceeds MAX_MOMENT_ORDER = {}", c.size() - 1, MAX_MOMENT_ORDER)));
    IdList terms;
    for (std::size_t l = 0; l < c.size(); ++l)
      if (!is_integer(c[l], 0, pool))
        terms.push_back(pool.mul({c[l], moments::raw_moment_table(dist, static_cast<std::uint32_t>(l), pool)}));
    ExprId value = simplified(sum_of(std::move(terms), pool), pool);
    steps.push_back(RewriteStep{"prob_moment_expansion", f, value, {}});
    return value;
  }

  // A factor of the integrand that is a sum or a power of a sum and reads as
  // a polynomial in z, rewritten as Σ c_i z^i: products distribute over it,
  // where a power of a sum would reach the integrator whole.
  ExprId polynomial_factors(ExprId g, ExprId z) {
    IdList factors = pool.node(g).is<node::Mul>() ? pool.node(g).as<node::Mul>().factors : IdList{g};
    bool changed = false;
    for (ExprId& f : factors) {
      const ExprData& n = pool.node(f);
      const auto* p = n.get_if<node::Pow>();
      if (!n.is<node::Add>() && !(p && pool.node(p->base).is<node::Add>())) continue;
      if (!dists::occurs(f, z, pool)) continue;
      auto coeffs = poly_coeffs(f, z, pool);
      if (!coeffs) continue;
      IdList c = simplified_coeffs(std::move(*coeffs), pool), terms;
      for (std::size_t i = 0; i < c.size(); ++i)
        if (!is_integer(c[i], 0, pool))
          terms.push_back(pool.mul({c[i], pool.pow(z, pool.integer(static_cast<std::int32_t>(i)))}));
      f = sum_of(std::move(terms), pool);
      changed = true;
    }
    return changed ? product_of(std::move(factors), pool) : g;
  }

  // Cuts the pieces at the kinks of their payoffs, at most MAX_PAYOFF_KINKS
  // times. A root decided to lie at or beyond an end of its piece does not
  // cut it: the payoff there is the one branch that holds on the whole piece.
  ProbResult<void> cut(std::vector<PayoffPiece>& pieces) {
    for (std::uint32_t rounds = 0;; ++rounds) {
      std::size_t at = 0;
      std::optional<Kink> kink;
      for (; at < pieces.size() && !kink; ++at) kink = find_kink(pieces[at].expr, x, pool);
      if (!kink) return {};
      --at;
      if (rounds == MAX_PAYOFF_KINKS)
        return std::unexpected(ProbError::unsupported(
            fmt::format("the payoff has more than {} kinks in the integration variable", MAX_PAYOFF_KINKS)));
      PayoffPiece piece = std::move(pieces[at]);
      auto replaced = [&](ExprId branch) { return pool.subs(piece.expr, SubstMap{{kink->node, branch}}); };
      std::optional<ExprId> from_lo, to_hi;
      if (piece.lo != minf) from_lo = prob::sub(kink->root, piece.lo, pool);
      if (piece.hi != inf) to_hi = prob::sub(piece.hi, kink->root, pool);
      prob::Placement s_lo = from_lo ? prob::place(*from_lo, pool) : prob::Placement{BallSign::Positive};
      prob::Placement s_hi = to_hi ? prob::place(*to_hi, pool) : prob::Placement{BallSign::Positive};
      if (s_lo.non_positive()) {
        piece.expr = replaced(kink->above);
        pieces[at] = std::move(piece);
        continue;
      }
      if (s_hi.non_positive()) {
        piece.expr = replaced(kink->below);
        pieces[at] = std::move(piece);
        continue;
      }
      // The closed form of the two pieces holds only with the root inside:
      // each end that does not decide it is a condition of the answer.
      if (s_lo.sign != BallSign::Positive)
        piece.conditions.push_back(SideCondition::positive(simplified(*from_lo, pool)));
      if (s_hi.sign != BallSign::Positive)
        piece.conditions.push_back(SideCondition::positive(simplified(*to_hi, pool)));
      PayoffPiece below{piece.conditions, piece.lo, kink->root, replaced(kink->below)};
      PayoffPiece above{std::move(piece.conditions), kink->root, piece.hi, replaced(kink->above)};
      pieces[at] = std::move(below);
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(above));
    }
  }

  // c·∫ d dz over [lo, hi], completing the square in d's exponential first.
  ProbResult<ExprId> integrate_pair(ExprId c, ExprId d, ExprId z, ExprId lo, ExprId hi) {
    IdList factors = pool.node(d).is<node::Mul>() ? pool.node(d).as<node::Mul>().factors : IdList{d};
    std::size_t e_at = factors.size();
    for (std::size_t i = 0; i < factors.size() && e_at == factors.size(); ++i) {
      const auto* call = pool.node(factors[i]).get_if<node::Func>();
      if (call && call->name == fn::exp && call->args.size() == 1) e_at = i;
    }
    if (e_at < factors.size()) {
      ExprId arg = pool.node(factors[e_at]).as<node::Func>().args[0];
      auto coeffs = poly_coeffs(arg, z, pool);
      if (coeffs && coeffs->size() == 3) {
        IdList k = simplified_coeffs(std::move(*coeffs), pool);
        if (!is_integer(k[1], 0, pool) && prob::decide_sign(k[2], pool) == BallSign::Negative) {
          ExprId h = prob::div(k[1], pool.mul({pool.integer(2), k[2]}), pool);
          ExprId K = simplified(
              pool.func(fn::exp, {prob::sub(k[0], prob::div(pool.pow(k[1], pool.integer(2)),
                                                            pool.mul({pool.integer(4), k[2]}), pool),
                                            pool)}),
              pool);
          IdList rest;
          SubstMap shift{{z, prob::sub(z, h, pool)}};
          for (std::size_t i = 0; i < factors.size(); ++i)
            if (i != e_at) rest.push_back(pool.subs(factors[i], shift));
          rest.push_back(pool.func(fn::exp, {pool.mul({k[2], pool.pow(z, pool.integer(2))})}));
          ExprId shifted = simplified(product_of(std::move(rest), pool), pool);
          lo = shift_bound(lo, h, pool);
          hi = shift_bound(hi, h, pool);
          steps.push_back(RewriteStep{"prob_complete_the_square", d, shifted, {}});
          // The shift turns a factor z into z − h: the shifted part is a sum
          // again, integrated term by term.
          auto terms = reduced_terms(shifted, z);
          if (!terms) return std::unexpected(terms.error());
          IdList parts;
          for (ExprId term : *terms) {
            auto [ci, di] = split_constant_factor(term, z, pool);
            if (is_integer(ci, 0, pool) || is_integer(di, 0, pool)) continue;
            auto part = integrate_term(ci, di, z, lo, hi);
            if (!part) return part;
            parts.push_back(*part);
          }
          return pool.mul({c, K, sum_of(std::move(parts), pool)});
        }
      }
    }
    return integrate_term(c, d, z, lo, hi);
  }

  // c·∫ d dz, d a single term (the integrator is handed no sums).
  ProbResult<ExprId> integrate_term(ExprId c, ExprId d, ExprId z, ExprId lo, ExprId hi) {
    IntegrateOutcome r = engine::integrate_definite(d, z, lo, hi, pool, integrator);
    if (!r) {
      // A stop inside the integrator travels as its text; the budget still
      // says stop, and that stop is what ends this call.
      if (r.error().is_budget_exhaustion())
        if (auto st = budget::check(); !st) return std::unexpected(st.error());
      return std::unexpected(prob_error::ReductionIntegral{
          fmt::format("∫_{{{}}}^{{{}}} {} d{} — {}", message_text(pool, lo), message_text(pool, hi),
                      message_text(pool, d), message_text(pool, z), r.error().message())});
    }
    steps.insert(steps.end(), r->steps.begin(), r->steps.end());
    return pool.mul({c, r->value});
  }

  // The terms of g after distributing its products, with the ceiling.
  ProbResult<IdList> reduced_terms(ExprId g, ExprId z) {
    ExprId e = expand_products(polynomial_factors(g, z), pool);
    IdList terms = pool.node(e).is<node::Add>() ? pool.node(e).as<node::Add>().terms : IdList{e};
    if (terms.size() > MAX_REDUCED_TERMS)
      return std::unexpected(ProbError::unsupported(fmt::format(
          "the reduced integrand expanded to {} terms, past the ceiling of {}", terms.size(), MAX_REDUCED_TERMS)));
    return terms;
  }

  // Steps 7 to 13: the value and the breakpoints of the quadrature check.
  ProbResult<std::pair<ExprId, IdList>> continuous(ExprId f, const Support& support) {
    auto sf = dists::standard_form(dist, x, pool);
    if (!sf) return std::unexpected(ProbError::unsupported("no reduction for this distribution"));
    ExprId s_lo = minf, s_hi = inf;
    if (support.tag == Support::Positive) s_lo = pool.integer(0);
    else if (support.tag == Support::Interval) s_lo = support.lo, s_hi = support.hi;
    std::vector<PayoffPiece> pieces{PayoffPiece{{}, s_lo, s_hi, f}};
    // The law's parameter constraints place a kink such as −1/λ below a
    // support starting at 0.
    assumptions::AssumptionScope laws(dists::constraints(dist, pool), pool);
    if (auto ok = cut(pieces); !ok) return std::unexpected(ok.error());
    if (pieces.size() >= 2) steps.push_back(RewriteStep{"prob_split_payoff_at_kink", f, f, {}});
    for (const PayoffPiece& piece : pieces)
      for (const SideCondition& cond : piece.conditions) placement.push_back(pool.gt(cond.expr, pool.integer(0)));
    // The integrals are taken under the hypotheses the answer states: the
    // law's parameter constraints and the placement of its kinks (a rate
    // whose sign the limits could not tell otherwise).
    assumptions::AssumptionScope scope(placement, pool);
    IdList kept;
    for (const PayoffPiece& piece : pieces) {
      ExprId lo = bound_to_standard(piece.lo, x, sf->z_of_x, s_lo, sf->lower, pool);
      ExprId hi = bound_to_standard(piece.hi, x, sf->z_of_x, s_hi, sf->upper, pool);
      ExprId g = simplified(pool.mul({pool.subs(piece.expr, SubstMap{{x, sf->x_of_z}}), sf->density}), pool);
      auto terms = reduced_terms(g, sf->var);
      if (!terms) return std::unexpected(terms.error());
      for (ExprId term : *terms) {
        auto [c, d] = split_constant_factor(term, sf->var, pool);
        if (is_integer(c, 0, pool) || is_integer(d, 0, pool)) continue;
        auto value = integrate_pair(c, d, sf->var, lo, hi);
        if (!value) return std::unexpected(value.error());
        kept.push_back(*value);
      }
      for (const SideCondition& cond : piece.conditions)
        steps.push_back(RewriteStep{"prob_kink_inside_support", piece.expr, piece.expr, {cond}});
    }
    IdList breakpoints;
    for (std::size_t i = 1; i < pieces.size(); ++i) breakpoints.push_back(pieces[i].lo);
    ExprId value = sum_of(std::move(kept), pool);
    return std::pair{value, std::move(breakpoints)};
  }
};

}  // namespace

namespace {

// find_kink with the nodes already known to hold no kink skipped: a shared
// DAG is searched at its node count.
std::optional<Kink> find_kink_in(ExprId e, ExprId x, ExprPool& pool, std::unordered_set<ExprId>& clear) {
  if (clear.contains(e)) return std::nullopt;
  auto found = [&]() -> std::optional<Kink> {
    const ExprData n = pool.node(e);
    if (const auto* p = n.get_if<node::Pow>()) {
      if (auto k = find_kink_in(p->base, x, pool, clear)) return k;
      return find_kink_in(p->exp, x, pool, clear);
    }
    if (const auto* f = n.get_if<node::Func>()) {
      const bool is_max = f->name == fn::max, is_min = f->name == fn::min;
      if ((is_max || is_min) && f->args.size() == 2) {
        ExprId a = f->args[0], b = f->args[1];
        auto coeffs = poly_coeffs(simplified(prob::sub(a, b, pool), pool), x, pool);
        if (!coeffs || coeffs->size() == 1) return std::nullopt;
        IdList c = simplified_coeffs(std::move(*coeffs), pool);
        for (std::size_t i = 2; i < c.size(); ++i)
          if (!is_integer(c[i], 0, pool)) return std::nullopt;
        BallSign slope = prob::decide_sign(c[1], pool);
        if (slope != BallSign::Positive && slope != BallSign::Negative) return std::nullopt;
        // Where a − b > 0, max is a and min is b.
        const bool a_above = slope == BallSign::Positive;
        ExprId above = (is_max == a_above) ? a : b;
        ExprId below = above == a ? b : a;
        ExprId root = simplified(prob::div(pool.mul({pool.integer(-1), c[0]}), c[1], pool), pool);
        return Kink{e, below, above, root};
      }
      for (ExprId c : f->args)
        if (auto k = find_kink_in(c, x, pool, clear)) return k;
      return std::nullopt;
    }
    const IdList* kids = nullptr;
    if (const auto* a = n.get_if<node::Add>()) kids = &a->terms;
    else if (const auto* m = n.get_if<node::Mul>()) kids = &m->factors;
    if (kids)
      for (ExprId c : *kids)
        if (auto k = find_kink_in(c, x, pool, clear)) return k;
    return std::nullopt;
  }();
  if (!found) clear.insert(e);
  return found;
}

}  // namespace

std::optional<Kink> find_kink(ExprId e, ExprId x, ExprPool& pool) {
  std::unordered_set<ExprId> clear;
  return find_kink_in(e, x, pool, clear);
}

ExprId bound_to_standard(ExprId bound, ExprId x, ExprId z_of_x, ExprId support_bound, ExprId standard_limit,
                         ExprPool& pool) {
  if (bound == support_bound) return standard_limit;
  return simplified(pool.subs(z_of_x, SubstMap{{x, bound}}), pool);
}

ExprId shift_bound(ExprId bound, ExprId shift, ExprPool& pool) {
  ExprId inf = pool.pos_infinity();
  if (bound == inf || bound == pool.mul({pool.integer(-1), inf})) return bound;
  return simplified(pool.add({bound, shift}), pool);
}

// 0^c → 0 for an exact positive c: an integral's antiderivative taken at a
// lower limit of 0 leaves such powers, which the simplifier keeps.
ExprId zero_powers(ExprId e, ExprPool& pool) {
  // Each distinct node once (kernel::MemoRewrite): shared sub-terms cost
  // their node count.
  return kernel::MemoRewrite(pool, [](auto& walk, ExprId id) -> ExprId {
    ExprPool& pool = walk.pool();
    if (const auto* p = pool.node(id).template get_if<node::Pow>(); p && is_integer(p->base, 0, pool))
      if (auto c = prob::exact_value(p->exp, {}, pool); c && c->sign() > 0) return pool.integer(0);
    return walk.children(id);
  })(e);
}

ProbResult<Derivation> expectation(ExprId f, ExprId x, const Distribution& dist, ExprPool& pool,
                                   const Integrator& integrator) {
  prob::set_side_conditions({});
  for (ExprId p : dist.params)
    if (dists::occurs(p, x, pool))
      return std::unexpected(ProbError::unsupported(
          fmt::format("the variable `{}` occurs in the parameters of its own law", message_text(pool, x))));
  const Support support = dists::support(dist, pool);
  // E[0] = 0 for every law; a defining sum that is zero term by term gives
  // the check nothing to converge on.
  const ExprId g = simplified(f, pool);
  if (is_integer(g, 0, pool)) return Derivation{{RewriteStep{"prob_moment_expansion", f, g, {}}}, g};
  const ExprId pdf = dists::pdf(dist, x, pool);
  ExprId integrand = pool.mul({f, pdf});
  // The comparison tests take their limits of the simplified f, equal to f
  // away from isolated points, which integrability does not see: a shared
  // DAG such as e·exp(e)/exp(e) nested n deep reaches them at its own size.
  if (auto ok = verify::expectation_converges(pool.mul({g, pdf}), x, dist, pool); !ok)
    return std::unexpected(ok.error());
  Reduction red(x, dist, pool, integrator);
  IdList breakpoints;
  ProbResult<ExprId> value = pool.integer(0);
  // A polynomial f goes by the raw moments on every support (they exist for
  // all nine laws): their table has the closed forms the integrator would
  // need special functions for (a symbolic gamma shape), and n·p where a
  // binomial sum would list n + 1 terms.
  auto coeffs = poly_coeffs(f, x, pool);
  if (coeffs && coeffs->size() <= MAX_MOMENT_ORDER + 1) {
    value = red.moment_expansion(f, std::move(*coeffs));
  } else if (support.tag == Support::IntegersUpTo) {
    // The term-by-term sum lists every support point; past this size it is
    // not attempted (a polynomial f went by the moments above).
    if (support.m >= MAX_FINITE_SUM_TERMS)
      return std::unexpected(prob_error::NoClosedForm{
          "E[f(X)] of a Binomial law with n > 2000 and f not a polynomial",
          "a closed-form sum of f over more than 2001 support points (the term-by-term sum stops at n = 2000)"});
    value = red.finite_sum(f, support.m);
  } else if (coeffs && support.tag == Support::NonNegativeIntegers) {
    value = red.moment_expansion(f, std::move(*coeffs));  // the degree refusal
  } else if (support.tag == Support::NonNegativeIntegers) {
    value = std::unexpected(ProbError::unsupported(
        fmt::format("E[f(X)] over {} needs f to be a polynomial in the variate: the support is countably infinite "
                    "and a general f has no closed-form sum here",
                    dists::kind_name(dist.kind))));
  } else {
    auto r = red.continuous(f, support);
    if (!r) return std::unexpected(r.error());
    value = r->first;
    breakpoints = std::move(r->second);
  }
  if (!value) return std::unexpected(value.error());
  ExprId closed = unwrapped(simplified(zero_powers(*value, pool), pool), pool);
  auto points = verify::admissible_points(closed, integrand, x, dist, nullptr, red.placement, pool);
  auto ev = verify::check_at_points(points, closed, integrand, x, dist, breakpoints, pool);
  if (!ev) return std::unexpected(ev.error());
  red.steps.push_back(verify::verified_step(closed, dist, pool));
  return prob::published(std::move(red.steps), closed);
}

}  // namespace vantorel::expect
