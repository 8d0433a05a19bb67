// Printing pool expressions as terms, and the saturation program.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

#include "core/common/panic.hpp"
#include "core/egraph/route.hpp"

namespace vantorel::egraph {
namespace {

// The one-argument functions with a constructor of their own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kUnary{{
    {fn::sin, "Sin"},
    {fn::cos, "Cos"},
    {fn::exp, "Exp"},
    {fn::log, "Log"},
    {fn::sqrt, "Sqrt"},
}};

// Whether a function name can stand between quotes in the program text as it is. A quote or a
// backslash would need escaping, so a function with any other character in its name is printed as
// an opaque variable instead.
bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The shrink rules: identities, absorption and cancellation, each tagged with
// the root constructor that names its group in the disjoint schedule.
struct ShrinkRule {
  // Has to be one of the names program_text loops over; the disjoint schedule writes no rule of
  // another group.
  std::string_view group;
  std::string_view lhs;
  std::string_view rhs;
};
// None of these rules swaps arguments, so each identity on a sum or product is listed for both
// orders. They carry no side conditions either: x·0 and x·x⁻¹ are rewritten for whatever ?x
// matches, which is why the route screens its inputs before printing them.
constexpr std::array<ShrinkRule, 12> kShrink{{
    {"add", "(Add ?x (Num 0))", "?x"},
    {"add", "(Add (Num 0) ?x)", "?x"},
    {"mul", "(Mul ?x (Num 1))", "?x"},
    {"mul", "(Mul (Num 1) ?x)", "?x"},
    {"mul", "(Mul ?x (Num 0))", "(Num 0)"},
    {"mul", "(Mul (Num 0) ?x)", "(Num 0)"},
    {"pow", "(Pow ?x (Num 1))", "?x"},
    {"pow", "(Pow ?x (Num 0))", "(Num 1)"},
    {"add", "(Add ?x (Mul (Num -1) ?x))", "(Num 0)"},
    {"add", "(Add (Mul (Num -1) ?x) ?x)", "(Num 0)"},
    {"mul", "(Mul ?x (Pow ?x (Num -1)))", "(Num 1)"},
    {"mul", "(Mul (Pow ?x (Num -1)) ?x)", "(Num 1)"},
}};

// Sine squared plus cosine squared, spelled as a self-product and as a power of 2. Both orders are
// needed because the printer sorts terms by hash, so either square can come first.
constexpr std::array<std::string_view, 4> kTrigLhs{{
    "(Add (Mul (Sin ?x) (Sin ?x)) (Mul (Cos ?x) (Cos ?x)))",
    "(Add (Mul (Cos ?x) (Cos ?x)) (Mul (Sin ?x) (Sin ?x)))",
    "(Add (Pow (Sin ?x) (Num 2)) (Pow (Cos ?x) (Num 2)))",
    "(Add (Pow (Cos ?x) (Num 2)) (Pow (Sin ?x) (Num 2)))",
}};

// A format string: the braces take the ruleset name, which differs between the two schedules.
constexpr std::string_view kDoubleNegation = "(rewrite (Mul (Num -1) (Mul (Num -1) ?x)) ?x :ruleset {})\n";

// Has to declare each constructor that term_printer writes, including those in kUnary. Fn takes a
// single argument, so functions of several arguments have no term of their own.
constexpr std::string_view kDatatype =
    "(datatype Expr\n"
    "  (Num i64)\n"
    "  (Var String)\n"
    "  (Add Expr Expr)\n"
    "  (Mul Expr Expr)\n"
    "  (Pow Expr Expr)\n"
    "  (Sin Expr)\n"
    "  (Cos Expr)\n"
    "  (Exp Expr)\n"
    "  (Log Expr)\n"
    "  (Sqrt Expr)\n"
    "  (Fn String Expr))\n";

// Each rule adds the computed literal to the class of the sum or product: (Add (Num 2) (Num 3))
// becomes equal to (Num 5), and the original node stays in the class.
constexpr std::string_view kConstFold =
    "(ruleset const-fold)\n"
    "(rule ((= e (Add (Num ?a) (Num ?b))))\n"
    "      ((union e (Num (+ ?a ?b))))\n"
    "      :ruleset const-fold)\n"
    "(rule ((= e (Mul (Num ?a) (Num ?b))))\n"
    "      ((union e (Num (* ?a ?b))))\n"
    "      :ruleset const-fold)\n";

