#pragma once
// Acausal component models: components with connectors (ports) that carry a
// potential and a flow symbol, connected into a network and flattened into one
// DAE: every component's equations, then per connection equal potentials and
// flows summing to zero. Nothing is simplified or checked; the flattened
// system is exactly that concatenation.
#include <string>
#include <vector>

#include "core/dae/dae.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::acausal {

struct Port {
  std::string name;  // "R1.p"
  ExprId v;          // the potential symbol "R1.p.v"
  ExprId i;          // the flow symbol "R1.p.i"; the flow enters the component here
};

struct Component {
  std::string name;
  std::vector<Port> ports;
  IdList equations;  // each g = 0
  IdList states;
  IdList state_derivatives;  // parallel to states

  // The first port whose full name is `full_name`, or null.
  const Port* port(std::string_view full_name) const;
};

struct Connection {
  Port a, b;
};

Port make_port(std::string name, ExprPool& pool);

// Ports "{name}.p" and "{name}.n". Resistor: v_p − v_n − R·i_p = 0;
// capacitor: C·d(vc)/dt − i_p = 0 and vc − (v_p − v_n) = 0 with the state
// "{name}.vc"; voltage source: v_p − v_n − V = 0. No component holds a flow
// balance; connections relate the flows. A network of these parts alone is
// therefore short of one equation per part (and a connection's flow equation
// a.i + b.i is Kirchhoff's law only where exactly two ports meet), so index
// reduction refuses its flattened DAE as underdetermined until the caller
// adds the balances and a reference potential.
Component resistor(const std::string& name, ExprId resistance, ExprPool& pool);
Component capacitor(const std::string& name, ExprId capacitance, ExprPool& pool);
Component voltage_source(const std::string& name, ExprId voltage, ExprPool& pool);

struct AcausalSystem {
  std::vector<Component> components;
  std::vector<Connection> connections;

  void add_component(Component c) { components.push_back(std::move(c)); }
  void connect(const Port& a, const Port& b) { connections.push_back({a, b}); }
  // Component equations in order, each new port symbol (potential, then
  // flow) and state as a variable with its derivative symbol, then two
  // equations per connection. The DAE has no index.
  dae::DAE flatten(ExprId time_var, ExprPool& pool) const;
};

}  // namespace vantorel::acausal
