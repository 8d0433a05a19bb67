// Component builders and flattening of acausal networks.
#include "core/acausal/acausal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "core/ode/ode.hpp"

namespace vantorel::acausal {

// Returns the first match, or null if there is none. The pointer refers into this component's own
// ports, so it must not outlive them.
const Port* Component::port(std::string_view full_name) const {
  for (const Port& p : ports)
    if (p.name == full_name) return &p;
  return nullptr;
}

Port make_port(std::string name, ExprPool& pool) {
  // Both symbols are formed before the name is moved into the port; "R1.p" gives "R1.p.v" and
  // "R1.p.i".
  const ExprId v = pool.symbol(fmt::format("{}.v", name), Domain::Real);
  const ExprId i = pool.symbol(fmt::format("{}.i", name), Domain::Real);
  return Port{std::move(name), v, i};
}

namespace {

ExprId neg(ExprPool& pool, ExprId e) { return pool.mul({pool.integer(-1), e}); }

// A two-port component with its ports made; the potential drop v_p − v_n.
struct TwoPort {
  Component c;
  ExprId drop;
};

TwoPort two_port(const std::string& name, ExprPool& pool) {
  Port p = make_port(name + ".p", pool);
  Port n = make_port(name + ".n", pool);
  const ExprId drop = pool.add({p.v, neg(pool, n.v)});
  // The positive port goes first, and the builders below rely on that when they read the current
  // from ports[0].
  return {Component{name, {std::move(p), std::move(n)}, {}, {}, {}}, drop};
}

}  // namespace

Component resistor(const std::string& name, ExprId resistance, ExprPool& pool) {
  auto [c, drop] = two_port(name, pool);
  // Equations are stored as residuals that equal zero, here drop − R·i: 2 ohms carrying 3 amperes
  // means a drop of 6.
  c.equations.push_back(pool.add({drop, neg(pool, pool.mul({resistance, c.ports[0].i}))}));
  return c;
}

Component capacitor(const std::string& name, ExprId capacitance, ExprPool& pool) {
  auto [c, drop] = two_port(name, pool);
  const ExprId vc = pool.symbol(name + ".vc", Domain::Real);
  // The derivative symbol appears in the first residual, C·dvc − i, and again in
  // state_derivatives, which ties the equation to the state vc. The second residual sets vc equal
  // to the drop.
  const ExprId dvc = ode::derivative_symbol(pool, vc);
  c.equations.push_back(pool.add({pool.mul({capacitance, dvc}), neg(pool, c.ports[0].i)}));
  c.equations.push_back(pool.add({vc, neg(pool, drop)}));
  c.states = {vc};
  c.state_derivatives = {dvc};
  return c;
}

Component voltage_source(const std::string& name, ExprId voltage, ExprPool& pool) {
  auto [c, drop] = two_port(name, pool);
  c.equations.push_back(pool.add({drop, neg(pool, voltage)}));
  return c;
}

dae::DAE AcausalSystem::flatten(ExprId time_var, ExprPool& pool) const {
  dae::DAE out{std::nullopt, {}, {}, {}, time_var};
  std::unordered_set<ExprId> listed;  // the variables so far, so that flattening stays linear
  // True only the first time a symbol is seen, which keeps variables free of duplicates and
  // derivatives parallel to it.
  auto fresh = [&](ExprId s) { return listed.insert(s).second; };
  for (const Component& c : components) {
    out.equations.insert(out.equations.end(), c.equations.begin(), c.equations.end());
    for (const Port& p : c.ports)
      for (ExprId s : {p.v, p.i})
        if (fresh(s)) {
          out.variables.push_back(s);
          out.derivatives.push_back(ode::derivative_symbol(pool, s));
        }
    // States pair with derivatives by index; a surplus entry in the longer list is ignored.
    const std::size_t n = std::min(c.states.size(), c.state_derivatives.size());
    for (std::size_t k = 0; k < n; ++k)
      if (fresh(c.states[k])) {
        out.variables.push_back(c.states[k]);
        out.derivatives.push_back(c.state_derivatives[k]);
      }
  }
  // A connection contributes equal potentials and currents that sum to zero, so 2 at a means −2 at
  // b. It adds no variables: those come only from the components' ports and states.
  for (const Connection& conn : connections) {
    out.equations.push_back(pool.add({conn.a.v, neg(pool, conn.b.v)}));
    out.equations.push_back(pool.add({conn.a.i, conn.b.i}));
  }
  return out;
}

}  // namespace vantorel::acausal
