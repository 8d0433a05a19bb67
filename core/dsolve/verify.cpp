// The substitution gate: symbolic residual, then sampling.
#include "core/dsolve/verify.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/common/panic.hpp"
#include "core/eval/ball_compare.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::dsolve::verify {

namespace {

// These y points serve the implicit check, where y is an independent coordinate instead of a value
// computed from a candidate.
constexpr std::array<double, 5> kYPoints{0.37, 0.83, 1.4, 2.1, 3.3};
constexpr std::array<double, 4> kProbeLevels{1.0, 2.5, 0.5, -1.5};

bool is_literal_zero(const ExprPool& pool, ExprId e) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  return z && z->value == BigInt(0);
}

// The residual is zero as written, or after the default simplification.
bool proved_zero(ExprId r, ExprPool& pool) {
  // The structural test comes first, so a residual that is already the literal 0 avoids the full
  // simplification.
  return is_literal_zero(pool, r) || is_literal_zero(pool, simplify_full(r, pool));
}

// Free symbols of the expressions (through Add, Mul, Pow and Func) other than
// x, y, the derivative symbols, the constants, "pi" and "I", sorted by their
// display, each once.
IdList free_parameters(std::initializer_list<ExprId> exprs, const ScalarOde& ode, const IdList& constants,
                       const ExprPool& pool) {
  std::unordered_set<std::string> names;
  IdList out;
  std::unordered_set<ExprId> skip(constants.begin(), constants.end());
  skip.insert(ode.x);
  skip.insert(ode.y);
  skip.insert(ode.derivs.begin(), ode.derivs.end());
  std::unordered_set<ExprId> seen;
  std::function<void(ExprId)> visit = [&](ExprId e) {
    // Expressions share nodes, so each id is expanded once however often it occurs. The separate
    // set of names below removes duplicates by display text, not by id.
    if (!seen.insert(e).second) return;
    const ExprData& n = pool.node(e);
    if (n.is<node::Symbol>()) {
      if (!skip.contains(e) && !pool.is_pi(e) && !pool.is_imaginary_unit(e) && names.insert(to_text(pool, e)).second)
        out.push_back(e);
      return;
    }
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>()) n.for_each_child(visit);
  };
  for (ExprId e : exprs) visit(e);
  // The position in this list selects the sample value in parameter_values, so sorting makes the
  // assignment independent of the order of traversal.
  std::stable_sort(out.begin(), out.end(), [&](ExprId a, ExprId b) { return display_order::is_less(pool, a, b); });
  return out;
}

bool mentions_imaginary_unit(ExprId e, const ExprPool& pool) {
  std::unordered_set<ExprId> seen;
  std::function<bool(ExprId)> visit = [&](ExprId id) {
    // Returning false for a node seen before loses nothing: if its first visit had found the unit,
    // that result would already have been carried up to the root.
    if (!seen.insert(id).second) return false;
    if (pool.is_imaginary_unit(id)) return true;
    const ExprData& n = pool.node(id);
    bool found = false;
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>())
      n.for_each_child([&](ExprId c) { found = found || visit(c); });
    return found;
  };
  return visit(e);
}

std::string join_parameter_names(const IdList& params, const ExprPool& pool) {
  if (params.empty()) return "(none: a complex-valued residual)";
  return fmt::format("{}", fmt::join(to_texts(pool, params), ", "));
}

template <class T>
bool finite(T v) {
  if constexpr (std::is_same_v<T, double>) return std::isfinite(v);
  else return std::isfinite(v.real()) && std::isfinite(v.imag());
}

template <class T>
std::optional<T> evaluate(ExprId e, const std::unordered_map<ExprId, T>& at, const ExprPool& pool) {
  if constexpr (std::is_same_v<T, double>) return eval_f64(e, at, pool);
  else return eval_c64(e, at, pool);
}

// The real residual at a sample point, decided in balls at the point's exact
// value: a disagreement is proved and an agreement is far below any double
// tolerance. None when the residual has no ball value there (a function
// without one): the caller keeps its double-precision opinion.
std::optional<bool> ball_residual_agrees(ExprId r, const RealAssignment& at, const ExprPool& pool) {
  ball::ExactPoint exact;
  // A finite double is exactly a fraction with a power of two as denominator, so the ball
  // comparison works at the same point as the double evaluation, without rounding the input.
  for (const auto& [symbol, value] : at) exact.emplace(symbol, ball::exact_rational(value));
  switch (ball::compare_to_zero(r, exact, pool).outcome) {
    case ball::Agreement::Agree: return true;
    case ball::Agreement::Disagree: return false;
    case ball::Agreement::Undecided:
    case ball::Agreement::NoValue: break;
  }
  return std::nullopt;
}

