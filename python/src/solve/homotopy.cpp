// solve_numerical, the homotopy route of solve, and CertifiedSolution. The
// engine runs without the interpreter lock.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "classes/expr.hpp"
#include "core/kernel/display.hpp"
#include "core/solver/domains.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/homotopy_ball.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "eval/arb_ball.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"
#include "solve/py_homotopy.hpp"
#include "solve/py_solve.hpp"

namespace vantorel::py {
namespace {

namespace hc = solver::homotopy;

// Maps the two failure families to exceptions: a budget stop first, else a HomotopyError,
// identified by the index of its variant alternative. Reordering the alternatives of that variant
// would therefore change the number handed to the translation.
PyErrValue homotopy_failure(const hc::HomotopyFailure& f) {
  if (auto* stop = std::get_if<BudgetExceeded>(&f)) return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *stop));
  const auto& err = std::get<hc::HomotopyError>(f);
  std::optional<std::size_t> inner;
  // When the homotopy error merely wraps a solver error, the index of the inner alternative goes
  // along too; for the other alternatives inner stays empty.
  if (auto* s = std::get_if<hc::homotopy_error::Solver>(&err.variant())) inner = s->inner.index();
  return PyErrValue::from_instance(homotopy_error_to_pyerr(err.variant().index(), err.message(), inner));
}

PyResult float_obj(double v) { return checked(PyFloat_FromDouble(v)); }

// {unknown: coordinate} for one solution.
PyResult coordinate_dict(PyObject* pool_obj, const IdList& vars, const std::vector<double>& x) {
  PyResult dict = checked(PyDict_New());
  if (!dict) return dict;
  // The loop stops at the shorter of the two lists, so neither index can run past its end.
  for (std::size_t j = 0; j < x.size() && j < vars.size(); ++j) {
    Ref key = expr_to_py(pool_obj, vars[j]);
    if (!key.get()) return fail_pending();
    PyResult value = float_obj(x[j]);
    if (!value) return value;
    // PyDict_SetItem takes its own references to key and value, so both locals may release theirs
    // each turn. Should a key repeat, the later coordinate would replace the earlier one.
    if (PyDict_SetItem(dict->get(), key.get(), value->get()) < 0) return fail_pending();
  }
  return dict;
}

