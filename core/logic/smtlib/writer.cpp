// The SMT-LIB 2 writer: symbol table, formula and term texts, logic choice
// and the script around them.
#include <gmp.h>

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "core/logic/formula.hpp"
#include "core/logic/smtlib/names.hpp"
#include "core/logic/smtlib/smtlib.hpp"

namespace vantorel::logic::smtlib {

namespace {

using Kind = SmtError::Kind;
enum class Sort : std::uint8_t { Int, Real };

// The sort travels with the text because the parent decides on conversion: an Int operand beside a
// Real one may have to be wrapped in to_real, which the text alone would not reveal.
struct Term {
  std::string text;
  Sort sort;
};

template <class T>
using Result = std::expected<T, SmtError>;

// Returns the bare error wrapper, which converts to a Result of whatever type the calling method
// returns.
std::unexpected<SmtError> fail(Kind kind, std::string detail) {
  return std::unexpected(SmtError(kind, std::move(detail)));
}

std::string_view kind_description(ExprKind k) {
  static constexpr std::string_view kTexts[] = {
      "a symbol",       "an integer",           "a rational",  "a float",
      "a sum",          "a product",            "a power",     "a function application",
      "a piecewise expression", "a predicate",  "a universally quantified formula",
      "an existentially quantified formula",    "a big-O remainder", "a root sum",
  };
  // The index is the numeric value of the kind, so the texts have to stay in the order of
  // ExprKind.
  return kTexts[static_cast<std::size_t>(k)];
}

std::string_view sort_name(Sort s) { return s == Sort::Int ? "Int" : "Real"; }

std::unexpected<SmtError> complex_symbol(const std::string& name) {
  return fail(Kind::UnsupportedDomain,
              fmt::format("symbol {} is Complex; SMT-LIB arithmetic is ordered and real", quoted(name)));
}

// The zero of a sort; a Real zero is converted when Int and Real terms mix.
std::string zero_text(Sort s, bool mixed) { return mixed && s == Sort::Real ? "(to_real 0)" : "0"; }

// What the symbol's domain says beyond its sort: "(> x 0)", "(>= x 0)",
// "(not (= x 0))", or nothing.
std::string domain_guard(const std::string& quoted_name, Sort sort, Domain domain, bool mixed) {
  const std::string z = zero_text(sort, mixed);
  switch (domain) {
    case Domain::Positive: return fmt::format("(> {} {})", quoted_name, z);
    case Domain::NonNegative: return fmt::format("(>= {} {})", quoted_name, z);
    case Domain::NonZero: return fmt::format("(not (= {} {}))", quoted_name, z);
    default: return {};
  }
}

// ---- the symbol table ------------------------------------------------------------------

struct SymbolEntry {
  // The domain is kept beside the sort because several domains share the sort Real: it picks the
  // guard at declaration and exposes conflicts the sort would hide.
  Sort sort;
  Domain domain;
};
using SymbolTable = std::map<std::string, SymbolEntry>;  // byte-wise name order

// Calls `on_symbol` for the symbols below `e` in pre-order, each node once
// (`visited` may be shared between calls), until a call answers true.
template <class OnSymbol>
bool find_symbol(ExprId e, const ExprPool& pool, std::unordered_set<ExprId>& visited, OnSymbol&& on_symbol) {
  std::vector<ExprId> stack{e};
  IdList children;
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    // With a shared set, a node met in an earlier call is skipped together with everything below
    // it. That suits collecting, where its symbols are already recorded.
    if (!visited.insert(id).second) continue;
    const ExprData& n = pool.node(id);
    if (const auto* s = n.get_if<node::Symbol>()) {
      if (on_symbol(*s)) return true;
      continue;
    }
    children.clear();
    n.for_each_child([&](ExprId c) { children.push_back(c); });
    // Pushed in reverse so that the first child is popped first, which keeps the walk in reading
    // order and decides which error is reported first.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return false;
}

// Records every symbol below `e`; the first one that cannot be declared
// (Complex, or a name met before with another domain) is the error.
Result<void> collect_symbol_sorts(ExprId e, const ExprPool& pool, SymbolTable& table,
                                  std::unordered_set<ExprId>& visited) {
  std::optional<SmtError> error;
  find_symbol(e, pool, visited, [&](const node::Symbol& s) {
    if (s.domain == Domain::Complex) {
      error = complex_symbol(s.name).error();
      return true;
    }
    const SymbolEntry entry{s.domain == Domain::Integer ? Sort::Int : Sort::Real, s.domain};
    // An existing entry is kept and compared. A symbol x of domain Real and another x of domain
    // Positive share a sort but conflict, since one declaration cannot both carry and omit the
    // guard x > 0.
    auto [it, fresh] = table.emplace(s.name, entry);
    if (!fresh && (it->second.sort != entry.sort || it->second.domain != entry.domain)) {
      error = SmtError(Kind::SymbolConflict, fmt::format("symbol {} occurs with domains {} and {}", quoted(s.name),
                                                         domain_name(it->second.domain), domain_name(s.domain)));
      return true;
    }
    return false;
  });
  if (error) return std::unexpected(std::move(*error));
  return {};
}

// Pre-order over the formula: And/Or left child first, quantifiers their
// variable then their body, atoms their arguments.
template <class Visit>
Result<void> walk_formula(const Formula& root, Visit&& visit) {
  std::vector<const Formula*> stack{&root};
  while (!stack.empty()) {
    const Formula* f = stack.back();
    stack.pop_back();
    // The first error ends the walk, so nodes further to the right are not visited after it.
    if (auto ok = visit(*f); !ok) return ok;
    for (auto it = f->children().rbegin(); it != f->children().rend(); ++it) stack.push_back(&*it);
  }
  return {};
}

bool names_symbol(ExprId e, const std::string& name, const ExprPool& pool) {
  // A new set for each search: one left over from another name would hide nodes that have not been
  // checked for this one.
  std::unordered_set<ExprId> visited;
  return find_symbol(e, pool, visited, [&](const node::Symbol& s) { return s.name == name; });
}

bool binds(const Formula& f, const std::string& name, const ExprPool& pool) {
  const auto* s = pool.node(f.var()).get_if<node::Symbol>();
  return s && s->name == name;
}

// Whether `name` occurs outside every quantifier that binds it.
bool occurs_free(const Formula& root, const std::string& name, const ExprPool& pool) {
  std::vector<const Formula*> stack{&root};
  while (!stack.empty()) {
    const Formula* f = stack.back();
    stack.pop_back();
    if (f->kind() == Formula::Kind::Atom) {
      // The children of an atom are terms in the pool rather than formulas, so they need the
      // expression search.
      for (ExprId a : f->args())
        if (names_symbol(a, name, pool)) return true;
      continue;
    }
    // Below this quantifier the name refers to the bound variable, so the whole subformula is
    // skipped. In (forall x. x > 0) and x < 1 the free x is found in the right operand.
    if (f->is_quantifier() && binds(*f, name, pool)) continue;
    for (const Formula& c : f->children()) stack.push_back(&c);
  }
  return false;
}

// ---- numerals ------------------------------------------------------------------------------

std::string int_text(const BigInt& v) {
  // SMT-LIB numerals have no sign, so -5 is written as the application (- 5).
  if (v.sign() < 0) {
    BigInt m;
    mpz_neg(m.get(), v.get());
    return fmt::format("(- {})", m.to_string());
  }
  return v.to_string();
}

// Exact powers of constants are folded only while the numeral stays short.
constexpr std::size_t kMaxFoldedBits = 1 << 16;

std::optional<BigRat> rational_power(const BigRat& base, std::int64_t n) {
  if (n == 0) return BigRat(BigInt(1), BigInt(1));
  // Zero is handled apart: a positive power is zero, and a negative one has no value. It also
  // keeps the inversion below from dividing by zero.
  if (base.sign() == 0) return n > 0 ? std::optional<BigRat>(BigRat()) : std::nullopt;
  const std::uint64_t m = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
  // The size is estimated before any power is computed. For 3/2 it is 2 + 2 = 4 bits, so exponent
  // 128 gives 512, far below the limit of 65536.
  const std::size_t bits = mpz_sizeinbase(mpq_numref(base.get()), 2) + mpz_sizeinbase(mpq_denref(base.get()), 2);
  if (bits * m > kMaxFoldedBits) return std::nullopt;
  BigInt num, den;
  mpz_pow_ui(num.get(), mpq_numref(base.get()), m);
  mpz_pow_ui(den.get(), mpq_denref(base.get()), m);
  BigRat r(std::move(num), std::move(den));
  // The power was taken with the absolute exponent, as mpz_pow_ui accepts unsigned ones, and is
  // inverted now: (2/3)^-2 is computed as 4/9 and returned as 9/4.
  if (n < 0) r = BigRat(BigInt(1), BigInt(1)) / r;
  return r;
}

// ---- the writer ------------------------------------------------------------------------------

class Writer {
 public:
  Writer(const ExprPool& pool, bool mixed, bool ints_available)
      : pool_(pool), mixed_(mixed), ints_available_(ints_available) {}

