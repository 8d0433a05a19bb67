// The formula tree and its three transformations.
#include "core/logic/formula.hpp"

#include <algorithm>
#include <utility>

#include "core/kernel/display.hpp"

namespace vantorel::logic {

// Builds, copies, compares and destroys formula trees, converts them to and from pool expressions,
// and rewrites or prints them. A node owns its children by value, so the rewrites take a Formula
// by value and move subtrees out instead of copying them. They share one pattern for And/Or
// chains: take_spine splits the left spine, right operands are handled by recursion, and the chain
// is rebuilt bottom up through join or fold_junction. Code that indexes children relies on the
// factories having given each kind its proper child count.
Formula Formula::atom(PredicateKind relation, ExprId lhs, ExprId rhs) {
  Formula f(Kind::Atom);
  f.relation_ = relation;
  f.args_ = {lhs, rhs};
  return f;
}

Formula Formula::and_(Formula a, Formula b) {
  Formula f(Kind::And);
  f.children_.reserve(2);
  f.children_.push_back(std::move(a));
  f.children_.push_back(std::move(b));
  return f;
}

Formula Formula::or_(Formula a, Formula b) {
  // Both junctions store their operands alike, so changing the kind of a finished And is enough.
  Formula f = and_(std::move(a), std::move(b));
  f.kind_ = Kind::Or;
  return f;
}

Formula Formula::not_(Formula a) {
  Formula f(Kind::Not);
  f.children_.push_back(std::move(a));
  return f;
}

Formula Formula::constant(bool value) { return Formula(value ? Kind::True : Kind::False); }

Formula Formula::forall(ExprId var, Formula body) {
  Formula f(Kind::Forall);
  f.var_ = var;
  f.children_.push_back(std::move(body));
  return f;
}

Formula Formula::exists(ExprId var, Formula body) {
  Formula f = forall(var, std::move(body));
  f.kind_ = Kind::Exists;
  return f;
}

// A left spine of And/Or nodes is copied with a loop, bottom first.
Formula::Formula(const Formula& other)
    : kind_(other.kind_), relation_(other.relation_), args_(other.args_), var_(other.var_) {
  // Other kinds copy their child vector, which recurses once per nested Not or quantifier. Leaves
  // copy an empty vector.
  if (kind_ != Kind::And && kind_ != Kind::Or) {
    children_ = other.children_;
    return;
  }
  std::vector<const Formula*> levels;
  const Formula* g = &other;
  while (g->kind_ == Kind::And || g->kind_ == Kind::Or) {
    levels.push_back(g);
    g = &g->children_[0];
  }
  // The loop stopped at a non-junction, so this copy takes the early branch above. For And(And(a,
  // b), c), acc starts as a, becomes And(a, b), then And(And(a, b), c). A right operand that is
  // itself a junction recurses.
  Formula acc(*g);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    Formula right((*it)->children_[1]);
    acc = (*it)->kind_ == Kind::And ? and_(std::move(acc), std::move(right)) : or_(std::move(acc), std::move(right));
  }
  *this = std::move(acc);
}

Formula& Formula::operator=(const Formula& other) {
  // The copy is finished before the old children go, so the source may lie inside the target, as
  // in f = f.child(0).
  if (this != &other) *this = Formula(other);
  return *this;
}

// Children are taken apart with a stack of their own, so dropping a chain of
// any length uses no recursion.
Formula::~Formula() {
  if (children_.empty()) return;
  std::vector<Formula> pending = std::move(children_);
  while (!pending.empty()) {
    Formula f = std::move(pending.back());
    pending.pop_back();
    for (Formula& c : f.children_) pending.push_back(std::move(c));
    // With its children moved to pending, f is left empty, and its own destructor returns at the
    // first check instead of starting another stack.
    f.children_.clear();
  }
}

bool Formula::operator==(const Formula& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Atom: return relation_ == other.relation_ && args_ == other.args_;
    case Kind::Forall:
    case Kind::Exists:
      if (var_ != other.var_) return false;
      break;
    default: break;
  }
  // Equality is structural and ordered: And(a, b) differs from And(b, a), and formulas that differ
  // only in the bound variable's name are unequal. The constants have no children, so equal kinds
  // suffice.
  return children_ == other.children_;
}

PredicateKind complement(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return PredicateKind::Ge;
    case PredicateKind::Le: return PredicateKind::Gt;
    case PredicateKind::Gt: return PredicateKind::Le;
    case PredicateKind::Ge: return PredicateKind::Lt;
    case PredicateKind::Eq: return PredicateKind::Ne;
    case PredicateKind::Ne: return PredicateKind::Eq;
    // Kinds that are not relations have no complement here and come back unchanged.
    default: return k;
  }
}

PredicateKind mirrored(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return PredicateKind::Gt;
    case PredicateKind::Le: return PredicateKind::Ge;
    case PredicateKind::Gt: return PredicateKind::Lt;
    case PredicateKind::Ge: return PredicateKind::Le;
    // Eq and Ne are symmetric, so they share this branch with the kinds that are not relations.
    default: return k;
  }
}