// The four trigonometric rewrites into ruleset `rs`, joined by newlines.
std::string trig_text(std::string_view rs) {
  std::string out;
  for (std::size_t i = 0; i < kTrigLhs.size(); ++i) {
    if (i) out += '\n';
    fmt::format_to(std::back_inserter(out), "(rewrite {} (Num 1) :ruleset {})", kTrigLhs[i], rs);
  }
  return out;
}

// An empty group selects all the rules, as the single shrink ruleset needs; "add" selects four of
// them.
void shrink_rules(std::string& out, std::string_view group, std::string_view rs) {
  for (const ShrinkRule& r : kShrink)
    if (group.empty() || r.group == group)
      fmt::format_to(std::back_inserter(out), "(rewrite {} {} :ruleset {})\n", r.lhs, r.rhs, rs);
}

// Depends on the order of its inputs, so a power hashes its base and exponent in their places.
// Unsigned arithmetic wraps, which is intended here.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 29);
}

// std::hash promises equal results only within one execution, so these values should not be stored
// or compared between runs.
std::uint64_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

// The hash of a node from its content and its children's hashes (sorted for
// sums and products), never from ids. Iterative, memoised per node.
std::uint64_t shape_hash(TermPrinter& printer, ExprId root) {
  const ExprPool& pool = printer.pool;
  // Each node is visited twice: first to push its children, then, with their hashes known, to
  // combine them. A shared node may be on the stack more than once; later copies are dropped by
  // the lookup in shapes.
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    if (printer.shapes.contains(id)) {
      stack.pop_back();
      continue;
    }
    const ExprData& n = pool.node(id);
    if (!expanded) {
      // Set before the pushes, which change what back() refers to.
      stack.back().second = true;
      n.for_each_child([&](ExprId c) {
        if (!printer.shapes.contains(c)) stack.push_back({c, false});
      });
      continue;
    }
    stack.pop_back();
    std::uint64_t h = mix(0, static_cast<std::uint64_t>(n.kind()));
    if (const auto* s = n.get_if<node::Symbol>()) {
      // Symbols with the same name but another domain or commutative flag are different symbols
      // and should hash apart.
      h = mix(mix(mix(h, text_hash(s->name)), static_cast<std::uint64_t>(s->domain)), s->commutative);
    } else if (const auto* i = n.get_if<node::Integer>()) {
      h = mix(h, text_hash(i->value.to_string(16)));
    } else if (const auto* q = n.get_if<node::Rational>()) {
      h = mix(mix(h, text_hash(q->value.num().to_string(16))), text_hash(q->value.den().to_string(16)));
    } else if (const auto* f = n.get_if<node::Float>()) {
      h = mix(mix(h, f->value.prec()), text_hash(f->value.to_hex_string()));
      // Keeps −0 and +0 apart; the sign of a NaN is left out.
      h = mix(h, !f->value.is_nan() && mpfr_signbit(f->value.get()));
    } else if (const auto* fn = n.get_if<node::Func>()) {
      h = mix(h, text_hash(fn->name));
    } else if (const auto* pr = n.get_if<node::Predicate>()) {
      h = mix(h, static_cast<std::uint64_t>(pr->kind));
    }
    std::vector<std::uint64_t> kids;
    n.for_each_child([&](ExprId c) { kids.push_back(printer.shapes.at(c)); });
    // Sorting the child hashes makes a + b and b + a hash alike, whichever order the pool holds
    // them in.
    if (n.is<node::Add>() || n.is<node::Mul>()) std::sort(kids.begin(), kids.end());
    for (std::uint64_t k : kids) h = mix(h, k);
    printer.shapes.emplace(id, h);
  }
  return printer.shapes.at(root);
}