// A budget stop met while sampling: parked for the caller at the boundary.
DsolveError stopped(const BudgetExceeded& stop) {
  // The stop is stored before it is turned into a VerificationFailed, because that error carries
  // only the text and the caller could not otherwise tell a budget stop from a refused solution.
  budget::store_trip(stop);
  return dsolve_error::VerificationFailed{stop.message()};
}

// One pass of samples in arithmetic T (double or complex double) for an
// explicit candidate: the residual R, the candidate's derivatives s^(k) and
// the equation F.
template <class T>
class Pass {
 public:
  // The equation, the lists and the pool are held by reference and must outlive the pass; only the
  // residual's id is copied.
  Pass(const ScalarOde& ode, ExprId residual, const IdList& derivs_of_s, const IdList& constants,
       const IdList& params, const ExprPool& pool)
      : ode_(ode), r_(residual), s_(derivs_of_s), constants_(constants), params_(params), pool_(pool) {}

  using Assignment = std::unordered_map<ExprId, T>;

  // Whether F is finite somewhere along the probe levels at this x.
  bool regular_at(const Assignment& at) const {
    // Derivative k + 1 is set 0.25·(k + 1) above y, so c = 1 probes y = 1, y' = 1.25, y'' = 1.5.
    // One finite value is enough to call the equation regular at this x. The values are written to
    // a copy, replacing any y or derivative in `at`.
    for (double c : kProbeLevels) {
      Assignment probe = at;
      probe[ode_.y] = T(c);
      for (std::size_t k = 0; k < ode_.derivs.size(); ++k) probe[ode_.derivs[k]] = T(c + 0.25 * double(k + 1));
      if (auto f = evaluate<T>(ode_.equation, probe, pool_); f && finite(*f)) return true;
    }
    return false;
  }

  // One sample; false when the pass must end (an unknown construct).
  bool sample(const Assignment& at, SamplingOutcome& out) const {
    // A finite residual is judged directly. Otherwise the steps below find out who is to blame:
    // first the equation, then an expression without a value, then the candidate, and last the
    // written form of the residual. That order matters, since a blow-up is counted only after the
    // equation proved regular.
    auto r = evaluate<T>(r_, at, pool_);
    if (!r) {
      out.unknown_construct = true;
      return false;
    }
    // The scale of the candidate at this point, for the complex tolerance.
    // The first derivative of s that fails decides a non-finite sample.
    double scale = 1;
    std::vector<T> values;
    bool blowup = false, unknown = false;
    // The loop runs on after a failure so that scale covers every finite derivative, but `values`
    // stops growing at the first one that fails. It is therefore complete, with order + 1 entries,
    // exactly when neither flag is set.
    for (ExprId d : s_) {
      auto v = evaluate<T>(d, at, pool_);
      if (v && finite(*v)) scale = std::max(scale, std::abs(*v));
      if (blowup || unknown) continue;
      if (!v)
        unknown = true;
      else if (!finite(*v))
        blowup = true;
      else
        values.push_back(*v);
    }
    if (finite(*r)) {
      // In real arithmetic the ball verdict replaces the double one in both directions. The
      // complex pass has no such check and relies on the scaled tolerance.
      bool agreeing = agrees(*r, scale);
      if constexpr (!kComplex)
        if (auto decided = ball_residual_agrees(r_, at, pool_)) agreeing = *decided;
      (agreeing ? out.agreeing : out.disagreeing) += 1;
      return true;
    }
    if (!regular_at(at)) {
      ++out.skipped_singular;
      return true;
    }
    if (unknown) {
      ++out.skipped_unknown;
      return true;
    }
    if (blowup) {
      ++out.blowups;
      return true;
    }
    // Here the candidate and its derivatives are finite but the residual is not, as when its
    // written form gives 0/0 at this point. Evaluating F on the computed values avoids that form
    // and still yields a usable sample.
    Assignment on_curve = at;
    on_curve[ode_.y] = values[0];
    for (std::size_t k = 0; k < ode_.derivs.size(); ++k) on_curve[ode_.derivs[k]] = values[k + 1];
    auto f = evaluate<T>(ode_.equation, on_curve, pool_);
    if (!f || !finite(*f)) {
      ++out.skipped_singular;
      return true;
    }
    (agrees(*f, scale) ? out.agreeing : out.disagreeing) += 1;
    return true;
  }