namespace {

bool is_junction(Formula::Kind k) { return k == Formula::Kind::And || k == Formula::Kind::Or; }

// A left spine of And/Or nodes taken apart: the bottom operand and, from the
// bottom up, each level's kind and right operand.
struct Spine {
  Formula bottom;
  std::vector<std::pair<Formula::Kind, Formula>> levels;
};

Spine take_spine(Formula f) {
  std::vector<std::pair<Formula::Kind, Formula>> levels;
  while (is_junction(f.kind())) {
    const Formula::Kind k = f.kind();
    // The left child lives inside f's own vector. It must move to a local first, because assigning
    // to f releases that vector. The kind and the right operand are likewise taken out before f is
    // overwritten.
    Formula left = std::move(f.children()[0]);
    levels.emplace_back(k, std::move(f.children()[1]));
    f = std::move(left);
  }
  // Levels were gathered from the top down: And(And(a, b), c) yields c, then b. Reversed, they
  // read b, c above the bottom a, the order in which callers rebuild.
  std::reverse(levels.begin(), levels.end());
  return Spine{std::move(f), std::move(levels)};
}

Formula join(Formula::Kind k, Formula a, Formula b) {
  return k == Formula::Kind::And ? Formula::and_(std::move(a), std::move(b))
                                 : Formula::or_(std::move(a), std::move(b));
}

Formula fold_junction(Formula::Kind k, Formula a, Formula b) {
  const Formula::Kind absorbing = k == Formula::Kind::And ? Formula::Kind::False : Formula::Kind::True;
  const Formula::Kind neutral = k == Formula::Kind::And ? Formula::Kind::True : Formula::Kind::False;
  // The result can be a constant even when the other operand is not: And(x < 1, False) gives
  // False. A neutral operand just disappears, so And(True, x < 1) gives x < 1.
  if (a.kind() == absorbing || b.kind() == absorbing) return Formula::constant(absorbing == Formula::Kind::True);
  if (a.kind() == neutral) return b;
  if (b.kind() == neutral) return a;
  return join(k, std::move(a), std::move(b));
}

// Carries a pending negation downwards instead of building Not nodes. A Not flips the flag and
// vanishes, so a double negation cancels; atoms and constants absorb whatever is left.
Formula nnf(Formula f, bool negate) {
  using K = Formula::Kind;
  switch (f.kind()) {
    case K::Atom:
      if (!negate) return f;
      return Formula::atom(complement(f.relation()), f.args()[0], f.args()[1]);
    case K::True:
    // The comparison acts as an exclusive or: True under negation is true != true, hence False.
    case K::False: return Formula::constant((f.kind() == K::True) != negate);
    case K::Not: return nnf(std::move(f.children()[0]), !negate);
    case K::Forall:
    case K::Exists: {
      // Negation turns Exists into Forall and the reverse, while the body keeps the same pending
      // negation. Moving the child out leaves f.var() intact for the rebuild.
      const bool universal = (f.kind() == K::Forall) != negate;
      Formula body = nnf(std::move(f.children()[0]), negate);
      return universal ? Formula::forall(f.var(), std::move(body)) : Formula::exists(f.var(), std::move(body));
    }
    case K::And:
    case K::Or: {
      Spine s = take_spine(std::move(f));
      Formula acc = nnf(std::move(s.bottom), negate);
      for (auto& [k, right] : s.levels) {
        // Each level swaps by its own kind, since a spine may mix And and Or. Negating ((a < 1 ∧ b
        // < 2) ∨ c < 3) gives ((a ≥ 1 ∨ b ≥ 2) ∧ c ≥ 3).
        const K swapped = negate ? (k == K::And ? K::Or : K::And) : k;
        acc = join(swapped, std::move(acc), nnf(std::move(right), negate));
      }
      return acc;
    }
  }
  return f;
}

const char* relation_text(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return "<";
    case PredicateKind::Le: return "≤";
    case PredicateKind::Gt: return ">";
    case PredicateKind::Ge: return "≥";
    case PredicateKind::Eq: return "=";
    default: return "≠";
  }
}

void append_text(const Formula& f, const ExprPool& pool, std::string& out) {
  using K = Formula::Kind;
  switch (f.kind()) {
    case K::Atom:
      fmt_expr(pool, f.args()[0], out);
      out += ' ';
      out += relation_text(f.relation());
      out += ' ';
      fmt_expr(pool, f.args()[1], out);
      return;
    case K::True: out += "True"; return;
    case K::False: out += "False"; return;
    case K::Not:
      out += "¬(";
      append_text(f.child(0), pool, out);
      out += ')';
      return;
    case K::Forall:
    case K::Exists:
      out += f.kind() == K::Forall ? "∀" : "∃";
      fmt_expr(pool, f.var(), out);
      // No parentheses are needed: a junction body brings its own, so ∀x: (p ∧ q) stays distinct
      // from (∀x: p ∧ q), where the quantifier covers p alone.
      out += ": ";
      append_text(f.child(0), pool, out);
      return;
    case K::And:
    case K::Or:
      out += '(';
      append_text(f.child(0), pool, out);
      out += f.kind() == K::And ? " ∧ " : " ∨ ";
      append_text(f.child(1), pool, out);
      out += ')';
      return;
  }
}

}  // namespace

