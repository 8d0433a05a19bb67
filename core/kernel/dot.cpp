// The DOT writer: boxes in pre-order, each edge after its child's subtree.
#include "core/kernel/dot.hpp"

#include <fmt/format.h>

#include <vector>

#include "core/kernel/display.hpp"

namespace vantorel::display {

namespace {

// Backslashes first, so the backslash added before a quote stays single.
std::string escape_name(std::string_view name) {
  return escape_char(escape_char(name, '\\', R"(\\)"), '"', R"(\")");
}

std::string dot_label(const ExprData& node) {
  return std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Symbol>) return R"(sym\n)" + escape_name(n.name);
        else if constexpr (std::is_same_v<T, node::Integer>) return R"(int\n)" + n.value.to_string();
        else if constexpr (std::is_same_v<T, node::Rational>) return R"(rat\n)" + n.value.to_string();
        else if constexpr (std::is_same_v<T, node::Float>)
          return R"(float\n)" + n.value.to_display_string();
        else if constexpr (std::is_same_v<T, node::Add>) return "Add";
        else if constexpr (std::is_same_v<T, node::Mul>) return "Mul";
        else if constexpr (std::is_same_v<T, node::Pow>) return "Pow";
        else if constexpr (std::is_same_v<T, node::Func>) return R"(fn\n)" + escape_name(n.name);
        else if constexpr (std::is_same_v<T, node::Piecewise>) return "Piecewise";
        else if constexpr (std::is_same_v<T, node::Predicate>)
          return R"(pred\n)" + std::string(predicate_kind_symbol(n.kind));
        else if constexpr (std::is_same_v<T, node::Forall>) return "Forall";
        else if constexpr (std::is_same_v<T, node::Exists>) return "Exists";
        else if constexpr (std::is_same_v<T, node::BigO>) return "BigO";
        else return "RootSum";
      },
      static_cast<const ExprVariant&>(node));
}

}  // namespace

void dot_rec(const ExprPool& pool, ExprId id, std::string& out,
             std::unordered_set<ExprId>& visited) {
  // Depth first on an explicit stack: a drawing may be asked of any depth.
  struct Open {
    ExprId id;
    IdList children;
    std::size_t next = 0;
    bool entered = false;  // children[next] has been opened; its edge follows
  };
  std::vector<Open> open;
  auto box = [&](ExprId at) {
    if (!visited.insert(at).second) return;
    const ExprData& node = pool.node(at);
    fmt::format_to(std::back_inserter(out), "  n{} [label=\"{}\"];\n", at.raw, dot_label(node));
    // A root sum is drawn as a single box: its polynomial, variable and body
    // are bound inside it and are not drawn as children.
    IdList children;
    if (!node.is<node::RootSum>()) node.for_each_child([&](ExprId c) { children.push_back(c); });
    open.push_back({at, std::move(children)});
  };
  box(id);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.children.size()) {
      open.pop_back();
    } else if (top.entered) {
      fmt::format_to(std::back_inserter(out), "  n{} -> n{};\n", top.id.raw, top.children[top.next].raw);
      ++top.next;
      top.entered = false;
    } else {
      top.entered = true;
      box(top.children[top.next]);  // may move `top`
    }
  }
}

std::string to_dot(const ExprPool& pool, ExprId id) {
  std::string out = "digraph expr {\n  node [shape=box fontname=\"Courier\" fontsize=10];\n";
  std::unordered_set<ExprId> visited;
  dot_rec(pool, id, out, visited);
  out += "}\n";
  return out;
}

}  // namespace vantorel::display