  // The samples of one parameter set: every constant set at every x point.
  // False when the pass must end.
  Result<bool> run_set(std::size_t set, SamplingOutcome& out) const {
    Assignment at;
    for (const auto& [param, value] : parameter_values(params_, 0, kParameterSets[set])) at[param] = T(value);
    for (const auto& constant_set : kConstantSets) {
      // Constants beyond the fifth reuse the values from the start, so constant 5 gets the same
      // number as constant 0.
      for (std::size_t i = 0; i < constants_.size(); ++i) at[constants_[i]] = T(constant_set[i % 5]);
      for (double x : kXPoints) {
        // The budget is checked before each sample. A stop is an error and ends verification,
        // while a false result from sample only ends this pass and keeps its counts.
        if (auto ok = budget::check(); !ok) return std::unexpected(stopped(ok.error()));
        at[ode_.x] = T(x);
        if (!sample(at, out)) return false;
      }
    }
    return true;
  }

 private:
  static constexpr bool kComplex = !std::is_same_v<T, double>;
  // The real tolerance is absolute, the complex one relative to a scale of at least 1: with a
  // derivative of size 1000 the complex pass accepts a residual up to 1e-4.
  static bool agrees(T v, double scale) {
    if constexpr (std::is_same_v<T, double>) return std::abs(v) < 1e-6;
    else return std::abs(v) <= 1e-7 * scale;
  }

  const ScalarOde& ode_;
  ExprId r_;
  const IdList& s_;
  const IdList& constants_;
  const IdList& params_;
  const ExprPool& pool_;
};

Result<SamplingOutcome> sample_real(const Pass<double>& pass, bool with_params) {
  SamplingOutcome out;
  // Without parameters the sets would all produce identical samples, so one round suffices.
  const std::size_t rounds = with_params ? kParameterSets.size() : 1;
  for (std::size_t r = 0; r < rounds; ++r) {
    auto go_on = pass.run_set(r, out);
    if (!go_on) return std::unexpected(go_on.error());
    if (!*go_on) break;
  }
  return out;
}

Result<ParametricOutcome> sample_complex(const Pass<std::complex<double>>& pass) {
  ParametricOutcome out;
  SamplingOutcome& s = out.samples;
  for (std::size_t set = 0; set < kParameterSets.size(); ++set) {
    // The counts accumulate over the sets, so only growth since this mark shows that the current
    // set had an agreeing sample.
    const unsigned before = s.agreeing;
    auto go_on = pass.run_set(set, s);
    if (!go_on) return std::unexpected(go_on.error());
    if (!*go_on) break;
    if (s.agreeing > before)
      ++out.sets_agreeing;
    else if (s.disagreeing == 0 && s.blowups == 0)
      ++out.sets_unresolved;
  }
  return out;
}

// Skipped samples neither help nor hurt, but six real agreements are required, so an equation that
// is singular nearly everywhere cannot pass for lack of evidence against it.
bool real_success(const SamplingOutcome& o) {
  return !o.unknown_construct && o.disagreeing == 0 && o.blowups == 0 && o.agreeing >= 6;
}

DsolveError refused(std::string text) { return dsolve_error::VerificationFailed{std::move(text)}; }

}  // namespace

RealAssignment parameter_values(const IdList& params, std::size_t start, std::span<const double> values) {
  // An empty span would make the index below a remainder by zero. With fewer values than
  // parameters the values wrap around: three parameters over {a, b} from start 0 get a, b, a.
  if (values.empty()) panic("parameter_values: no sample values");
  RealAssignment out;
  for (std::size_t i = 0; i < params.size(); ++i) out[params[i]] = values[(start + i) % values.size()];
  return out;
}

std::string SamplingOutcome::display() const {
  if (unknown_construct) return "residual contains a construct the sampler cannot evaluate";
  return fmt::format(
      "samples: {} agreeing, {} disagreeing, {} candidate blow-ups at a regular point, {} skipped (ODE singular), "
      "{} skipped (unknown construct)",
      agreeing, disagreeing, blowups, skipped_singular, skipped_unknown);
}

std::string ParametricOutcome::display() const {
  return fmt::format("{}; {} parameter sets agreeing, {} with no resolved sample", samples.display(), sets_agreeing,
                     sets_unresolved);
}

