// The compile front: choosing the variant, the DAG walks, the interpreted
// variant's snapshot, and eval_expr.
#include <cfloat>
#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/jit/compiled.hpp"
#include "core/jit/native.hpp"

namespace vantorel::jit {
namespace {

// Expressions up to this many distinct nodes are interpreted by default:
// code generation costs more than it saves on them.
constexpr std::uint64_t kNativeNodeThreshold = 64;
constexpr std::uint64_t kNativeHintThreshold = 16;
// Above this many distinct nodes the default is the interpreter again: code
// generation of one function grows quadratically with its size (10,000
// terms took seconds, 100,000 minutes), while building the interpreted
// program is linear and computes the same values.
constexpr std::uint64_t kNativeNodeCeiling = 4096;

// Calls f(child) for the children that ExprPool::operands lists: terms of
// Add and Mul, base and exponent of Pow, arguments of Func, the child of BigO.
template <class F>
void for_each_operand(const ExprData& n, F&& f) {
  if (const auto* a = n.get_if<node::Add>()) {
    for (ExprId c : a->terms) f(c);
  } else if (const auto* m = n.get_if<node::Mul>()) {
    for (ExprId c : m->factors) f(c);
  } else if (const auto* p = n.get_if<node::Pow>()) {
    f(p->base);
    f(p->exp);
  } else if (const auto* fn = n.get_if<node::Func>()) {
    for (ExprId c : fn->args) f(c);
  } else if (const auto* o = n.get_if<node::BigO>()) {
    f(o->arg);
  }
}

// Visits every distinct node reachable through the operands once, without
// recursion.
template <class F>
void walk_operands(ExprId root, const ExprPool& pool, F&& visit) {
  std::unordered_set<ExprId> seen{root};
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(id);
    visit(n);
    for_each_operand(n, [&](ExprId c) {
      if (seen.insert(c).second) stack.push_back(c);
    });
  }
}

// An integer exponent that a double cannot hold exactly: native code would
// pass it to pow rounded, losing the parity the interpreter keeps.
bool has_unrepresentable_exponent(ExprId root, const ExprPool& pool) {
  bool found = false;
  walk_operands(root, pool, [&](const ExprData& n) {
    const auto* p = n.get_if<node::Pow>();
    if (!p || found) return;
    const ExprData& e = pool.node(p->exp);
    if (const auto* i = e.get_if<node::Integer>()) {
      found = !fits_f64_exactly(i->value);
    } else if (const auto* r = e.get_if<node::Rational>(); r && r->value.den_is_one()) {
      found = !fits_f64_exactly(r->value.num());
    }
  });
  return found;
}

// The children an interpreted function needs: those of the interpreter's
// rules (Piecewise conditions and values, Predicate arguments included), but
// not the insides of BigO, RootSum and the quantifiers, which it never reads.
template <class F>
void for_each_snapshot_child(const ExprData& n, F&& f) {
  if (n.is<node::BigO>() || n.is<node::RootSum>() || n.is<node::Forall>() ||
      n.is<node::Exists>())
    return;
  n.for_each_child(f);
}

}  // namespace

std::string JitError::display() const {
  switch (kind) {
    case JitErrorKind::UnsupportedNode: return fmt::format("unsupported expression node: {}", detail);
    case JitErrorKind::CompilationFailed: return fmt::format("JIT compilation failed: {}", detail);
    case JitErrorKind::InitError:
      return fmt::format("the native code generator failed to initialise: {}", detail);
  }
  return detail;
}

std::uint64_t count_distinct_nodes(ExprId expr, const ExprPool& pool) {
  std::uint64_t count = 0;
  walk_operands(expr, pool, [&](const ExprData&) { ++count; });
  return count;
}

IdList topo_order(ExprId expr, const ExprPool& pool) {
  // Post-order with an explicit stack: a node is emitted once every child
  // has been. Each frame keeps its node's children and the next to visit.
  struct Frame {
    ExprId id;
    IdList kids;
    std::size_t next = 0;
  };
  auto frame_of = [&](ExprId id) {
    Frame f{id, {}};
    for_each_operand(pool.node(id), [&](ExprId c) { f.kids.push_back(c); });
    return f;
  };
  IdList order;
  std::unordered_set<ExprId> seen{expr};
  std::vector<Frame> stack;
  stack.push_back(frame_of(expr));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.kids.size()) {
      order.push_back(top.id);
      stack.pop_back();
      continue;
    }
    ExprId c = top.kids[top.next++];
    if (seen.insert(c).second) stack.push_back(frame_of(c));
  }
  return order;
}

CompiledFn compile_interpreted(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool) {
  NodeTable snapshot;
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    if (snapshot.contains(id)) continue;
    const ExprData& n = pool.node(id);
    snapshot.emplace(id, n);
    for_each_snapshot_child(n, [&](ExprId c) {
      if (!snapshot.contains(c)) stack.push_back(c);
    });
  }
  return CompiledFn::interpreted(IdList(inputs.begin(), inputs.end()), expr, std::move(snapshot));
}

CompiledFn compile(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                   CompileOptions options) {
  bool native;
  if (options.mode == CompileMode::Auto) {
    const std::uint64_t nodes = count_distinct_nodes(expr, pool);
    native = (nodes > kNativeNodeThreshold || (options.hint && *options.hint > kNativeHintThreshold)) &&
             nodes <= kNativeNodeCeiling;
  } else {
    native = (static_cast<std::uint8_t>(options.mode) & 1) != 0;
  }
  if (native && !has_unrepresentable_exponent(expr, pool)) {
    // Any failure of code generation ends in the interpreter, unreported.
    if (auto code = compile_jit_module(expr, inputs, pool)) return std::move(*code);
  }
  return compile_interpreted(expr, inputs, pool);
}

CompiledFn compile_expr(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool) {
  return compile(expr, inputs, pool, CompileOptions{});
}

std::expected<double, EvalExprError> eval_expr(ExprId expr, const Bindings& bindings,
                                               const ExprPool& pool) {
  Memo memo;
  std::optional<double> v = eval_f64_node(expr, bindings, pool, memo);
  if (!v) return std::unexpected(EvalExprError::Unevaluable);
  if (std::isnan(*v) || std::fabs(*v) > DBL_MAX) return std::unexpected(EvalExprError::NonFinite);
  return *v;
}

}  // namespace vantorel::jit
