// rosenfeld_groebner, dae_index_reduce and their result classes.
#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "diffalg/py_diffalg.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "groebner/groebner.hpp"
#include "groebner/parametric.hpp"
#include "ode/py_ode.hpp"

namespace vantorel::py {

namespace {


// A refusal as ValueError with its message, a stop as BudgetExceededError.
template <class... Ts>
PyErrValue failure_error(const std::variant<Ts...>& f) {
  // The branch is picked at compile time for each alternative, so BudgetExceeded needs no
  // message(), while each other type in the variant must offer one or the template does not
  // compile.
  return std::visit(
      [](const auto& e) -> PyErrValue {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, BudgetExceeded>)
          return stop_error(e);
        else
          return value_error(e.message());
      },
      f);
}

// The length is passed along, so a NUL inside the text does not cut it short. The bytes must be
// valid UTF-8; otherwise Python returns null with an error set.
PyResult text_result(const std::string& text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// Spells a flag in lower case for the repr texts, which therefore read consistent=true and not
// Python's True.
const char* lower(bool b) { return b ? "true" : "false"; }

// The returned order means something only while status still holds success. A failed text
// conversion is reported through status, with GrevLex returned merely to fill the value, so
// callers must test status before they use the order. None selects GrevLex and leaves status
// untouched.
MonomialOrder order_or_grevlex(const Args& args, std::size_t i, PyExpected<void>& status) {
  if (args.is_none(i)) return MonomialOrder::GrevLex;
  auto text = text_arg(args, i);
  if (!text) {
    status = fail(std::move(text.error()));
    return MonomialOrder::GrevLex;
  }
  return MonomialOrder::parse(*text).value_or(MonomialOrder::GrevLex);
}

// The new object gets its own copy of the system plus a reference to the pool, because the ids in
// the system can only be read through that pool.
PyResult dae_object(const dae::DAE& d, PyObject* pool) { return create_object(PyDAE{d, Ref::borrow(pool)}); }

// Takes the result by value: py_rosenfeld_groebner moves its fresh one in, while
// py_dir_rosenfeld_groebner_result passes a const member, which is copied so that the reduction
// keeps its own.
PyResult plain_result_object(diffalg::RosenfeldGroebnerResult r, PyObject* pool) {
  return create_object(PyRosenfeldGroebnerResult{std::move(r), Ref::borrow(pool)});
}

PyResult bool_result(bool v) { return Ref::borrow(v ? Py_True : Py_False); }

// Runs f on the C++ value behind self, or returns the extraction error without calling f. The
// accessors below go through it, so their lambdas only say what to read.
template <class T, class F>
PyResult with(PyObject* self, F&& f) {
  auto v = extract_ref<T>(self);
  if (!v) return fail(std::move(v.error()));
  return f(**v);
}

}  // namespace

// Argument slots are 0 system, 1 order, 2 round budget, 3 params, 4 eliminate, 5 minimal. They are
// converted first; then empty params leads to the plain engine and its result class, and non-empty
// params to the parametric engine and the other class.
PyResult py_rosenfeld_groebner(PyObject*, const Args& args) {
  auto input = extract_ref<PyDAE>(args, 0);
  if (!input) return fail(std::move(input.error()));
  // Serves as the reference pool for params and eliminate below, since an ExprId has meaning only
  // inside its own pool.
  PyObject* pool_obj = (*input)->pool.get();
  PyExpected<void> status;
  const MonomialOrder order = order_or_grevlex(args, 1, status);
  if (!status) return fail(std::move(status.error()));
  auto rounds = optional_u64_arg(args, 2);
  if (!rounds) return fail(std::move(rounds.error()));
  // Both stay empty when the argument is None, so None and an empty list take the same route
  // below.
  IdList params, eliminate;
  if (!args.is_none(3)) {
    auto ids = expr_list_of_pool(args, 3, pool_obj);
    if (!ids) return fail(std::move(ids.error()));
    params = std::move(*ids);
  }
  if (!args.is_none(4)) {
    auto ids = expr_list_of_pool(args, 4, pool_obj);
    if (!ids) return fail(std::move(ids.error()));
    eliminate = std::move(*ids);
  }
  auto minimal = bool_arg(args, 5);
  if (!minimal) return fail(std::move(minimal.error()));
  // An omitted budget becomes 8, while an explicit 0 stays 0 and is handed to the engine.
  const std::uint64_t budget_rounds = rounds->value_or(8);
  const dae::DAE& system = (*input)->system;
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Depth is checked before either engine is called, so an equation nested too deeply comes back
  // as a Python error instead of reaching the engine.
  for (ExprId e : system.equations)
    if (auto ok = check_depth(core(*pool), e); !ok) return fail(std::move(ok.error()));
  if (params.empty()) {
    // The plain engine call takes neither option, so a request for one is refused here; otherwise
    // it would be dropped without a word.
    if (*minimal || !eliminate.empty())
      return fail(value_error(
          "eliminate= and minimal= are only available on the parametric path; pass params=[...] as well"));
    // Only the engine call sits inside run_released. Errors and result objects are built after it
    // returns, because creating Python objects needs the interpreter lock.
    auto r = run_released([&] { return diffalg::rosenfeld_groebner(system, core(*pool), order, budget_rounds); });
    if (!r) return fail(failure_error(r.error()));
    return plain_result_object(std::move(*r), pool_obj);
  }
  if (*minimal && eliminate.empty())
    return fail(value_error(
        "minimal=True needs eliminate=[...]: there is no notion of an informative prolongation round without "
        "knowing which variables are being eliminated"));
  // A parameter must be a constant of the system, not one of its unknowns.
  for (ExprId p : params)
    if (p == system.time_var || std::find(system.variables.begin(), system.variables.end(), p) != system.variables.end() ||
        std::find(system.derivatives.begin(), system.derivatives.end(), p) != system.derivatives.end())
      return fail(value_error("a parameter cannot be the time variable, a DAE variable or a derivative symbol"));
  // Q(params) would take I for an unknown number, and I² = -1 would be lost.
  for (ExprId p : params)
    if (core(*pool).is_imaginary_unit(p))
      return fail(value_error("the imaginary unit cannot be a parameter: it is a number, and Q(params) would treat "
                              "it as an unknown one"));
  // pi is transcendental, so Q(params) with pi among them is the field its
  // values live in; as a ring slot it would pass for an unknown.
  for (ExprId s : diffalg::collect_ring_symbols(system, system.equations, core(*pool)))
    if (core(*pool).is_pi(s) && std::find(params.begin(), params.end(), s) == params.end()) params.push_back(s);
  const diffalg::RosenfeldGroebnerOptions options{eliminate, budget_rounds, order, *minimal};
  // params goes in as extended by the loop above: with params=[a] and pi among the ring symbols,
  // the engine gets [a, pi].
  auto r = run_released(
      [&] { return diffalg::rosenfeld_groebner_parametric(system, core(*pool), params, options); });
  if (!r) return fail(failure_error(r.error()));
  // Warns only when rounds were spent past the first informative one: 5 performed against 2 needed
  // warns, 2 against 2 does not, and a run without an informative round has nothing to compare.
  if (!*minimal && r->minimal_prolongation_rounds && *r->minimal_prolongation_rounds < r->prolongation_rounds) {
    const std::string text = fmt::format(
        "rosenfeld_groebner prolonged {} rounds, but the elimination ideal was already non-empty after {}; the "
        "extra rounds are correct but can cost orders of magnitude. Pass minimal=True to stop at the first "
        "informative round (see minimal_prolongation_rounds for its scope).",
        r->prolongation_rounds, *r->minimal_prolongation_rounds);
    // When the warning filters turn warnings into exceptions, PyErr_WarnEx returns -1 with the
    // exception set; the call then fails and the computed result is discarded.
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) < 0) return fail_pending();
  }
  // params is stored with any pi added above, so parameters() lists it after the caller's own
  // entries.
  return create_object(PyParametricRosenfeldGroebnerResult{std::move(*r), params, Ref::borrow(pool_obj)});
}