std::expected<Formula, std::string_view> formula_from_expr(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (const auto* q = n.get_if<node::Forall>()) {
    auto body = formula_from_expr(q->body, pool);
    // The first failure met ends the conversion and is passed up unchanged, so no partial formula
    // is returned.
    if (!body) return body;
    return Formula::forall(q->var, std::move(*body));
  }
  if (const auto* q = n.get_if<node::Exists>()) {
    auto body = formula_from_expr(q->body, pool);
    if (!body) return body;
    return Formula::exists(q->var, std::move(*body));
  }
  const auto* p = n.get_if<node::Predicate>();
  if (!p) return std::unexpected("expression is not a predicate or quantified formula");
  if (is_relation(p->kind)) {
    // The arity is checked before both arguments are indexed.
    if (p->args.size() != 2) return std::unexpected("relation arity must be 2");
    return Formula::atom(p->kind, p->args[0], p->args[1]);
  }
  switch (p->kind) {
    case PredicateKind::True: return Formula::constant(true);
    case PredicateKind::False: return Formula::constant(false);
    case PredicateKind::Not: {
      if (p->args.size() != 1) return std::unexpected("Not predicate arity must be 1");
      auto inner = formula_from_expr(p->args[0], pool);
      if (!inner) return inner;
      return Formula::not_(std::move(*inner));
    }
    default: break;
  }
  // And, Or: a left fold over the arguments; none gives the neutral constant.
  const bool conj = p->kind == PredicateKind::And;
  // An empty And is True and an empty Or is False. A single argument yields its own formula with
  // no junction around it.
  if (p->args.empty()) return Formula::constant(conj);
  auto acc = formula_from_expr(p->args[0], pool);
  if (!acc) return acc;
  for (std::size_t i = 1; i < p->args.size(); ++i) {
    auto next = formula_from_expr(p->args[i], pool);
    if (!next) return next;
    acc = conj ? Formula::and_(std::move(*acc), std::move(*next)) : Formula::or_(std::move(*acc), std::move(*next));
  }
  return acc;
}

ExprId formula_to_expr(const Formula& f, ExprPool& pool) {
  using K = Formula::Kind;
  switch (f.kind()) {
    case K::Atom: return pool.predicate(f.relation(), {f.args()[0], f.args()[1]});
    case K::True: return pool.pred_true();
    case K::False: return pool.pred_false();
    case K::Not: return pool.pred_not(formula_to_expr(f.child(0), pool));
    case K::Forall: return pool.forall(f.var(), formula_to_expr(f.child(0), pool));
    case K::Exists: return pool.exists(f.var(), formula_to_expr(f.child(0), pool));
    case K::And:
    case K::Or: break;
  }
  // A left spine with a loop, bottom first.
  std::vector<const Formula*> levels;
  const Formula* g = &f;
  while (is_junction(g->kind())) {
    levels.push_back(g);
    g = &g->child(0);
  }
  // Operands must be converted before the node that holds them, because each pool call takes their
  // ids. The bottom comes first, and acc then serves as the left argument of the level above.
  ExprId acc = formula_to_expr(*g, pool);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    const ExprId right = formula_to_expr((*it)->child(1), pool);
    acc = (*it)->kind() == K::And ? pool.pred_and({acc, right}) : pool.pred_or({acc, right});
  }
  return acc;
}

Formula fold_constants(Formula f) {
  using K = Formula::Kind;
  switch (f.kind()) {
    // The operand is folded but the Not stays, so Not(And(True, False)) becomes Not(False), which
    // a surrounding junction does not see as a constant.
    case K::Not: return Formula::not_(fold_constants(std::move(f.children()[0])));
    case K::Forall: return Formula::forall(f.var(), fold_constants(std::move(f.children()[0])));
    case K::Exists: return Formula::exists(f.var(), fold_constants(std::move(f.children()[0])));
    case K::And:
    case K::Or: {
      Spine s = take_spine(std::move(f));
      Formula acc = fold_constants(std::move(s.bottom));
      // A constant produced low in the chain feeds the next level: ((x < 1 ∨ True) ∧ y < 2) first
      // folds to True, then to y < 2.
      for (auto& [k, right] : s.levels) acc = fold_junction(k, std::move(acc), fold_constants(std::move(right)));
      return acc;
    }
    default: return f;
  }
}

Formula to_nnf(Formula f) { return nnf(std::move(f), false); }

std::string to_text(const Formula& f, const ExprPool& pool) {
  std::string out;
  append_text(f, pool, out);
  return out;
}

}  // namespace vantorel::logic