// Small integers first (so the engine's folding meets them side by side),
// then by content hash; equal keys keep their order.
IdList canonical_terms(TermPrinter& printer, const IdList& kids) {
  // In x + 2 + y + 3 the integers 2 and 3 lead the chain, so its innermost sum is a pair of
  // literals that const-fold can add to 5. Integers beyond i64 are sorted with the other terms,
  // since they print as variables.
  auto key = [&](ExprId c) {
    const auto* i = printer.pool.node(c).get_if<node::Integer>();
    return std::pair<int, std::uint64_t>{i && i->value.fits_i64() ? 0 : 1, shape_hash(printer, c)};
  };
  std::vector<std::pair<std::pair<int, std::uint64_t>, ExprId>> keyed;
  keyed.reserve(kids.size());
  for (ExprId c : kids) keyed.push_back({key(c), c});
  // Compares keys only; comparing the ids as well would make the text depend on interning order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  IdList out;
  out.reserve(kids.size());
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

}  // namespace

// Writes the term from a stack of pending pieces, pushed in reverse of the order they are written.
// A shared node is printed again at each place it occurs. When truncated is set, the returned text
// is a fragment and must not be given to the engine.
std::string term_printer(TermPrinter& printer, ExprId root) {
  // Iterative, so a sum of many terms (printed as a deep chain) or a deep
  // expression needs no deep stack.
  struct Task {
    const char* text;  // non-null: write this; else print node `id`
    ExprId id;
  };
  const ExprPool& pool = printer.pool;
  std::string out;
  std::vector<Task> todo{{nullptr, root}};
  auto chain = [&](const IdList& unordered, const char* head, const char* empty_panic) {
    // An empty sum or product has no term, and the size minus one below would wrap around.
    if (unordered.empty()) panic(empty_panic);
    const IdList kids = canonical_terms(printer, unordered);
    // (Head (Head t1 t2) t3) ...: the opening heads first, then the terms.
    if (out.size() + 5 * (kids.size() - 1) > printer.max_length) {
      // Tested before the heads are written, because the main loop checks the length only between
      // tasks. Each head is five characters, so a sum of 1,000,001 terms would add 5,000,000
      // characters at once, more than the route's limit of 4,194,304.
      printer.truncated = true;
      return;
    }
    for (std::size_t i = 1; i < kids.size(); ++i) out += head;
    // For terms t0, t1, t2 the heads give "(Add (Add " and the stack then yields t0, a space, t1,
    // ")", a space, t2, ")", which completes (Add (Add t0 t1) t2). A single term is printed alone,
    // without a head.
    for (std::size_t i = kids.size(); i-- > 1;) {
      todo.push_back({")", {}});
      todo.push_back({nullptr, kids[i]});
      todo.push_back({" ", {}});
    }
    todo.push_back({nullptr, kids[0]});
  };
  while (!todo.empty()) {
    if (printer.truncated || out.size() > printer.max_length) {
      printer.truncated = true;
      return out;
    }
    Task t = todo.back();
    todo.pop_back();
    if (t.text) {
      out += t.text;
      continue;
    }
    const ExprData& n = pool.node(t.id);
    // Larger integers match no branch below and end up as opaque variables, since Num holds an
    // i64.
    if (const auto* i = n.get_if<node::Integer>(); i && i->value.fits_i64()) {
      fmt::format_to(std::back_inserter(out), "(Num {})", i->value.to_i64());
      continue;
    }
    if (const auto* a = n.get_if<node::Add>()) {
      chain(a->terms, "(Add ", "Add node must have at least one argument — ExprPool invariant violated");
      continue;
    }
    if (const auto* m = n.get_if<node::Mul>()) {
      chain(m->factors, "(Mul ", "Mul node must have at least one argument — ExprPool invariant violated");
      continue;
    }
    if (const auto* p = n.get_if<node::Pow>()) {
      out += "(Pow ";
      todo.push_back({")", {}});
      todo.push_back({nullptr, p->exp});
      todo.push_back({" ", {}});
      todo.push_back({nullptr, p->base});
      continue;
    }
    // Functions with another number of arguments fall through to the opaque leaf, so the engine
    // does not see inside them.
    if (const auto* f = n.get_if<node::Func>(); f && f->args.size() == 1) {
      std::string_view head;
      for (auto [name, ctor] : kUnary)
        if (f->name == name) head = ctor;
      if (!head.empty() || plain_name(f->name)) {
        if (!head.empty()) {
          fmt::format_to(std::back_inserter(out), "({} ", head);
        } else {
          fmt::format_to(std::back_inserter(out), "(Fn \"{}\" ", f->name);
        }
        todo.push_back({")", {}});
        todo.push_back({nullptr, f->args[0]});
        continue;
      }
    }
    // Anything else is an opaque leaf, named by its first meeting.
    auto it = printer.names.find(t.id);
    if (it == printer.names.end()) {
      std::string name = fmt::format("a{}", printer.names.size());
      // The same node gets the same variable each time, which lets the engine cancel repeated
      // leaves. The reverse map is filled first, because the name is moved away on the next line;
      // parse_term uses that map to find the node again.
      printer.ids.emplace(name, t.id);
      it = printer.names.emplace(t.id, std::move(name)).first;
    }
    fmt::format_to(std::back_inserter(out), "(Var \"{}\")", it->second);
  }
  return out;
}

