// E-matching: every way the facts of a rule hold in a rebuilt e-graph.
//
// The first fact of a rule is anchored on the nodes of its root constructor
// (the graph's per-constructor index); the rest of the query is a
// backtracking walk over a stack of goals "pattern p must match value v".
// A variable met twice must get the same value both times, which is what
// makes non-linear patterns such as (Add ?x (Mul (Num -1) ?x)) work.
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/egraph/program.hpp"

namespace vantorel::egraph::detail {
namespace {

class Matcher {
 public:
  Matcher(EGraph& g, const Rule& r, std::vector<std::uint64_t>& out, std::size_t& matches, std::size_t max_matches)
      : g_(g),
        r_(r),
        out_(out),
        matches_(matches),
        max_matches_(max_matches),
        binding_(r.var_sorts.size()),
        bound_(r.var_sorts.size()) {}

  bool run() { return next_atom(); }

 private:
  struct Goal {
    std::uint32_t pat;
    std::uint64_t value;
  };

  bool next_atom() {
    if (atom_ == r_.atoms.size()) return emit();
    const Atom a = r_.atoms[atom_++];
    bool ok = true;
    if (bound_[a.var]) {
      goals_.push_back({a.pat, binding_[a.var]});
      ok = solve();
      goals_.pop_back();
    } else {
      const PatNode& p = r_.pats[a.pat];  // a Node: the compiler guarantees it
      bound_[a.var] = 1;
      for (std::uint32_t n : g_.nodes_of(p.id)) {
        // One rule over a large graph takes a while: the budget is looked
        // at every few hundred candidates.
        if ((++visited_ & 255u) == 0 && budget::parked_stop()) {
          ok = false;
          break;
        }
        binding_[a.var] = g_.find(n);
        if (!(ok = with_node(p, n))) break;
      }
      bound_[a.var] = 0;
    }
    --atom_;
    return ok;
  }

  bool emit() {
    if (matches_ >= max_matches_) return false;
    ++matches_;
    out_.insert(out_.end(), binding_.begin(), binding_.end());
    return true;
  }

  // Pushes the argument goals of node n for pattern node p and continues.
  bool with_node(const PatNode& p, std::uint32_t n) {
    auto args = g_.args(n);
    std::size_t mark = goals_.size();
    for (std::uint32_t i = p.count; i-- > 0;) goals_.push_back({r_.pat_kids[p.first + i], args[i]});
    bool ok = solve();
    goals_.resize(mark);
    return ok;
  }

  bool solve() {
    if (goals_.empty()) return next_atom();
    const Goal goal = goals_.back();
    goals_.pop_back();
    bool ok = true;
    const PatNode& p = r_.pats[goal.pat];
    switch (p.kind) {
      case PatNode::Var:
        if (bound_[p.id]) {
          if (binding_[p.id] == goal.value) ok = solve();
        } else {
          bound_[p.id] = 1;
          binding_[p.id] = goal.value;
          ok = solve();
          bound_[p.id] = 0;
        }
        break;
      case PatNode::Lit:
        if (p.bits == goal.value) ok = solve();
        break;
      case PatNode::Global:
        if (g_.find(static_cast<std::uint32_t>(p.bits)) == goal.value) ok = solve();
        break;
      case PatNode::Node: {
        auto nodes = g_.class_nodes(static_cast<std::uint32_t>(goal.value));
        auto it = std::partition_point(nodes.begin(), nodes.end(),
                                       [&](std::uint32_t n) { return g_.ctor(n) < p.id; });
        for (; it != nodes.end() && g_.ctor(*it) == p.id; ++it)
          if (!(ok = with_node(p, *it))) break;
        break;
      }
    }
    goals_.push_back(goal);
    return ok;
  }

  EGraph& g_;
  const Rule& r_;
  std::vector<std::uint64_t>& out_;
  std::size_t& matches_;
  std::size_t max_matches_;
  std::vector<std::uint64_t> binding_;
  std::vector<std::uint8_t> bound_;
  std::uint32_t visited_ = 0;
  std::vector<Goal> goals_;
  std::size_t atom_ = 0;
};

}  // namespace

bool search_rule(EGraph& g, const Rule& rule, std::vector<std::uint64_t>& out, std::size_t& matches,
                 std::size_t max_matches) {
  return Matcher(g, rule, out, matches, max_matches).run();
}

}  // namespace vantorel::egraph::detail
