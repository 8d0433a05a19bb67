// Compiling patterns, terms and rules from their s-expressions.
#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/egraph/program.hpp"

namespace vantorel::egraph::detail {
namespace {

// Each of these returns false when the exact result does not fit in 64 bits, and eval_terms then
// gives up on the term list. With a = 9223372036854775807 and b = 1, prim_add is false and the
// wrapped value left in *r must not be used.
bool prim_add(std::int64_t a, std::int64_t b, std::int64_t* r) { return !__builtin_add_overflow(a, b, r); }
bool prim_sub(std::int64_t a, std::int64_t b, std::int64_t* r) { return !__builtin_sub_overflow(a, b, r); }
bool prim_mul(std::int64_t a, std::int64_t b, std::int64_t* r) { return !__builtin_mul_overflow(a, b, r); }

// Every primitive takes two i64 and gives an i64.
constexpr std::array<Primitive, 3> kPrimitives{{{"+", prim_add}, {"-", prim_sub}, {"*", prim_mul}}};

// Patterns come from rule text, never from generated terms; a modest depth
// keeps their recursive compiling and matching well inside any stack.
constexpr int kMaxPatternDepth = 256;

std::string sort_name(const Program& p, Sort s) { return s == kAnySort ? "?" : p.sort_names[s]; }

// The wildcard works one way: a `want` of kAnySort accepts whatever was found, but a `got` of
// kAnySort does not satisfy a concrete `want`.
std::expected<void, Error> check_sort(const Program& p, const SxTree& t, std::uint32_t sx, Sort want, Sort got) {
  if (want == kAnySort || want == got) return {};
  return std::unexpected(
      error_at(t, sx, ErrorKind::Sort, fmt::format("expected a term of sort {}, found {}", sort_name(p, want),
                                                   sort_name(p, got))));
}

// The constructor or primitive named by the head of a list; also checks arity.
struct Head {
  // Tells which table `id` indexes: kPrimitives when true, the program's constructors when false.
  bool prim;
  std::uint32_t id;
  Sort result;
  // A view, not a copy, of the constructor's argument sorts or of kPrimArgs. The constructor table
  // must stay unchanged while a Head is in use.
  std::span<const Sort> args;
};

// Constructors are looked up before primitives, so a constructor declared under the name "+" would
// hide the primitive.
std::expected<Head, Error> resolve_head(const Program& p, const SxTree& t, std::uint32_t sx) {
  auto kids = t.children(sx);
  if (kids.empty()) return std::unexpected(error_at(t, sx, ErrorKind::Syntax, "empty term"));
  if (t[kids[0]].kind != SxKind::Symbol)
    return std::unexpected(error_at(t, kids[0], ErrorKind::Syntax, "a term must start with a constructor name"));
  // Static because the returned Head keeps a span on it after this call ends.
  static constexpr std::array<Sort, 2> kPrimArgs{kI64, kI64};
  Head head;
  const std::string name(t.text(kids[0]));
  if (auto it = p.ctor_ids.find(name); it != p.ctor_ids.end()) {
    const Ctor& c = p.ctors[it->second];
    head = Head{false, it->second, c.result, c.args};
  } else if (int k = find_primitive(name); k >= 0) {
    head = Head{true, static_cast<std::uint32_t>(k), kI64, kPrimArgs};
  } else {
    return std::unexpected(
        error_at(t, kids[0], ErrorKind::UnknownName, fmt::format("unknown constructor '{}'", name)));
  }
  // The head itself is one of the kids: (+ 1 2) has three kids and two arguments. The empty list
  // was refused above, so the subtraction cannot wrap.
  if (kids.size() - 1 != head.args.size())
    return std::unexpected(error_at(t, sx, ErrorKind::Arity,
                                    fmt::format("'{}' takes {} argument(s), given {}", name, head.args.size(),
                                                kids.size() - 1)));
  return head;
}

// ---- patterns ----------------------------------------------------------------

struct PatternCompiler {
  // One compiler serves a whole rule. It appends to the rule's arrays and shares one scope across
  // its facts, which is how a name used in two facts becomes the same variable.
  Program& prog;
  const SxTree& tree;
  Rule& rule;
  VarScope& scope;

