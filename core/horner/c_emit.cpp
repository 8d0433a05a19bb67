// The general C printer: numbers, sums, products, powers, math.h calls and
// piecewise definitions, each distinct node printed once per function.
#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/common/panic.hpp"
#include "core/horner/horner.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/eval_const.hpp"
#include "detail.hpp"

namespace vantorel::horner {
namespace {

// ---- function heads ------------------------------------------------------------------
// One-argument functions with a math.h counterpart: the C name, empty when
// it is the function's own name.
struct Head {
  FnId id;
  std::string_view c;
};
constexpr Head kUnaryHeads[] = {
    {FnId::sin, {}},   {FnId::cos, {}},   {FnId::tan, {}},    {FnId::asin, {}},
    {FnId::acos, {}},  {FnId::atan, {}},  {FnId::sqrt, {}},   {FnId::cbrt, {}},
    {FnId::sinh, {}},  {FnId::cosh, {}},  {FnId::tanh, {}},   {FnId::exp, {}},
    {FnId::log, {}},   {FnId::ceil, {}},  {FnId::floor, {}},  {FnId::round, {}},
    {FnId::erf, {}},   {FnId::erfc, {}},  {FnId::gamma, "tgamma"}, {FnId::abs, "fabs"},
};
// Names of math.h that the function table does not know: a Func node may
// still carry them, and they print as they stand.
constexpr std::string_view kUnaryByName[] = {"exp2", "log2", "log10", "tgamma"};
constexpr Head kBinaryHeads[] = {{FnId::min, "fmin"}, {FnId::max, "fmax"}, {FnId::atan2, {}}};
constexpr std::string_view kPow = "pow";

using HeadTable = std::array<std::string_view, kFunctionCount>;
constexpr HeadTable heads_of(std::span<const Head> rows) {
  HeadTable t{};
  for (const Head& h : rows)
    t[static_cast<std::size_t>(h.id)] = h.c.empty() ? function_name(h.id) : h.c;
  return t;
}
constexpr HeadTable kUnary = heads_of(kUnaryHeads);
constexpr HeadTable kBinary = heads_of(kBinaryHeads);

std::string_view unary_head(const node::Func& f) {
  if (f.id != FnId::none) return kUnary[static_cast<std::size_t>(f.id)];
  for (std::string_view n : kUnaryByName)
    if (f.name == n) return n;
  return {};
}
std::string_view binary_head(const node::Func& f) {
  if (f.id != FnId::none) return kBinary[static_cast<std::size_t>(f.id)];
  return f.name == kPow ? kPow : std::string_view{};
}

std::string call(std::string_view head, std::initializer_list<std::string_view> args) {
  std::string out(head);
  out += '(';
  bool first = true;
  for (std::string_view a : args) {
    if (!first) out += ", ";
    first = false;
    out += a;
  }
  out += ')';
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out = "(";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  out += ')';
  return out;
}

// ---- what a node's text pastes ----------------------------------------------------------
// The printed form of a power, decided on its exponent; the counting walk
// and the printer both follow it, so that a base pasted twice ("(b * b)",
// the copysign form) counts twice. The products, the reciprocal and the
// square root are the forms compiled batches use for these exponents, so
// both give the same doubles; b², 1/b and √b are correctly rounded like
// pow, and b³, b⁴ are the batches' own values. Other integer exponents up
// to kMaxLinePower in size are products with their rounding errors carried
// (c_power.cpp): as accurate as pow and up to several times faster, where
// a plain product chain for b^n can be several ulp off (11 at b^16). The
// rest keep pow.
enum class PowForm : std::uint8_t {
  Call, Inverse, One, Base, Square, Cube, Fourth, Lines, Root, Magnitude, SignedMagnitude
};

PowForm pow_form(const node::Pow& n, const ExprPool& pool) {
  if (const auto* q = pool.node(n.exp).get_if<node::Rational>())
    return q->value == BigRat(BigInt(1), BigInt(2)) ? PowForm::Root : PowForm::Call;
  const auto* k = pool.node(n.exp).get_if<node::Integer>();
  if (!k) return PowForm::Call;
  if (k->value.fits_i64()) {
    switch (k->value.to_i64()) {
      case -1: return PowForm::Inverse;
      case 0: return PowForm::One;
      case 1: return PowForm::Base;
      case 2: return PowForm::Square;
      case 3: return PowForm::Cube;
      case 4: return PowForm::Fourth;
      default: break;
    }
    const std::int64_t n = k->value.to_i64();
    if (n >= -kMaxLinePower && n <= kMaxLinePower) return PowForm::Lines;
  }
  if (fits_f64_exactly(k->value)) return PowForm::Call;
  // Beyond 2^53 the double exponent is even: the parity of the exact one
  // decides the sign of a negative base's power.
  return mpz_even_p(k->value.get()) ? PowForm::Magnitude : PowForm::SignedMagnitude;
}

// Calls `edge(child, times)` for every child whose text the node's text
// pastes, `times` being how often it is pasted.
template <class Edge>
void pasted_children(const ExprData& d, const ExprPool& pool, Edge&& edge) {
  if (const auto* a = d.get_if<node::Add>()) {
    for (ExprId c : a->terms) edge(c, 1);
  } else if (const auto* m = d.get_if<node::Mul>()) {
    for (ExprId c : m->factors) edge(c, 1);
  } else if (const auto* p = d.get_if<node::Pow>()) {
    switch (pow_form(*p, pool)) {
      case PowForm::One: break;
      case PowForm::Inverse:
      case PowForm::Base: edge(p->base, 1); break;
      case PowForm::Square:
      case PowForm::Lines:  // pasted many times: held in a temporary
      case PowForm::Root: edge(p->base, 2); break;
      case PowForm::Cube: edge(p->base, 3); break;
      case PowForm::Fourth: edge(p->base, 4); break;
      case PowForm::SignedMagnitude: edge(p->base, 2), edge(p->exp, 1); break;
      case PowForm::Call:
      case PowForm::Magnitude: edge(p->base, 1), edge(p->exp, 1); break;
    }
  } else if (const auto* f = d.get_if<node::Func>()) {
    const std::uint64_t times = f->id == FnId::sign && f->args.size() == 1 ? 2 : 1;
    for (ExprId c : f->args) edge(c, times);
  } else if (const auto* pw = d.get_if<node::Piecewise>()) {
    edge(pw->default_value, 1);
    for (const auto& [cond, value] : pw->branches) edge(cond, 1), edge(value, 1);
  } else if (const auto* q = d.get_if<node::Predicate>()) {
    for (ExprId c : q->args) edge(c, 1);
  }
}

// ---- the printer ------------------------------------------------------------------------
class Printer {
 public:
  Printer(CEmitState& st, const ExprPool& pool) : st_(st), pool_(pool) {}

