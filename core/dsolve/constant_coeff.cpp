// Constant-coefficient equations: the coefficients, the two roads to the
// fundamental set, the particular solution and the gate.
#include "core/dsolve/constant_coeff.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/budget/budget.hpp"
#include "core/dsolve/first_order.hpp"
#include "core/dsolve/variation.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::constant_coeff {

using dsolve::dsolve_error::Unsupported;

namespace {

ExprId times(ExprId a, ExprId b, ExprPool& pool) { return simplified(pool.mul({a, b}), pool); }
// False covers both a proof of nonzero and an undecided test, so callers may act on true but must
// not read false as "nonzero"; require_nonzero therefore asks the zero test for NonZero itself.
bool proved_zero(ExprId e, ExprPool& pool) { return zero_test::is_zero(pool, e) == ZeroDecision::Zero; }

// Used by linear_coefficients with y and its derivatives as vars: one hit in a partial derivative
// means the equation is not linear.
bool mentions_any(ExprId e, const IdList& vars, const ExprPool& pool) {
  for (ExprId v : vars)
    if (dsolve::contains(e, v, pool)) return true;
  return false;
}

// The functions e, x·e, …, x^(m−1)·e.
void add_with_powers(IdList& out, ExprId e, unsigned m, ExprId x, ExprPool& pool) {
  // The plain e goes in first, whatever m is, so m = 1 adds one function and m = 3 adds e, x·e and
  // x²·e.
  out.push_back(e);
  for (unsigned j = 1; j < m; ++j) out.push_back(times(pool.pow(x, pool.integer(static_cast<int>(j))), e, pool));
}

// ---- the numeric road ------------------------------------------------------------------

IdList fundamental_from_roots(const std::vector<CharRoot>& roots, ExprId x, ExprPool& pool) {
  // The list holds one function for each unit of multiplicity of a real root and two for each unit
  // of a pair, in the order of the roots; solve later compares its length with the order of the
  // equation.
  IdList out;
  for (const CharRoot& r : roots) {
    if (!r.pair) {
      // An inexact root still goes through number_from_f64, so a double within reach of a small
      // fraction becomes that fraction: 0.3333333333333 is written 1/3. Other non-integers stay
      // Floats, and solve then leaves the answer unproved.
      const ExprId rate = r.exact ? surd_expr(*r.exact, pool) : number_from_f64(pool, r.re);
      add_with_powers(out, exp_of_rate(rate, x, pool), r.multiplicity, x, pool);
      continue;
    }
    ExprId re, im;
    if (r.exact) {
      // For a pair the surd means re = u and im = v·√r, so the two halves are split here and the
      // imaginary one is rebuilt with a zero rational part. For λ² + 2λ + 5, D = −16 gives u = −1,
      // v = 2, r = 1, hence e^(−x)·cos 2x and e^(−x)·sin 2x.
      re = eigen::rational_node(r.exact->u, pool);
      im = surd_expr(Surd{BigRat(), r.exact->v, r.exact->r}, pool);
    } else {
      re = number_from_f64(pool, r.re);
      im = number_from_f64(pool, r.im);
    }
    const ExprId e = exp_of_rate(re, x, pool);
    const ExprId theta = times(im, x, pool);
    const ExprId c = times(e, pool.func(fn::cos, {theta}), pool);
    const ExprId s = times(e, pool.func(fn::sin, {theta}), pool);
    // Cosine and sine alternate for each power of x: a double pair gives e·cos, e·sin, x·e·cos,
    // x·e·sin.
    for (unsigned j = 0; j < r.multiplicity; ++j) {
      const ExprId xj = j == 0 ? pool.integer(1) : pool.pow(x, pool.integer(static_cast<int>(j)));
      out.push_back(j == 0 ? c : times(xj, c, pool));
      out.push_back(j == 0 ? s : times(xj, s, pool));
    }
  }
  return out;
}

// ---- the symbolic road -----------------------------------------------------------------

// Records that `lead` must not vanish unless that is settled already.
void require_nonzero(ExprId lead, DsolveContext& context, ExprPool& pool) {
  // A nonzero literal needs no side condition. The next test settles symbol-free expressions that
  // are not plain literals, and after that the context's assumptions decide.
  if (auto v = literal_to_f64(lead, pool); v && *v != 0) return;
  if (!dsolve::has_symbol(lead, pool) && zero_test::is_zero(pool, lead) == ZeroDecision::NonZero) return;
  if (context.assumed_sign(lead, pool) == dsolve::AssumedSign::Unknown) context.add_nonzero(simplified(lead, pool));
}

// The method is a view of one of the constants in the header, which outlive the set, so handing it
// on copies no text.
struct SymbolicSet {
  IdList functions;
  std::string_view method;
};

// Strips vanishing coefficients from both ends, which leaves a core polynomial of degree d with
// nonzero ends as far as the zero test can tell, then solves d = 1 or 2 in closed form. S is taken
// by value because it is simplified and shortened here, while solve still needs its own list.
Result<SymbolicSet> symbolic_fundamental(IdList S, ExprId x, DsolveContext& context, ExprPool& pool) {
  for (ExprId& s : S) s = simplified(s, pool);
  while (S.size() > 1 && proved_zero(S.back(), pool)) S.pop_back();
  if (S.size() == 1)
    return std::unexpected(
        DsolveError(Unsupported{"every derivative coefficient vanishes; this is an algebraic equation, not an ODE"}));
  // The degree, and with it the number of independent solutions, rests on this coefficient; unless
  // its being nonzero is settled already, it becomes a recorded condition of the answer.
  require_nonzero(S.back(), context, pool);
  // k counts the vanishing low coefficients, that is the multiplicity of the root λ = 0, which
  // contributes 1, x, …, x^(k−1). The last coefficient was not proved zero above, so k stops
  // before the end and d below cannot wrap around.
  std::size_t k = 0;
  while (k < S.size() && proved_zero(S[k], pool)) ++k;
  SymbolicSet out{{}, kSymbolic};
  for (std::size_t j = 0; j < k; ++j)
    out.functions.push_back(j == 0 ? pool.integer(1) : simplified(pool.pow(x, pool.integer(static_cast<int>(j))), pool));
  // For a·y''' + b·y' the list is {0, b, 0, a}: k = 1 and d = 2, so the quadratic formula sees Q0
  // = b, Q1 = 0, Q2 = a, and the function 1 is already in place.
  const std::size_t d = S.size() - k - 1;
  const ExprId minus_one = pool.integer(-1);
  if (d == 1) {
    require_nonzero(S[k + 1], context, pool);
    const ExprId r = dsolve::quotient(pool.mul({minus_one, S[k]}), S[k + 1], pool);
    out.functions.push_back(exp_of_rate(r, x, pool));
    return out;
  }
  if (d >= 3)
    return std::unexpected(DsolveError(Unsupported{fmt::format(
        "characteristic polynomial has symbolic coefficients and degree {} after factoring out λ^{}; no "
        "closed-form roots exist beyond degree 2 for arbitrary symbolic coefficients, and this solver will not "
        "return an unverifiable root form",
        d, k)}));
  // Nothing but the factor λ^k was present, as in a·y'' = f, where 1 and x already form the whole
  // set.
  if (d == 0) return out;
  const ExprId Q2 = S[k + 2], Q1 = S[k + 1], Q0 = S[k];
  const ExprId two_a = simplified(pool.mul({pool.integer(2), Q2}), pool);
  const ExprId D = simplified(
      rules::distribute_int_pow(
          pool.add({pool.pow(Q1, pool.integer(2)), pool.mul({pool.integer(-4), Q2, Q0})}), pool),
      pool);
  // −Q1/(2·Q2) is the repeated root when D vanishes and the real part of the pair when D is
  // negative; the note at the end also uses it to describe the coinciding case.
  const ExprId r0 = dsolve::quotient(pool.mul({minus_one, Q1}), two_a, pool);
  const ExprId e = exp_of_rate(r0, x, pool);
  if (proved_zero(D, pool)) {
    out.functions.push_back(e);
    out.functions.push_back(times(x, e, pool));
    out.method = kSymbolicRepeated;
    return out;
  }
  // settled means that D is known not to vanish, so the distinct form needs no condition. The
  // Negative case may leave it false, since the oscillatory branch returns before settled is read.
  bool oscillatory = false, settled = false;
  if (auto v = literal_to_f64(D, pool)) {
    oscillatory = *v < 0;
    settled = true;
  } else {
    switch (context.assumed_sign(D, pool)) {
      case dsolve::AssumedSign::Negative: oscillatory = true; break;
      case dsolve::AssumedSign::Positive:
      case dsolve::AssumedSign::NonZero: settled = true; break;
      case dsolve::AssumedSign::Unknown: settled = dsolve::known_nonzero(D, pool); break;
    }
  }
  const ExprId half = pool.rational(1, 2);
  if (oscillatory) {
    // A power with exponent 1/2 rather than a sqrt node: its square
    // simplifies, so the gate can prove the answer.
    const ExprId omega = dsolve::quotient(pool.pow(simplified(pool.mul({minus_one, D}), pool), half), two_a, pool);
    // A negative Q2 makes omega negative, which only flips the sign of the sine; its free constant
    // absorbs that, so the pair spans the same solutions.
    const ExprId theta = times(omega, x, pool);
    out.functions.push_back(times(e, pool.func(fn::cos, {theta}), pool));
    out.functions.push_back(times(e, pool.func(fn::sin, {theta}), pool));
    out.method = kSymbolicOscillatory;
    return out;
  }
  // Reached with D positive, known nonzero or of undecided sign. The two exponentials are
  // independent just when D is not zero, which is why an unsettled D needs the condition recorded
  // below.
  const ExprId q = simplified(pool.pow(D, half), pool);
  const ExprId r1 = dsolve::quotient(pool.add({pool.mul({minus_one, Q1}), q}), two_a, pool);
  const ExprId r2 = dsolve::quotient(pool.add({pool.mul({minus_one, Q1}), pool.mul({minus_one, q})}), two_a, pool);
  out.functions.push_back(exp_of_rate(r1, x, pool));
  out.functions.push_back(exp_of_rate(r2, x, pool));
  if (settled) {
    out.method = kSymbolicDistinct;
    return out;
  }
  // The method stays kSymbolic on this path, unlike the settled one: the answer is the
  // distinct-root form under a condition, and the note gives the form that replaces it where D
  // vanishes.
  context.add_nonzero(D);
  context.add_note(fmt::format(
      "the two exponentials coincide where the characteristic discriminant {0} vanishes; there the general "
      "solution is C1·e^({1}·{2}) + C2·{2}·e^({1}·{2}), which this two-parameter family does not span",
      message_text(pool, D), message_text(pool, r0), message_text(pool, x)));
  return out;
}

}  // namespace