  std::uint32_t push(PatNode n) {
    rule.pats.push_back(n);
    return static_cast<std::uint32_t>(rule.pats.size() - 1);
  }

  // Adds a variable slot without a name, so no pattern or term text can refer to it. Pattern roots
  // use it directly; variable() uses it and then records the name.
  std::uint32_t hidden_var(Sort s) {
    rule.var_sorts.push_back(s);
    return static_cast<std::uint32_t>(rule.var_sorts.size() - 1);
  }

  // The variable named `name` with sort `s`, created on first use.
  std::expected<std::uint32_t, Error> variable(std::uint32_t sx, const std::string& name, Sort s) {
    // A repeated name gives back the same index, so (f x x) holds one variable twice. The new
    // place must agree with the sort fixed at first use.
    if (auto it = scope.ids.find(name); it != scope.ids.end()) {
      if (auto ok = check_sort(prog, tree, sx, s, rule.var_sorts[it->second]); !ok) return std::unexpected(ok.error());
      return it->second;
    }
    // The first use has to supply the sort, since it is stored in var_sorts and later uses are
    // checked against it.
    if (s == kAnySort)
      return std::unexpected(
          error_at(tree, sx, ErrorKind::Syntax, fmt::format("cannot tell the sort of variable '{}'", name)));
    std::uint32_t v = hidden_var(s);
    scope.ids.emplace(name, v);
    return v;
  }

  bool is_global(std::uint32_t sx) const {
    if (tree[sx].kind != SxKind::Symbol) return false;
    const std::string name(tree.text(sx));
    return prog.globals.contains(name) && !scope.ids.contains(name);
  }

