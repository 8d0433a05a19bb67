// The generator substitution route: the candidate generators g of an
// integrand with a non-polynomial root, the search over their kinds with at
// most kMaxAttempts nested integrations, the branch-sign candidates, their
// certification by the gate and the choice of the best.
#include <cmath>

#include <fmt/format.h>

#include "core/integrate/algebraic/generator_subst.hpp"
#include "core/integrate/driver/check.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::generator_subst {

ExprId simplify(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

namespace {

constexpr const char* kStep = "generator_substitution";

bool is_polynomial(ExprId e, ExprId x, const ExprPool& pool) { return QPoly::from_expr(e, x, pool).has_value(); }

// tan and tanh are absent because integrate first runs expand_tangents, which writes them as
// quotients of these functions.
bool is_generator_name(std::string_view name) {
  return name == fn::sin || name == fn::cos || name == fn::sinh || name == fn::cosh || name == fn::exp;
}

// The one-argument call node of e with a generator name, or null.
const node::Func* generator_call(ExprId e, const ExprPool& pool) {
  const auto* call = pool.node(e).get_if<node::Func>();
  if (!call || call->args.size() != 1 || !is_generator_name(call->name)) return nullptr;
  return call;
}

// Depth first through sums, products, powers (base, then exponent) and call
// arguments; each distinct node once.
template <class Visit>
void walk(ExprId e, const ExprPool& pool, Visit&& visit) {
  kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    visit(id);
    kernel::enter_arith_children_in_order(n, enter);
    return false;
  });
}

std::string declined(const IntegrateError& e) { return e.message(); }

}  // namespace

// Stops at the first root, written as sqrt, cbrt or a fractional power, whose radicand depends on
// x but is not a polynomial in it. √(x² + 1) does not count; √(1 + sin x) does.
bool has_nonpolynomial_radical(ExprId e, ExprId x, const ExprPool& pool) {
  // Each shared node once.
  return kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (n.is<node::Add>() || n.is<node::Mul>()) {
      n.for_each_child(enter);
    } else if (const auto* call = n.get_if<node::Func>()) {
      if ((call->name == fn::sqrt || call->name == fn::cbrt) && call->args.size() == 1 &&
          !is_free_of_var(call->args[0], x, pool) && !is_polynomial(call->args[0], x, pool))
        return true;
      n.for_each_child(enter);
    } else if (const auto* p = n.get_if<node::Pow>()) {
      const auto* r = pool.node(p->exp).get_if<node::Rational>();
      if (r && !r->value.den_is_one() && !is_free_of_var(p->base, x, pool) && !is_polynomial(p->base, x, pool))
        return true;
      enter(p->base);
    }
    return false;
  });
}

ExprId expand_tangents(ExprId e, ExprId x, ExprPool& pool) {
  auto rewrite = [x](auto& self, ExprId id) -> ExprId {
    ExprPool& p = self.pool();
    const auto* call = p.node(id).template get_if<node::Func>();
    if (call && call->args.size() == 1 && (call->name == fn::tan || call->name == fn::tanh)) {
      const bool hyperbolic = call->name == fn::tanh;
      // The argument is rewritten first, so nested tangents are expanded too, and the sine and
      // cosine share one argument node.
      const ExprId u = self(call->args[0]);
      if (!is_free_of_var(u, x, p)) {
        const ExprId s = p.func(hyperbolic ? fn::sinh : fn::sin, {u});
        const ExprId c = p.func(hyperbolic ? fn::cosh : fn::cos, {u});
        return p.mul({s, p.pow(c, p.integer(-1))});
      }
    }
    return self.children(id);
  };
  return kernel::MemoRewrite(pool, rewrite)(e);
}

// Keeps the order of first appearance without duplicates; integrate tries the generators in this
// order and may stop early.
void collect_generator_args(ExprId e, ExprId x, const ExprPool& pool, IdList& list) {
  walk(e, pool, [&](ExprId id) {
    const auto* call = generator_call(id, pool);
    if (!call || is_free_of_var(call->args[0], x, pool)) return;
    if (std::find(list.begin(), list.end(), call->args[0]) == list.end()) list.push_back(call->args[0]);
  });
}

GeneratorNames generator_names(ExprId e, ExprId g, const ExprPool& pool) {
  GeneratorNames names;
  walk(e, pool, [&](ExprId id) {
    const auto* call = generator_call(id, pool);
    if (!call || call->args[0] != g) return;
    if (call->name == fn::sin || call->name == fn::cos) names.trig = true;
    if (call->name == fn::sinh || call->name == fn::cosh) names.hyperbolic = true;
    if (call->name == fn::exp) names.exp = true;
  });
  return names;
}