// Takes only the system and the order, with no round budget or parameters. The engine's answer is
// kept as a variant of two outcomes, which the py_dir_ accessors tell apart through
// pantelides_case.
PyResult py_dae_index_reduce(PyObject*, const Args& args) {
  auto input = extract_ref<PyDAE>(args, 0);
  if (!input) return fail(std::move(input.error()));
  PyExpected<void> status;
  const MonomialOrder order = order_or_grevlex(args, 1, status);
  if (!status) return fail(std::move(status.error()));
  PyObject* pool_obj = (*input)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const dae::DAE& system = (*input)->system;
  for (ExprId e : system.equations)
    if (auto ok = check_depth(core(*pool), e); !ok) return fail(std::move(ok.error()));
  auto r = run_released([&] { return diffalg::dae_index_reduce(system, core(*pool), order); });
  if (!r) return fail(failure_error(r.error()));
  return create_object(PyDaeIndexReduction{std::move(*r), Ref::borrow(pool_obj)});
}

// ---- RosenfeldGroebnerResult ----------------------------------------------------------

PyResult py_rg_working_dae(PyObject* self, const Args&) {
  return with<PyRosenfeldGroebnerResult>(self, [](const auto& v) { return dae_object(v.result.working_dae, v.pool.get()); });
}
PyResult py_rg_variables(PyObject* self, const Args&) {
  return with<PyRosenfeldGroebnerResult>(self, [](const auto& v) { return expr_ids_to_pylist(v.pool.get(), v.result.variables); });
}
PyResult py_rg_final_basis(PyObject* self, const Args&) {
  return with<PyRosenfeldGroebnerResult>(self, [](const auto& v) -> PyResult {
    // The basis is optional and is dereferenced on the next line, so the empty case has to leave
    // first.
    if (!v.result.final_basis) return none();
    // Basis and variables are copied together, since the variables say which jet each slot of the
    // basis stands for. The cloned pool reference keeps their ids readable after this result is
    // gone.
    return create_object(PyGroebnerBasis{*v.result.final_basis, v.result.variables, v.pool.clone(), {}});
  });
}
PyResult py_rg_consistent(PyObject* self) {
  return with<PyRosenfeldGroebnerResult>(self, [](const auto& v) { return bool_result(v.result.consistent); });
}
PyResult py_rg_truncated(PyObject* self) {
  return with<PyRosenfeldGroebnerResult>(self, [](const auto& v) { return bool_result(v.result.truncated); });
}
PyResult py_rg_rounds(PyObject* self) {
  return with<PyRosenfeldGroebnerResult>(
      self, [](const auto& v) { return checked(PyLong_FromUnsignedLongLong(v.result.prolongation_rounds)); });
}
PyResult py_rg_repr(PyObject* self) {
  return with<PyRosenfeldGroebnerResult>(self, [](const auto& v) {
    return text_result(fmt::format("RosenfeldGroebnerResult(consistent={}, truncated={})", lower(v.result.consistent),
                                   lower(v.result.truncated)));
  });
}