  // Returns the index of the pattern's node in rule.pats and its actual sort. Children are pushed
  // before their parent. The root has depth 0, so depth 256 still compiles and 257 is refused.
  std::expected<std::pair<std::uint32_t, Sort>, Error> compile(std::uint32_t sx, Sort want, int depth) {
    if (depth > kMaxPatternDepth)
      return std::unexpected(error_at(tree, sx, ErrorKind::Limit, "pattern nested too deeply"));
    const Sx& n = tree[sx];
    switch (n.kind) {
      case SxKind::Integer: {
        if (auto ok = check_sort(prog, tree, sx, want, kI64); !ok) return std::unexpected(ok.error());
        // Literals are kept as raw 64-bit patterns; -1 is stored as all ones and becomes -1 again
        // when cast back to a signed value.
        return std::pair{push({PatNode::Lit, 0, static_cast<std::uint64_t>(n.value)}), kI64};
      }
      case SxKind::String: {
        if (auto ok = check_sort(prog, tree, sx, want, kString); !ok) return std::unexpected(ok.error());
        // Interning gives equal strings equal ids, so the node's bits stand for the text.
        return std::pair{push({PatNode::Lit, 0, prog.intern_string(std::string(tree.text(sx)))}), kString};
      }
      case SxKind::Symbol: {
        if (is_global(sx)) {
          Value g = prog.globals.at(std::string(tree.text(sx)));
          if (auto ok = check_sort(prog, tree, sx, want, g.sort); !ok) return std::unexpected(ok.error());
          // An i64 or String global compiles to the same node as its value written out as a
          // literal; a datatype global gets a node kind of its own.
          auto kind = is_datatype(g.sort) ? PatNode::Global : PatNode::Lit;
          return std::pair{push({kind, 0, g.bits}), g.sort};
        }
        auto v = variable(sx, std::string(tree.text(sx)), want);
        if (!v) return std::unexpected(v.error());
        // The sort is read back from the variable because `want` may be kAnySort, which would tell
        // the caller nothing.
        return std::pair{push({PatNode::Var, *v}), rule.var_sorts[*v]};
      }
      case SxKind::List: break;
    }
    auto head = resolve_head(prog, tree, sx);
    if (!head) return std::unexpected(head.error());
    // resolve_head accepts both kinds of name, so primitives have to be turned away here; a Node's
    // id is a constructor index.
    if (head->prim)
      return std::unexpected(error_at(tree, sx, ErrorKind::Syntax, "primitives cannot appear in a pattern"));
    if (auto ok = check_sort(prog, tree, sx, want, head->result); !ok) return std::unexpected(ok.error());
    auto kids = tree.children(sx);
    // Child indices are gathered here first because nested calls append their own children to
    // pat_kids. Writing them afterwards keeps this node's range contiguous. For (f (g x) y), x is
    // node 0, g node 1, y node 2 and f node 3; pat_kids becomes [0, 1, 2], with g owning [0] and f
    // owning [1, 2].
    std::vector<std::uint32_t> mine;
    for (std::size_t i = 1; i < kids.size(); ++i) {
      auto c = compile(kids[i], head->args[i - 1], depth + 1);
      if (!c) return std::unexpected(c.error());
      mine.push_back(c->first);
    }
    PatNode node{PatNode::Node, head->id};
    node.first = static_cast<std::uint32_t>(rule.pat_kids.size());
    node.count = static_cast<std::uint32_t>(mine.size());
    rule.pat_kids.insert(rule.pat_kids.end(), mine.begin(), mine.end());
    return std::pair{push(node), head->result};
  }
};

// Makes a term that reads a variable's binding. It copies the sort from var_sorts, so the
// variable's sort must be settled before the call.
std::uint32_t push_var_term(Rule& r, std::uint32_t var) {
  r.terms.nodes.push_back({TermNode::Var, r.var_sorts[var], var});
  return static_cast<std::uint32_t>(r.terms.nodes.size() - 1);
}

}  // namespace

// ---- program -------------------------------------------------------------------

Program::Program() {
  // The names must stand at the positions kI64 and kString, because sort_name indexes this list by
  // Sort.
  sort_names = {"i64", "String"};
  sorts = {{"i64", kI64}, {"String", kString}};
  ruleset_names.push_back("");  // rules without :ruleset
  rulesets.emplace("", 0);
  ruleset_rules.emplace_back();
}

// The next free position is offered as the id and is kept only if the string is new, so
// strings[id] is the text of id. Interning "a", "b", "a" into an empty table gives 0, 1, 0.
std::uint32_t Program::intern_string(const std::string& s) {
  auto [it, fresh] = string_ids.try_emplace(s, static_cast<std::uint32_t>(strings.size()));
  if (fresh) strings.push_back(s);
  return it->second;
}

std::span<const Primitive> primitives() { return kPrimitives; }

// The position found here becomes the id of a Prim node, with which eval_terms indexes the same
// table; -1 means no such primitive.
int find_primitive(std::string_view name) {
  for (std::size_t i = 0; i < kPrimitives.size(); ++i)
    if (kPrimitives[i].name == name) return static_cast<int>(i);
  return -1;
}

// ---- terms -----------------------------------------------------------------------

std::expected<std::uint32_t, Error> compile_term(Program& prog, const SxTree& tree, std::uint32_t root, Sort expected,
                                                 const VarScope* scope, TermList& out) {
  // Iterative, since ground terms from generated text may be very deep.
  struct Frame {
    std::uint32_t sx;
    Sort want;
    bool expanded = false;
    // The height of `results` when this list was expanded; entries from there on are the node
    // indices of its children.
    std::size_t results_start = 0;
    Head head{};
  };
  // A list is visited twice: first to push its children, then to build its node from their
  // results. With an empty `out` and variables x and y, (+ x (* 2 y)) yields x = 0, 2 = 1, y = 2,
  // * = 3 and + = 4; kids becomes [1, 2, 0, 3], where * owns the first pair and + the second.
  std::vector<Frame> stack{{root, expected}};
  std::vector<std::uint32_t> results;
  // Popping the stack ends the life of the frame `f` refers to, so a caller must move on to the
  // next round at once.
  auto emit = [&](TermNode n) {
    out.nodes.push_back(n);
    results.push_back(static_cast<std::uint32_t>(out.nodes.size() - 1));
    stack.pop_back();
  };
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Sx& n = tree[f.sx];
    if (f.expanded) {
      TermNode node{f.head.prim ? TermNode::Prim : TermNode::Call, f.head.result, f.head.id};
      node.first = static_cast<std::uint32_t>(out.kids.size());
      node.count = static_cast<std::uint32_t>(results.size() - f.results_start);
      out.kids.insert(out.kids.end(), results.begin() + static_cast<std::ptrdiff_t>(f.results_start), results.end());
      results.resize(f.results_start);
      // Primitives are the one kind of node that can make eval_terms return false.
      if (f.head.prim) out.has_prims = true;
      emit(node);
      continue;
    }
    switch (n.kind) {
      case SxKind::Integer: {
        if (auto ok = check_sort(prog, tree, f.sx, f.want, kI64); !ok) return std::unexpected(ok.error());
        emit({TermNode::Lit, kI64, 0, static_cast<std::uint64_t>(n.value)});
        continue;
      }
      case SxKind::String: {
        if (auto ok = check_sort(prog, tree, f.sx, f.want, kString); !ok) return std::unexpected(ok.error());
        emit({TermNode::Lit, kString, 0, prog.intern_string(std::string(tree.text(f.sx)))});
        continue;
      }
      case SxKind::Symbol: {
        const std::string name(tree.text(f.sx));
        // Rule variables take precedence over globals of the same name. Terms never create
        // variables, so a name that neither the facts nor the globals supply is an error. Without
        // a scope, globals alone are consulted.
        if (scope) {
          if (auto it = scope->ids.find(name); it != scope->ids.end()) {
            Sort s = (*scope->sorts)[it->second];
            if (auto ok = check_sort(prog, tree, f.sx, f.want, s); !ok) return std::unexpected(ok.error());
            emit({TermNode::Var, s, it->second});
            continue;
          }
        }
        if (auto it = prog.globals.find(name); it != prog.globals.end()) {
          Value g = it->second;
          if (auto ok = check_sort(prog, tree, f.sx, f.want, g.sort); !ok) return std::unexpected(ok.error());
          // The global's bits are copied into the term now; evaluation does not look the name up
          // again.
          emit({TermNode::Lit, g.sort, 0, g.bits});
          continue;
        }
        return std::unexpected(error_at(tree, f.sx, ErrorKind::UnknownName,
                                        fmt::format("unbound variable or unknown global '{}'", name)));
      }
      case SxKind::List: break;
    }
    auto head = resolve_head(prog, tree, f.sx);
    if (!head) return std::unexpected(head.error());
    if (auto ok = check_sort(prog, tree, f.sx, f.want, head->result); !ok) return std::unexpected(ok.error());
    // The frame must be filled in before the children are pushed, since push_back may move the
    // stack's storage. For the same reason the loop reads the sorts from `head` and not from `f`.
    f.expanded = true;
    f.head = *head;
    f.results_start = results.size();
    auto kids = tree.children(f.sx);
    std::span<const Sort> args = head->args;
    // Pushing from last to first leaves the first argument on top, so results arrive in argument
    // order. A term without arguments pushes nothing and is built on its next visit with count 0.
    for (std::size_t i = kids.size() - 1; i >= 1; --i) stack.push_back({kids[i], args[i - 1]});  // f dangles now
  }
  // One result is left, the root's index. It counts from the start of `out`, which may already
  // hold the nodes of earlier terms of the same rule.
  return results.back();
}

