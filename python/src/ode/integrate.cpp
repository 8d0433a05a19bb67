// ode_integrate_rk4, ode_integrate_rk45 and their trajectories.
#include <fmt/format.h>

#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "ode/common.hpp"
#include "ode/py_numeric.hpp"
#include "ode/py_ode.hpp"

namespace vantorel::py {
namespace {

using Trajectory = numeric::OdeTrajectory;

// An argument given as None counts as not given: the result is `otherwise` and no conversion is
// tried. Any other value goes through float_arg, whose error is passed back unchanged.
PyExpected<double> float_or(const Args& args, std::size_t i, double otherwise) {
  if (args.is_none(i)) return otherwise;
  return float_arg(args, i);
}

// None stands for the default budget of 1,000,000 steps, which applies to both integrators. A
// given value replaces it as it is, with no upper limit applied here.
PyExpected<std::uint64_t> max_steps_arg(const Args& args, std::size_t i) {
  auto v = optional_u64_arg(args, i);
  if (!v) return fail(std::move(v.error()));
  return v->value_or(1'000'000);
}

// Must run with the interpreter lock held, since it builds Python exception objects. integrate
// therefore calls it only after the unlocked run has returned.
PyErrValue failure_to_pyerr(const numeric::IntegrationFailure& failure) {
  return std::visit(
      [](const auto& f) -> PyErrValue {
        using T = std::decay_t<decltype(f)>;
        // The branches are chosen at compile time, so only the alternatives that reach the last
        // one need a `text` member. A further alternative without `text` would fail to compile
        // here rather than be reported wrongly.
        if constexpr (std::is_same_v<T, numeric::OdeIntegrationError>)
          return PyErrValue::from_instance(to_pyerr(f));
        else if constexpr (std::is_same_v<T, BudgetExceeded>)
          return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, f));
        else
          return value_error(f.text);
      },
      failure);
}

// The problem common to both integrators: the system, y0 and the interval.
struct Problem {
  Shared<PyODE> ode;
  std::vector<double> y0;
  double t_start, t_end;
};

// Reads the first four positional arguments, in the order system, y0, start and end. The first one
// that fails to convert decides the exception. The options of each integrator therefore begin at
// index 4.
PyExpected<Problem> problem_args(const Args& args) {
  auto ode = extract_ref<PyODE>(args, 0);
  if (!ode) return fail(std::move(ode.error()));
  auto y0 = float_sequence(args[1]);
  // float_sequence does not know which argument it was given, so its error is tied to argument 1
  // here. The float_arg calls receive the index themselves.
  if (!y0) return fail(args.argument_error(1, std::move(y0.error())));
  auto t0 = float_arg(args, 2);
  if (!t0) return fail(std::move(t0.error()));
  auto t1 = float_arg(args, 3);
  if (!t1) return fail(std::move(t1.error()));
  return Problem{std::move(*ode), std::move(*y0), *t0, *t1};
}

// Runs the integrator without the interpreter lock (the ODE is frozen and
// the pool is only read), then wraps the trajectory or raises the failure.
template <class Run>
PyExpected<Trajectory> integrate(const Problem& p, Run run) {
  // The pool is borrowed while the lock is still held, and `pool` stays in scope until the
  // function returns, so `core_pool` remains valid for the whole unlocked run.
  auto pool = borrow_pool(p.ode->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core_pool = core(*pool);
  // `run` may not touch Python objects. Its captures are plain C++ values (y0, the interval and
  // the options), all converted before this point.
  auto r = run_released([&] { return run(p.ode->system, core_pool); });
  if (!r) return fail(failure_to_pyerr(r.error()));
  return std::move(*r);
}

// Builds a new list on each call, so a caller who changes the list does not change the trajectory.
// An empty span gives an empty list.
PyResult float_list(std::span<const double> values) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return fail_pending();
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* f = PyFloat_FromDouble(values[i]);
    if (!f) return fail_pending();
    // PyList_SetItem takes over the reference to `f`, so `f` is not released here. If a later
    // float cannot be created, dropping `list` frees those already stored.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), f);
  }
  return list;
}

// Checks that `self` really is a trajectory before `op` sees it, and passes the extraction error
// on otherwise. `op` receives a reference into the Python object, so its result must not point
// into the trajectory.
template <class Op>
PyResult with_trajectory(PyObject* self, Op op) {
  auto v = extract_ref<PyOdeTrajectory>(self);
  if (!v) return fail(std::move(v.error()));
  return op((*v)->trajectory);
}

}  // namespace

// After the four problem arguments come the step size at index 4 (0.01 when None) and the step
// limit at index 5. Everything is converted before the integration starts, so a bad option costs
// no computing time.
PyResult py_ode_integrate_rk4(PyObject*, const Args& args) {
  auto p = problem_args(args);
  if (!p) return fail(std::move(p.error()));
  auto h = float_or(args, 4, 0.01);
  if (!h) return fail(std::move(h.error()));
  auto steps = max_steps_arg(args, 5);
  if (!steps) return fail(std::move(steps.error()));
  const numeric::Rk4Options options{*h, *steps};
  auto tr = integrate(*p, [&](const ode::ODE& ode, const ExprPool& pool) {
    return numeric::rk4(ode, p->y0, options, pool, p->t_start, p->t_end);
  });
  if (!tr) return fail(std::move(tr.error()));
  return create_object(PyOdeTrajectory{std::move(*tr)});
}

