#include "core/stablehlo/stablehlo.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/float_text.hpp"
#include "core/kernel/eval_const.hpp"

namespace vantorel::stablehlo {
namespace {

constexpr std::string_view kType = " : tensor<f64>";

// Functions lowered to one operation of their argument.
struct UnaryOp {
  FnId id;
  std::string_view op;  // empty: the function's own name
};
constexpr UnaryOp kUnaryOps[] = {
    {FnId::sin, "sine"}, {FnId::cos, "cosine"}, {FnId::exp, "exponential"}, {FnId::log, {}},
    {FnId::abs, {}},     {FnId::sqrt, {}},      {FnId::tanh, {}},
};

std::string_view unary_op(FnId id) {
  for (const UnaryOp& u : kUnaryOps)
    if (u.id == id) return u.op.empty() ? function_name(id) : u.op;
  return {};
}

void unary_line(HloLowering& st, const std::string& r, std::string_view op, const std::string& a) {
  st.lines.push_back(r + " = stablehlo." + std::string(op) + " " + a + std::string(kType));
}
void binary_line(HloLowering& st, const std::string& r, std::string_view op, const std::string& a,
                 const std::string& b) {
  st.lines.push_back(r + " = stablehlo." + std::string(op) + " " + a + ", " + b + std::string(kType));
}

std::string fail(HloLowering& st) {
  st.failed = true;
  return st.take_name();
}

std::string chain(HloLowering& st, const IdList& ids, std::string_view op, const ExprPool& pool) {
  std::vector<std::string> names;
  names.reserve(ids.size());
  for (ExprId c : ids) names.push_back(lower_node(st, c, pool));
  if (names.empty()) return fail(st);  // an empty sum or product is never built
  std::string acc = names[0];
  for (std::size_t i = 1; i < names.size(); ++i) {
    std::string r = st.take_name();
    binary_line(st, r, op, acc, names[i]);
    acc = std::move(r);
  }
  return acc;
}

std::string power(HloLowering& st, const node::Pow& p, const ExprPool& pool) {
  const auto* k = pool.node(p.exp).get_if<node::Integer>();
  if (k && k->value.fits_i64()) {
    const std::string b = lower_node(st, p.base, pool);
    switch (k->value.to_i64()) {
      case -1: {
        const std::string one = constant(st, 1.0);
        std::string r = st.take_name();
        binary_line(st, r, "divide", one, b);
        return r;
      }
      case 0: return constant(st, 1.0);
      case 2: {
        std::string r = st.take_name();
        binary_line(st, r, "multiply", b, b);
        return r;
      }
      default: {
        const std::string e = lower_node(st, p.exp, pool);
        std::string r = st.take_name();
        binary_line(st, r, "power", b, e);
        return r;
      }
    }
  }
  const std::string b = lower_node(st, p.base, pool);
  const std::string e = lower_node(st, p.exp, pool);
  std::string r = st.take_name();
  binary_line(st, r, "power", b, e);
  return r;
}

std::string function(HloLowering& st, const node::Func& f, const ExprPool& pool) {
  std::vector<std::string> args;
  args.reserve(f.args.size());
  for (ExprId a : f.args) args.push_back(lower_node(st, a, pool));
  std::string r = st.take_name();
  // An application without arguments is never built; it has no lowering.
  if (args.empty()) return fail(st);
  const std::string& a = args[0];
  if (std::string_view op = unary_op(f.id); !op.empty()) {
    unary_line(st, r, op, a);
    return r;
  }
  if (f.id == FnId::tan) {
    const std::string s = st.take_name();
    unary_line(st, s, "sine", a);
    const std::string c = st.take_name();
    unary_line(st, c, "cosine", a);
    binary_line(st, r, "divide", s, c);
    return r;
  }
  if (f.id == FnId::sinh || f.id == FnId::cosh) {
    const std::string e1 = st.take_name();
    unary_line(st, e1, "exponential", a);
    const std::string m = st.take_name();
    unary_line(st, m, "negate", a);
    const std::string e2 = st.take_name();
    unary_line(st, e2, "exponential", m);
    const std::string s = st.take_name();
    binary_line(st, s, f.id == FnId::sinh ? "subtract" : "add", e1, e2);
    const std::string two = constant(st, 2.0);
    binary_line(st, r, "divide", s, two);
    return r;
  }
  return fail(st);
}

}  // namespace

std::string hlo_literal(double x) {
  std::string t = shortest_decimal(x);
  if (t.find('.') != std::string::npos) return t;
  if (const std::size_t e = t.find('e'); e != std::string::npos) return t.insert(e, ".0");
  return t + ".0";
}

std::string constant(HloLowering& st, double x) {
  if (!std::isfinite(x)) return fail(st);
  std::string r = st.take_name();
  st.lines.push_back(r + " = stablehlo.constant dense<" + hlo_literal(x) + ">" + std::string(kType));
  return r;
}

std::string lower_node(HloLowering& st, ExprId id, const ExprPool& pool) {
  if (auto it = st.names.find(id); it != st.names.end()) return it->second;
  const ExprData& n = pool.node(id);
  if (const auto* z = n.get_if<node::Integer>()) return constant(st, integer_to_f64(z->value));
  if (const auto* q = n.get_if<node::Rational>()) return constant(st, rational_to_f64(q->value));
  if (const auto* f = n.get_if<node::Float>()) return constant(st, f->value.to_double());
  if (const auto* a = n.get_if<node::Add>()) return chain(st, a->terms, "add", pool);
  if (const auto* m = n.get_if<node::Mul>()) return chain(st, m->factors, "multiply", pool);
  if (const auto* p = n.get_if<node::Pow>()) return power(st, *p, pool);
  if (const auto* f = n.get_if<node::Func>()) return function(st, *f, pool);
  return fail(st);  // an unlisted symbol, Piecewise, predicates, quantifiers, BigO, RootSum
}

std::string to_stablehlo(ExprId expr, std::span<const ExprId> inputs, std::string_view fn_name,
                         const ExprPool& pool) {
  HloLowering st;
  for (std::size_t i = 0; i < inputs.size(); ++i) st.names[inputs[i]] = "%arg" + std::to_string(i);
  const std::string root = lower_node(st, expr, pool);
  if (st.failed) return {};
  std::string params;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i) params += ", ";
    params += "%arg" + std::to_string(i) + ": tensor<f64>";
  }
  std::string body;
  for (std::size_t i = 0; i < st.lines.size(); ++i) {
    if (i) body += "\n    ";
    body += st.lines[i];
  }
  return "module {\n  func.func @" + std::string(fn_name) + "(" + params + ") -> tensor<f64> {\n    " +
         body + "\n    return " + root + " : tensor<f64>\n  }\n}";
}

std::optional<std::string> function_name_error(std::string_view name) {
  auto head = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto tail = [&](char c) { return head(c) || (c >= '0' && c <= '9') || c == '$' || c == '.'; };
  if (!name.empty() && head(name.front()) && std::all_of(name.begin(), name.end(), tail)) return std::nullopt;
  return "fn_name must be a StableHLO function name ([A-Za-z_][A-Za-z0-9_$.]*), got '" + std::string(name) + "'";
}

}  // namespace vantorel::stablehlo
