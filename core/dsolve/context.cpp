// The solving context: errors, constants, side conditions and assumption
// signs, walkers and thin wrappers.
#include <algorithm>
#include <cmath>

#include "core/common/panic.hpp"
#include "core/diff/diff.hpp"
#include "core/dsolve/dsolve.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::dsolve {

// ---- errors ------------------------------------------------------------------------

const std::string& DsolveError::detail() const {
  // The explicit return type makes the lambda hand back a reference into the stored alternative;
  // the default would be a copy, leaving detail() with a dead temporary. The reference lasts only
  // as long as this error object.
  return std::visit([](const auto& alt) -> const std::string& { return alt.text; }, variant());
}

std::string DsolveError::message() const {
  const std::string& text = detail();
  // These two details skip the row's template. code() and remediation() look up their entry by the
  // text built here, so a change of prefix or wording can change the code reported.
  if (is<Unsupported>() && (text.starts_with(kQuadraturePrefix) || text.starts_with(kNoParticularPrefix)))
    return "dsolve: " + text;
  return ErrorFamily::message();
}

std::string_view DsolveError::code() const { return errors::entry_for_message(kFamily, index(), message()).code; }

std::string_view DsolveError::remediation() const {
  return errors::entry_for_message(kFamily, index(), message()).remediation;
}

// ---- walkers -----------------------------------------------------------------------

namespace {

// Calls f on every node reached from e through Add, Mul, Func and Pow, each
// once; f returns true to stop the walk, and then so does this.
template <class F>
bool walk(ExprId e, const ExprPool& pool, F&& f) {
  // Nodes are marked when pushed, not when popped, so a subexpression shared by two parents enters
  // the stack once.
  std::unordered_set<ExprId> seen{e};
  IdList stack{e};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(id);
    if (f(id, n)) return true;
    // Other kinds are leaves, so a symbol below one of them stays unseen by contains, has_symbol
    // and the name collection.
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Func>() || n.is<node::Pow>())
      n.for_each_child([&](ExprId c) {
        if (seen.insert(c).second) stack.push_back(c);
      });
  }
  return false;
}

bool is_numeric_literal(const ExprPool& pool, ExprId e) {
  const ExprKind k = pool.kind(e);
  return k == ExprKind::Integer || k == ExprKind::Rational || k == ExprKind::Float;
}

}  // namespace

bool contains(ExprId e, ExprId target, const ExprPool& pool) {
  return walk(e, pool, [&](ExprId id, const ExprData&) { return id == target; });
}

bool has_symbol(ExprId e, const ExprPool& pool) {
  return walk(e, pool, [](ExprId, const ExprData& n) { return n.is<node::Symbol>(); });
}

bool has_sin_or_cos(ExprId e, const ExprPool& pool) {
  return walk(e, pool, [](ExprId, const ExprData& n) {
    const auto* f = n.get_if<node::Func>();
    return f && (f->id == FnId::sin || f->id == FnId::cos);
  });
}

void collect_symbol_names(ExprId e, std::unordered_set<std::string>& names, const ExprPool& pool) {
  walk(e, pool, [&](ExprId, const ExprData& n) {
    if (const auto* s = n.get_if<node::Symbol>()) names.insert(s->name);
    return false;
  });
}

// ---- constants ---------------------------------------------------------------------

ConstantSupply ConstantSupply::for_equation(ExprId equation, const ExprPool& pool) {
  ConstantSupply supply;
  collect_symbol_names(equation, supply.used, pool);
  return supply;
}

ExprId fresh_constant(ConstantSupply& supply, ExprPool& pool) {
  std::string name;
  do {
    // The counter moves on for rejected names too: with C1 in used and next = 1, C1 is turned
    // down, C2 is issued and next ends at 3.
    name = "C" + std::to_string(supply.next++);
  } while (supply.used.contains(name));
  supply.used.insert(name);
  supply.names.push_back(name);
  return pool.symbol(name, Domain::Real);
}

void truncate_attempt(ConstantSupply& supply, std::uint32_t saved_next, std::size_t saved_len) {
  if (saved_len > supply.names.size()) panic("truncate_attempt: the saved length exceeds the issued constants");
  // Must run before the resize, which drops the names read here. Names from the equation stay in
  // used, because fresh_constant never issues a name it finds there.
  for (std::size_t i = saved_len; i < supply.names.size(); ++i) supply.used.erase(supply.names[i]);
  supply.names.resize(saved_len);
  // After C1 and C2, a roll-back to length 0 and next = 1 makes C1 the next name again.
  supply.next = saved_next;
}

// ---- context -----------------------------------------------------------------------

