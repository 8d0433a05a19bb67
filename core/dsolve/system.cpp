// Linear systems: coefficients, spectrum, e^{At}, the particular integral
// and the gate.
#include "core/dsolve/system.hpp"

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/dsolve/constant_coeff.hpp"
#include "core/dsolve/verify.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/kernel/visit.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/spectrum.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::dsolve {

namespace {

using Error = DsolveSystemError;
using std::unexpected;

ExprId simplified(ExprId e, ExprPool& pool) { return simplify_light(e, pool); }
// Only a proof counts: an undecided test answers false, so callers treat the entry as possibly
// non-zero.
bool proved_zero(ExprId e, ExprPool& pool) { return zero_test::is_zero(pool, e) == ZeroDecision::Zero; }
std::string text(ExprId e, const ExprPool& pool) { return message_text(pool, e); }

// Accepts literal nodes only. A constant such as √2, held as a function or a power, is not a
// number here.
bool is_number(ExprId e, const ExprPool& pool) {
  const ExprKind k = pool.kind(e);
  return k == ExprKind::Integer || k == ExprKind::Rational || k == ExprKind::Float;
}

// Returns the offending state rather than a flag, so that the error message can name it.
std::optional<ExprId> first_state_in(ExprId e, const IdList& states, const ExprPool& pool) {
  for (ExprId s : states)
    if (contains(e, s, pool)) return s;
  return std::nullopt;
}

// Stores the stop in the trip slot as well as returning it, so later checks of the slot can tell a
// budget stop from an ordinary failure.
std::optional<Error> budget_stop() {
  auto ok = budget::check();
  if (ok) return std::nullopt;
  budget::store_trip(ok.error());
  return Error(Error::Unsupported{ok.error().message()});
}

// The system as y' = A·y + forcing: row i of A belongs to the i-th right-hand side, column j to
// the j-th state, and forcing may contain the time variable but no state.
struct Affine {
  std::vector<IdList> A;
  IdList forcing;
};

// Each entry of A is the derivative of a right-hand side by a state, and the forcing is what
// remains once all linear terms are subtracted. For x' = 2x + y + sin(t) the row is (2, 1) and the
// forcing sin(t). An entry that still holds a state, as 2x does for x², means the system is not
// linear; one that holds t is refused as time-dependent.
std::expected<Affine, Error> affine_parts(const ode::ODE& system, ExprPool& pool) {
  const IdList& y = system.state_vars;
  const ExprId t = system.time_var;
  Affine out;
  for (ExprId f : system.rhs) {
    if (auto stop = budget_stop()) return unexpected(std::move(*stop));
    IdList row;
    ExprId rest = f;
    for (ExprId yj : y) {
      auto a = diff(f, yj, pool);
      if (!a) return unexpected(Error(Error::NotLinear{a.error().message()}));
      if (auto yk = first_state_in(*a, y, pool))
        return unexpected(Error(Error::NotLinear{
            fmt::format("∂({})/∂({}) still depends on {}", text(f, pool), text(yj, pool), text(*yk, pool))}));
      if (contains(*a, t, pool))
        return unexpected(Error(Error::TimeDependentCoefficient{fmt::format(
            "∂({})/∂({}) = {} depends on {}", text(f, pool), text(yj, pool), text(*a, pool), text(t, pool))}));
      row.push_back(simplified(*a, pool));
      rest = difference(rest, simplified(pool.mul({row.back(), yj}), pool), pool);
    }
    // Constant derivatives alone do not show that the subtraction cancelled every state
    // symbolically. A leftover state would otherwise pass into the forcing and be integrated as if
    // it were a constant.
    if (auto yk = first_state_in(rest, y, pool))
      return unexpected(Error(Error::NotLinear{fmt::format("the state-independent remainder {} still depends on {}",
                                                           text(rest, pool), text(*yk, pool))}));
    out.A.push_back(std::move(row));
    out.forcing.push_back(simplified(rest, pool));
  }
  return out;
}

// True for upper, lower and diagonal matrices, and for any 1×1 matrix. Each flag drops at the
// first entry on its side not proved zero, and that side is then no longer tested.
bool triangular(const Matrix& A, ExprPool& pool) {
  bool lower_zero = true, upper_zero = true;
  for (std::size_t i = 0; i < A.rows; ++i)
    for (std::size_t j = 0; j < A.cols; ++j) {
      if (i > j && lower_zero && !proved_zero(A.at(i, j), pool)) lower_zero = false;
      if (i < j && upper_zero && !proved_zero(A.at(i, j), pool)) upper_zero = false;
    }
  return lower_zero || upper_zero;
}

// sqrt(q) of a positive rational q as q^(1/2): the power form simplifies
// when squared and the integrator takes e^(q^(1/2)·t) like any rate.
ExprId positive_roots_as_powers(ExprId e, ExprPool& pool) {
  // Children are rewritten before their parent, so a nested root is seen in its converted form.
  // sqrt(2) becomes 2^(1/2), while roots of symbols and of zero or negative rationals stay as they
  // are.
  kernel::MemoRewrite rewrite(pool, [](auto& walk, ExprId id) {
    const ExprId rebuilt = walk.children(id);
    ExprPool& p = walk.pool();
    const auto* f = p.node(rebuilt).template get_if<node::Func>();
    if (!f || f->id != FnId::sqrt || f->args.size() != 1) return rebuilt;
    const ExprId arg = f->args[0];
    auto q = p.as_rational(arg);
    if (!q || q->sign() <= 0) return rebuilt;
    return p.pow(arg, p.rational(1, 2));
  });
  return simplified(rewrite(e), pool);
}

// Lists the n eigenvalues with repeats, as putzer::matrix_exp takes them. A triangular matrix has
// them on its diagonal, so symbolic entries of any size work there. Otherwise a symbolic matrix is
// accepted only up to 2×2, where the characteristic polynomial is quadratic.
std::expected<IdList, Error> spectrum_of(const Matrix& A, ExprPool& pool) {
  const std::size_t n = A.rows;
  IdList list;
  if (triangular(A, pool)) {
    for (std::size_t i = 0; i < n; ++i) list.push_back(simplified(A.at(i, i), pool));
  } else {
    if (n > 2)
      for (ExprId e : A.entries)
        if (!is_number(e, pool))
          return unexpected(Error(Error::NoClosedFormSpectrum{fmt::format(
              "a {0}×{0} coefficient matrix with symbolic entries that is not triangular needs Cardano (or higher) "
              "radicals for its spectrum; those do not simplify, do not verify, and are not returned.  Substitute "
              "concrete values for the symbolic entries, or write the system in triangular (compartment) form",
              n)}));
    // The pool's one λ: the spectrum is all that leaves, and a numbered λ
    // per call grew a shared pool by a symbol and its polynomial each time.
    auto eigen = [&] {
      // The scope object lives only inside this lambda, so the shared λ is in force for the
      // eigenvalue call and nothing after it.
      const matrix::SharedLambdaScope shared;
      return matrix::eigenvals(A, pool);
    }();
    // The spectrum report of a refused list belongs to the matrix bindings.
    spectrum::reset_report();
    if (!eigen) return unexpected(Error(Error::NoClosedFormSpectrum{eigen.error().message()}));
    // An eigenvalue of multiplicity 2 enters the list twice, which is why the length is compared
    // with n afterwards: a shorter list would mean that part of the spectrum is missing.
    for (const auto& [value, multiplicity] : *eigen)
      for (std::uint64_t k = 0; k < multiplicity; ++k) list.push_back(positive_roots_as_powers(value, pool));
    if (list.size() != n)
      return unexpected(Error(Error::NoClosedFormSpectrum{fmt::format(
          "eigenvalue multiplicities sum to {} for an {}×{} matrix; the characteristic polynomial did not split",
          list.size(), n, n)}));
  }
  // Both branches pass through this check, the diagonal one too. Refused and Unchecked alike end
  // the solve, so a spectrum that nothing could confirm is not used.
  const SpectrumOutcome check = spectrum::check_eigenvalues(A, list, pool);
  if (check.kind == SpectrumOutcome::Kind::Refused)
    return unexpected(Error(Error::NoClosedFormSpectrum{check.refusal->display()}));
  if (check.kind == SpectrumOutcome::Kind::Unchecked)
    return unexpected(Error(Error::NoClosedFormSpectrum{
        "the eigenvalues of the coefficient matrix could not be evaluated at any sample, so nothing confirms they "
        "are its spectrum"}));
  return list;
}

// ∫ of each term of a sum, added up; none when one of them does not close.
std::optional<ExprId> integrate_terms(ExprId f, ExprId t, ExprPool& pool, const Integrator& integrator) {
  // Anything but a sum has no terms to take apart, and repeating the integral that just failed
  // would gain nothing. The result is all or nothing, since a partial sum would be a wrong
  // integral.
  if (!pool.node(f).is<node::Add>()) return std::nullopt;
  IdList parts;
  for (ExprId term : pool.operands(f)) {
    const ExprId one[] = {term};
    auto I = integrate_quadrature(one, t, pool, integrator);
    if (!I) return std::nullopt;
    parts.push_back(*I);
  }
  return simplified(pool.add(std::move(parts)), pool);
}

// Σ_j M_ij·v_j, expanded-simplified.
ExprId row_times(const Matrix& M, std::size_t i, const IdList& v, ExprPool& pool) {
  IdList terms;
  for (std::size_t j = 0; j < v.size(); ++j) terms.push_back(pool.mul({M.at(i, j), v[j]}));
  return simplified(pool.add(std::move(terms)), pool);
}

// The limit is 400 bytes, not characters, and the ellipsis comes on top. s[end] is the first byte
// to be dropped; if it is a continuation byte, the cut moves back to the lead byte, so the whole
// character goes.
std::string cut_display(std::string s) {
  if (s.size() <= 400) return s;
  std::size_t end = 400;
  // Do not split a UTF-8 sequence: back up to the start of the character.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s + " …";
}

// The plain comparison comes first because full simplification is the costly step. Only an integer
// 0 counts, so a residual that ends as the float 0.0 goes on to sampling.
bool literal_zero(ExprId e, ExprPool& pool) {
  auto is_zero_int = [&](ExprId id) {
    const auto* z = pool.node(id).get_if<node::Integer>();
    return z && z->value == BigInt(0);
  };
  return is_zero_int(e) || is_zero_int(simplify_full(e, pool));
}

}  // namespace

