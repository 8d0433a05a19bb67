// One component c·θ^k of the exponential case when η′ is a polynomial: the
// coefficient's field chooses the solver (polynomial, rational, polynomial in
// one logarithm, or algebraic over Q(x)), and the answer is cst·(v·θ^k).
#include <fmt/format.h>

#include "core/diff/diff.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::exp_case {

// Use this only when a solver has proved that no solution exists. Unlike rational_eta, the callers
// need no test for an algebraic exp(η): with a non-constant polynomial η it is transcendental over
// Q(x).
IntegrateError no_solution_error(std::int64_t k, ExprId eta_prime, ExprId c, ExprId eta, const ExprPool& pool) {
  return IntegrateError::non_elementary(fmt::format(
      "the Risch DE v'(x) + {}·({}(x))·v(x) = {}(x) has no rational solution;\nthe integrand ∫ {} · exp(η)^{} dx "
      "is not an elementary function\n(η = {})",
      k, ExprDisplay{pool, eta_prime}, ExprDisplay{pool, c}, ExprDisplay{pool, c}, k, ExprDisplay{pool, eta}));
}

// An undecided equation is reported as not implemented, so that nobody reads it as a proof that
// the integral is non-elementary.
IntegrateError undecided_error(const std::string& description, RischRdeError e) {
  return IntegrateError::not_implemented(
      fmt::format("the Risch differential equation for {} could not be decided: {}", description, display(e)));
}

namespace {

// Bundles what the later routes need for solving and for their messages. P_eta is a reference, so
// a Component must not outlive the polynomial it was built from.
struct Component {
  ExprId c;
  std::int64_t k;
  const QPoly& P_eta;
  ExprId eta_prime, eta, x;
};

// Route 5: dep = Σ c_j·L^j over one logarithm L = log(u) with rational c_j.
// From the top degree down, v_j′ + k·η′·v_j = c_j − (j+1)·v_{j+1}·u′/u; the
// answer is Σ v_j·L^j. None passes on to the next route.
std::optional<RischResult> poly_in_log(ExprId dep, const Component& in, ExprPool& pool) {
  const std::vector<TowerGen> gens = tower::generators(dep, in.x, pool);
  if (gens.size() != 1 || gens[0].kind != TowerGen::Log) return std::nullopt;
  const TowerGen L = gens[0];
  auto coeffs = tower::log_poly_coeffs(dep, L.node, pool);
  if (!coeffs) {
    // An empty result has two meanings: dep is no polynomial in L, or the work budget ran out. The
    // trip slot tells them apart, and the exchange empties it so that a later call does not pick
    // up this stop again.
    std::optional<BudgetExceeded> stop = std::exchange(tower::trip_slot(), std::nullopt);
    if (stop) return RischResult(std::unexpected(engine::budget_failure(*stop)));
    return std::nullopt;
  }
  auto du = diff::diff(L.arg, in.x, pool);
  if (!du) return std::nullopt;
  const ExprId du_s = rules::simplify(du->value, pool).value;
  // This is u′/u, the derivative of L: for L = log(x² + 1) it is 2·x/(x² + 1). The recursion needs
  // it as a rational function, otherwise the route passes.
  const ExprId log_deriv = rules::simplify(pool.mul({du_s, pool.pow(L.arg, pool.integer(-1))}), pool).value;
  auto Lp = RatFn::from_expr_normal(log_deriv, in.x, pool);
  if (!Lp) return std::nullopt;
  const QPoly f = QPoly::scale(in.P_eta, BigRat(BigInt::from_i64(in.k), BigInt(1)));
  const std::size_t m = coeffs->size() - 1;
  std::vector<RatFn> V(m + 1, RatFn::from_i64(0));
  RatFn coupling = RatFn::from_i64(0);  // −(j+1)·v_{j+1}·u′/u for the degree j being solved
  // Testing before the decrement lets the unsigned index run from m down to 0 without wrapping.
  // The order matters because each degree needs the solution of the one above it.
  for (std::size_t jj = m + 1; jj-- > 0;) {
    const ExprId cj = rules::simplify((*coeffs)[jj], pool).value;
    auto Rj = RatFn::from_expr_normal(cj, in.x, pool);
    if (!Rj)
      return RischResult(std::unexpected(IntegrateError::not_implemented(fmt::format(
          "poly-in-log RDE: coefficient of θ^{} is not rational in {}", jj, ExprDisplay{pool, in.x}))));
    const RatFn g = RatFn::add(*Rj, coupling);
    RdeOutcome out = rational_rde::solve_poly_f(f, g.num, g.den);
    if (out.is_no_solution())
      return RischResult(std::unexpected(IntegrateError::non_elementary(
          fmt::format("poly-in-log RDE: no rational solution at degree {} for ∫ {} · exp(η)^{} dx", jj,
                      ExprDisplay{pool, in.c}, in.k))));
    if (auto e = out.error())
      return RischResult(std::unexpected(undecided_error(
          fmt::format("the θ^{} component of ∫ {} · exp(η)^{} dx", jj, ExprDisplay{pool, in.c}, in.k), *e)));
    V[jj] = *out.solution();
    const RatFn j_rat = RatFn::from_i64(static_cast<std::int64_t>(jj));
    // Prepares the term for degree jj − 1. Take η = x, k = 1 and dep = log(x) + 1/x. Degree 1
    // solves v′ + v = 1 with v = 1, so the coupling is −1/x. Degree 0 then has the right side 1/x
    // − 1/x = 0, which v = 0 solves, and the answer is log(x).
    coupling = RatFn::neg(RatFn::mul(RatFn::mul(j_rat, V[jj]), *Lp));
  }
  IdList terms;
  for (std::size_t j = 0; j <= m; ++j) {
    if (V[j].is_zero()) continue;
    ExprId t = RatFn::to_expr(V[j].num, V[j].den, in.x, pool);
    if (j == 1) t = pool.mul({t, L.node});
    if (j >= 2) t = pool.mul({t, pool.pow(L.node, pool.integer_i64(static_cast<std::int64_t>(j)))});
    terms.push_back(t);
  }
  return RischResult(terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(terms));
}

// The integer square roots √n of e, the first node per n.
void collect_int_sqrts(ExprId e, const ExprPool& pool, std::vector<std::pair<std::int64_t, ExprId>>& out) {
  const ExprData& d = pool.node(e);
  if (d.is<node::Add>() || d.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(e)) collect_int_sqrts(c, pool, out);
    return;
  }
  if (const auto* p = d.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    collect_int_sqrts(pw.base, pool, out);
    collect_int_sqrts(pw.exp, pool, out);
    return;
  }
  const auto* call = d.get_if<node::Func>();
  if (!call) return;
  if (call->name == fn::sqrt && call->args.size() == 1) {
    const auto* z = pool.node(call->args[0]).get_if<node::Integer>();
    // Perfect squares are skipped because √4 is rational and needs no extension. The range test
    // has to come before to_i64. An n that is already listed is not added again, so √2 + x·√2
    // yields one entry.
    if (z && z->value.fits_i64() && z->value.to_i64() > 1 &&
        !is_perfect_square_u64(static_cast<std::uint64_t>(z->value.to_i64())) &&
        std::none_of(out.begin(), out.end(), [&](const auto& s) { return s.first == z->value.to_i64(); }))
      out.emplace_back(z->value.to_i64(), e);
    // The argument of a square root is not searched, so √(1 + √2) contributes nothing.
    return;
  }
  const IdList args = call->args;
  for (ExprId a : args) collect_int_sqrts(a, pool, out);
}