void DsolveContext::add_nonzero(ExprId id) {
  const SideCondition c = SideCondition::non_zero(id);
  if (std::find(side_conditions.begin(), side_conditions.end(), c) == side_conditions.end())
    side_conditions.push_back(c);
}

void DsolveContext::add_note(std::string text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(std::move(text));
}

namespace {
// assumed_sign and multiple_of pass expressions through this before comparing them, so that
// factored and expanded spellings can meet in one form.
ExprId normalised(ExprId e, ExprPool& pool) {
  return rules::simplify_expanded(rules::distribute_int_pow(e, pool), pool).value;
}
}  // namespace

AssumedSign DsolveContext::assumed_sign(ExprId e, ExprPool& pool) const {
  if (assumptions.empty()) return AssumedSign::Unknown;
  const ExprId b = normalised(e, pool);
  bool nonzero = false;
  for (const SideCondition& fact : assumptions) {
    if (fact.kind != SideCondition::NonZero && fact.kind != SideCondition::Positive) continue;
    const auto k = multiple_of(b, normalised(fact.expr, pool), pool);
    if (!k) continue;
    // A Positive fact settles the sign at once: given a > 0, the expression −2·a has k = −2 and is
    // Negative. k is never 0 here, since multiple_of does not return it.
    if (fact.kind == SideCondition::Positive) return *k <= 0 ? AssumedSign::Negative : AssumedSign::Positive;
    // A NonZero fact only sets the flag, since a later Positive fact can still give the sign.
    nonzero = true;
  }
  return nonzero ? AssumedSign::NonZero : AssumedSign::Unknown;
}

// ---- shared operations ---------------------------------------------------------------

std::optional<double> multiple_of(ExprId a, ExprId b, ExprPool& pool) {
  if (auto q = literal_to_f64(quotient(a, b, pool), pool); q && std::isfinite(*q) && *q != 0) return q;
  const ExprId minus_one = pool.integer(-1);
  // Fallback for ratios that do not reduce to a literal: a − k·b is tested for k = c/d with c from
  // ±1 to ±4 and d from 1 to 4. For a = 3·b/2 the hit is c = 3, d = 2 and the result is 1.5. An
  // undecided zero test counts as no match.
  for (int c : {1, -1, 2, -2, 3, -3, 4, -4})
    for (int d = 1; d <= 4; ++d) {
      const ExprId k = d == 1 ? pool.integer(c) : pool.rational(c, d);
      const ExprId rest = normalised(pool.add({a, pool.mul({minus_one, k, b})}), pool);
      if (zero_test::is_zero(pool, rest) == ZeroDecision::Zero) return static_cast<double>(c) / d;
    }
  return std::nullopt;
}

// False means not known rather than zero. An expression with a symbol is refused, as it may vanish
// for some value, and a constant one needs a definite NonZero from the zero test.
bool known_nonzero(ExprId e, ExprPool& pool) {
  if (auto v = literal_to_f64(e, pool)) return *v != 0;
  if (has_symbol(e, pool)) return false;
  return zero_test::is_zero(pool, e) == ZeroDecision::NonZero;
}

// ---- wrappers ----------------------------------------------------------------------

Result<ExprId> diff(ExprId e, ExprId v, ExprPool& pool) {
  auto d = diff::diff(e, v, pool);
  if (!d) return std::unexpected(DsolveError(dsolve_error::Differentiation{d.error().message()}));
  return d->value;
}

ExprId simplify_light(ExprId e, ExprPool& pool) { return rules::simplify_expanded(e, pool).value; }
ExprId simplify_full(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

ExprId quotient(ExprId a, ExprId b, ExprPool& pool) {
  // b is not tested for zero here; first_order::solve rules out a zero N before it divides.
  return simplify_light(pool.mul({a, pool.pow(b, pool.integer(-1))}), pool);
}

ExprId difference(ExprId a, ExprId b, ExprPool& pool) {
  return simplify_light(pool.add({a, pool.mul({pool.integer(-1), b})}), pool);
}

ExprId substitute(ExprId e, ExprId symbol, ExprId value, ExprPool& pool) {
  return simplify_light(pool.subs(e, SubstMap{{symbol, value}}), pool);
}

bool simplifies_to_zero(ExprId e, ExprPool& pool) {
  const ExprId s = simplify_light(e, pool);
  // False is no proof of a non-zero value: a form that equals zero but does not collapse to a
  // number also ends here.
  if (!is_numeric_literal(pool, s)) return false;
  const auto v = literal_to_f64(s, pool);
  return v && *v == 0;
}

}  // namespace vantorel::dsolve
