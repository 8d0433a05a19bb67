/*
 * Lowers an expression DAG to StableHLO text by a recursive walk: each step appends lines to the
 * shared HloLowering and hands back the SSA name of its result, which the parent uses as an
 * operand. Results are remembered per node and constants per literal, so a line always follows the
 * definitions it uses. A node that cannot be lowered does not stop the walk; the first message is
 * kept, a placeholder name goes up, and to_stablehlo tests for the error before it assembles the
 * module.
 */
#include "core/stablehlo/stablehlo.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/common/float_text.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/eval_const.hpp"

namespace vantorel::stablehlo {
namespace {

// The one-type suffix suits operations whose operands and result are all f64; compare and select
// mix in tensor<i1> and spell out their own types.
constexpr std::string_view kType = " : tensor<f64>";
// Integer powers up to this exponent are products by repeated squaring:
// the sign is exact and the relative error stays below |n| + 1 units.
// Beyond it pow of the magnitude is closer, and the parity of n sets the
// sign.
constexpr std::uint64_t kSquaringExponents = 64;
// Above this |x| the smaller exponential of sinh and cosh is below half a
// unit of the larger (e^-2x < 2^-60), so e^x / 2 alone is the value.
constexpr double kOneSidedHyperbolic = 22.0;

// Functions lowered to one operation of their argument.
struct UnaryOp {
  FnId id;
  std::string_view op;  // empty: the function's own name
};
// An empty op is valid only where function_name already equals the StableHLO operation name;
// otherwise the name has to be given here.
constexpr UnaryOp kUnaryOps[] = {
    {FnId::sin, "sine"}, {FnId::cos, "cosine"}, {FnId::exp, "exponential"}, {FnId::log, {}},
    {FnId::abs, {}},     {FnId::sqrt, {}},      {FnId::tanh, {}},
};

// An empty result means that no single operation exists, which function() uses as its test.
std::string_view unary_op(FnId id) {
  for (const UnaryOp& u : kUnaryOps)
    if (u.id == id) return u.op.empty() ? function_name(id) : u.op;
  return {};
}

// One line each, the result named first.
struct Emit {
  // Held by reference, so the many short-lived Emit objects share one name counter and one line
  // list.
  HloLowering& st;
  std::string unary(std::string_view op, const std::string& a) {
    std::string r = st.take_name();
    st.lines.push_back(r + " = stablehlo." + std::string(op) + " " + a + std::string(kType));
    return r;
  }
  std::string binary(std::string_view op, const std::string& a, const std::string& b) {
    std::string r = st.take_name();
    st.lines.push_back(r + " = stablehlo." + std::string(op) + " " + a + ", " + b + std::string(kType));
    return r;
  }
  // The result is a tensor<i1>, fit only as the first operand of select.
  std::string less(const std::string& a, const std::string& b) {
    std::string r = st.take_name();
    st.lines.push_back(r + " = stablehlo.compare LT, " + a + ", " + b +
                       ", FLOAT : (tensor<f64>, tensor<f64>) -> tensor<i1>");
    return r;
  }
  std::string select(const std::string& p, const std::string& a, const std::string& b) {
    std::string r = st.take_name();
    st.lines.push_back(r + " = stablehlo.select " + p + ", " + a + ", " + b + " : tensor<i1>, tensor<f64>");
    return r;
  }
};

// Takes a name that no line defines, so callers can carry on without checking; the text is dropped
// once the error is set.
std::string fail(HloLowering& st, ExprId id, const ExprPool& pool, std::string_view why) {
  if (!st.error) st.error = "to_stablehlo cannot lower " + message_text(pool, id) + ": " + std::string(why);
  return st.take_name();
}

// Folds from the left in the order of ids: a, b, c becomes (a op b) op c. A single operand gives
// back its own name and adds no line.
std::string chain(HloLowering& st, const IdList& ids, std::string_view op, const ExprPool& pool) {
  std::vector<std::string> names;
  names.reserve(ids.size());
  for (ExprId c : ids) names.push_back(lower_node(st, c, pool));
  if (names.empty()) return constant(st, op == "add" ? 0.0 : 1.0);  // never built by the pool
  std::string acc = names[0];
  for (std::size_t i = 1; i < names.size(); ++i) acc = Emit{st}.binary(op, acc, names[i]);
  return acc;
}

// b^m for m >= 1: repeated squaring from the leading bit, or pow of |b|
// with the sign of b when m is odd.
std::string positive_power(HloLowering& st, const std::string& b, const BigInt& m) {
  Emit e{st};
  if (mpz_cmp_ui(m.get(), kSquaringExponents) <= 0) {
    const unsigned long k = mpz_get_ui(m.get());
    std::string acc = b;
    // acc = b already covers the leading bit, so the loop starts one below it. For k = 13 (binary
    // 1101) it yields b^2, b^3, b^6, b^12, b^13; for k = 1 it does not run. A zero k would leave
    // __builtin_clzl undefined, and power() returns before that can happen.
    for (int bit = 62 - __builtin_clzl(k); bit >= 0; --bit) {
      acc = e.binary("multiply", acc, acc);
      if ((k >> bit) & 1UL) acc = e.binary("multiply", acc, b);
    }
    return acc;
  }
  // An exponent beyond the doubles is as good as the largest one: |b|^n is
  // then 0, 1 or infinity already.
  const double n = std::min(integer_to_f64(m), DBL_MAX);
  // The sign comes from m and not from n, because rounding can lose parity: 2^53 + 1 is odd but
  // becomes the even double 2^53. The cap above keeps n finite, as constant() refuses an infinity.
  std::string mag = e.binary("power", e.unary("abs", b), constant(st, n));
  if (mpz_odd_p(m.get())) mag = e.binary("multiply", mag, e.unary("sign", b));
  return mag;
}

std::string power(HloLowering& st, const node::Pow& p, const ExprPool& pool) {
  Emit e{st};
  const auto* k = pool.node(p.exp).get_if<node::Integer>();
  if (!k) return e.binary("power", lower_node(st, p.base, pool), lower_node(st, p.exp, pool));
  const int sign = mpz_sgn(k->value.get());
  // Returns before the base is lowered, so a zero exponent gives 1 even for a base that has no
  // lowering.
  if (sign == 0) return constant(st, 1.0);
  const std::string b = lower_node(st, p.base, pool);
  BigInt m = k->value;
  mpz_abs(m.get(), m.get());
  const std::string up = positive_power(st, b, m);
  // x^-3 is emitted as x·x, that times x, then 1 divided by the product.
  return sign > 0 ? up : e.binary("divide", constant(st, 1.0), up);
}

// sinh and cosh without cancellation near 0 and without the early overflow
// of e^|x| near the end of the double range: E = expm1|x| gives
// sinh|x| = (E + E/(E + 1))/2, e = e^|x| gives cosh x = e/2 + (1/2)/e, and
// for |x| >= 22 both are (h/2)·h with h = e^(|x|/2).
std::string hyperbolic(HloLowering& st, bool is_sinh, const std::string& x) {
  Emit e{st};
  const std::string half = constant(st, 0.5);
  const std::string a = e.unary("abs", x);
  std::string near;
  if (is_sinh) {
    // With |x| = 1e-20, e^|x| rounds to 1 and a plain difference of exponentials would be 0; here
    // em1 and q are both 1e-20 and half their sum is 1e-20.
    const std::string em1 = e.unary("exponential_minus_one", a);
    const std::string q = e.binary("divide", em1, e.binary("add", em1, constant(st, 1.0)));
    near = e.binary("multiply", e.binary("add", em1, q), half);
  } else {
    const std::string ex = e.unary("exponential", a);
    near = e.binary("add", e.binary("multiply", ex, half), e.binary("divide", half, ex));
  }
  // At |x| = 710, e^|x| exceeds the double range, but h = e^355 is about 1.5e154. Halving before
  // the second multiplication keeps the product near 1.1e308; h·h first would overflow.
  const std::string h = e.unary("exponential", e.binary("multiply", a, half));
  const std::string far = e.binary("multiply", e.binary("multiply", h, half), h);
  // Both branches are computed and select only picks one, so a NaN from infinity/infinity in near
  // is discarded for large |x|. A NaN input compares false and takes far, which is NaN too.
  const std::string mag = e.select(e.less(a, constant(st, kOneSidedHyperbolic)), near, far);
  // sinh is odd, so the sign of x is put back; cosh is even and needs none.
  return is_sinh ? e.binary("multiply", e.unary("sign", x), mag) : mag;
}

std::string function(HloLowering& st, ExprId id, const node::Func& f, const ExprPool& pool) {
  if (f.args.size() != 1)
    return fail(st, id, pool, "function '" + f.name + "' with " + std::to_string(f.args.size()) +
                                  " arguments has no StableHLO lowering");
  // Tested before the argument is lowered, so an unsupported function is reported ahead of
  // anything inside it. An id added here also needs a branch below, since whatever falls through
  // is lowered as cosh.
  const bool known = !unary_op(f.id).empty() || f.id == FnId::tan || f.id == FnId::sinh || f.id == FnId::cosh;
  if (!known) return fail(st, id, pool, "function '" + f.name + "' has no StableHLO lowering");
  const std::string a = lower_node(st, f.args[0], pool);
  Emit e{st};
  if (std::string_view op = unary_op(f.id); !op.empty()) return e.unary(op, a);
  if (f.id == FnId::tan) return e.binary("divide", e.unary("sine", a), e.unary("cosine", a));
  return hyperbolic(st, f.id == FnId::sinh, a);
}

std::string lower_uncached(HloLowering& st, ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  // Checks finiteness before constant() does, so that the message names the node; an integer such
  // as 10^400 ends here.
  auto number = [&](double x) {
    if (std::isfinite(x)) return constant(st, x);
    return fail(st, id, pool, "the constant is not finite in double precision");
  };
  if (const auto* z = n.get_if<node::Integer>()) return number(integer_to_f64(z->value));
  if (const auto* q = n.get_if<node::Rational>()) return number(rational_to_f64(q->value));
  if (const auto* f = n.get_if<node::Float>()) return number(f->value.to_double());
  if (const auto* a = n.get_if<node::Add>()) return chain(st, a->terms, "add", pool);
  if (const auto* m = n.get_if<node::Mul>()) return chain(st, m->factors, "multiply", pool);
  if (const auto* p = n.get_if<node::Pow>()) return power(st, *p, pool);
  if (const auto* f = n.get_if<node::Func>()) return function(st, id, *f, pool);
  // Inputs were already resolved by lower_node, so a symbol that gets this far is not one of them.
  if (const auto* s = n.get_if<node::Symbol>())
    return fail(st, id, pool, "symbol '" + s->name + "' is not among the inputs");
  return fail(st, id, pool, "piecewise definitions, predicates, quantifiers, order terms and root sums "
                            "have no StableHLO lowering");
}

}  // namespace

// Expects a finite x, which constant() ensures. A text like 1e16 gets its point before the
// exponent, and one that already has a point is returned unchanged.
std::string hlo_literal(double x) {
  std::string t = shortest_decimal(x);
  if (t.find('.') != std::string::npos) return t;
  if (const std::size_t e = t.find('e'); e != std::string::npos) return t.insert(e, ".0");
  return t + ".0";
}

std::string constant(HloLowering& st, double x) {
  if (!std::isfinite(x)) {
    if (!st.error) st.error = "to_stablehlo cannot lower the constant " + shortest_decimal(x);
    return st.take_name();
  }
  std::string literal = hlo_literal(x);
  // Keyed by the text, so an Integer node 1 and the 1.0 of a reciprocal share one line.
  if (auto it = st.constants.find(literal); it != st.constants.end()) return it->second;
  std::string r = st.take_name();
  st.lines.push_back(r + " = stablehlo.constant dense<" + literal + ">" + std::string(kType));
  return st.constants.emplace(std::move(literal), std::move(r)).first->second;
}

// Inputs are looked up first, so a compound node given as an input is replaced by its argument and
// never expanded. The result is stored only after the recursion, which may itself grow the map; a
// failed node's placeholder is stored as well.
std::string lower_node(HloLowering& st, ExprId id, const ExprPool& pool) {
  if (auto it = st.names.find(id); it != st.names.end()) return it->second;
  if (auto it = st.values.find(id); it != st.values.end()) return it->second;
  std::string r = lower_uncached(st, id, pool);
  return st.values.emplace(id, std::move(r)).first->second;
}

std::expected<std::string, std::string> to_stablehlo(ExprId expr, std::span<const ExprId> inputs,
                                                     std::string_view fn_name, const ExprPool& pool) {
  HloLowering st;
  // If an id occurs twice, the later argument is the one used, while both stay in the signature.
  for (std::size_t i = 0; i < inputs.size(); ++i) st.names[inputs[i]] = "%arg" + std::to_string(i);
  const std::string root = lower_node(st, expr, pool);
  // Must precede the assembly, because root or an operand may be a placeholder without a
  // definition.
  if (st.error) return std::unexpected(*st.error);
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
  // Includes head, so the scan can cover the whole name, first character included: f.1 passes,
  // while 1f and the empty name are refused.
  auto tail = [&](char c) { return head(c) || (c >= '0' && c <= '9') || c == '$' || c == '.'; };
  if (!name.empty() && head(name.front()) && std::all_of(name.begin(), name.end(), tail)) return std::nullopt;
  return "fn_name must be a StableHLO function name ([A-Za-z_][A-Za-z0-9_$.]*), got '" + std::string(name) + "'";
}

}  // namespace vantorel::stablehlo
