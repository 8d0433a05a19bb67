/*
 * Describes the Python classes for explicit, implicit and component-based systems; their method,
 * property and slot tables point to functions declared above each struct. Each object pairs a core
 * value with a reference to the pool that its expressions live in. Data runs from components
 * through their ports into an acausal system, which flatten() turns into a DAE. All the classes
 * are frozen except the acausal system, which is built up in place.
 */
#pragma once
// The differential-equation classes: ODE (an explicit first-order system),
// DAE (an implicit system with its derivative symbols), the acausal Port,
// Component and AcausalSystem, and the module functions lower_to_first_order,
// pantelides, resistor, capacitor and voltage_source.
#include <Python.h>

#include "core/acausal/acausal.hpp"
#include "core/dae/dae.hpp"
#include "core/ode/ode.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

// A construct function receives the type being created as its first parameter, which a static
// method does not. This is why ODE has both py_ode_new and py_ode_new_static.
PyConstructFn py_ode_new;
PyArgsFn py_ode_new_static, py_ode_with_ic, py_ode_is_autonomous, py_ode_state_vars, py_ode_rhs,
    py_ode_derivatives, py_ode_simplify_rhs, py_lower_to_first_order;
PyUnaryFn py_ode_order, py_ode_repr;

// state_vars, rhs and derivatives are matched by position: rhs[i] is the time derivative of
// state_vars[i]. For example, x'' = -x becomes the states x, v with the right-hand sides v, -x.
struct PyODE {
  ode::ODE system;
  // The system holds only ids into this pool, so the pool must live at least as long as the
  // object.
  Ref pool;

  // The integrators read the system without the interpreter lock and rely on it not changing
  // meanwhile. Dropping `frozen` or adding a method that modifies the system would break that.
  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"new", "(state_vars, rhs, time_var)", &py_ode_new_static,
       "The system d(state_vars)/dt = rhs in `time_var`; OdeError E-ODE-001 when the lists differ in length.",
       MethodRow::kStatic},
      {"with_ic", "(var, value)", &py_ode_with_ic, "A new system with the initial condition var(0) = value appended."},
      {"is_autonomous", "()", &py_ode_is_autonomous, "True when the time variable occurs in no right-hand side."},
      {"state_vars", "()", &py_ode_state_vars, "The state variables, in order."},
      {"rhs", "()", &py_ode_rhs, "The right-hand sides, in order."},
      {"derivatives", "()", &py_ode_derivatives, "The derivative symbols d{state}/dt, in order."},
      {"simplify_rhs", "()", &py_ode_simplify_rhs, "A new system with every right-hand side simplified."},
  };
  static constexpr PropertyRow kProperties[] = {{"order", &py_ode_order, "The number of state variables."}};
  static constexpr SlotTable kSlots{.repr = &py_ode_repr};
  // Makes ODE(...) callable directly, with the same arguments as ODE.new(...); unlike the static
  // method it respects subclasses.
  static constexpr ConstructImpl kConstruct = &py_ode_new;
};

PyArgsFn py_dae_new, py_dae_equations, py_dae_variables, py_dae_derivatives, py_pantelides;
PyUnaryFn py_dae_n_equations, py_dae_n_variables, py_dae_time_var, py_dae_index, py_dae_repr;

// Variables and derivatives are paired by position, so reordering one list without the other
// changes the meaning of the equations. The number of equations is a separate quantity with its
// own property.
struct PyDAE {
  dae::DAE system;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"new", "(equations, variables, derivatives, time_var)", &py_dae_new,
       "The system equations = 0 in `time_var`; derivatives[i] stands for d(variables[i])/dt, so the two "
       "lists must have one entry each per variable (ValueError otherwise).",
       MethodRow::kStatic},
      {"equations", "()", &py_dae_equations, "The equations (each meaning g = 0), in order."},
      {"variables", "()", &py_dae_variables, "The dependent variables, in order."},
      {"derivatives", "()", &py_dae_derivatives, "The derivative symbols, paired with the variables by position."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"n_equations", &py_dae_n_equations},
      {"n_variables", &py_dae_n_variables},
      {"time_var", &py_dae_time_var},
      {"index", &py_dae_index, "The structural index set by pantelides(); None on a DAE built by DAE.new."},
  };
  static constexpr SlotTable kSlots{.repr = &py_dae_repr};
};

PyUnaryFn py_port_name, py_port_potential, py_port_flow;

// The two symbols are what a connection acts on. Since flow counts as positive into the component,
// joining R1.n to C1.p makes the two flows sum to zero: what leaves one enters the other.
struct PyPort {
  acausal::Port port;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr PropertyRow kProperties[] = {
      {"potential", &py_port_potential, "The potential symbol \"{port}.v\"."},
      {"flow", &py_port_flow, "The flow symbol \"{port}.i\"; the flow enters the component at this port."},
      {"name", &py_port_name, "The full port name, for example R1.p."},
  };
};

// resistor, capacitor and voltage_source are module functions that take the place of a
// constructor, which PyComponent does not have.
PyArgsFn py_component_ports, py_component_port, py_resistor, py_capacitor, py_voltage_source;
PyUnaryFn py_component_name, py_component_n_equations, py_component_n_ports, py_component_repr;

struct PyComponent {
  acausal::Component component;
  Ref pool;

  static constexpr ClassTraits kTraits{.frozen = true};
  static constexpr MethodRow kMethods[] = {
      {"ports", "()", &py_component_ports, "All ports, in declaration order."},
      {"port", "(name)", &py_component_port, "The port with the full name `name` (for example \"R1.p\"), or None."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"name", &py_component_name}, {"n_equations", &py_component_n_equations}, {"n_ports", &py_component_n_ports}};
  static constexpr SlotTable kSlots{.repr = &py_component_repr};
};

PyConstructFn py_acausal_new;
PyArgsFn py_acausal_add_component, py_acausal_connect, py_acausal_flatten;

// Has no frozen trait because add_component and connect change the object itself. Components are
// copied on entry, so the system does not depend on the caller's object afterwards.
struct PyAcausalSystem {
  acausal::AcausalSystem system;
  Ref pool;

  static constexpr MethodRow kMethods[] = {
      {"add_component", "(component)", &py_acausal_add_component, "Appends a copy of `component`."},
      {"connect", "(port_a, port_b)", &py_acausal_connect,
       "Connects two ports: equal potentials, flows summing to zero."},
      {"flatten", "(time_var)", &py_acausal_flatten,
       "The DAE of the network: component equations, then two equations per connection."},
  };
  static constexpr ConstructImpl kConstruct = &py_acausal_new;
};

}  // namespace vantorel::py
