// Plain text of nodes, side conditions and derivation logs, and node debug text.
#include "core/kernel/display.hpp"

#include <fmt/format.h>

namespace vantorel {

namespace {

// Writes the text of one expression into `out`, or, with a stop position,
// only until `out` holds that many bytes: the rest is skipped (`cut` tells),
// so a bounded text costs what it shows, not what the expression holds.
struct Printer {
  const ExprPool& pool;
  // npos stands for no limit, since no string reaches that size. The position counts from the
  // start of `out`, so text already there before the call is included.
  std::size_t stop = std::string::npos;
  // Nothing resets this, so a Printer serves a single text.
  bool cut = false;

  // Asked before more is written, so `cut` tells that something was left out; a text that ends
  // exactly at the stop is not marked. A piece already begun is written whole, so `out` may run
  // past the stop and has to be trimmed afterwards.
  bool full(const std::string& out) {
    if (out.size() < stop) return false;
    cut = true;
    return true;
  }

  void join(const IdList& ids, std::string_view sep, std::string& out) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (full(out)) return;
      if (i) out += sep;
      expr(ids[i], out);
    }
  }

  // Base and exponent of a Pow: wrapped unless the child carries its own
  // delimiters or is atomic.
  void paren_form(ExprId id, std::string& out) {
    // Pow falls to the default, which keeps nested powers apart: (x^2)^3 against x^(2^3). A
    // negative Integer or Float comes back bare; for a base, the Pow branch of node_text adds the
    // parentheses.
    switch (pool.kind(id)) {
      case ExprKind::Symbol: case ExprKind::Integer: case ExprKind::Float:
      case ExprKind::Add: case ExprKind::Mul: case ExprKind::Func:
        expr(id, out);
        return;
      default:
        out += '(';
        expr(id, out);
        out += ')';
    }
  }

  void predicate(const node::Predicate& p, std::string& out) {
    const std::string_view sym = predicate_kind_symbol(p.kind);
    switch (p.kind) {
      case PredicateKind::True:
      case PredicateKind::False:
        out += sym;
        return;
      case PredicateKind::Not:
        // A Not without its argument only comes from a foreign file: print what is there.
        out += "¬(";
        if (!p.args.empty()) expr(p.args[0], out);
        out += ')';
        return;
      case PredicateKind::And:
      case PredicateKind::Or:
        out += '(';
        // The formatted separator is a temporary that join sees through a string_view; it lives
        // until the call ends, so join must not keep the view.
        join(p.args, fmt::format(" {} ", sym), out);
        out += ')';
        return;
      default:  // comparisons: never read past the argument list
        out += '(';
        if (!p.args.empty()) expr(p.args[0], out);
        out += ' ';
        out += sym;
        out += ' ';
        if (p.args.size() > 1) expr(p.args[1], out);
        out += ')';
    }
  }

  // Every nested expression comes back through here or join, so this check stops the descent as
  // soon as the text is full. Depth of recursion follows the depth of the expression when there is
  // no stop.
  void expr(ExprId id, std::string& out) {
    if (full(out)) return;
    std::visit([&](const auto& n) { node_text(n, out); }, static_cast<const ExprVariant&>(pool.node(id)));
  }