// The shortest text that reads back to v: exponent form for |v| ≥ 1e16 or
// 0 < |v| < 1e-4 (1e-12, 2.5e-7), else a plain decimal with at least one
// digit after the point (0.5, 0.0); NaN, inf and -inf.
std::string shortest_float(double v) {
  // NaN and the infinities are handled first because the exponent rewriting below expects digits.
  // A NaN has its sign dropped, while an infinity keeps it.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Large enough for both branches: the fixed form is used only for zero and for magnitudes from
  // 1e-4 up to below 1e16, so it never writes hundreds of digits.
  char buf[64];
  const double a = std::fabs(v);
  if (a != 0 && (a >= 1e16 || a < 1e-4)) {
    // to_chars pads the exponent to two digits and signs it: 2.5e-7 comes out as "2.5e-07".
    // Cutting at the e and reading "-07" as the integer -7 gives "2.5e-7"; likewise "1e+16"
    // becomes "1e16".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    const auto e = s.find('e');
    std::string mant = s.substr(0, e);
    int exp = std::stoi(s.substr(e + 1));
    return mant + "e" + std::to_string(exp);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  // A whole number is written without a point, so 3.0 arrives as "3" and leaves as "3.0"; that way
  // the text still reads as a float.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Says when the list may be partial, at the end of the solve side-condition
// list (the callers clear it first, or keep the hypotheses of an exact
// attempt), with the fate of every start path.
void record_completeness(const hc::HomotopyStats& st) {
  // A complete run adds nothing, so the absence of this note is what tells the reader that no path
  // was lost.
  if (st.complete) return;
  std::string text = fmt::format(
      "the solution list may be partial: of {} continuation paths, {} ended at distinct certified roots, {} at "
      "singular or uncertified points and {} failed",
      st.started, st.certified, st.singular, st.failed);
  // The total count is optional, and the sentence about it and the diverging paths is added only
  // when the engine supplied it.
  if (st.solution_count)
    text += fmt::format("; the system has {} solutions counted with multiplicity and {} paths diverge",
                        *st.solution_count, st.at_infinity);
  append_side_condition(SideConditions::Solve, std::move(text));
}

// The counterpart for CertifiedSolution of the self check: each getter below runs its callback
// only after self has been identified.
template <class F>
PyResult with_certified(PyObject* self, F&& f) {
  auto c = extract_ref<PyCertifiedSolution>(self);
  if (!c) return fail(std::move(c.error()));
  return f(**c);
}

}  // namespace

namespace {

// Whether a solution's coordinates lie in their unknowns' domains, each of a
// restricted unknown judged by its enclosure: false drops the solution, and
// one that cannot be judged refuses the solve rather than guess. Only a
// proved enclosure holds the root; an integer point in it that solves the
// system exactly is that root, and is judged exactly.
PyExpected<bool> in_domains(const hc::CertifiedSolution& s, const IdList& equations, const IdList& unknowns,
                            const std::vector<solver::Restriction>& restrictions, ExprPool& pool) {
  // Requires one enclosure per unknown besides the certificate, so that s.enclosures[j] is in
  // range wherever proved is true. Without a proof every restricted unknown stays undecided, which
  // ends in a refusal and not in a guess from the floats.
  const bool proved = s.smale_certified && s.enclosures.size() == unknowns.size();
  // Filled at most once with an exact root and then shared by the remaining unknowns and by the
  // check of the facts below. While it is empty, a later undecided unknown tries again.
  std::optional<IdList> exact;
  for (std::size_t j = 0; j < unknowns.size() && j < s.coordinates.size(); ++j) {
    const solver::Restriction& restriction = restrictions[j];
    // An unknown without a restriction cannot exclude the solution, so even an uncertified root
    // passes this loop when no unknown is restricted.
    if (!restriction.any()) continue;
    solver::InDomain in = proved ? solver::enclosure_in(s.enclosures[j], restriction) : solver::InDomain::Undecided;
    if (in == solver::InDomain::Undecided && proved) {
      // A ball that straddles 0 cannot tell by itself whether its root is positive. If an integer
      // point in the enclosures solves the system, the root is known exactly and the restriction
      // can be tested on the value itself.
      if (!exact) exact = solver::integer_root_in(s.enclosures, equations, unknowns, pool);
      if (exact) in = solver::value_in((*exact)[j], restriction, pool);
    }
    // One proved violation is enough to drop the solution, and it returns at once. The undecided
    // case is tested after it, so the order of the unknowns decides which of the two outcomes is
    // reported when both occur.
    if (in == solver::InDomain::No) return false;
    if (in == solver::InDomain::Undecided)
      return fail(solver_error(
          solver::undecided_domain(message_text(pool, unknowns[j]), shortest_float(s.coordinates[j]), restriction)));
  }
  // Without facts on the unknowns, the per-unknown restrictions were the whole test and the
  // solution is kept.
  if (!solver::any_fact_on(unknowns, pool)) return true;
  // The facts in force that exclude values (q ≠ 0), on the same footing.
  std::string fact;
  // Starts as undecided, so a root that is not certified falls through to the refusal below
  // without being tested.
  solver::InDomain in = solver::InDomain::Undecided;
  if (proved) {
    // An integer root found above is reused; otherwise a rational one is looked for, since a fact
    // such as q ≠ 0 is hard to settle from a ball around 0. If neither exists, the empty optional
    // is passed on and the enclosures have to decide.
    if (!exact) exact = solver::rational_root_in(s.enclosures, equations, unknowns, pool);
    in = solver::point_satisfies_facts(s.enclosures, exact, unknowns, pool, fact);
  }
  if (in == solver::InDomain::No) return false;
  if (in == solver::InDomain::Undecided) {
    // The message names the whole point, for example "x = 0.5, y = 2.0", because a fact may
    // involve several unknowns. An empty fact text means no particular assumption was identified,
    // and the wording then names the missing certificate.
    std::string point;
    for (std::size_t j = 0; j < unknowns.size() && j < s.coordinates.size(); ++j)
      point += fmt::format("{}{} = {}", point.empty() ? "" : ", ", message_text(pool, unknowns[j]),
                           shortest_float(s.coordinates[j]));
    return fail(solver_error(solver::SolverError(solver::SolverError::Incomplete{
        fmt::format("whether the solution {} satisfies the assumption {} could not be decided", point,
                    fact.empty() ? std::string("in force (its root is not certified)") : fact)})));
  }
  return true;
}

// The result runs parallel to the unknowns: in_domains reads entry j for unknown j, so the order
// and the length must stay the same.
std::vector<solver::Restriction> restrictions_of(const IdList& unknowns, const ExprPool& pool) {
  std::vector<solver::Restriction> out;
  for (ExprId u : unknowns) out.push_back(solver::restriction_of(u, pool));
  return out;
}

}  // namespace

// Leaves the recorded side conditions in place, since solve may call it after an exact attempt
// whose hypotheses still apply. The caller's borrow must last through the whole call, because the
// domain checks go on using the pool after the engine has finished.
PyResult homotopy_solution_dicts(PyObject* pool_obj, ExprPool& pool, const IdList& equations,
                                 const IdList& unknowns) {
  hc::HomotopyStats stats;
  auto r = run_released([&] { return hc::solve_homotopy(equations, unknowns, pool, hc::HomotopyOpts{}, &stats); });
  if (!r) return fail(homotopy_failure(r.error()));
  // Recorded before the solutions are filtered, so the note is kept even if a later domain check
  // refuses. Its counts describe the paths of the engine, not the entries of the returned list.
  record_completeness(stats);
  const auto restrictions = restrictions_of(unknowns, pool);
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const hc::CertifiedSolution& s : *r) {
    auto inside = in_domains(s, equations, unknowns, restrictions, pool);
    if (!inside) return fail(std::move(inside.error()));
    // A root proved to be outside is skipped silently, so an empty list may mean that every root
    // found was excluded.
    if (!*inside) continue;
    PyResult d = coordinate_dict(pool_obj, unknowns, s.coordinates);
    if (!d) return d;
    if (PyList_Append(list->get(), d->get()) < 0) return fail_pending();
  }
  return list;
}