// ---- building blocks -------------------------------------------------------------------

ExprId exp_of_rate(ExprId r, ExprId x, ExprPool& pool) {
  // An undecided zero test falls through to the exponential, which is still correct if the rate
  // turns out to be zero, since e^0 is 1.
  if (proved_zero(r, pool)) return pool.integer(1);
  return simplified(pool.func(fn::exp, {times(r, x, pool)}), pool);
}

ExprId exp_of_f64_rate(ExprId x, ExprPool& pool, double r) {
  if (r == 0) return pool.integer(1);
  return exp_of_rate(number_from_f64(pool, r), x, pool);
}

ExprId power_of_x(ExprId x, ExprId m, ExprPool& pool) {
  if (pool.as_rational(m)) return simplified(pool.pow(x, m), pool);
  return simplified(pool.func(fn::exp, {times(m, pool.func(fn::log, {x}), pool)}), pool);
}

ExprId scaled(ExprId a, ExprId r, ExprPool& pool) { return times(r, a, pool); }

bool has_float(ExprId e, const ExprPool& pool) {
  // Expressions can share subtrees, so the seen set keeps a shared node from being walked again;
  // the explicit stack keeps deep expressions from using up the call stack.
  std::unordered_set<ExprId> seen{e};
  IdList stack{e};
  while (!stack.empty()) {
    const ExprData& n = pool.node(stack.back());
    stack.pop_back();
    if (n.is<node::Float>()) return true;
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Func>() || n.is<node::Pow>())
      n.for_each_child([&](ExprId c) {
        if (seen.insert(c).second) stack.push_back(c);
      });
  }
  return false;
}