  CText expr(ExprId id) {
    if (auto it = st_.cache.find(id); it != st_.cache.end()) return it->second;
    if (auto it = st_.names.find(id); it != st_.names.end()) return it->second;
    CText t = std::visit([&](const auto& n) { return node(id, n); },
                         static_cast<const ExprVariant&>(pool_.node(id)));
    if (!t) return t;
    return hoist(id, std::move(*t), "double");
  }

  // Condition texts are cached like values; a condition used more than
  // once is held in an int temporary.
  CText condition(ExprId id) {
    const auto* p = pool_.node(id).get_if<node::Predicate>();
    if (!p)
      return std::unexpected(
          CEmitError(CEmitError::Kind::UnsupportedNode, "expected a Predicate node in condition position"));
    if (auto it = st_.cache.find(id); it != st_.cache.end()) return it->second;
    CText t = condition_text(id, p);
    if (!t) return t;
    return hoist(id, std::move(*t), "int");
  }

 private:
  CText condition_text(ExprId id, const node::Predicate* p) {
    using K = PredicateKind;
    switch (p->kind) {
      case K::True: return std::string("1");
      case K::False: return std::string("0");
      case K::And:
      case K::Or: {
        if (p->args.empty()) return std::string(p->kind == K::And ? "(1)" : "(0)");
        std::vector<std::string> parts;
        for (ExprId a : p->args) {
          CText t = condition(a);
          if (!t) return t;
          parts.push_back(std::move(*t));
        }
        return joined(parts, p->kind == K::And ? " && " : " || ");
      }
      case K::Not: {
        if (p->args.empty()) return unsupported(id);
        CText t = condition(p->args[0]);
        if (!t) return t;
        return "!(" + *t + ")";
      }
      default: break;
    }
    if (p->args.size() < 2) return unsupported(id);
    CText a = expr(p->args[0]);
    if (!a) return a;
    CText b = expr(p->args[1]);
    if (!b) return b;
    static constexpr std::array<std::string_view, 6> kOps = {" < ", " <= ", " > ", " >= ", " == ", " != "};
    return "(" + *a + ")" + std::string(kOps[static_cast<std::size_t>(p->kind)]) + "(" + *b + ")";
  }

  CText unsupported(ExprId id) const {
    return std::unexpected(CEmitError(CEmitError::Kind::UnsupportedNode, debug_text(pool_.node(id))));
  }