// Returns the gap when the two eigenvalues are to be treated as distinct, and nullopt when they
// are identical or proved equal. Eigenvalues 3 and 1 differ by a non-zero number and need no
// remark. For symbols a and b the gap may vanish for some values, so unless the assumptions settle
// its sign, the context receives a non-zero condition and a note.
std::optional<ExprId> eigen_gap_note(DsolveContext& context, ExprId a, ExprId b, ExprPool& pool) {
  const ExprId d = putzer::eigen_gap(a, b, pool);
  if (a == b || proved_zero(d, pool)) return std::nullopt;
  if (auto v = literal_to_f64(d, pool); v && *v != 0) return d;
  if (!has_symbol(d, pool) && zero_test::is_zero(pool, d) == ZeroDecision::NonZero) return d;
  if (context.assumed_sign(d, pool) == AssumedSign::Unknown) {
    context.add_nonzero(d);
    context.add_note(fmt::format(
        "two eigenvalues of the coefficient matrix differ by {}; where that vanishes the returned expression divides "
        "by zero.  Its limit there exists and is the confluent (t·e^{{λt}}) form, but this solver does not take it — "
        "pass concrete values, or assert the difference is non-zero, to get an answer valid at that point",
        text(d, pool)));
  }
  return d;
}

// The lambda holds the context by reference, so the context must outlive the callback. The flag in
// the decision says whether the eigenvalues are distinct; the gap expression is filled in either
// way.
putzer::GapCallback gap_callback(DsolveContext& context) {
  return [&context](ExprId mu, ExprId lambda, ExprPool& pool) {
    auto d = eigen_gap_note(context, mu, lambda, pool);
    return putzer::GapDecision{d.has_value(), d ? *d : putzer::eigen_gap(mu, lambda, pool)};
  };
}