// A symbolic zero is a proof and returns at once; everything after it is evidence from samples. A
// real residual without parameters gets one real pass, whose result is final. Any other residual
// is sampled over ℂ first, and over ℝ only if that pass was inconclusive.
Result<Verdict> verify_solution(const ScalarOde& ode, ExprId candidate, const IdList& constants, ExprPool& pool) {
  IdList s{candidate};
  auto derivs = diff::successive_derivatives(candidate, ode.x, ode.order(), pool);
  if (!derivs) return std::unexpected(DsolveError(dsolve_error::Differentiation{derivs.error().message()}));
  // From here s[k] is the k-th derivative of the candidate, s[0] being the candidate itself. The
  // substitution map and Pass::sample both depend on this layout.
  s.insert(s.end(), derivs->begin(), derivs->end());
  SubstMap map{{ode.y, s[0]}};
  for (std::size_t k = 0; k < ode.order(); ++k) map[ode.derivs[k]] = s[k + 1];
  const ExprId r = simplify_light(pool.subs(ode.equation, map), pool);
  if (proved_zero(r, pool)) return Verdict::Proved;

  const IdList params = free_parameters({r}, ode, constants, pool);
  const std::string shown = message_text(pool, r);
  Pass<double> real(ode, r, s, constants, params, pool);
  if (params.empty() && !mentions_imaginary_unit(r, pool)) {
    auto out = sample_real(real, false);
    if (!out) return std::unexpected(out.error());
    if (real_success(*out)) return Verdict::Sampled;
    return std::unexpected(refused(fmt::format("residual did not reduce to zero ({}): {}", out->display(), shown)));
  }
  const std::string names = join_parameter_names(params, pool);
  auto complex = sample_complex(Pass<std::complex<double>>(ode, r, s, constants, params, pool));
  if (!complex) return std::unexpected(complex.error());
  const SamplingOutcome& c = complex->samples;
  // Agreement must come from at least two parameter sets, so an identity that holds only for one
  // special choice of values is not enough.
  if (!c.unknown_construct && c.disagreeing == 0 && c.blowups == 0 && c.agreeing >= 12 && complex->sets_agreeing >= 2)
    return Verdict::Sampled;
  // A disagreement or blow-up over ℂ is final. The real pass below is reached only when the
  // complex one met an unknown construct or gathered too few agreements.
  if (c.disagreeing != 0 || c.blowups != 0)
    return std::unexpected(refused(fmt::format("residual did not reduce to zero over the parameters {} ({}): {}",
                                               names, complex->display(), shown)));
  auto fallback = sample_real(real, true);
  if (!fallback) return std::unexpected(fallback.error());
  if (real_success(*fallback)) return Verdict::Sampled;
  return std::unexpected(
      refused(fmt::format("residual did not reduce to zero over the parameters {} (over ℂ: {}; over ℝ: {}): {}",
                          names, complex->display(), fallback->display(), shown)));
}

namespace {

// The implicit check's samples: V (the equation along the slope field) at
// every x and y point, six parameter rounds.
struct ImplicitSampler {
  const ScalarOde& ode;
  ExprId v, u, gy, t;  // t: F with y' := u, whose terms scale the tolerance
  const IdList& params;
  const ExprPool& pool;

  // The tolerance follows the largest term of F along the slope field, because large terms that
  // cancel leave a rounding error in proportion to their size. Terms 300 and −300 allow about
  // 3e-4. If a term has no finite value, the plain 1e-6 stays in force.
  bool agrees(double value, const RealAssignment& at) const {
    const IdList terms = pool.kind(t) == ExprKind::Add ? pool.node(t).as<node::Add>().terms : IdList{t};
    double tol = 1e-6, largest = 0;
    bool all_finite = true;
    for (ExprId term : terms) {
      auto w = eval_f64(term, at, pool);
      if (!w || !std::isfinite(*w)) {
        all_finite = false;
        break;
      }
      largest = std::max(largest, std::abs(*w));
    }
    if (all_finite) tol = 1e-6 * (1 + largest);
    return std::abs(value) <= tol;
  }

  Result<SamplingOutcome> run() const {
    SamplingOutcome out;
    static const IdList kNone;
    // This pass is built only for regular_at, which needs nothing but the equation. Its list of
    // derivatives is empty, so its own sample method must not be called: that reads values[0].
    Pass<double> probe(ode, v, kNone, kNone, params, pool);
    for (const auto& set : kParameterSets) {
      RealAssignment at;
      for (const auto& [param, value] : parameter_values(params, 0, set)) at[param] = value;
      for (double x : kXPoints)
        for (double y : kYPoints) {
          if (auto ok = budget::check(); !ok) return std::unexpected(stopped(ok.error()));
          at[ode.x] = x;
          at[ode.y] = y;
          if (!sample(at, probe, out)) return out;
        }
    }
    return out;
  }