  // A text pasted more than once becomes a temporary unless it is a plain
  // word (a number, a name); so does a call longer than 24 bytes.
  // Parenthesised texts used once stay inline.
  std::string hoist(ExprId id, std::string text, std::string_view type) {
    auto plain = [](char c) {
      const auto u = static_cast<unsigned char>(c);
      // Bytes of multi-byte characters count as letters: names are checked
      // to be ASCII before they get here.
      return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
             (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    };
    const bool word = std::all_of(text.begin(), text.end(), plain);
    const auto used = st_.uses.find(id);
    const bool shared = used != st_.uses.end() && used->second > 1;
    const bool long_call = text.size() > 24 && !text.starts_with('(');
    if (word || !(shared || long_call)) return st_.cache.emplace(id, std::move(text)).first->second;
    std::string name = "_t" + std::to_string(st_.next_temp++);
    st_.lines.push_back("    " + std::string(type) + " " + name + " = " + text + ";");
    return st_.cache.emplace(id, std::move(name)).first->second;
  }

  CText node(ExprId, const node::Symbol& s) {
    return std::unexpected(CEmitError(CEmitError::Kind::UnknownSymbol, s.name));
  }
  CText node(ExprId, const node::Integer& n) { return c_integer_literal(n.value); }
  CText node(ExprId, const node::Rational& n) { return c_float_literal(rational_to_f64(n.value)); }
  CText node(ExprId, const node::Float& n) { return c_float_literal(n.value.to_double()); }
  CText node(ExprId, const node::Add& n) { return sequence(n.terms, " + "); }
  CText node(ExprId, const node::Mul& n) { return sequence(n.factors, " * "); }

  CText sequence(const IdList& ids, std::string_view sep) {
    std::vector<std::string> parts;
    parts.reserve(ids.size());
    for (ExprId c : ids) {
      CText t = expr(c);
      if (!t) return t;
      parts.push_back(std::move(*t));
    }
    return joined(parts, sep);
  }

  CText node(ExprId, const node::Pow& n) {
    const PowForm form = pow_form(n, pool_);
    if (form == PowForm::One) return std::string("1.0");  // nothing of base or exponent is pasted
    CText b = expr(n.base);
    if (!b) return b;
    switch (form) {
      case PowForm::Inverse: return "(1.0 / " + *b + ")";
      case PowForm::Base: return *b;
      case PowForm::Square: return "(" + *b + " * " + *b + ")";
      case PowForm::Cube: return "(" + *b + " * " + *b + " * " + *b + ")";
      case PowForm::Fourth: return "((" + *b + " * " + *b + ") * (" + *b + " * " + *b + "))";
      // pow(−0, ½) = +0 and pow(−∞, ½) = +∞, where sqrt gives −0 and NaN.
      case PowForm::Root: return "(" + *b + " == -INFINITY ? INFINITY : sqrt(" + *b + ") + 0.0)";
      case PowForm::Lines:
        return c_power_lines(*b, pool_.node(n.exp).get_if<node::Integer>()->value.to_i64(), st_.lines,
                             st_.next_temp);
      default: break;
    }
    CText e = expr(n.exp);
    if (!e) return e;
    if (form == PowForm::Call) return call(kPow, {*b, *e});
    std::string magnitude = call(kPow, {"fabs(" + *b + ")", *e});
    if (form == PowForm::Magnitude) return magnitude;
    return call("copysign", {magnitude, *b});
  }

  CText node(ExprId, const node::Func& f) {
    std::vector<std::string> args;
    args.reserve(f.args.size());
    for (ExprId a : f.args) {
      CText t = expr(a);
      if (!t) return t;
      args.push_back(std::move(*t));
    }
    if (args.size() == 2)
      if (std::string_view h = binary_head(f); !h.empty()) return call(h, {args[0], args[1]});
    if (args.size() == 1) {
      if (f.id == FnId::sign) {
        const std::string& a = args[0];
        return "((" + a + ") > 0.0 ? 1.0 : ((" + a + ") < 0.0 ? -1.0 : 0.0))";
      }
      if (std::string_view h = unary_head(f); !h.empty()) return call(h, {args[0]});
    }
    return std::unexpected(CEmitError(CEmitError::Kind::UnsupportedFunction, f.name));
  }

  CText node(ExprId, const node::Piecewise& pw) {
    CText acc = expr(pw.default_value);
    if (!acc) return acc;
    for (auto it = pw.branches.rbegin(); it != pw.branches.rend(); ++it) {
      CText c = condition(it->first);
      if (!c) return c;
      CText v = expr(it->second);
      if (!v) return v;
      *acc = "((" + *c + ") ? (" + *v + ") : (" + *acc + "))";
    }
    return acc;
  }

  template <class T>
  CText node(ExprId id, const T&) {  // Predicate, Forall, Exists, BigO, RootSum
    return unsupported(id);
  }

  CEmitState& st_;
  const ExprPool& pool_;
};

std::string parameters(std::span<const std::string> names, bool out_array) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += "double " + n;
  }
  if (out_array) out += out.empty() ? "double *out" : ", double *out";
  return out;
}

std::string temporaries(const CEmitState& st) {
  std::string out;
  for (const std::string& l : st.lines) {
    out += l;
    out += '\n';
  }
  return out;
}

CEmitState state_for(std::span<const ExprId> vars, std::span<const std::string> names) {
  if (vars.size() != names.size()) panic("vars and var_names must have the same length");
  return CEmitState::with_names(vars, names);
}

}  // namespace

