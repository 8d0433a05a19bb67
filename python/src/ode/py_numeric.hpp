/*
 * Describes four Python classes through structs that hold a core value and constant tables, whose
 * rows pair a Python name with a function declared just above the struct. Values made of
 * expressions also hold the pool those expressions belong to, while a trajectory holds none. Three
 * of the classes are frozen, and a hybrid system grows by returning a new object. Events are the
 * exception: they are changed in place and copied when they join a system.
 */
#pragma once
// What works on an ODE object as a whole: the Runge–Kutta integrators and
// their trajectories, the sensitivity and adjoint constructions, and hybrid
// systems with events.
#include <Python.h>

#include "core/ode/hybrid.hpp"
#include "core/ode/numeric/numeric.hpp"
#include "core/ode/sensitivity/sensitivity.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

// Functions of type PyArgsFn fill the method rows and take an argument pack even where they ignore
// it, as y_final does. Property rows and the repr slot use PyUnaryFn, which takes `self` alone.
PyArgsFn py_ode_integrate_rk4, py_ode_integrate_rk45, py_trajectory_y_final;
PyUnaryFn py_trajectory_t, py_trajectory_y, py_trajectory_t_final, py_trajectory_n_evaluations, py_trajectory_repr;
PyExpected<Py_ssize_t> py_trajectory_len(PyObject* self);

// Created only by the two integrators; there is no constructor or static `new` in its tables. The
// time points include the start, so 100 accepted RK4 steps give 101 points and 400 evaluations.
struct PyOdeTrajectory {
  numeric::OdeTrajectory trajectory;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"y_final", "()", &py_trajectory_y_final, "The last state vector, or None for an empty trajectory."}};
  static constexpr PropertyRow kProperties[] = {
      {"t", &py_trajectory_t, "The time points: t_start, then the end of every accepted step."},
      {"y", &py_trajectory_y, "The state vectors at the time points; y[i][j] is state j at t[i]."},
      {"t_final", &py_trajectory_t_final, "The last time point, or None for an empty trajectory."},
      {"n_evaluations", &py_trajectory_n_evaluations,
       "How many times the vector field was evaluated: four per RK4 step, seven per RK45 attempt."},
  };
  static constexpr SlotTable kSlots{.repr = &py_trajectory_repr, .length = &py_trajectory_len};
};

PyArgsFn py_sensitivity_system, py_adjoint_system;
PyUnaryFn py_sensitivity_extended_ode, py_sensitivity_original_dim, py_sensitivity_n_params, py_sensitivity_repr;

// The extended system has one sensitivity per state and parameter besides the states themselves: 2
// states and 3 parameters give 2 + 2·3 = 8 equations.
struct PySensitivitySystem {
  sensitivity::SensitivitySystem system;
  // Keeps alive the pool that the extended system's expressions belong to.
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr PropertyRow kProperties[] = {
      {"extended_ode", &py_sensitivity_extended_ode,
       "The given states followed by the sensitivities dS_{state}_{param}, parameter by parameter."},
      {"original_dim", &py_sensitivity_original_dim, "The number of states of the given system."},
      {"n_params", &py_sensitivity_n_params, "The number of parameters."},
  };
  static constexpr SlotTable kSlots{.repr = &py_sensitivity_repr};
};

PyArgsFn py_event_new, py_event_rising, py_event_falling;
PyUnaryFn py_event_repr;

// Not marked frozen, unlike its neighbours, because rising() and falling() modify the object
// itself.
struct PyEvent {
  ode::Event event;
  // The pool of its expressions: an event only joins a system of that pool.
  Ref pool;

  static constexpr MethodRow kMethods[] = {
      {"new", "(name, condition, reset_map)", &py_event_new,
       "An event that fires when `condition` crosses zero, applying the (variable, value) pairs of "
       "`reset_map`; it reacts to crossings in either direction.",
       MethodRow::kStatic},
      {"rising", "()", &py_event_rising, "Makes the event react to rising crossings only (in place)."},
      {"falling", "()", &py_event_falling, "Makes the event react to falling crossings only (in place)."},
  };
  static constexpr SlotTable kSlots{.repr = &py_event_repr};
};

// add_event returns its result as a new object, so a caller who ignores the return value has added
// nothing.
PyArgsFn py_hybrid_new, py_hybrid_add_event, py_hybrid_guards;
PyUnaryFn py_hybrid_n_events, py_hybrid_repr;

// Holds copies of its events: calling rising() on an event after it was added leaves this system
// as it was. Set the direction first, then add the event.
struct PyHybridODE {
  ode::HybridODE system;
  // The pool an added event has to share; ids from two pools cannot be mixed in one system.
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"new", "(ode)", &py_hybrid_new, "The hybrid system of `ode` with no events.", MethodRow::kStatic},
      {"add_event", "(event)", &py_hybrid_add_event,
       "A new hybrid system with a copy of `event` appended; this one is unchanged. PoolError for an "
       "event of another pool."},
      {"guards", "()", &py_hybrid_guards, "The events' conditions, in event order."},
  };
  static constexpr PropertyRow kProperties[] = {{"n_events", &py_hybrid_n_events, "The number of events."}};
  static constexpr SlotTable kSlots{.repr = &py_hybrid_repr};
};

}  // namespace vantorel::py