// ---- rules -----------------------------------------------------------------------

std::expected<Rule, Error> compile_rewrite(Program& prog, const SxTree& tree, std::uint32_t lhs, std::uint32_t rhs) {
  Rule r;
  r.line = tree[lhs].line;
  // The scope points at r.var_sorts, so compile_term sees the sorts of variables the patterns add
  // later.
  VarScope scope{{}, &r.var_sorts};
  PatternCompiler pc{prog, tree, r, scope};
  if (tree[lhs].kind != SxKind::List)
    return std::unexpected(
        error_at(tree, lhs, ErrorKind::Syntax, "the left-hand side of a rewrite must be a constructor pattern"));
  // Takes slot 0 before the pattern is compiled. Its sort is a placeholder until the pattern's
  // sort is known, and being nameless it cannot be looked up meanwhile.
  std::uint32_t root = pc.hidden_var(kAnySort);
  auto pat = pc.compile(lhs, kAnySort, 0);
  if (!pat) return std::unexpected(pat.error());
  r.var_sorts[root] = pat->second;
  r.atoms.push_back({root, pat->first});
  // Requiring the pattern's sort here ensures that both sides of the union below have the same
  // sort.
  auto rt = compile_term(prog, tree, rhs, pat->second, &scope, r.terms);
  if (!rt) return std::unexpected(rt.error());
  // The matched term is joined with the right-hand side, not replaced by it.
  r.actions.push_back({true, push_var_term(r, root), *rt});
  return r;
}