std::optional<DsolveError> budget_stop() {
  auto ok = budget::check();
  if (ok) return std::nullopt;
  // The parked stop is what lets solve tell a budget stop from an ordinary refusal, as both come
  // back as Unsupported errors.
  budget::store_trip(ok.error());
  return DsolveError(Unsupported{ok.error().message()});
}

// ---- the coefficients ------------------------------------------------------------------

Result<LinearCoefficients> linear_coefficients(const ScalarOde& ode, ExprPool& pool) {
  // Position in vars equals the order of the derivative, y at 0 and y' at 1, and the coefficient
  // list inherits that indexing.
  IdList vars{ode.y};
  vars.insert(vars.end(), ode.derivs.begin(), ode.derivs.end());
  LinearCoefficients out;
  for (ExprId v : vars) {
    // y and its derivatives are treated as independent variables. For y·y' the derivative by y is
    // y', which still mentions a variable, so the equation is refused; for x·y' the derivative by
    // y' is x, which passes.
    auto d = dsolve::diff(ode.equation, v, pool);
    if (!d) return std::unexpected(std::move(d.error()));
    if (mentions_any(*d, vars, pool))
      return std::unexpected(DsolveError(Unsupported{"equation is not linear in y and its derivatives"}));
    out.coefficients.push_back(simplified(*d, pool));
  }
  // Taking the linear part away leaves the free term. For 3y'' + 2y − sin x the rest is −sin x,
  // and the sign change below turns it into the right-hand side sin x.
  ExprId r = ode.equation;
  for (std::size_t k = 0; k < vars.size(); ++k)
    r = dsolve::difference(r, times(out.coefficients[k], vars[k], pool), pool);
  if (mentions_any(r, vars, pool))
    return std::unexpected(DsolveError(Unsupported{"equation is not affine in derivatives"}));
  out.rhs = times(pool.integer(-1), r, pool);
  return out;
}