  // The branch is chosen at compile time from the node type. There is no final else, so a node
  // type added without a branch prints nothing and raises no compile error.
  template <class T>
  void node_text(const T& n, std::string& out) {
    if constexpr (std::is_same_v<T, node::Symbol>) {
      out += n.name;
    } else if constexpr (std::is_same_v<T, node::Integer>) {
      out += n.value.to_string();
    } else if constexpr (std::is_same_v<T, node::Rational>) {
      out += n.value.to_string();
    } else if constexpr (std::is_same_v<T, node::Float>) {
      out += n.value.to_display_string();
    } else if constexpr (std::is_same_v<T, node::Add>) {
      out += '(';
      join(n.terms, " + ", out);
      out += ')';
    } else if constexpr (std::is_same_v<T, node::Mul>) {
      out += '(';
      join(n.factors, " * ", out);
      out += ')';
    } else if constexpr (std::is_same_v<T, node::Pow>) {
      // The base is written apart to see its sign; it gets what room is left.
      std::string base;
      // The base goes to a string of its own, so its limit is the room left: with a stop of 200
      // and 150 bytes written, it gets 50. The min keeps the unsigned subtraction from wrapping
      // around.
      Printer inner{pool, stop == std::string::npos ? stop : stop - std::min(stop, out.size())};
      inner.paren_form(n.base, base);
      // The inner printer has its own flag; without this step a base cut short would look complete
      // to fmt_expr_bounded.
      cut = cut || inner.cut;
      // Without parentheses -2^3 would read as the negative of a power; this gives (-2)^3. A
      // Rational base is already wrapped by paren_form and starts with '(', so it is not wrapped
      // twice.
      if (base.starts_with('-')) {
        out += '(';
        out += base;
        out += ')';
      } else {
        out += base;
      }
      out += '^';
      paren_form(n.exp, out);
    } else if constexpr (std::is_same_v<T, node::Func>) {
      out += n.name;
      out += '(';
      join(n.args, ", ", out);
      out += ')';
    } else if constexpr (std::is_same_v<T, node::Piecewise>) {
      out += "Piecewise(";
      for (std::size_t i = 0; i < n.branches.size(); ++i) {
        // Leaving the loop still writes the default label and the closing parenthesis past the
        // stop; fmt_expr_bounded trims them.
        if (full(out)) break;
        if (i) out += ", ";
        out += '(';
        expr(n.branches[i].first, out);
        out += ", ";
        expr(n.branches[i].second, out);
        out += ')';
      }
      out += "; default=";
      expr(n.default_value, out);
      out += ')';
    } else if constexpr (std::is_same_v<T, node::Predicate>) {
      predicate(n, out);
    } else if constexpr (std::is_same_v<T, node::Forall> || std::is_same_v<T, node::Exists>) {
      out += std::is_same_v<T, node::Forall> ? "∀ " : "∃ ";
      expr(n.var, out);
      out += " . ";
      expr(n.body, out);
    } else if constexpr (std::is_same_v<T, node::BigO>) {
      out += "O(";
      expr(n.arg, out);
      out += ')';
    } else if constexpr (std::is_same_v<T, node::RootSum>) {
      out += "RootSum(";
      expr(n.poly, out);
      out += ", ";
      expr(n.var, out);
      out += " . ";
      expr(n.body, out);
      out += ')';
    }
  }
};

}  // namespace

void fmt_expr(const ExprPool& pool, ExprId id, std::string& out) { Printer{pool}.expr(id, out); }

// Only the part added by this call is measured, from `start` on, so a prefix already in `out`
// neither counts nor gets trimmed. The "…" comes on top of the limit and takes three more bytes.
void fmt_expr_bounded(const ExprPool& pool, ExprId id, std::string& out, std::size_t max_bytes) {
  const std::size_t start = out.size();
  Printer p{pool, start + max_bytes};
  p.expr(id, out);
  // Both tests are needed: a long symbol name can overrun the limit with nothing skipped, and a
  // skipped part can leave the text exactly at the limit.
  if (!p.cut && out.size() - start <= max_bytes) return;
  std::size_t end = std::min(out.size(), start + max_bytes);
  // Never split a UTF-8 sequence: back up to the start of the cut character.
  while (end > start && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
  // With a limit of 1 and a text starting with "∀", which takes three bytes, `end` starts on a
  // continuation byte and backs up to `start`, so only "…" is added.
  out.resize(end);
  out += "…";
}

std::string message_text(const ExprPool& pool, ExprId id) {
  std::string s;
  fmt_expr_bounded(pool, id, s, kMessageExprBytes);
  return s;
}

// Unbounded, unlike message_text: time and length grow with the whole expression, and a shared
// subexpression is written again at each occurrence.
std::string to_text(const ExprPool& pool, ExprId id) {
  std::string s;
  fmt_expr(pool, id, s);
  return s;
}

// Both texts are built in full at each comparison, which a sort of large expressions pays for many
// times. Numbers order as text too: "10" comes before "2".
bool display_order::is_less(const ExprPool& pool, ExprId a, ExprId b) {
  // std::string compares bytes as unsigned char and puts a prefix first.
  return to_text(pool, a) < to_text(pool, b);
}

std::vector<std::string> to_texts(const ExprPool& pool, const IdList& ids) {
  std::vector<std::string> v;
  v.reserve(ids.size());
  for (ExprId id : ids) v.push_back(to_text(pool, id));
  return v;
}

void SideCondition::fmt(const ExprPool& pool, std::string& out) const {
  fmt_expr(pool, expr, out);
  switch (kind) {
    case NonZero: out += " ≠ 0"; break;
    case Positive: out += " > 0"; break;
    case InDomain:
      out += " ∈ ";
      out += domain_name(domain);
      break;
  }
}

// Appends to `out` without a final newline. A step reads like "step 1: name applied to x → y  [x ≠
// 0]", with a bracket for each side condition on the same line.
void RewriteStep::fmt_log(const std::vector<RewriteStep>& steps, const ExprPool& pool,
                          std::string& out) {
  if (steps.empty()) {
    out += "(no steps)";
    return;
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const RewriteStep& s = steps[i];
    // The newline goes before each step but the first, so the log can be embedded without a blank
    // line at its end.
    if (i) out += '\n';
    fmt::format_to(std::back_inserter(out), "step {}: {} applied to ", i + 1, s.rule);
    fmt_expr(pool, s.before, out);
    out += " → ";
    fmt_expr(pool, s.after, out);
    for (const SideCondition& c : s.side_conditions) {
      out += "  [";
      c.fmt(pool, out);
      out += ']';
    }
  }
}

// One pass over the input: the replacement is not scanned again, so it may contain `ch` itself, as
// when a backslash becomes two.
std::string escape_char(std::string_view text, char ch, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ch) out += replacement;
    else out += c;
  }
  return out;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned, since with a signed char the bytes of a multi-byte UTF-8 character would be
  // negative and pass the c < 0x20 test below, turning into escapes.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace {

// Children appear as raw ids and are not looked up, so debug text needs no pool and shows one
// level of the expression.
std::string dbg(ExprId id) { return fmt::format("ExprId({})", id.raw); }

std::string dbg(const IdList& ids) {
  std::string out = "[";
  // Ids 3 and 5 give [ExprId(3), ExprId(5)]; an empty list gives [].
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + dbg(ids[i]);
  return out + "]";
}

}  // namespace

std::string debug_text(const ExprData& data) {
  // The lambda names its return type because std::visit needs the same type from every
  // alternative. The last else takes whatever is left as a RootSum, so a new node type needs its
  // own branch before it.
  return std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Symbol>) {
          return fmt::format("Symbol {{ name: {}, domain: {}, commutative: {} }}", quoted(n.name),
                             domain_name(n.domain), n.commutative);
        } else if constexpr (std::is_same_v<T, node::Integer>) {
          return fmt::format("Integer(BigInt({}))", n.value.to_string());
        } else if constexpr (std::is_same_v<T, node::Rational>) {
          return fmt::format("Rational(BigRat({}))", n.value.to_string());
        } else if constexpr (std::is_same_v<T, node::Float>) {
          return fmt::format("Float(BigFloat {{ inner: {}, prec: {} }})",
                             n.value.to_display_string(), n.value.prec());
        } else if constexpr (std::is_same_v<T, node::Add>) {
          return "Add(" + dbg(n.terms) + ")";
        } else if constexpr (std::is_same_v<T, node::Mul>) {
          return "Mul(" + dbg(n.factors) + ")";
        } else if constexpr (std::is_same_v<T, node::Pow>) {
          return fmt::format("Pow {{ base: {}, exp: {} }}", dbg(n.base), dbg(n.exp));
        } else if constexpr (std::is_same_v<T, node::Func>) {
          return fmt::format("Func {{ name: {}, args: {} }}", quoted(n.name), dbg(n.args));
        } else if constexpr (std::is_same_v<T, node::Piecewise>) {
          // Only the opening bracket is written here; the closing one sits in the format string of
          // the return below.
          std::string b = "[";
          for (std::size_t i = 0; i < n.branches.size(); ++i) {
            b += fmt::format("{}({}, {})", i ? ", " : "", dbg(n.branches[i].first),
                             dbg(n.branches[i].second));
          }
          return fmt::format("Piecewise {{ branches: {}], default: {} }}", b,
                             dbg(n.default_value));
        } else if constexpr (std::is_same_v<T, node::Predicate>) {
          return fmt::format("Predicate {{ kind: {}, args: {} }}", predicate_kind_name(n.kind),
                             dbg(n.args));
        } else if constexpr (std::is_same_v<T, node::Forall>) {
          return fmt::format("Forall {{ var: {}, body: {} }}", dbg(n.var), dbg(n.body));
        } else if constexpr (std::is_same_v<T, node::Exists>) {
          return fmt::format("Exists {{ var: {}, body: {} }}", dbg(n.var), dbg(n.body));
        } else if constexpr (std::is_same_v<T, node::BigO>) {
          return "BigO(" + dbg(n.arg) + ")";
        } else {
          return fmt::format("RootSum {{ poly: {}, var: {}, body: {} }}", dbg(n.poly),
                             dbg(n.var), dbg(n.body));
        }
      },
      static_cast<const ExprVariant&>(data));
}

}  // namespace vantorel