PyResult py_ode_integrate_rk45(PyObject*, const Args& args) {
  auto p = problem_args(args);
  if (!p) return fail(std::move(p.error()));
  numeric::Rk45Options options;
  // The order of these pointers is the positional order of the Python arguments from index 4 on.
  // For example, i = 3 reads argument 7 into rtol. Reordering or inserting a field shifts the
  // meaning of the later arguments, and max_steps at index 9 with them.
  double* fields[] = {&options.h_init, &options.h_min, &options.h_max, &options.rtol, &options.atol};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    // The field's current value serves as the default, so None keeps what Rk45Options was
    // initialised with and the defaults are not repeated here.
    auto v = float_or(args, 4 + i, *fields[i]);
    if (!v) return fail(std::move(v.error()));
    *fields[i] = *v;
  }
  auto steps = max_steps_arg(args, 9);
  if (!steps) return fail(std::move(steps.error()));
  options.max_steps = *steps;
  auto tr = integrate(*p, [&](const ode::ODE& ode, const ExprPool& pool) {
    return numeric::rk45(ode, p->y0, options, pool, p->t_start, p->t_end);
  });
  if (!tr) return fail(std::move(tr.error()));
  if (tr->tolerance_missed) {
    // The step control accepts a step at the smallest size whatever its
    // error; the trajectory stands, but the caller is told where it began
    // and how far off the estimate was: near a singularity it is far off.
    const auto& miss = *tr->tolerance_missed;
    std::string more;
    // With a single miss the first is also the worst, and the main message already describes it.
    // With count = 3 and worst_error = 12.3456 the addition says that 3 steps were accepted and
    // gives the largest estimate as 12.3 times the tolerance.
    if (miss.count > 1)
      more = fmt::format("; {} steps were accepted this way, the largest error estimate {:.3g} times the tolerance "
                         "at t = {}",
                         miss.count, miss.worst_error, numeric::positional(miss.worst_at));
    auto warned = issue_warning(
        PyExc_UserWarning,
        fmt::format("ode_integrate_rk45: at t = {} a step of size {:.3g} was accepted although its error estimate, "
                    "{:.3g} times the tolerance, exceeded it, because the step was already at most 2·h_min{}; "
                    "the result from there on may be wrong (a singularity or a stiff region is possible)",
                    numeric::positional(miss.at), miss.step, miss.error, more));
    // Python's warning filters can turn a warning into an exception. In that case the call raises
    // and the finished trajectory is discarded.
    if (!warned) return fail(std::move(warned.error()));
  }
  // The trajectory is moved out only now, because `miss` above refers into it.
  return create_object(PyOdeTrajectory{std::move(*tr)});
}

PyResult py_trajectory_t(PyObject* self) {
  return with_trajectory(self, [](const Trajectory& tr) { return float_list(tr.t); });
}

// One inner list per time point: 3 points of a system with 2 states give 3 lists of 2 floats.
PyResult py_trajectory_y(PyObject* self) {
  return with_trajectory(self, [](const Trajectory& tr) -> PyResult {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(tr.size())));
    if (!list) return fail_pending();
    for (std::size_t i = 0; i < tr.size(); ++i) {
      auto row = float_list(tr.state(i));
      if (!row) return row;
      // release() gives up the row's reference because PyList_SetItem takes it over; keeping it in
      // `row` as well would free the row twice.
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), row->release());
    }
    return list;
  });
}

PyResult py_trajectory_t_final(PyObject* self) {
  return with_trajectory(self, [](const Trajectory& tr) -> PyResult {
    if (tr.t.empty()) return none();
    return checked(PyFloat_FromDouble(tr.t.back()));
  });
}

PyResult py_trajectory_n_evaluations(PyObject* self) {
  return with_trajectory(self, [](const Trajectory& tr) { return checked(PyLong_FromUnsignedLongLong(tr.evaluations)); });
}

PyResult py_trajectory_y_final(PyObject* self, const Args&) {
  return with_trajectory(self, [](const Trajectory& tr) -> PyResult {
    // This test must come first: with no points, the unsigned size() - 1 would wrap around to a
    // huge index.
    if (tr.t.empty()) return none();
    return float_list(tr.state(tr.size() - 1));
  });
}

// Does its own extraction because with_trajectory yields a Python object, while the length slot
// needs a plain number.
PyExpected<Py_ssize_t> py_trajectory_len(PyObject* self) {
  auto v = extract_ref<PyOdeTrajectory>(self);
  if (!v) return fail(std::move(v.error()));
  return static_cast<Py_ssize_t>((*v)->trajectory.size());
}

// The number after steps= is the one len() returns. With 101 points ending at 1.0 the text is
// OdeTrajectory(steps=101, t_final=Some(1.0)); an empty trajectory gives OdeTrajectory(steps=0,
// t_final=None).
PyResult py_trajectory_repr(PyObject* self) {
  return with_trajectory(self, [](const Trajectory& tr) -> PyResult {
    std::string last = "None";
    if (!tr.t.empty()) {
      // Python's float repr: the shortest text that reads back, "1.0" for one.
      Ref f = Ref::steal(PyFloat_FromDouble(tr.t.back()));
      if (!f) return fail_pending();
      Ref text = Ref::steal(PyObject_Repr(f.get()));
      if (!text) return fail_pending();
      // The buffer belongs to `text`, so it is copied into `last` before `text` goes out of scope.
      const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), nullptr);
      if (!utf8) return fail_pending();
      last = fmt::format("Some({})", utf8);
    }
    return odebind::text_to_py(fmt::format("OdeTrajectory(steps={}, t_final={})", tr.size(), last));
  });
}

}  // namespace vantorel::py