  // Gathered while the text is written, so they are complete once formula() has returned for the
  // root. They then choose the logic or test the one named by the caller.
  bool has_int = false, has_real = false, nonlinear = false, quantified = false;
  std::set<std::string> bound;

  Result<std::string> formula(const Formula& f);
  // The divisors of the formula that no quantifier binds a symbol of, as
  // "(not (= d 0))" texts, in the order met.
  const std::vector<std::string>& free_guards() const { return scopes_.front().guards.list; }

 private:
  Result<std::string> quantifier(const Formula& f);
  Result<std::string> atom(const Formula& f);
  Result<Term> term(ExprId e);
  Result<Term> application(std::string_view op, const IdList& args, std::string_view neutral);
  Result<Term> power(const node::Pow& p);
  Result<Term> function(const node::Func& f);
  Result<Term> piecewise(const node::Piecewise& pw);

  std::string zero(Sort s) const { return zero_text(s, mixed_); }
  // Where the logic has one sort, a numeral such as 3 is read in that sort and stays bare. Where
  // Int and Real can meet, it has to be converted explicitly.
  std::string real_text(const std::string& text, Sort s) const {
    return mixed_ && s == Sort::Int ? fmt::format("(to_real {})", text) : text;
  }
  std::string rational_text(const BigRat& v) const {
    // The sign stays in the numerator: -1/2 becomes (/ (- 1) 2), or (/ (to_real (- 1)) (to_real
    // 2)) when sorts are mixed.
    return fmt::format("(/ {} {})", real_text(int_text(v.num()), Sort::Int), real_text(int_text(v.den()), Sort::Int));
  }
  // repeated("x", 3) gives (* x x x). Callers pass n of at least 2, having dealt with the
  // exponents 0, 1 and -1 themselves, so no product with a single factor is written.
  std::string repeated(const std::string& text, std::uint64_t n) const {
    std::string out = "(*";
    for (std::uint64_t k = 0; k < n; ++k) (out += ' ') += text;
    return out + ")";
  }
  // Where a term is defined. A solver's (/ t 0) is some number, ours has
  // none: the question is asked only where every divisor that is evaluated
  // is non-zero. A divisor's guard goes to the innermost quantifier that
  // binds one of its symbols, or beside the declarations when none does.
  // Inside a piecewise term a guard holds only on its branch: the guards of
  // the branches become one (ite c v d) guard per scope when the term is
  // written, placed no further out than its conditions' symbols allow.
  struct Guards {
    std::vector<std::string> list;
    // Catches repeats, while the list keeps the order of first appearance, so a divisor used twice
    // in one scope yields one guard and the script is reproducible.
    std::set<std::string> seen;
    void add(std::string text) {
      if (seen.insert(text).second) list.push_back(std::move(text));
    }
    std::string conjunction() const {
      // No guards give an empty text, which callers test for, and a single guard is returned
      // without a needless `and`.
      if (list.size() <= 1) return list.empty() ? std::string() : list[0];
      return fmt::format("(and {})", fmt::join(list, " "));
    }
  };
  // An index into scopes_ is what the other methods call a level: 0 is the top level and larger
  // numbers lie further inside.
  struct Scope {
    std::string name;  // the bound symbol; empty for the top level
    Guards guards;
  };
  // A piecewise term being written: its parts are the condition and the
  // value of each branch, then the default, each with its guards by scope.
  struct Branching {
    // Fixed when the term begins. A level at or above it belongs to a quantifier opened inside one
    // of the term's own conditions.
    std::size_t depth;  // the scopes open when the term began
    std::size_t level;  // the innermost of them that a condition names
    // Branch i owns part 2i for its condition and 2i + 1 for its value, and the default comes
    // last, so k branches make 2k + 1 parts. Within a part, the map key is the scope level.
    std::vector<std::map<std::size_t, Guards>> parts;
  };
  // The innermost open scope whose symbol occurs free in e; 0 for none.
  std::size_t level_of(ExprId e);
  const std::set<std::string_view>& free_names(ExprId e);
  void add_guard(std::size_t level, std::string text);
  void guard_divisor(ExprId divisor, const Term& written);
  std::string scope_guard(const Scope& scope, const std::string& domain) const;
  void close_branching(const std::vector<std::string>& conditions);