// The return value has two layers: an empty optional tells the caller to try another route, while
// a filled one is final, even when the PyResult inside carries a Python error.
std::optional<PyResult> univariate_root_dicts(PyObject* pool_obj, const ExprPool& pool, ExprId equation,
                                              ExprId unknown) {
  auto poly = solver::expr_to_gbpoly(pool, equation, IdList{unknown}, 1);
  if (!poly) return std::nullopt;
  auto roots = run_released([&] { return hc::isolate_complex_roots(*poly); });
  if (!roots) return std::nullopt;
  // Real roots ascending, then the others by real and imaginary part.
  std::vector<std::pair<double, double>> values;
  // A part whose proved ball holds 0 is shown as 0 (i, not 1e-41 + i).
  auto part = [](const ArbBall& b) { return b.contains_zero() ? 0.0 : b.mid_f64(); };
  // A root marked real gets an imaginary part of exactly 0, which both the sort and the choice
  // between float and complex test for.
  for (const hc::ProvedRoot& r : *roots) values.emplace_back(part(r.re[0]), r.real ? 0.0 : part(r.im[0]));
  // For x³ = 1 the pairs are (1, 0) and (-0.5, ±0.866…). The real root comes first although -0.5
  // is smaller, then -0.5 - 0.866…i before -0.5 + 0.866…i, since equal real parts are ordered by
  // the imaginary part.
  std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
    if ((a.second == 0) != (b.second == 0)) return a.second == 0;
    return a < b;
  });
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [re, im] : values) {
    PyResult dict = checked(PyDict_New());
    if (!dict) return dict;
    Ref key = expr_to_py(pool_obj, unknown);
    if (!key.get()) return fail_pending();
    PyResult value = im == 0 ? float_obj(re) : checked(PyComplex_FromDoubles(re, im));
    if (!value) return value;
    if (PyDict_SetItem(dict->get(), key.get(), value->get()) < 0) return fail_pending();
    if (PyList_Append(list->get(), dict->get()) < 0) return fail_pending();
  }
  return list;
}