void count_uses(ExprId root, CEmitState& st, const ExprPool& pool) {
  // An explicit stack: a node's children are walked at its first use only.
  std::vector<ExprId> todo;
  auto use = [&](ExprId id, std::uint64_t times) {
    if (st.names.contains(id)) return;
    auto [it, first] = st.uses.try_emplace(id, 0);
    it->second += times;
    if (first) todo.push_back(id);
  };
  use(root, 1);
  while (!todo.empty()) {
    const ExprId id = todo.back();
    todo.pop_back();
    pasted_children(pool.node(id), pool, use);
  }
}

std::string CEmitError::message() const {
  switch (kind_) {
    case Kind::UnsupportedFunction: return "function '" + text_ + "' has no C math.h equivalent";
    case Kind::UnsupportedNode: return "expression node not supported in C emission: " + text_;
    case Kind::UnknownSymbol:
      return "symbol '" + text_ + "' is not listed in the vars/var_names parameter";
  }
  return text_;
}

CEmitState CEmitState::with_names(std::span<const ExprId> vars, std::span<const std::string> names) {
  CEmitState st;
  for (std::size_t i = 0; i < vars.size() && i < names.size(); ++i) st.names[vars[i]] = names[i];
  return st;
}

CText c_expr(ExprId id, CEmitState& state, const ExprPool& pool) { return Printer(state, pool).expr(id); }
CText c_condition(ExprId id, CEmitState& state, const ExprPool& pool) {
  return Printer(state, pool).condition(id);
}

CText emit_c_expr(ExprId expr, std::span<const ExprId> vars, std::span<const std::string> var_names,
                  std::string_view fn_name, const ExprPool& pool) {
  CEmitState st = state_for(vars, var_names);
  count_uses(expr, st, pool);
  CText t = c_expr(expr, st, pool);
  if (!t) return t;
  return "double " + std::string(fn_name) + "(" + parameters(var_names, false) + ") {\n" +
         temporaries(st) + "    return " + *t + ";\n}\n";
}

CText emit_c_vec(std::span<const ExprId> exprs, std::span<const ExprId> vars,
                 std::span<const std::string> var_names, std::string_view fn_name,
                 const ExprPool& pool) {
  CEmitState st = state_for(vars, var_names);
  for (ExprId e : exprs) count_uses(e, st, pool);
  std::string outputs;
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    CText t = c_expr(exprs[i], st, pool);
    if (!t) return t;
    if (i) outputs += '\n';
    outputs += "    out[" + std::to_string(i) + "] = " + *t + ";";
  }
  return "void " + std::string(fn_name) + "(" + parameters(var_names, true) + ") {\n" +
         temporaries(st) + outputs + "\n}\n";
}

// A parameter named like another parameter, the output array or a
// temporary redeclares it. (The math.h functions the body calls are refused
// by the identifier check.)
std::optional<std::string> c_name_clash_error(std::span<const std::string> var_names,
                                              std::string_view, bool has_out) {
  for (std::size_t i = 0; i < var_names.size(); ++i) {
    const std::string& n = var_names[i];
    const bool temp = n.size() > 2 && n.starts_with("_t") &&
                      std::all_of(n.begin() + 2, n.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (temp || (has_out && n == "out"))
      return "var_names must not name a temporary or the output array, got '" + n + "'";
    if (std::find(var_names.begin(), var_names.begin() + static_cast<std::ptrdiff_t>(i), n) !=
        var_names.begin() + static_cast<std::ptrdiff_t>(i))
      return "var_names must be distinct, got '" + n + "' twice";
  }
  return std::nullopt;
}

}  // namespace vantorel::horner