// Order matters: the search ends when the attempts run out or a result scores fully, so later
// kinds may not be reached.
std::vector<GeneratorKind> kinds_to_try(const GeneratorNames& names) {
  using K = GeneratorKind;
  std::vector<K> kinds;
  if (names.trig) kinds.insert(kinds.end(), {K::Tan, K::Cot, K::Cos, K::Sin, K::Sec, K::Csc});
  if (names.hyperbolic) kinds.insert(kinds.end(), {K::Tanh, K::Coth, K::Cosh, K::Sinh, K::Sech, K::Csch});
  if (names.exp) kinds.push_back(K::Exp);
  return kinds;
}

// Built once, 165 points from −6 to about 5.99. The step passes zero at −0.0058 and 0.0673, so no
// sample falls on x = 0, a common place for poles.
const std::vector<double>& sample_grid() {
  static const std::vector<double> grid = [] {
    std::vector<double> g;
    for (double p = -6.0; p < 6.0; p += 0.0731) g.push_back(p);
    return g;
  }();
  return grid;
}

std::vector<double> finite_sample_points(const std::vector<double>& grid, ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<double> out;
  for (double p : grid) {
    auto [ok, v] = gate::eval_f64(f, x, pool, p);
    if (ok && std::isfinite(v)) out.push_back(p);
  }
  return out;
}

ExprId back_substitute(ExprId t, const GeneratorReduction& reduction, ExprPool& pool, ExprId e) {
  return simplify(pool.subs(e, {{t, reduction.t_expr}}), pool);
}

bool contains_rootsum(ExprId e, const ExprPool& pool) {
  return algebraic::any_node(e, pool, [](const ExprData& n) { return n.is<node::RootSum>(); });
}

// ---- the search ------------------------------------------------------------------------

Search::Search(ExprId f, ExprId x, ExprId t, ExprPool& pool, const Integrator& integrator)
    : f_(f), x_(x), t_(t), pool_(pool), integrator_(integrator) {
  const std::vector<double>& grid = sample_grid();
  samples_ = finite_sample_points(grid, f, x, pool);
  domain_.samples = grid;
  // The lambda holds pool by reference, so the pool must outlive this Search. It takes the domain
  // to be the points where f has a finite value, the same test that fills samples_.
  domain_.in_domain = [f, x, &pool](double p) {
    auto [ok, v] = gate::eval_f64(f, x, pool, p);
    return ok && std::isfinite(v);
  };
  domain_.boxes = gate::retain_valid_boxes(run_boxes(grid, domain_.in_domain));
}

// Returns the passing candidate that is finite at the most points of samples_. On a tie the
// earlier candidate stays, and best_ from earlier attempts is replaced only by a strictly higher
// score.
std::optional<ExprId> Search::certified(const IdList& candidates, const GeneratorReduction& reduction) {
  std::optional<ExprId> chosen;
  std::size_t chosen_score = 0;
  const gate::GateConfig config = parametrize::candidate_config(8);
  for (ExprId F : candidates) {
    // A t left in F means the back substitution did not remove it, so F is not a function of x
    // alone.
    if (!is_free_of_var(F, t_, pool_)) continue;
    // Boxes bound the residual over intervals but fail near the generator's
    // poles, where enclosures widen; the ball check at exact points then
    // decides, proving any disagreement it finds.
    if (!gate::certify_on_boxes(F, gate::IntegrandProbe{std::nullopt, f_}, x_, domain_, config, pool_) &&
        engine::verify_antiderivative(F, f_, x_, pool_) == engine::Verdict::Failed)
      continue;
    // Counts where F is finite among the points where f is. A low score reveals gaps that F has
    // inside the domain of f, for instance where a substituted tangent cannot be evaluated.
    std::size_t score = 0;
    for (double p : samples_) {
      auto [ok, v] = gate::eval_f64(F, x_, pool_, p);
      if (ok && std::isfinite(v)) ++score;
    }
    if (!chosen || score > chosen_score) {
      chosen = F;
      chosen_score = score;
    }
  }
  if (!chosen) {
    failure_ = fmt::format("no back-substituted candidate for t = {} passed the gate", message_text(pool_, reduction.t_expr));
    return std::nullopt;
  }
  if (!best_ || chosen_score > best_score_) {
    best_ = chosen;
    best_score_ = chosen_score;
  }
  return chosen;
}