// Routes 3 and 4: dep over the number field of `kind`, as a polynomial
// (p′ + k·η′·p = dep over K[x]) or else a rational function (over K(x)).
// None when dep converts to neither.
std::optional<RischResult> over_number_field(ExprId dep, const ConstRadical& kind, const Component& in,
                                             const char* poly_rule, const char* rational_rule, ExprPool& pool,
                                             const auto& answer) {
  const RadicalField field = radical_field(kind);
  const NumberField K(field.minpoly);
  const NfPoly eta_k = NfPoly::trim(NfPoly::from_qpoly(K, in.P_eta));
  // Only NoSolution becomes a claim of non-elementarity. A budget stop is passed on as such when
  // its details are present, and every other verdict means undecided.
  auto verdict = [&](KVerdict v, const std::optional<BudgetExceeded>& stop) -> RischResult {
    if (v == KVerdict::NoSolution) return std::unexpected(no_solution_error(in.k, in.eta_prime, in.c, in.eta, pool));
    if (v == KVerdict::BudgetStop && stop) return std::unexpected(engine::budget_failure(*stop));
    return std::unexpected(IntegrateError::not_implemented(fmt::format(
        "the Risch differential equation for ∫ {} · exp(η)^{} dx could not be decided: a gcd, division, inverse "
        "or substitution check over the number field ℚ[y]/({}) failed",
        ExprDisplay{pool, in.c}, in.k, ExprDisplay{pool, QPoly::to_expr(field.minpoly, in.x, pool)})));
  };
  if (auto P = expr_to_nfpoly(dep, in.x, field.images, K, pool)) {
    // The polynomial solver takes k and η′ separately, while the rational one below expects their
    // product k·η′ as a single polynomial f.
    KOutcome<NfPoly> w = solve_poly_rde_k(K, in.k, eta_k, *P);
    if (const NfPoly* p = w.solution()) return answer(nfpoly_to_expr(*p, in.x, kind, pool), poly_rule);
    return verdict(w.verdict, w.stop);
  }
  if (auto R = expr_to_nfratfn(dep, in.x, field.images, K, pool)) {
    const NfPoly f = NfPoly::scale(K, eta_k, K.from_i64(in.k));
    KOutcome<NfRatFn> y = rational_rde::solve_poly_f_k(K, f, R->num, R->den);
    if (const NfRatFn* s = y.solution()) return answer(nfratfn_to_expr(s->num, s->den, in.x, kind, pool), rational_rule);
    return verdict(y.verdict, y.stop);
  }
  // None means only that dep could not be converted. Once a conversion succeeds, the solver's
  // verdict is final and no later route is tried.
  return std::nullopt;
}

}  // namespace