  bool sample(const RealAssignment& at, const Pass<double>& probe, SamplingOutcome& out) const {
    auto value = eval_f64(v, at, pool);
    // Returning false makes run give up with the counts so far, and the flag alone makes
    // real_success refuse them.
    if (!value) {
      out.unknown_construct = true;
      return false;
    }
    if (std::isfinite(*value)) {
      const bool agreeing = ball_residual_agrees(v, at, pool).value_or(agrees(*value, at));
      (agreeing ? out.agreeing : out.disagreeing) += 1;
      return true;
    }
    RealAssignment at_x = at;
    at_x.erase(ode.y);
    // The equation is probed at this x with y and y' replaced by the probe levels, so a
    // singularity of the equation in x is told apart from one caused by this particular y.
    if (!probe.regular_at(at_x)) {
      ++out.skipped_singular;
      return true;
    }
    auto gy_value = eval_f64(gy, at, pool);
    auto slope = eval_f64(u, at, pool);
    if (!gy_value || !slope) {
      ++out.skipped_unknown;
      return true;
    }
    // Where Gy vanishes the level curve has no finite slope −Gx/Gy, so the point says nothing
    // about the relation and is skipped, not counted against it.
    if (std::abs(*gy_value) <= 1e-12 || !std::isfinite(*gy_value) || !std::isfinite(*slope)) {
      ++out.skipped_singular;
      return true;
    }
    // V was not finite although the slope is, so F is evaluated directly with y' set to the slope,
    // bypassing V's simplified form.
    RealAssignment on_field = at;
    on_field[ode.derivs[0]] = *slope;
    auto f = eval_f64(ode.equation, on_field, pool);
    if (!f || !std::isfinite(*f)) {
      ++out.skipped_singular;
      return true;
    }
    (agrees(*f, at) ? out.agreeing : out.disagreeing) += 1;
    return true;
  }
};

}  // namespace

// Differentiating G(x, y) = 0 along a solution gives y' = −Gx/Gy. Substituting that slope leaves
// an expression V in x and y that must vanish. For y·y' + x = 0 and G = x² + y² − C the slope is
// −x/y and V = 0.
Result<Verdict> verify_implicit(const ScalarOde& ode, ExprId g, const IdList& constants, ExprPool& pool) {
  if (ode.order() != 1) return std::unexpected(refused("implicit solutions are only verified for first-order equations"));
  if (!contains(g, ode.y, pool)) return std::unexpected(refused("implicit relation does not depend on y"));
  if (std::none_of(constants.begin(), constants.end(), [&](ExprId c) { return contains(g, c, pool); }))
    return std::unexpected(
        refused("implicit relation carries no integration constant, so it is not a general solution"));
  auto gx = diff(g, ode.x, pool);
  if (!gx) return std::unexpected(gx.error());
  auto gy = diff(g, ode.y, pool);
  if (!gy) return std::unexpected(gy.error());
  // Gy is the denominator of the slope, so this has to be settled before the quotient is formed.
  if (simplifies_to_zero(*gy, pool))
    return std::unexpected(refused("∂G/∂y is identically zero: the relation defines no slope field"));
  // The check treats x and y as independent, which works only if the slope field is free of the
  // constants; the sampler assigns them no values. G = x² + y² − C passes, while G = y − C·x is
  // refused because Gx = −C.
  for (ExprId c : constants)
    if (contains(*gx, c, pool) || contains(*gy, c, pool))
      return std::unexpected(refused("the slope field −Gx/Gy still mentions an integration constant, so the "
                                     "relation cannot be checked off its own level sets"));
  const ExprId u = quotient(simplify_light(pool.mul({pool.integer(-1), *gx}), pool), *gy, pool);
  const ExprId v = simplify_light(pool.subs(ode.equation, SubstMap{{ode.derivs[0], u}}), pool);
  if (proved_zero(v, pool)) return Verdict::Proved;
  const IdList params = free_parameters({ode.equation, v, u}, ode, constants, pool);
  // V may have cancelled down to something small, so the size of the terms that cancelled is taken
  // from this separate substitution and used only for the tolerance.
  const ExprId t = substitute(ode.equation, ode.derivs[0], u, pool);
  auto out = ImplicitSampler{ode, v, u, *gy, t, params, pool}.run();
  if (!out) return std::unexpected(out.error());
  if (real_success(*out)) return Verdict::Sampled;
  return std::unexpected(
      refused(fmt::format("implicit relation did not reduce to zero ({}): {}", out->display(), message_text(pool, v))));
}

}  // namespace vantorel::dsolve::verify