// ---- ParametricRosenfeldGroebnerResult ----------------------------------------------------

using PRG = PyParametricRosenfeldGroebnerResult;

PyResult py_prg_working_dae(PyObject* self, const Args&) {
  return with<PRG>(self, [](const auto& v) { return dae_object(v.result.working_dae, v.pool.get()); });
}
PyResult py_prg_variables(PyObject* self, const Args&) {
  return with<PRG>(self, [](const auto& v) { return expr_ids_to_pylist(v.pool.get(), v.result.variables); });
}
// The parameters are kept beside the engine result, not in it, hence v.params where the
// neighbouring accessors read v.result.
PyResult py_prg_parameters(PyObject* self, const Args&) {
  return with<PRG>(self, [](const auto& v) { return expr_ids_to_pylist(v.pool.get(), v.params); });
}
PyResult py_prg_final_basis(PyObject* self, const Args&) {
  return with<PRG>(self, [](const auto& v) -> PyResult {
    if (!v.result.final_basis) return none();
    // Here the basis also carries params, because its coefficients lie in Q(params) and cannot be
    // read from the variables alone.
    return create_object(
        PyParametricGroebnerBasis{*v.result.final_basis, v.result.variables, v.params, v.pool.clone()});
  });
}
PyResult py_prg_consistent(PyObject* self) {
  return with<PRG>(self, [](const auto& v) { return bool_result(v.result.consistent); });
}
PyResult py_prg_truncated(PyObject* self) {
  return with<PRG>(self, [](const auto& v) { return bool_result(v.result.truncated); });
}
PyResult py_prg_rounds(PyObject* self) {
  return with<PRG>(self, [](const auto& v) { return checked(PyLong_FromUnsignedLongLong(v.result.prolongation_rounds)); });
}
PyResult py_prg_minimal_rounds(PyObject* self) {
  return with<PRG>(self, [](const auto& v) -> PyResult {
    // An empty value means that no round was informative; a stored 0 is a different answer and
    // comes back as the integer 0.
    if (!v.result.minimal_prolongation_rounds) return none();
    return checked(PyLong_FromUnsignedLongLong(*v.result.minimal_prolongation_rounds));
  });
}
PyResult py_prg_repr(PyObject* self) {
  return with<PRG>(self, [](const auto& v) {
    // A stored 2 prints as Some(2) and an empty value as None, so the repr text differs from the
    // property, which gives a plain 2.
    const auto& m = v.result.minimal_prolongation_rounds;
    return text_result(fmt::format(
        "ParametricRosenfeldGroebnerResult(consistent={}, truncated={}, prolongation_rounds={}, "
        "minimal_prolongation_rounds={})",
        lower(v.result.consistent), lower(v.result.truncated), v.result.prolongation_rounds,
        m ? fmt::format("Some({})", *m) : std::string("None")));
  });
}