// True tells the caller to stop searching: the attempts are used up or best_ already covers
// samples_. A failure records its message in failure_ and returns true only in the first case.
bool Search::attempt(const GeneratorReduction& R) {
  if (exhausted()) return true;
  // Counted before integrating, so a declined nested integral uses up an attempt as well.
  ++attempts_;
  // The nested integration must not return root sums in t: they cannot be
  // written back in x.
  Nesting nesting = integrator_.nesting();
  nesting.root_sums = RootSums::None;
  auto H = core_integrate(R.reduced, t_, pool_, integrator_.nested(nesting));
  if (!H) {
    if (H.error().kind() == IntegrateError::Kind::NonElementary) {
      failure_ = fmt::format(
          "the reduced integral ∫h(t) dt was reported non-elementary ({}); that is a statement about t and is "
          "not imported",
          H.error().text());
    } else {
      failure_ = fmt::format("the reduced integral ∫h(t) dt declined: {}", declined(H.error()));
    }
    return exhausted();
  }
  if (contains_rootsum(H->value, pool_)) {
    failure_ = "the reduced integral needs an unevaluable RootSum";
    return exhausted();
  }
  const ExprId F = back_substitute(t_, R, pool_, H->value);
  // F comes first, then F times the sign lost in sqrt_form, once as K/√r and once as β/√(β²),
  // which is −3/3 = −1 for β = −3. Both stand for the same sign but may simplify differently, so
  // certified gets to compare them.
  IdList candidates{F};
  if (R.branch_ratio) candidates.push_back(simplify(pool_.mul({F, back_substitute(t_, R, pool_, *R.branch_ratio)}), pool_));
  if (R.branch_sign_base) {
    const ExprId beta = *R.branch_sign_base;
    const ExprId sign =
        pool_.mul({beta, pool_.pow(pool_.func(fn::sqrt, {pool_.pow(beta, pool_.integer(2))}), pool_.integer(-1))});
    candidates.push_back(simplify(pool_.mul({F, back_substitute(t_, R, pool_, sign)}), pool_));
  }
  certified(candidates, R);
  // If f was finite at no grid point, samples_ is empty and the first certified candidate already
  // ends the search.
  return exhausted() || (best_ && best_score_ >= samples_.size());
}

// A success of rationalizing_substitution is returned at once. If it declined with an error, that
// outcome is kept in r0 and returned when the generator search brings no certified result.
algebraic::RouteResult integrate(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  algebraic::RouteResult r0 = rationalize::rationalizing_substitution(f, x, pool, integrator);
  if (r0 && *r0) return r0;
  const ExprId t = pool.symbol(kVariable, Domain::Real);
  auto fallback = [&]() -> algebraic::RouteResult {
    if (r0) return r0;
    return std::nullopt;
  };
  // If x is the symbol kVariable itself, t would clash with it, so no substitution is tried.
  if (x == t || !has_nonpolynomial_radical(f, x, pool)) return fallback();
  // Generators and reductions are taken from e1, while Search gets f, so samples and certification
  // refer to the integrand as given.
  const ExprId e1 = simplify(expand_tangents(f, x, pool), pool);
  Search search(f, x, t, pool, integrator);
  IdList args;
  collect_generator_args(e1, x, pool, args);
  bool stop = false;
  for (ExprId g : args) {
    if (stop) break;
    auto c = QPoly::from_expr(g, x, pool);
    if (!c) continue;
    const QPoly lin = QPoly::trim(*c);
    // dt_dx_factor needs a constant, nonzero slope b, so only a linear g goes on: 3x + 1 passes
    // with b = 3, x² does not.
    if (QPoly::degree(lin) != 1) continue;
    for (GeneratorKind kind : kinds_to_try(generator_names(e1, g, pool))) {
      if (search.exhausted()) {
        stop = true;
        break;
      }
      auto R = reduce(e1, f, x, g, lin[1], kind, t, pool);
      // A failed reduction costs no attempt, since the count rises only in attempt.
      if (!R) continue;
      if (search.attempt(*R)) {
        stop = true;
        break;
      }
    }
  }
  // Tested before failure(), because a message from one attempt stays recorded even when another
  // attempt succeeds.
  if (search.best()) return IntegrateOutcome{Derivation{{RewriteStep{kStep, f, *search.best(), {}}}, *search.best()}};
  if (search.failure()) {
    if (r0) return r0;
    // Reached when at least one reduction was attempted, nothing was certified and r0 holds no
    // outcome.
    return IntegrateOutcome{std::unexpected(IntegrateError::not_implemented(fmt::format(
        "generator substitution t = g(x) reduced the integrand, but {}", *search.failure())))};
  }
  return fallback();
}

}  // namespace vantorel::generator_subst