// Builds the whole program in the order it is used: options and datatype, rulesets with their
// rules, the term, the runs and the extraction.
std::string program_text(const EgraphConfig& c, std::string_view term) {
  std::string p = "\n";
  if (c.iter_limit) fmt::format_to(std::back_inserter(p), "(set-option iteration_limit {})\n", *c.iter_limit);
  p += kDatatype;

  const std::string_view trig_rs = c.disjoint_schedule ? "explore-trig" : "explore";
  // Without the trigonometric rules the ruleset is still declared, but it receives none of them.
  const std::string trig = c.include_trig_rules ? trig_text(trig_rs) : std::string();
  // No log/exp identity is handed to the engine: the unconditional ones of
  // the rule engine need domain conditions the e-graph cannot express.
  const std::string log_exp;

  if (c.disjoint_schedule) {
    p += "\n; shrink rules, grouped so that the rules of a group share their root\n";
    // These names must agree with the groups in kShrink and with the runs in shrink_phase; a new
    // group has to be added in all three places.
    for (std::string_view g : {"add", "mul", "pow"}) {
      fmt::format_to(std::back_inserter(p), "(ruleset shrink-{})\n", g);
      shrink_rules(p, g, fmt::format("shrink-{}", g));
      p += "\n";
    }
    p += "(ruleset explore-trig)\n" + trig + "\n\n";
    // Declared even though it holds no rules, because the schedule below may run it by name.
    p += "(ruleset explore-log)\n" + log_exp + "\n\n";
    p += "(ruleset explore-mul)\n";
    fmt::format_to(std::back_inserter(p), fmt::runtime(kDoubleNegation), "explore-mul");
  } else {
    p += "\n; shrink ruleset: identities, absorption and cancellation\n";
    p += "(ruleset shrink)\n";
    shrink_rules(p, "", "shrink");
    p += "\n; explore ruleset: trigonometric and log/exp identities\n";
    p += "(ruleset explore)\n";
    p += trig + "\n" + log_exp + "\n";
    fmt::format_to(std::back_inserter(p), fmt::runtime(kDoubleNegation), "explore");
  }

  p += "\n; constant folding of integer sums and products\n";
  p += kConstFold;
  p += "; integer powers are folded after extraction, not by the engine\n";
  p += "\n";

  p += "; phased schedule\n";
  fmt::format_to(std::back_inserter(p), "(let __expr {})\n", term);
  auto run = [&](std::string_view rs, std::uint64_t n) { fmt::format_to(std::back_inserter(p), "(run {} {})\n", rs, n); };
  // Run before and after exploring, so that new equalities get simplified too: in x·(sin²y +
  // cos²y) the explore run makes the sum equal to 1, and the second phase then reduces x·1 to x.
  auto shrink_phase = [&] {
    if (c.disjoint_schedule) {
      run("shrink-add", c.shrink_iters);
      run("shrink-mul", c.shrink_iters);
      run("shrink-pow", c.shrink_iters);
    } else {
      run("shrink", c.shrink_iters);
    }
    run("const-fold", c.const_fold_iters);
  };
  shrink_phase();
  if (c.disjoint_schedule) {
    if (c.include_trig_rules) run("explore-trig", c.explore_iters);
    if (c.include_log_exp_rules) run("explore-log", c.explore_iters);
    run("explore-mul", c.explore_iters);
  } else {
    // Worth running even without trigonometric rules, as this ruleset also holds the double
    // negation.
    run("explore", c.explore_iters);
  }
  shrink_phase();
  // Comes last because the route takes the engine's last output as the answer.
  p += "(extract __expr)\n";
  p += "\n";
  return p;
}

}  // namespace vantorel::egraph