// ---- DaeIndexReduction ---------------------------------------------------------------

namespace {
// Null says that the other alternative, the elimination result, is held. The pointer leads into v
// and must not outlive it.
const diffalg::DaeIndexReduction::Pantelides* pantelides_case(const PyDaeIndexReduction& v) {
  return std::get_if<diffalg::DaeIndexReduction::Pantelides>(&v.reduction.outcome);
}
}  // namespace

PyResult py_dir_dae(PyObject* self, const Args&) {
  return with<PyDaeIndexReduction>(self, [](const auto& v) {
    if (const auto* p = pantelides_case(v)) return dae_object(p->reduced, v.pool.get());
    // std::get relies on the null test above: it throws if the outcome holds anything but the
    // elimination result.
    return dae_object(std::get<diffalg::RosenfeldGroebnerResult>(v.reduction.outcome).working_dae, v.pool.get());
  });
}
PyResult py_dir_rosenfeld_groebner_result(PyObject* self, const Args&) {
  return with<PyDaeIndexReduction>(self, [](const auto& v) -> PyResult {
    if (pantelides_case(v)) return none();
    return plain_result_object(std::get<diffalg::RosenfeldGroebnerResult>(v.reduction.outcome), v.pool.get());
  });
}
PyResult py_dir_used_pantelides(PyObject* self) {
  // This property and the next test the same pointer in opposite ways, so exactly one of them is
  // true for a given result.
  return with<PyDaeIndexReduction>(self, [](const auto& v) { return bool_result(pantelides_case(v) != nullptr); });
}
PyResult py_dir_used_rosenfeld_groebner(PyObject* self) {
  return with<PyDaeIndexReduction>(self, [](const auto& v) { return bool_result(pantelides_case(v) == nullptr); });
}
PyResult py_dir_repr(PyObject* self) {
  return with<PyDaeIndexReduction>(self, [](const auto& v) {
    // Two differentiation steps give DaeIndexReduction(pantelides, differentiation_steps=2); the
    // elimination case has no step count to show.
    if (const auto* p = pantelides_case(v))
      return text_result(fmt::format("DaeIndexReduction(pantelides, differentiation_steps={})", p->differentiation_steps));
    return text_result("DaeIndexReduction(rosenfeld_groebner)");
  });
}

}  // namespace vantorel::py