  // Begins with the top-level scope, which is not popped, so free_guards() can read the front and
  // every open quantifier sits at index 1 or higher.
  std::vector<Scope> scopes_{Scope{}};
  std::vector<Branching> branchings_;
  // The exact value of a term built from numbers by +, × and integer powers.
  std::optional<BigRat> numeral_value(ExprId e);

  const ExprPool& pool_;
  bool mixed_;
  bool ints_available_;
  // An empty value is stored as well and means the term is known not to be a numeral, so shared
  // subterms are not examined again.
  std::unordered_map<ExprId, std::optional<BigRat>> value_memo_;
  // The sets hold views of symbol names kept in the pool, so the pool must outlive the writer.
  // References handed out by free_names survive later insertions, because an unordered_map does
  // not move its elements when it grows.
  std::unordered_map<ExprId, std::set<std::string_view>> free_names_;
};

std::optional<BigRat> Writer::numeral_value(ExprId e) {
  if (auto it = value_memo_.find(e); it != value_memo_.end()) return it->second;
  const ExprData& n = pool_.node(e);
  std::optional<BigRat> v;
  if (const auto* i = n.get_if<node::Integer>()) {
    v = BigRat(i->value, BigInt(1));
  } else if (const auto* r = n.get_if<node::Rational>()) {
    v = r->value;
  } else if (n.is<node::Add>() || n.is<node::Mul>()) {
    // A sum or product of numerals, none when one operand is not.
    const bool sum = n.is<node::Add>();
    // Starting from 0 or 1 gives an empty sum or product the same value that application() writes
    // for it.
    v = sum ? BigRat() : BigRat(BigInt(1), BigInt(1));
    for (ExprId c : sum ? n.as<node::Add>().terms : n.as<node::Mul>().factors) {
      auto cv = numeral_value(c);
      if (!cv) {
        // The partial result has to be cleared: for 2 + x it would otherwise stay at 2 and pass
        // for the value of the whole sum.
        v.reset();
        break;
      }
      *v = sum ? *v + *cv : *v * *cv;
    }
  } else if (const auto* p = n.get_if<node::Pow>()) {
    const auto* k = pool_.node(p->exp).get_if<node::Integer>();
    // The limit matches the one in power(). A larger exponent, a base that is not a numeral or a
    // negative power of zero leaves v empty.
    if (k && k->value.fits_i64() && k->value.to_i64() >= -MAX_POW_EXPANSION && k->value.to_i64() <= MAX_POW_EXPANSION)
      if (auto b = numeral_value(p->base)) v = rational_power(*b, k->value.to_i64());
  }
  value_memo_.emplace(e, v);
  return v;
}

Result<std::string> Writer::formula(const Formula& f) {
  using K = Formula::Kind;
  switch (f.kind()) {
    case K::True: return std::string("true");
    case K::False: return std::string("false");
    case K::Not: {
      auto a = formula(f.child(0));
      if (!a) return a;
      return fmt::format("(not {})", *a);
    }
    case K::Forall:
    case K::Exists: return quantifier(f);
    case K::Atom: return atom(f);
    case K::And:
    case K::Or: {
      // The left spine with a loop: its openings top-down, then the bottom
      // operand, then each right operand with its closing, bottom-up.
      std::vector<const Formula*> levels;
      const Formula* g = &f;
      std::string text;
      // A long conjunction nested to the left thus costs no recursion per level. For And(And(a,
      // b), c) this loop writes "(and (and " and stops at a.
      while (g->kind() == K::And || g->kind() == K::Or) {
        text += g->kind() == K::And ? "(and " : "(or ";
        levels.push_back(g);
        g = &g->child(0);
      }
      auto bottom = formula(*g);
      if (!bottom) return bottom;
      text += *bottom;
      // Walks back from the innermost level, so the example continues with " b)" and then " c)",
      // giving (and (and a b) c). Right operands still recurse.
      for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        auto right = formula((*it)->child(1));
        if (!right) return right;
        ((text += ' ') += *right) += ')';
      }
      return text;
    }
  }
  return std::string("false");
}

Result<std::string> Writer::quantifier(const Formula& f) {
  const std::string_view word = f.kind() == Formula::Kind::Forall ? "forall" : "exists";
  const ExprData& n = pool_.node(f.var());
  const auto* s = n.get_if<node::Symbol>();
  if (!s) return fail(Kind::NotAFormula, fmt::format("{} must bind a symbol, got {}", word, kind_description(n.kind())));
  if (s->domain == Domain::Complex) return complex_symbol(s->name);
  const Sort sort = s->domain == Domain::Integer ? Sort::Int : Sort::Real;
  (sort == Sort::Int ? has_int : has_real) = true;
  quantified = true;
  auto name = quote_symbol(s->name);
  if (!name) return std::unexpected(name.error());
  bound.insert(s->name);
  // Opened before the body is written, so that a divisor inside can find this quantifier through
  // level_of.
  scopes_.push_back(Scope{s->name, {}});
  auto body = formula(f.child(0));
  // Taken off before the body's error is examined, so a failed body leaves the scope stack
  // balanced as well.
  Scope scope = std::move(scopes_.back());
  scopes_.pop_back();
  if (!body) return body;
  const std::string guard = scope_guard(scope, domain_guard(*name, sort, s->domain, mixed_));
  // The guard can be joined only now, when the body has reported its divisors. A universal needs
  // an implication, as in (forall ((x Real)) (=> (> x 0) body)); a conjunction there would be
  // false for any x the guard excludes. An existential needs the conjunction, or an excluded x
  // could serve as its witness.
  if (!guard.empty()) *body = fmt::format("({} {} {})", word == "forall" ? "=>" : "and", guard, *body);
  return fmt::format("({} (({} {})) {})", word, *name, sort_name(sort), *body);
}

std::string Writer::scope_guard(const Scope& scope, const std::string& domain) const {
  // With both kinds present, the domain guard is put in front and the divisor guards follow in one
  // flat `and`.
  if (domain.empty()) return scope.guards.conjunction();
  if (scope.guards.list.empty()) return domain;
  return fmt::format("(and {} {})", domain, fmt::join(scope.guards.list, " "));
}

const std::set<std::string_view>& Writer::free_names(ExprId e) {
  if (auto it = free_names_.find(e); it != free_names_.end()) return it->second;
  std::set<std::string_view> out;
  const ExprData& n = pool_.node(e);
  if (const auto* s = n.get_if<node::Symbol>()) {
    out.insert(s->name);
  } else {
    n.for_each_child([&](ExprId c) {
      // Children may be shared and are answered from the memo, so the names of a large common
      // subterm are gathered once.
      const auto& below = free_names(c);
      out.insert(below.begin(), below.end());
    });
    // A quantifier binds its variable in its body.
    std::optional<ExprId> var;
    if (const auto* q = n.get_if<node::Forall>()) var = q->var;
    if (const auto* q = n.get_if<node::Exists>()) var = q->var;
    // Removed after the children are merged, so an occurrence in the body does not count as free
    // here, while the same name used elsewhere in a parent term is added by that parent.
    if (var)
      if (const auto* s = pool_.node(*var).get_if<node::Symbol>()) out.erase(s->name);
  }
  return free_names_.emplace(e, std::move(out)).first->second;
}

std::size_t Writer::level_of(ExprId e) {
  // At the top level the answer is known, which saves gathering names for formulas without
  // quantifiers.
  if (scopes_.size() == 1) return 0;
  const auto& names = free_names(e);
  // The test comes before the decrement, so k runs from the last index down to 1. Inside forall x
  // and then exists y, the divisor x + y gets level 2, where both are bound, and the divisor x
  // gets level 1.
  for (std::size_t k = scopes_.size(); k-- > 1;)
    if (names.contains(scopes_[k].name)) return k;
  return 0;
}

void Writer::add_guard(std::size_t level, std::string text) {
  // A scope opened inside the piecewise term being written holds its own
  // guards; any other guard waits for the branch it was met on.
  if (!branchings_.empty() && level < branchings_.back().depth) {
    Branching& b = branchings_.back();
    // The finished guard will repeat the term's conditions, so it cannot stand outside a
    // quantifier whose variable they name. With conditions at level 2 and a divisor at level 1, it
    // is filed under 2.
    b.parts.back()[std::max(level, b.level)].add(std::move(text));
    return;
  }
  scopes_[level].guards.add(std::move(text));
}

void Writer::guard_divisor(ExprId divisor, const Term& written) {
  // The comparison is made in the divisor's own sort, so a Real divisor in a mixed script is
  // compared with (to_real 0).
  add_guard(level_of(divisor), fmt::format("(not (= {} {}))", written.text, zero(written.sort)));
}

void Writer::close_branching(const std::vector<std::string>& conditions) {
  // Removed before any guard is passed on, so that add_guard below reaches the enclosing piecewise
  // term if there is one, and otherwise the scope itself.
  Branching b = std::move(branchings_.back());
  branchings_.pop_back();
  std::set<std::size_t> levels;
  for (const auto& part : b.parts)
    for (const auto& [level, guards] : part) levels.insert(level);
  // Guards of different scopes cannot be merged, so each level gets a separate chain built from
  // the same conditions.
  for (std::size_t level : levels) {
    auto at = [&](std::size_t k) {
      // Looked up with find, because a part without guards on this level has no entry; it then
      // contributes an empty text, meaning no restriction.
      auto it = b.parts[k].find(level);
      return it == b.parts[k].end() ? std::string() : it->second.conjunction();
    };
    // From the default back to the first branch: the condition's guards
    // hold whenever it is reached, the value's when it also holds.
    std::string acc = at(b.parts.size() - 1);
    // With one branch x > 0 of value 1/x and default 0, only the value has a guard, and the result
    // is (ite (> x 0) (not (= x 0)) true). The negative side stays unrestricted because the
    // division is not evaluated there.
    for (std::size_t i = conditions.size(); i-- > 0;) {
      const std::string value = at(2 * i + 1), cond = at(2 * i);
      if (!value.empty() || !acc.empty())
        acc = fmt::format("(ite {} {} {})", conditions[i], value.empty() ? "true" : value, acc.empty() ? "true" : acc);
      // Joined outside the ite, since the condition is evaluated whichever way it turns out. On
      // the next turn the result becomes the else part of the branch before, so it applies only
      // where earlier conditions failed.
      if (!cond.empty()) acc = acc.empty() ? cond : fmt::format("(and {} {})", cond, acc);
    }
    if (!acc.empty()) add_guard(level, std::move(acc));
  }
}

Result<std::string> Writer::atom(const Formula& f) {
  auto l = term(f.args()[0]);
  if (!l) return std::unexpected(l.error());
  auto r = term(f.args()[1]);
  if (!r) return std::unexpected(r.error());
  // Equal sorts need no conversion. When they differ, both sides go through real_text, which
  // changes the Int side alone, and only in a mixed script.
  if (l->sort != r->sort) {
    l->text = real_text(l->text, l->sort);
    r->text = real_text(r->text, r->sort);
  }
  std::string_view op;
  switch (f.relation()) {
    case PredicateKind::Lt: op = "<"; break;
    case PredicateKind::Le: op = "<="; break;
    case PredicateKind::Gt: op = ">"; break;
    case PredicateKind::Ge: op = ">="; break;
    // Takes Eq and Ne together; Ne is then completed by the negation below.
    default: op = "="; break;
  }
  std::string text = fmt::format("({} {} {})", op, l->text, r->text);
  if (f.relation() == PredicateKind::Ne) return fmt::format("(not {})", text);
  return text;
}

Result<Term> Writer::term(ExprId e) {
  const ExprData& n = pool_.node(e);
  switch (n.kind()) {
    case ExprKind::Symbol: {
      const auto& s = n.as<node::Symbol>();
      if (s.domain == Domain::Complex) return complex_symbol(s.name);
      const Sort sort = s.domain == Domain::Integer ? Sort::Int : Sort::Real;
      (sort == Sort::Int ? has_int : has_real) = true;
      auto name = quote_symbol(s.name);
      if (!name) return std::unexpected(name.error());
      return Term{std::move(*name), sort};
    }
    // A literal does not set has_int: in x > 0 with a Real x the 0 can be read as Real, and the
    // flag would force an Int sort into the logic for nothing.
    case ExprKind::Integer: return Term{int_text(n.as<node::Integer>().value), Sort::Int};
    case ExprKind::Rational:
      has_real = true;
      return Term{rational_text(n.as<node::Rational>().value), Sort::Real};
    case ExprKind::Float:
      return fail(Kind::UnsupportedExpression,
                  fmt::format("float literal {}; a float is not an exact rational question, so exporting it "
                              "would change what is being asked",
                              message_text(pool_, e)));
    case ExprKind::Add: return application("+", n.as<node::Add>().terms, "0");
    case ExprKind::Mul: return application("*", n.as<node::Mul>().factors, "1");
    case ExprKind::Pow: return power(n.as<node::Pow>());
    case ExprKind::Func: return function(n.as<node::Func>());
    case ExprKind::Piecewise: return piecewise(n.as<node::Piecewise>());
    case ExprKind::Predicate:
      return fail(Kind::UnsupportedExpression,
                  "a Bool-valued predicate used where an arithmetic term is required; SMT-LIB 2 does not coerce "
                  "Bool to Int/Real");
    case ExprKind::Forall:
    case ExprKind::Exists:
      return fail(Kind::UnsupportedExpression, "a quantified formula used where an arithmetic term is required");
    case ExprKind::BigO:
      return fail(Kind::UnsupportedExpression,
                  "O(...) is an asymptotic order bound, not a value an SMT solver can reason about");
    case ExprKind::RootSum:
      return fail(Kind::UnsupportedExpression,
                  "RootSum binds an algebraic-number placeholder; SMT-LIB 2 has no such term");
  }
  return fail(Kind::UnsupportedExpression, "unknown node");
}

Result<Term> Writer::application(std::string_view op, const IdList& args, std::string_view neutral) {
  if (args.empty()) return Term{std::string(neutral), Sort::Int};
  // A product is linear while at most one factor is not a plain numeral.
  if (op == "*") {
    // 2·x·3 has one open factor and stays linear, while x·x counts the same symbol twice and does
    // not. A factor such as 1 + 2 is a numeral by value, though it is not a literal.
    std::size_t open = 0;
    for (ExprId a : args)
      if (!numeral_value(a)) ++open;
    if (open > 1) nonlinear = true;
  }
  std::vector<Term> terms;
  terms.reserve(args.size());
  for (ExprId a : args) {
    auto t = term(a);
    if (!t) return t;
    terms.push_back(std::move(*t));
  }
  // A single operand is returned without an operator and keeps its own sort.
  if (terms.size() == 1) return std::move(terms[0]);
  // One Real operand makes the whole application Real, and the remaining Int operands are then
  // converted while the text is put together.
  Sort sort = Sort::Int;
  for (const Term& t : terms)
    if (t.sort == Sort::Real) sort = Sort::Real;
  std::string text = fmt::format("({}", op);
  for (const Term& t : terms) (text += ' ') += sort == Sort::Real ? real_text(t.text, t.sort) : t.text;
  return Term{text + ")", sort};
}

Result<Term> Writer::power(const node::Pow& p) {
  const ExprData& en = pool_.node(p.exp);
  const auto* k = en.get_if<node::Integer>();
  if (!k) return fail(Kind::UnsupportedPower, fmt::format("exponent must be an integer literal, got {}", kind_description(en.kind())));
  if (!k->value.fits_i64()) return fail(Kind::UnsupportedPower, fmt::format("exponent {} does not fit in i64", k->value.to_string()));
  const std::int64_t n = k->value.to_i64();
  // Both bounds are tested directly instead of taking an absolute value, which would overflow for
  // the smallest 64-bit exponent.
  if (n > MAX_POW_EXPANSION || n < -MAX_POW_EXPANSION)
    return fail(Kind::UnsupportedPower,
                fmt::format("|{}| exceeds MAX_POW_EXPANSION ({}); SMT-LIB 2 has no portable `^`, so powers are "
                            "expanded into products",
                            n, MAX_POW_EXPANSION));
  // Written before the exponent is looked at, so that x^0 still refuses an unsupported base, and a
  // divisor inside the base still leaves its guard even though the text is dropped.
  auto base = term(p.base);
  if (!base) return base;
  if (n == 0) return Term{"1", Sort::Int};
  if (n == 1) return base;
  // A power of a number is that number: "(/ 1 4)", never "(/ 1 (* 2 2))",
  // which a linear logic refuses.
  const std::optional<BigRat> value = numeral_value(p.base);
  if (value) {
    if (auto folded = rational_power(*value, n)) {
      // A positive power of an integer numeral stays an Int, so 2^3 is the numeral 8 and does not
      // bring in the Real sort. The other foldable cases, such as 2^-2 = (/ 1 4), are Real.
      if (n > 0 && base->sort == Sort::Int) return Term{int_text(folded->num()), Sort::Int};
      has_real = true;
      return Term{rational_text(*folded), Sort::Real};
    }
  }
  // A product or divisor that is not a numeral makes the formula nonlinear.
  const bool numeral_base = value.has_value();
  if (!numeral_base) nonlinear = true;
  // Reached with n of at least 2, for a symbolic base or a numeral whose power was too long to
  // fold.
  if (n > 0) return Term{repeated(base->text, static_cast<std::uint64_t>(n)), base->sort};
  has_real = true;
  // A non-zero numeral needs no guard. Zero to a negative power could not be folded and also comes
  // here: its guard compares zero with zero and cannot hold, which agrees with such a power having
  // no value.
  if (!numeral_base || value->sign() == 0) guard_divisor(p.base, *base);
  std::string divisor = n == -1 ? base->text : repeated(base->text, static_cast<std::uint64_t>(-n));
  // Repeating a zero would write a product for no gain, so the single numeral stands for any
  // negative exponent.
  if (numeral_base && value->sign() == 0) divisor = "0";
  // For x^-2 this gives (/ 1 (* x x)). The divisor is converted by the sort of the base, so in a
  // mixed script an Int x yields (to_real (* x x)).
  return Term{fmt::format("(/ {} {})", real_text("1", Sort::Int), real_text(divisor, base->sort)), Sort::Real};
}

Result<Term> Writer::function(const node::Func& f) {
  if (f.name != "abs" || f.args.size() != 1)
    return fail(Kind::UnsupportedFunction, fmt::format("{}/{}", f.name, f.args.size()));
  auto a = term(f.args[0]);
  if (!a) return a;
  // `abs` is a function of the integers only: without an Int sort in the
  // logic the conditional form serves both sorts.
  if (a->sort == Sort::Int && ints_available_) return Term{fmt::format("(abs {})", a->text), Sort::Int};
  // The argument's text appears three times, so nested uses of `abs` in this form multiply the
  // length of the script.
  return Term{fmt::format("(ite (>= {0} {1}) {0} (- {0}))", a->text, zero(a->sort)), a->sort};
}

Result<Term> Writer::piecewise(const node::Piecewise& pw) {
  std::size_t level = 0;
  // Found before anything is written, because guards met in the first branch must already respect
  // the scopes named by later conditions.
  for (const auto& [cond, value] : pw.branches) level = std::max(level, level_of(cond));
  branchings_.push_back(Branching{scopes_.size(), level, {}});
  // Conditions and values may contain further piecewise terms that push their own frames. Cutting
  // the stack back to this recorded depth is right at whatever point a refusal occurs.
  const std::size_t frame = branchings_.size();
  // A refusal drops the term's guards with it.
  auto abandon = [&] { branchings_.resize(frame - 1); };
  std::vector<std::pair<std::string, Term>> branches;
  std::vector<std::string> conditions;
  for (const auto& [cond, value] : pw.branches) {
    // add_guard files into the last part, so a new one has to be opened before each condition and
    // each value is written, even if it stays empty.
    branchings_.back().parts.emplace_back();
    auto f = formula_from_expr(cond, pool_);
    if (!f) return abandon(), fail(Kind::NotAFormula, std::string(f.error()));
    auto c = formula(*f);
    if (!c) return abandon(), std::unexpected(c.error());
    // Copied, because the text is moved into `branches` below while close_branching still needs
    // it.
    conditions.push_back(*c);
    branchings_.back().parts.emplace_back();
    auto v = term(value);
    if (!v) return abandon(), v;
    branches.emplace_back(std::move(*c), std::move(*v));
  }
  branchings_.back().parts.emplace_back();
  auto d = term(pw.default_value);
  if (!d) return abandon(), d;
  // Has to wait for the default, whose part completes the 2k + 1 layout.
  close_branching(conditions);
  // All results must share one sort for `ite`, so a single Real value turns the Int results into
  // Real ones.
  Sort sort = d->sort;
  for (const auto& [c, v] : branches)
    if (v.sort == Sort::Real) sort = Sort::Real;
  auto as_result = [&](const Term& t) { return sort == Sort::Real ? real_text(t.text, t.sort) : t.text; };
  std::string acc = as_result(*d);
  // Built from the last branch outward, so the first condition ends up outermost and the first
  // that holds wins: (ite c1 v1 (ite c2 v2 d)).
  for (auto it = branches.rbegin(); it != branches.rend(); ++it)
    acc = fmt::format("(ite {} {} {})", it->first, as_result(it->second), acc);
  return Term{std::move(acc), sort};
}

}  // namespace