// A new context for each call keeps notes and side conditions of one solve out of the next.
SystemResult dsolve_system_entry(const ode::ODE& system, std::span<const SideCondition> assumptions, ExprPool& pool,
                                 const Integrator& integrator) {
  DsolveContext context;
  context.assumptions = assumptions;
  return dsolve_system(system, context, pool, integrator);
}

// Reads A and the forcing, finds the spectrum, builds e^(At), forms y = e^(At)·(C + ∫ e^(−At)·f
// dt), then checks y against the original right-hand sides. The first failing stage returns its
// error, and notes gathered in the context travel with the solution.
SystemResult dsolve_system(const ode::ODE& system, DsolveContext& context, ExprPool& pool,
                           const Integrator& integrator) {
  // A stop parked before this call is not one of ours.
  budget::trip_slot().reset();
  const std::size_t n = system.state_vars.size();
  const ExprId t = system.time_var;
  if (n == 0) return unexpected(Error(Error::NotLinear{"the system has no state variables"}));
  if (system.rhs.size() != n) return unexpected(Error(Error::NotLinear{"state variable and right-hand-side counts differ"}));
  // The state is read off the right-hand sides by its symbol: an expression
  // such as x + 1 in its place would leave x a constant of the answer, and a
  // state listed twice or equal to the time variable is no state of its own.
  for (std::size_t i = 0; i < n; ++i) {
    const ExprId s = system.state_vars[i];
    if (!pool.node(s).get_if<node::Symbol>())
      return unexpected(Error(Error::NotLinear{fmt::format("the state {} is not a symbol", to_text(pool, s))}));
    if (s == t)
      return unexpected(Error(Error::NotLinear{fmt::format("the state {} is the time variable", to_text(pool, s))}));
    for (std::size_t j = 0; j < i; ++j)
      if (system.state_vars[j] == s)
        return unexpected(Error(Error::NotLinear{fmt::format("the state {} is listed twice", to_text(pool, s))}));
  }
  auto parts = affine_parts(system, pool);
  if (!parts) return unexpected(std::move(parts.error()));
  auto A = Matrix::from_rows(parts->A);
  if (!A) return unexpected(Error(Error::NotLinear{A.error().message()}));
  auto spectrum = spectrum_of(*A, pool);
  if (!spectrum) return unexpected(std::move(spectrum.error()));
  auto E = putzer::matrix_exp(*A, *spectrum, t, gap_callback(context), pool);
  // An empty result has two possible causes, and the trip slot, cleared at the start of this call,
  // tells them apart.
  if (!E) {
    if (budget::trip_slot()) return unexpected(Error(Error::Unsupported{budget::trip_slot()->message()}));
    return unexpected(Error(Error::NoClosedFormSpectrum{"the eigenvalue list is empty"}));
  }
  for (ExprId& e : E->entries) e = simplified(e, pool);

  ConstantSupply supply;
  // The names in the right-hand sides and states must be collected before the first constant is
  // drawn, or a constant could share its name with a parameter of the system.
  for (ExprId e : system.rhs) collect_symbol_names(e, supply.used, pool);
  for (ExprId e : system.state_vars) collect_symbol_names(e, supply.used, pool);
  IdList constants;
  for (std::size_t i = 0; i < n; ++i) constants.push_back(fresh_constant(supply, pool));
  IdList ys;
  // Without forcing this is the whole answer, and since e^(A·0) is the identity, the constants are
  // then the values of the states at t = 0.
  for (std::size_t i = 0; i < n; ++i) ys.push_back(row_times(*E, i, constants, pool));

  std::string method(kSystemMethod);
  bool forced = false;
  // Forcing that cannot be proved zero takes the full route, which still gives a right answer if
  // it is zero after all.
  for (ExprId f : parts->forcing) forced = forced || !proved_zero(f, pool);
  if (forced) {
    // Replacing t by −t in e^(At) gives its inverse e^(−At), so no matrix has to be inverted.
    Matrix back = *E;
    const ExprId minus_t = pool.mul({pool.integer(-1), t});
    for (ExprId& e : back.entries) e = substitute(e, t, minus_t, pool);
    IdList integrals;
    // Each integral needs no constant of its own, because the C_i already cover it. For x' = x +
    // 1, the integrand is e^(−t), its integral −e^(−t), and multiplying by e^t adds −1 to C·e^t.
    for (std::size_t i = 0; i < n; ++i) {
      if (auto stop = budget_stop()) return unexpected(std::move(*stop));
      const ExprId integrand[] = {row_times(back, i, parts->forcing, pool)};
      auto I = integrate_quadrature(integrand, t, pool, integrator);
      if (!I && !budget::trip_slot()) {
        // The sum term by term: the integrator may refuse a sum whose terms
        // it does one by one.
        if (auto termwise = integrate_terms(integrand[0], t, pool, integrator)) I = *termwise;
      }
      if (!I) {
        if (budget::trip_slot()) return unexpected(Error(Error::Unsupported{budget::trip_slot()->message()}));
        // An integrator stopped by the budget may report only that it failed.
        if (auto stop = budget_stop()) return unexpected(std::move(*stop));
        return unexpected(Error(Error::Unsupported{I.error().message()}));
      }
      integrals.push_back(*I);
    }
    // Starts only after all the integrals have closed, because every row of e^(At) combines all of
    // them.
    for (std::size_t i = 0; i < n; ++i)
      ys[i] = simplified(pool.add({ys[i], row_times(*E, i, integrals, pool)}), pool);
    method = kSystemForcedMethod;
  }

  // The gate: y_i' against the right-hand sides along y.
  SubstMap along;
  // The map is filled before any substitution, so each right-hand side has all its states replaced
  // together.
  for (std::size_t i = 0; i < n; ++i) along[system.state_vars[i]] = ys[i];
  IdList dys, residuals;
  bool all_zero = true;
  for (std::size_t i = 0; i < n; ++i) {
    auto d = diff(ys[i], t, pool);
    if (!d) return unexpected(Error(Error::Unsupported{d.error().message()}));
    dys.push_back(*d);
    // The check uses the right-hand sides as given, not A and the forcing read from them, so a
    // mistake in that reading would show up here too.
    const ExprId f_along = simplified(pool.subs(system.rhs[i], along), pool);
    residuals.push_back(simplified(pool.add({*d, pool.mul({pool.integer(-1), f_along})}), pool));
    // Once one residual is not an exact zero, the rest skip the costly test, but they are still
    // collected because sampling takes the full list.
    all_zero = all_zero && literal_zero(residuals.back(), pool);
  }
  // Numeric samples are the fallback when simplification cannot reduce every residual to 0. A
  // candidate they do not accept is returned as an error with the counts, never as a solution.
  if (!all_zero) {
    auto sampled = sample_system(system, ys, dys, constants, residuals, pool);
    if (!sampled) return unexpected(std::move(sampled.error()));
    if (!sampled->accepted())
      return unexpected(Error(Error::CandidateFailedVerification{fmt::format(
          "samples: {} agreeing, {} disagreeing, {} unresolved ({} parameter sets agreeing); first residual: {}",
          sampled->agreeing, sampled->disagreeing, sampled->unresolved, sampled->sets_agreeing,
          cut_display(text(residuals[0], pool)))}));
  }
  // Float coefficients are rounded, so even residuals that all simplify to 0 are no exact proof,
  // and the solution carries the sampled note.
  bool has_float_entry = false;
  for (ExprId e : ys) has_float_entry = has_float_entry || constant_coeff::has_float(e, pool);
  if (!all_zero || has_float_entry) context.add_note(std::string(verify::kSampledNote));

  SystemSolution out;
  out.state_vars = system.state_vars;
  // ys and constants are moved out here, so they must not be read after this point; the gate above
  // is their last user.
  out.y_of_t = std::move(ys);
  out.constants = std::move(constants);
  out.fundamental_matrix = E->to_rows();
  out.side_conditions = context.side_conditions;
  out.notes = context.notes;
  out.method = std::move(method);
  return out;
}

}  // namespace vantorel::dsolve
