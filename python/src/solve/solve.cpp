// solve and triangularize: the exact solvers from Python. The engines run
// without the interpreter lock, so another thread can request a
// cancellation; a stop left by an earlier call is dropped first.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/common/error_catalogue.hpp"
#include "core/kernel/display.hpp"
#include "core/solver/domains.hpp"
#include "core/solver/driver.hpp"
#include "core/solver/gbpoly_convert.hpp"
#include "core/solver/regular_chains.hpp"
#include "core/solver/transcendental.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "eval/solve_result.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"
#include "groebner/context.hpp"
#include "groebner/groebner.hpp"
#include "solve/py_homotopy.hpp"
#include "solve/py_solve.hpp"

namespace vantorel::py {
namespace {

// The pending stop must be dropped before the engine starts, or a stop from an earlier call would
// end this one. The callback's value is produced before the guard's destructor retakes the lock,
// so f must neither touch Python objects nor return any.
template <class F>
auto run_engine(F&& f) {
  budget::take_pending_error();
  ReleaseGil unlocked;
  return f();
}


// The hypotheses of the run: the conditions on the parameters alone,
// rendered "{} = 0", then the divisors, rendered "{} ≠ 0", then what values
// with parameters need to lie in their unknowns' domains, each in the order
// recorded.
void store_hypotheses(const ExprPool& pool) {
  // Reading the three records also empties them, so a second call in the same solve would replace
  // the stored list with an empty one. Each path through py_solve therefore calls this once at
  // most, after its last exact engine run.
  std::vector<std::string> texts;
  for (ExprId id : solver::take_parameter_conditions()) texts.push_back(render_expr_depth_safe(pool, id) + " = 0");
  for (ExprId id : solver::reset_side_conditions())
    texts.push_back(render_side_condition(pool, SideCondition::non_zero(id)));
  for (const SideCondition& c : solver::take_domain_conditions()) texts.push_back(render_side_condition(pool, c));
  store_side_conditions(SideConditions::Solve, std::move(texts));
}

}  // namespace

// If the exception class cannot be obtained, the Python error raised by that lookup is returned in
// its place.
PyErrValue solver_error(const solver::SolverError& err) {
  PyObject* cls = exception_class("SolverError");
  if (!cls) return PyErrValue::fetch();
  return PyErrValue::from_instance(to_pyerr(err, cls));
}

// Tries the routes from special to general: the homotopy method if asked for, proved numeric roots
// of one polynomial, the transcendental solver for one equation in one unknown, then the
// polynomial system. With numeric set, two refusals of the last one fall back to homotopy. What
// the exact routes assumed is stored as side conditions before the result is built.
PyResult py_solve(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto equations = expr_list_arg(args, 0, pool_obj);
  if (!equations) return fail(std::move(equations.error()));
  auto unknowns = expr_list_arg(args, 1, pool_obj);
  if (!unknowns) return fail(std::move(unknowns.error()));
  auto numeric = bool_arg(args, 2);
  if (!numeric) return fail(std::move(numeric.error()));
  auto method = text_arg(args, 3);
  if (!method) return fail(std::move(method.error()));
  if (equations->empty() || unknowns->empty())
    return fail(value_error("solve requires at least one equation and one variable"));
  for (ExprId e : *equations)
    if (auto ok = check_expr_depth(pool_obj, e); !ok) return fail(std::move(ok.error()));

  // The returned values are discarded on purpose: these calls empty the records, so that
  // hypotheses left by an earlier run are not attributed to this one.
  solver::reset_side_conditions();
  solver::take_parameter_conditions();
  solver::take_domain_conditions();
  clear_side_conditions(SideConditions::Solve);
  // Returns before any exact engine runs, so the only condition this route can leave is the note
  // on completeness.
  if (*method == "homotopy") {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    return homotopy_solution_dicts(pool_obj, core(*pool), *equations, *unknowns);
  }
  if (*method != "groebner")
    return fail(value_error(
        fmt::format("unknown solve method: {} (expected 'groebner' or 'homotopy')", quoted(*method))));

  // Stays empty when the transcendental solver supplies the answer, since no basis is computed
  // there.
  IdList basis_vars;
  // Has three states: empty while no solver has answered, a solver error, or an outcome. The
  // emptiness is what lets the polynomial solver run after the transcendental one has declined.
  std::optional<std::expected<solver::SolveOutcome, solver::SolverError>> outcome;
  {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    ExprPool& core_pool = core(*pool);
    // Unknowns of a restricted domain (or assumed positive or negative) take
    // only the roots proved to lie in it: the exact roads decide that, the
    // plain list of numeric roots does not.
    const bool restricted = solver::any_restricted(*unknowns, core_pool);
    // A filled optional ends the call, including when it carries a Python error. An empty one
    // means the equation is no such polynomial or a proof failed, and the exact solvers below take
    // over.
    if (*numeric && !restricted && equations->size() == 1 && unknowns->size() == 1)
      if (auto roots = univariate_root_dicts(pool_obj, core_pool, equations->front(), unknowns->front()))
        return std::move(*roots);
    if (equations->size() == 1 && unknowns->size() == 1) {
      auto roots = run_engine(
          [&] { return solver::transcendental::solve_transcendental(equations->front(), unknowns->front(), core_pool); });
      // A failure here is not reported; it leaves outcome empty and the equation goes on to the
      // polynomial solver.
      if (roots) {
        solver::SolveOutcome::Solutions s;
        // Solutions are tuples with one entry per unknown, so each root is wrapped as a tuple of
        // one to match what the system solver returns.
        for (ExprId r : *roots) s.tuples.push_back({r});
        outcome = solver::SolveOutcome{std::move(s)};
      }
    }
    if (!outcome) {
      auto r = run_engine([&] { return solver::solve_polynomial_system(*equations, *unknowns, core_pool); });
      if (!r) {
        // A stop ends the call at once and never falls back to homotopy, which would go on
        // spending after the budget ran out. The conditions recorded so far are still stored.
        if (auto* stop = std::get_if<BudgetExceeded>(&r.error())) {
          store_hypotheses(core_pool);
          return fail(stop_error(*stop));
        }
        const auto& err = std::get<solver::SolverError>(r.error());
        // Only these two refusals lead to the numeric fallback. The hypotheses are stored first
        // because the homotopy route appends its own note to them, and the borrow it relies on is
        // still held here.
        if (*numeric && (err.is<solver::SolverError::HighDegree>() || err.is<solver::SolverError::Incomplete>())) {
          store_hypotheses(core_pool);
          return homotopy_solution_dicts(pool_obj, core_pool, *equations, *unknowns);
        }
        // Other solver errors are kept as the outcome and do not return here, so they too pass the
        // storing of hypotheses and are translated with the result.
        outcome = std::unexpected(err);
      } else {
        outcome = std::move(*r);
      }
      // The unknowns come first and the parameters after them: x² = a solved for x gives the list
      // x, a. The order matters because a basis addresses its variables by position.
      basis_vars = *unknowns;
      const IdList params = solver::split_parameters(*equations, *unknowns, core_pool);
      basis_vars.insert(basis_vars.end(), params.begin(), params.end());
    }
    // Three things must hold: a restricted unknown, an outcome, and no error in it. Of the
    // outcome's kinds only Solutions has tuples to filter; the others pass through unchanged.
    if (restricted && outcome && *outcome)
      if (auto* s = std::get_if<solver::SolveOutcome::Solutions>(&(*outcome)->value)) {
        // The tuples are moved into the filter and put back below. On failure the function
        // returns, so the emptied list is never read.
        auto kept = run_engine([&] { return solver::keep_in_domains(std::move(s->tuples), *unknowns, core_pool); });
        if (!kept) {
          store_hypotheses(core_pool);
          if (auto* stop = std::get_if<BudgetExceeded>(&kept.error())) return fail(stop_error(*stop));
          return fail(solver_error(std::get<solver::SolverError>(kept.error())));
        }
        s->tuples = std::move(*kept);
      }
    // The parameters the values divide by, assumed nonzero, and what the
    // values need to lie in their domains.
    store_hypotheses(core_pool);
  }
  // The borrow has ended by now, and outcome is filled on every path that gets here, which is what
  // makes the dereference valid.
  return solve_result_to_py(std::move(*outcome), pool_obj, *unknowns, basis_vars, *numeric);
}

// Unlike solve, this keeps the pool borrowed until it returns and records no side conditions. Its
// engine only reads the pool, hence the const reference.
PyResult py_triangularize(PyObject*, const Args& args) {
  PyObject* pool_obj = nullptr;
  auto equations = expr_list_arg(args, 0, pool_obj);
  if (!equations) return fail(std::move(equations.error()));
  auto unknowns = expr_list_arg(args, 1, pool_obj);
  if (!unknowns) return fail(std::move(unknowns.error()));
  if (equations->empty() || unknowns->empty())
    return fail(value_error("triangularize requires at least one equation and one variable"));
  for (ExprId e : *equations)
    if (auto ok = check_expr_depth(pool_obj, e); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core_pool = core(*pool);
  auto chains =
      run_engine([&] { return solver::regular_chains::triangularize(*equations, *unknowns, core_pool); });
  if (!chains) {
    if (auto* stop = std::get_if<BudgetExceeded>(&chains.error())) return fail(stop_error(*stop));
    const auto& err = std::get<solver::SolverError>(chains.error());
    // A refusal as not polynomial may come with a note on the split that caused it. If there is
    // one, a more specific error is built from its text; otherwise the general translation below
    // is used.
    if (err.is<solver::SolverError::NotPolynomial>()) {
      if (auto note = solver::regular_chains::take_split_note()) {
        PyObject* cls = exception_class("SolverError");
        if (!cls) return fail_pending();
        const errors::Entry& row = errors::row(errors::Family::Solver, errors::rows::kSolveChainRefusal);
        return fail(PyErrValue::from_instance(entry_error(cls, row, solver::regular_chains::refusal_text(*note))));
      }
    }
    return fail(solver_error(err));
  }
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (solver::RegularChain& c : *chains) {
    // The polynomials are moved into the new object, while the unknowns are copied, because all
    // the chains of one call share the same list.
    PyResult obj = create_object(PyRegularChain{std::move(c.polys), c.n_vars, *unknowns, Ref::borrow(pool_obj)});
    if (!obj) return obj;
    if (PyList_Append(list->get(), obj->get()) < 0) return fail_pending();
  }
  return list;
}

PyResult py_regular_chain_polys(PyObject* self, const Args&) {
  auto c = extract_ref<PyRegularChain>(self);
  if (!c) return fail(std::move(c.error()));
  return gbpolys_to_pylist((*c)->polys, (*c)->pool.get(), (*c)->vars);
}

PyResult py_regular_chain_variables(PyObject* self, const Args&) {
  auto c = extract_ref<PyRegularChain>(self);
  if (!c) return fail(std::move(c.error()));
  return variables_to_pylist((*c)->pool.get(), (*c)->vars);
}

PyResult py_regular_chain_to_exprs(PyObject* self, const Args&) {
  auto c = extract_ref<PyRegularChain>(self);
  if (!c) return fail(std::move(c.error()));
  PyObject* pool_obj = (*c)->pool.get();
  // Exponent slots can be turned into expressions only with the pool that holds the variables, so
  // without one the request is refused before any borrow.
  if (!pool_obj)
    return fail(value_error(
        "RegularChain carries no variable context; pass vars=[...] naming exponent slots 0, 1, …"));
  // The ids are collected while the pool is borrowed, and the Python list is made from them after
  // the inner block has released it.
  IdList ids;
  {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    for (const GbPoly& p : (*c)->polys) {
      auto e = solver::gbpoly_to_expr(p, (*c)->vars, core(*pool));
      // Conversion fails when a polynomial uses more slots than vars has names for. Nothing
      // partial is returned: the ids gathered so far are dropped.
      if (!e) return fail(value_error("regular chain is over more variables than were named"));
      ids.push_back(*e);
    }
  }
  return expr_ids_to_pylist(pool_obj, ids);
}

PyResult py_regular_chain_n_vars(PyObject* self) {
  auto c = extract_ref<PyRegularChain>(self);
  if (!c) return fail(std::move(c.error()));
  return checked(PyLong_FromUnsignedLongLong((*c)->n_vars));
}

PyResult py_regular_chain_repr(PyObject* self) {
  auto c = extract_ref<PyRegularChain>(self);
  if (!c) return fail(std::move(c.error()));
  // Gives sizes only, for example RegularChain(n_vars=3, n_polys=2); the two numbers may differ.
  const std::string text = fmt::format("RegularChain(n_vars={}, n_polys={})", (*c)->n_vars, (*c)->polys.size());
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// Serves len() and counts polynomials, not variables. An error travels as a failed PyExpected, so
// no length value has to be set aside to mean failure.
PyExpected<Py_ssize_t> py_regular_chain_length(PyObject* self) {
  auto c = extract_ref<PyRegularChain>(self);
  if (!c) return fail(std::move(c.error()));
  return static_cast<Py_ssize_t>((*c)->polys.size());
}

}  // namespace vantorel::py