// ---- the solver ------------------------------------------------------------------------

Result<std::vector<DsolveSolution>> solve(const ScalarOde& ode, const IdList& coefficients, ExprId rhs,
                                          ConstantSupply& supply, DsolveContext& context, ExprPool& pool,
                                          const Integrator& integrator) {
  const ExprId x = ode.x;
  std::vector<double> c;
  std::vector<BigRat> q;
  bool numeric = true;
  for (ExprId a : coefficients) {
    auto v = literal_to_f64(a, pool);
    if (!v) {
      numeric = false;
      break;
    }
    c.push_back(*v);
    // q grows only for exact rationals, so it reaches the length of c just when no coefficient is
    // inexact or irrational. Otherwise the partial list is dropped below, because its positions
    // would no longer match the powers of λ.
    if (auto r = pool.as_rational(a)) q.push_back(std::move(*r));
  }
  IdList fundamental;
  std::string_view method = kNumeric;
  if (numeric) {
    auto roots = characteristic_roots(c, q.size() == c.size() ? std::optional(std::move(q)) : std::nullopt);
    if (!roots) return std::unexpected(std::move(roots.error()));
    fundamental = fundamental_from_roots(*roots, x, pool);
  } else {
    auto set = symbolic_fundamental(coefficients, x, context, pool);
    if (!set) return std::unexpected(std::move(set.error()));
    fundamental = std::move(set->functions);
    method = set->method;
  }

  // Constants and fundamental functions are paired by position, and the same constants go to the
  // gate and into the solution.
  IdList constants, terms;
  for (ExprId phi : fundamental) {
    constants.push_back(dsolve::fresh_constant(supply, pool));
    terms.push_back(pool.mul({constants.back(), phi}));
  }
  const ExprId y_h = simplified(first_order::sum_or_zero(terms, pool), pool);
  // Single exit for answers: a refusal by the gate comes back as its error, and the solution
  // counts as proved only with a Proved verdict and no Float left in y.
  auto accept = [&](ExprId y) -> Result<std::vector<DsolveSolution>> {
    auto verdict = dsolve::verify::verify_solution(ode, y, constants, pool);
    if (!verdict) return std::unexpected(std::move(verdict.error()));
    DsolveSolution s{constants, DsolveSolution::Explicit{y}, std::string(method)};
    s.proved = *verdict == dsolve::verify::Verdict::Proved && !has_float(y, pool);
    return std::vector<DsolveSolution>{std::move(s)};
  };
  if (dsolve::simplifies_to_zero(rhs, pool)) return accept(y_h);

  auto guess = undetermined_coefficients(coefficients, rhs, fundamental, x, pool);
  // An error here ends the solve, whereas an empty result only means the ansatz does not apply and
  // leaves variation of parameters to try.
  if (!guess) return std::unexpected(std::move(guess.error()));
  std::optional<DsolveError> guess_refused;
  if (*guess) {
    auto answer = accept(simplified(pool.add({y_h, **guess}), pool));
    // A wrong guess of the coefficients is not the last word while the
    // Wronskian route is open; a budget stop is.
    if (answer || budget::trip_slot() || fundamental.size() != coefficients.size() - 1) return answer;
    // Kept so that the gate's own reason can be reported if variation of parameters yields nothing
    // either.
    guess_refused = std::move(answer.error());
  }
  // Variation of parameters needs n independent functions for order n, and there are n + 1
  // coefficients. The set is shorter when a leading coefficient was dropped as zero or negligible.
  if (fundamental.size() == coefficients.size() - 1) {
    // The method works on the equation with leading coefficient one, so the right-hand side is
    // divided by a_n first: 2y'' + 8y = f is handled with f/2.
    auto y_p = variation::particular_solution(fundamental, dsolve::quotient(rhs, coefficients.back(), pool), x, pool,
                                              integrator);
    if (!y_p) {
      // An integrator stopped by the budget may report only that it failed.
      if (auto stop = budget_stop()) return std::unexpected(std::move(*stop));
      return std::unexpected(std::move(y_p.error()));
    }
    if (*y_p) return accept(simplified(pool.add({y_h, **y_p}), pool));
  }
  if (guess_refused) return std::unexpected(std::move(*guess_refused));
  return std::unexpected(
      DsolveError(Unsupported{"could not find a particular solution (RHS not handled / integral did not close)"}));
}

}  // namespace vantorel::constant_coeff