// The symbols are collected before the text is written, because their sorts decide how numerals
// are converted. Only the finished text shows which features it uses, so the logic is chosen or
// checked afterwards, and the script is assembled last.
std::expected<std::string, SmtError> to_smtlib(ExprId id, const ExprPool& pool, const SmtOptions& options) {
  auto converted = formula_from_expr(id, pool);
  if (!converted) return fail(Kind::NotAFormula, std::string(converted.error()));
  const Formula& f = *converted;

  SymbolTable table;
  std::unordered_set<ExprId> visited;
  auto collected = walk_formula(f, [&](const Formula& g) -> Result<void> {
    // The bound variable is collected at its quantifier, so one that its body does not use still
    // enters the table and influences the sorts.
    if (g.is_quantifier()) return collect_symbol_sorts(g.var(), pool, table, visited);
    if (g.kind() == Formula::Kind::Atom)
      for (ExprId a : g.args())
        if (auto ok = collect_symbol_sorts(a, pool, table, visited); !ok) return ok;
    return {};
  });
  if (!collected) return std::unexpected(collected.error());

  std::optional<LogicFeatures> named;
  // An unknown name leaves this empty and is refused further down, so an error in the formula
  // itself is reported ahead of it.
  if (options.logic) named = logic_features(*options.logic);
  bool int_symbol = false;
  for (const auto& [name, entry] : table) int_symbol = int_symbol || entry.sort == Sort::Int;
  // An Int symbol is enough to turn conversions on. Otherwise the named logic must offer both
  // sorts; for QF_LRA with Real symbols the numerals stay bare.
  const bool mixed = int_symbol || (named && named->ints && named->reals);
  Writer w(pool, mixed, int_symbol || (named && named->ints));
  auto body = w.formula(f);
  if (!body) return std::unexpected(body.error());

  // Bound names are left out of the declarations below, so a free occurrence of the same name
  // would refer to nothing. Such a formula is refused rather than renamed.
  for (const auto& [name, entry] : table)
    if (w.bound.contains(name) && occurs_free(f, name, pool))
      return fail(Kind::SymbolConflict, fmt::format("symbol {} occurs both quantifier-bound and free", quoted(name)));

  std::string logic;
  if (!options.logic) {
    // A formula without symbols has no sort to infer from, so a fixed linear logic is used unless
    // something in it was written as nonlinear.
    if (table.empty() && !w.nonlinear) {
      logic = "QF_LRA";
    } else {
      // Int symbols alone with quantifiers and linear terms give LIA; Int and Real together
      // without quantifiers but with a product of symbols give QF_NIRA.
      const char* base = !w.has_int ? "RA" : w.has_real ? "IRA" : "IA";
      logic = fmt::format("{}{}{}", w.quantified ? "" : "QF_", w.nonlinear ? "N" : "L", base);
    }
  } else {
    logic = *options.logic;
    const std::string q = quoted(logic);
    if (!named) return fail(Kind::UnusableLogic, fmt::format("{} is not one of {}", q, accepted_logics_text()));
    // Each test asks whether the named logic has a feature the formula needs. A logic offering
    // more than that is accepted and stays as named.
    if (w.quantified && !named->quantifiers)
      return fail(Kind::UnusableLogic, fmt::format("formula has quantifiers but {} is quantifier-free", q));
    if (w.nonlinear && !named->nonlinear)
      return fail(Kind::UnusableLogic, fmt::format("formula is nonlinear but {} is a linear logic", q));
    if (w.has_int && !named->ints)
      return fail(Kind::UnusableLogic, fmt::format("formula has Int-sorted symbols but {} has no Int sort", q));
    if (w.has_real && !named->reals)
      return fail(Kind::UnusableLogic, fmt::format("formula needs Real arithmetic but {} has no Real sort", q));
  }

  std::string script = "; vantorel SMT-LIB 2 export\n";
  script += fmt::format("(set-logic {})\n", logic);
  if (options.get_model) script += "(set-option :produce-models true)\n";
  // Held back until the loop is done, so that the declarations come before any assertion that may
  // mention them.
  std::string guards;
  // The table is ordered by name, which makes the declarations independent of where the symbols
  // stand in the formula.
  for (const auto& [name, entry] : table) {
    if (w.bound.contains(name)) continue;
    auto q = quote_symbol(name);
    if (!q) return std::unexpected(q.error());
    script += fmt::format("(declare-fun {} () {})\n", *q, sort_name(entry.sort));
    if (std::string g = domain_guard(*q, entry.sort, entry.domain, mixed); !g.empty())
      guards += fmt::format("(assert {})\n", g);
  }
  // These come from divisors outside the reach of any quantifier, so they are asserted like the
  // domain guards and restrict the question as a whole.
  for (const std::string& g : w.free_guards()) guards += fmt::format("(assert {})\n", g);
  script += guards;
  script += fmt::format("(assert {})\n", *body);
  if (options.check_sat) script += "(check-sat)\n";
  if (options.get_model) script += "(get-model)\n";
  return script;
}

}  // namespace vantorel::logic::smtlib