std::expected<Rule, Error> compile_rule(Program& prog, const SxTree& tree, std::uint32_t facts,
                                        std::uint32_t actions) {
  Rule r;
  r.line = tree[facts].line;
  VarScope scope{{}, &r.var_sorts};
  PatternCompiler pc{prog, tree, r, scope};
  if (tree[facts].kind != SxKind::List)
    return std::unexpected(error_at(tree, facts, ErrorKind::Syntax, "a rule's facts must be a list"));
  if (tree[actions].kind != SxKind::List)
    return std::unexpected(error_at(tree, actions, ErrorKind::Syntax, "a rule's actions must be a list"));

  // Facts are compiled in order, before the actions, so the actions can refer to the variables of
  // all facts.
  for (std::uint32_t fact : tree.children(facts)) {
    auto fk = tree.children(fact);
    if (tree[fact].kind != SxKind::List)
      return std::unexpected(error_at(tree, fact, ErrorKind::Syntax, "a fact must be a pattern or (= a b)"));
    if (fk.size() == 3 && tree.is_symbol(fk[0], "=")) {
      std::uint32_t a = fk[1], b = fk[2];
      // Puts the constructor pattern first, so that its result sort is known when the other side
      // is compiled. Thus (= x (f y)) and (= (f y) x) compile alike.
      if (tree[a].kind != SxKind::List) std::swap(a, b);
      if (tree[a].kind != SxKind::List)
        return std::unexpected(
            error_at(tree, fact, ErrorKind::Syntax, "(= a b) needs a constructor pattern on one side"));
      auto pa = pc.compile(a, kAnySort, 0);
      if (!pa) return std::unexpected(pa.error());
      // A plain variable serves as the root of the atom itself. In a rule starting with (= x (f
      // y)), y becomes variable 0, x variable 1, and the single atom pairs variable 1 with the
      // pattern of f.
      if (tree[b].kind == SxKind::Symbol && !pc.is_global(b)) {
        auto v = pc.variable(b, std::string(tree.text(b)), pa->second);
        if (!v) return std::unexpected(v.error());
        r.atoms.push_back({*v, pa->first});
      } else {
        // For a list, literal or global on the other side, two atoms share one hidden root; that
        // shared variable is what expresses the equality.
        std::uint32_t h = pc.hidden_var(pa->second);
        r.atoms.push_back({h, pa->first});
        auto pb = pc.compile(b, pa->second, 0);
        if (!pb) return std::unexpected(pb.error());
        r.atoms.push_back({h, pb->first});
      }
      continue;
    }
    auto p = pc.compile(fact, kAnySort, 0);
    if (!p) return std::unexpected(p.error());
    // Nothing names the root of a bare fact, but an atom needs one, so it gets a hidden variable.
    r.atoms.push_back({pc.hidden_var(p->second), p->first});
  }

  for (std::uint32_t act : tree.children(actions)) {
    auto ak = tree.children(act);
    if (tree[act].kind != SxKind::List || ak.empty() || tree[ak[0]].kind != SxKind::Symbol)
      return std::unexpected(error_at(tree, act, ErrorKind::Syntax, "an action must be (union a b) or a term"));
    const std::string name(tree.text(ak[0]));
    if (name == "union") {
      if (ak.size() != 3)
        return std::unexpected(error_at(tree, act, ErrorKind::Arity, "union takes 2 arguments"));
      auto ta = compile_term(prog, tree, ak[1], kAnySort, &scope, r.terms);
      if (!ta) return std::unexpected(ta.error());
      // The first term is compiled without an expected sort and then dictates the sort of the
      // second. i64 and String terms are refused, so (union 1 2) is an error.
      Sort s = r.terms.nodes[*ta].sort;
      if (!is_datatype(s))
        return std::unexpected(error_at(tree, ak[1], ErrorKind::Sort,
                                        fmt::format("union needs datatype terms, found sort {}", sort_name(prog, s))));
      auto tb = compile_term(prog, tree, ak[2], s, &scope, r.terms);
      if (!tb) return std::unexpected(tb.error());
      r.actions.push_back({true, *ta, *tb});
    } else if (prog.ctor_ids.contains(name)) {
      auto ta = compile_term(prog, tree, act, kAnySort, &scope, r.terms);
      if (!ta) return std::unexpected(ta.error());
      // A bare constructor term is an action without a union: the flag is false and the last field
      // is just a filler. A term headed by a primitive, such as (+ 1 2), does not get here and is
      // reported as an unknown action.
      r.actions.push_back({false, *ta, 0});
    } else {
      return std::unexpected(
          error_at(tree, ak[0], ErrorKind::UnknownCommand, fmt::format("unknown action '{}'", name)));
    }
  }
  return r;
}