// Runs in three stages: read and check all arguments, solve and judge the domains under a pool
// borrow, then build the Python objects after the borrow has ended.
PyResult py_solve_numerical(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto equations = expr_list_arg(args, 0, pool_obj);
  if (!equations) return fail(std::move(equations.error()));
  auto unknowns = expr_list_arg(args, 1, pool_obj);
  if (!unknowns) return fail(std::move(unknowns.error()));
  auto paths = optional_u64_arg(args, 2);
  if (!paths) return fail(std::move(paths.error()));
  auto bits = optional_u32_arg(args, 3);
  if (!bits) return fail(std::move(bits.error()));
  // Tested before pool_obj is first used below, because it starts out null and gets its value from
  // the expressions in the lists.
  if (equations->empty() || unknowns->empty())
    return fail(value_error("solve_numerical requires at least one equation and one variable"));
  // Options the caller leaves out keep the engine's defaults; the two tests below overwrite only
  // what was given.
  hc::HomotopyOpts opts;
  if (*paths) opts.max_bezout_paths = **paths;
  if (*bits) {
    // A ball needs at least one bit: refuse before any path is tracked.
    auto prec = check_precision_bits(**bits);
    if (!prec) return fail(std::move(prec.error()));
    opts.certify_prec_bits = *prec;
  }
  for (ExprId e : *equations)
    if (auto ok = check_expr_depth(pool_obj, e); !ok) return fail(std::move(ok.error()));
  // Declared outside the borrow's block because the solutions are needed again when the list is
  // built.
  std::expected<std::vector<hc::CertifiedSolution>, hc::HomotopyFailure> r;
  hc::HomotopyStats stats;
  // Comes after the argument checks, so a call refused for its arguments leaves the conditions of
  // the previous solve readable. From here on a failure leaves the list cleared.
  clear_side_conditions(SideConditions::Solve);
  // Runs parallel to the solutions, one flag for each, so that judging, which needs the pool, can
  // be separated from creating objects, which happens after the borrow.
  std::vector<bool> keep;
  {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    ExprPool& core_pool = core(*pool);
    r = run_released([&] { return hc::solve_homotopy(*equations, *unknowns, core_pool, opts, &stats); });
    if (!r) return fail(homotopy_failure(r.error()));
    // The unknowns' domains restrict the roots as they do solve's.
    const auto restrictions = restrictions_of(*unknowns, core_pool);
    for (const hc::CertifiedSolution& s : *r) {
      auto inside = in_domains(s, *equations, *unknowns, restrictions, core_pool);
      if (!inside) return fail(std::move(inside.error()));
      keep.push_back(*inside);
    }
  }
  record_completeness(stats);
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (std::size_t k = 0; k < r->size(); ++k) {
    if (!keep[k]) continue;
    hc::CertifiedSolution& s = (*r)[k];
    // Each kept solution is moved out of the result, which is not read again afterwards. The
    // unknowns are copied because every object holds its own list, and each one takes its own
    // reference to the pool.
    PyResult obj = create_object(PyCertifiedSolution{std::move(s), *unknowns, Ref::borrow(pool_obj)});
    if (!obj) return obj;
    if (PyList_Append(list->get(), obj->get()) < 0) return fail_pending();
  }
  return list;
}

// Builds a new dict at each call from the stored unknowns, in the form the homotopy route of solve
// returns directly.
PyResult py_certified_to_dict(PyObject* self, const Args&) {
  return with_certified(self, [](const PyCertifiedSolution& c) {
    return coordinate_dict(c.pool.get(), c.vars, c.solution.coordinates);
  });
}

PyResult py_certified_enclosures(PyObject* self, const Args&) {
  return with_certified(self, [](const PyCertifiedSolution& c) -> PyResult {
    PyResult list = checked(PyList_New(0));
    if (!list) return list;
    for (const ArbBall& b : c.solution.enclosures) {
      // A clone is handed out, so the enclosures stored in the frozen solution stay where they are
      // and the method can be called again.
      Ref ball = ball_to_py(b.clone());
      if (!ball.get()) return fail_pending();
      if (PyList_Append(list->get(), ball.get()) < 0) return fail_pending();
    }
    return list;
  });
}

PyResult py_certified_coordinates(PyObject* self) {
  return with_certified(self, [](const PyCertifiedSolution& c) -> PyResult {
    PyResult list = checked(PyList_New(0));
    if (!list) return list;
    for (double x : c.solution.coordinates) {
      PyResult v = float_obj(x);
      if (!v) return v;
      if (PyList_Append(list->get(), v->get()) < 0) return fail_pending();
    }
    return list;
  });
}

PyResult py_certified_max_residual(PyObject* self) {
  return with_certified(self, [](const PyCertifiedSolution& c) { return float_obj(c.solution.max_residual); });
}

PyResult py_certified_smale_alpha(PyObject* self) {
  return with_certified(self, [](const PyCertifiedSolution& c) -> PyResult {
    // The estimate is optional, so None has to be told apart from a number here; dereferencing the
    // empty optional would be undefined.
    if (!c.solution.smale_alpha) return Ref::none();
    return float_obj(*c.solution.smale_alpha);
  });
}

PyResult py_certified_smale_certified(PyObject* self) {
  return with_certified(self, [](const PyCertifiedSolution& c) {
    return checked(PyBool_FromLong(c.solution.smale_certified ? 1 : 0));
  });
}

PyResult py_certified_repr(PyObject* self) {
  return with_certified(self, [](const PyCertifiedSolution& c) {
    // With a residual of 2.5e-13 and a certificate this reads CertifiedSolution(residual=2.5e-13,
    // certified=true); the truth value is written in lower case, unlike Python's True.
    const std::string text = fmt::format("CertifiedSolution(residual={}, certified={})",
                                         shortest_float(c.solution.max_residual),
                                         c.solution.smale_certified ? "true" : "false");
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  });
}

}  // namespace vantorel::py