// The routes run from the narrowest coefficient field to the widest, and the first one that fits
// dep gives the answer, be it a solution or an error. A solved component adds c·θ^k's
// antiderivative to the trace and returns it without simplifying; the caller sums and simplifies.
RischResult poly_eta_component(ExprId c, std::int64_t k, const QPoly& P_eta, ExprId eta_prime, ExprId eta,
                               ExprId theta, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps) {
  const ExprId E = exp_power(k, eta, theta, pool);
  // Taking out the constant also widens the simple routes: √2·x leaves dep = x, which is a plain
  // polynomial. Only a coefficient such as x + √2, where the root cannot be factored out, needs a
  // number field.
  const auto [cst, dep] = split_var_factors(c, x, pool);
  auto answer = [&](ExprId V, const char* rule) -> RischResult {
    const ExprId A = mul_unless_one(cst, mul_unless_one(V, E, pool), pool);
    steps.push_back(RewriteStep{rule, c, A, {}});
    return A;
  };
  if (auto P = QPoly::from_expr(dep, x, pool)) {
    // With η = x² and k = 1 the equation is v′ + 2·x·v = dep. For dep = x it has the solution v =
    // 1/2. For dep = 1 it has none, because 2·x·v has at least degree 1 for every non-zero
    // polynomial v, so exp(x²) has no elementary antiderivative.
    auto w = solve_poly_rde(k, P_eta, *P);
    if (!w) {
      // An empty result may also come from an exhausted budget. That has to be ruled out before
      // the failure is presented as a proof.
      if (auto stop = engine::budget_gate()) return std::unexpected(std::move(*stop));
      return std::unexpected(no_solution_error(k, eta_prime, c, eta, pool));
    }
    return answer(QPoly::to_expr(*w, x, pool), "risch_exp_rde");
  }
  if (auto R = RatFn::from_expr_normal(dep, x, pool)) {
    const QPoly f = QPoly::scale(P_eta, BigRat(BigInt::from_i64(k), BigInt(1)));
    RdeOutcome out = rational_rde::solve_poly_f(f, R->num, R->den);
    if (const RatFn* S = out.solution()) return answer(RatFn::to_expr(S->num, S->den, x, pool), "risch_exp_rde_rational");
    if (out.is_no_solution()) return std::unexpected(no_solution_error(k, eta_prime, c, eta, pool));
    return std::unexpected(
        undecided_error(fmt::format("∫ {} · exp(η)^{} dx", ExprDisplay{pool, c}, k), *out.error()));
  }
  const Component in{c, k, P_eta, eta_prime, eta, x};
  std::vector<std::pair<std::int64_t, ExprId>> sqrts;
  collect_int_sqrts(dep, pool, sqrts);
  // This route handles exactly one distinct √n. With several of them, or when dep does not convert
  // over that field, the more general test for constant radicals gets its turn.
  if (sqrts.size() == 1) {
    const ConstRadical one{ConstRadical::Sqrt{sqrts[0].second, sqrts[0].first}};
    if (auto r = over_number_field(dep, one, in, "risch_exp_rde_algebraic", "risch_exp_rde_algebraic_rational", pool,
                                   answer))
      return *r;
  }
  if (auto kind = const_radical_kind(dep, pool))
    if (auto r = over_number_field(dep, *kind, in, "risch_exp_rde_algebraic_ext",
                                   "risch_exp_rde_algebraic_rational_ext", pool, answer))
      return *r;
  if (auto r = poly_in_log(dep, in, pool)) {
    // An error from the logarithm route is returned as it is, so no step is recorded for a
    // component that was not solved.
    if (!*r) return *r;
    return answer(**r, "risch_exp_poly_in_log");
  }
  // These solvers receive E, cst and c because their result is returned directly, without passing
  // through answer. Each one has to put the constant and the exponential back itself and record
  // its own steps.
  const RadicalCoeffInput radical_in{dep, k, P_eta, E, cst, c, x};
  for (CoeffSolver solver : kRadicalCoeffSolvers)
    if (auto r = solver(radical_in, pool, steps)) return *r;
  return std::unexpected(IntegrateError::not_implemented(
      fmt::format("coefficient {} of exp(η)^{} is not a polynomial or rational function over a supported algebraic "
                  "extension; mixed/nested generators are not yet supported",
                  ExprDisplay{pool, c}, k)));
}

}  // namespace vantorel::exp_case