// ---- evaluation -------------------------------------------------------------------

bool eval_terms(EGraph& g, const TermList& terms, const std::uint64_t* binding, std::vector<std::uint64_t>& vals,
                bool prims_only) {
  // One pass in index order is enough, because compile_term appends children before their parent
  // and operands are thus ready when read.
  vals.resize(terms.nodes.size());
  std::vector<std::uint64_t> args;
  for (std::size_t i = 0; i < terms.nodes.size(); ++i) {
    const TermNode& t = terms.nodes[i];
    switch (t.kind) {
      case TermNode::Lit: vals[i] = t.bits; break;
      case TermNode::Var: vals[i] = binding[t.id]; break;
      case TermNode::Prim: {
        // Reading two operands without looking at the count relies on resolve_head having checked
        // the arity.
        auto a = static_cast<std::int64_t>(vals[terms.kids[t.first]]);
        auto b = static_cast<std::int64_t>(vals[terms.kids[t.first + 1]]);
        std::int64_t r;
        // On overflow the remaining slots are left as they were. In a full run, terms added to the
        // graph by earlier nodes stay there.
        if (!kPrimitives[t.id].apply(a, b, &r)) return false;
        vals[i] = static_cast<std::uint64_t>(r);
        break;
      }
      case TermNode::Call: {
        // A prims_only run leaves the graph untouched, so it can show whether the arithmetic
        // overflows before anything is added. The slots of Call nodes are not written and must not
        // be read as results afterwards.
        if (prims_only) break;
        args.clear();
        for (std::uint32_t k = 0; k < t.count; ++k) args.push_back(vals[terms.kids[t.first + k]]);
        vals[i] = g.add(t.id, args);
        break;
      }
    }
  }
  return true;
}

}  // namespace vantorel::egraph::detail
