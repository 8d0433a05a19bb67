// Formula operations and exact evaluation of quantifier-free formulas.
#include "core/real/cad/qf.hpp"

#include <utility>

#include "core/poly/multipoly.hpp"

namespace vantorel::cad {
namespace {

using K = Formula::Kind;

// Tells whether the relation can hold where the two sides are equal. Ne cannot, and counts only
// when the caller asks for it.
bool is_nonstrict(PredicateKind k, bool with_ne) {
  return k == PredicateKind::Eq || k == PredicateKind::Le || k == PredicateKind::Ge ||
         (with_ne && k == PredicateKind::Ne);
}

// Visits the atoms under And, Or and Not, left first; `quantifier` is called
// for a quantifier met on the way (its result ends the walk when it is an
// error).
template <class Atom, class Quantifier>
std::expected<void, CadError> each_atom(const Formula& f, bool under_not, Atom&& atom, Quantifier&& quantifier) {
  switch (f.kind()) {
    case K::Atom: return atom(f, under_not);
    case K::True:
    case K::False: return {};
    case K::Not: return each_atom(f.child(0), true, atom, quantifier);
    case K::Forall:
    case K::Exists: return quantifier(f);
    case K::And:
    case K::Or:
      // The first error ends the walk, so the right side is never visited after the left has
      // failed.
      if (auto ok = each_atom(f.child(0), under_not, atom, quantifier); !ok) return ok;
      return each_atom(f.child(1), under_not, atom, quantifier);
  }
  return {};
}

// The truth of a quantifier-free formula, atoms decided by `atom`, And and
// Or short-cut left first.
template <class AtomTruth>
std::expected<bool, CadError> truth(const Formula& f, AtomTruth&& atom, const char* quantifier_message) {
  switch (f.kind()) {
    case K::True: return true;
    case K::False: return false;
    case K::Atom: return atom(f);
    case K::Not: {
      auto v = truth(f.child(0), atom, quantifier_message);
      if (!v) return v;
      return !*v;
    }
    case K::And:
    case K::Or: {
      auto left = truth(f.child(0), atom, quantifier_message);
      if (!left) return left;
      // The left value settles the result when it is false under And or true under Or. With And
      // and a true left side the comparison is true == false, so the right side decides.
      if (*left == (f.kind() == K::Or)) return *left;
      return truth(f.child(1), atom, quantifier_message);
    }
    // Quantifiers leave the switch for the refusal below, which carries the caller's message. A
    // quantifier in a branch that was short-cut is not noticed.
    case K::Forall:
    case K::Exists: break;
  }
  return std::unexpected(CadError::refusal(quantifier_message));
}

// Reads the relation against zero, where sign is that of lhs − rhs as atom_poly builds it. For 3
// <= 5 the difference is −2, the sign is negative and Le holds.
bool relation_holds(PredicateKind k, int sign) {
  switch (k) {
    case PredicateKind::Lt: return sign < 0;
    case PredicateKind::Le: return sign <= 0;
    case PredicateKind::Gt: return sign > 0;
    case PredicateKind::Ge: return sign >= 0;
    case PredicateKind::Eq: return sign == 0;
    default: return sign != 0;
  }
}

}  // namespace

// Walks with an explicit stack instead of recursion. The visiting order does not matter, because
// the result is an ordered set. Unlike each_atom it goes into quantifier bodies, so a bound
// variable is reported along with the symbols of its body.
std::set<ExprId> formula_symbols(const Formula& f, const ExprPool& pool) {
  std::set<ExprId> out;
  std::vector<const Formula*> stack{&f};
  while (!stack.empty()) {
    const Formula* g = stack.back();
    stack.pop_back();
    if (g->kind() == K::Atom) {
      for (ExprId a : g->args()) poly::collect_free_symbols(a, pool, out);
      continue;
    }
    if (g->is_quantifier()) out.insert(g->var());
    for (const Formula& c : g->children()) stack.push_back(&c);
  }
  return out;
}

// The quantifier callback reports success rather than an error, so the walk carries on through the
// remaining branches but does not enter the quantifier's body.
bool contains_quantifier(const Formula& f) {
  bool found = false;
  (void)each_atom(f, false, [](const Formula&, bool) -> std::expected<void, CadError> { return {}; },
                  [&](const Formula&) -> std::expected<void, CadError> {
                    found = true;
                    return {};
                  });
  return found;
}

// Looks at the relation as written and ignores negation, so the atom in ¬(a <= b) counts. Atoms
// inside a quantifier's body are not seen, since the callback for quantifiers does not descend.
bool has_nonstrict_atom(const Formula& f, bool with_ne) {
  bool found = false;
  (void)each_atom(
      f, false,
      [&](const Formula& a, bool) -> std::expected<void, CadError> {
        found = found || is_nonstrict(a.relation(), with_ne);
        return {};
      },
      [](const Formula&) -> std::expected<void, CadError> { return {}; });
  return found;
}

// Moves everything to one side, so that every relation becomes a sign question about one
// polynomial: x < 2 turns into x + (−1)·2 < 0.
ExprId atom_poly(ExprId lhs, ExprId rhs, ExprPool& pool) {
  return pool.add({lhs, pool.mul({pool.integer(-1), rhs})});
}

std::expected<IdList, CadError> collect_atom_polys(const Formula& f, ExprPool& pool) {
  IdList out;
  auto ok = each_atom(
      f, false,
      [&](const Formula& a, bool) -> std::expected<void, CadError> {
        out.push_back(atom_poly(a.args()[0], a.args()[1], pool));
        return {};
      },
      [](const Formula&) -> std::expected<void, CadError> {
        // Returning an error here stops the walk, and the polynomials gathered so far are dropped
        // with it.
        return std::unexpected(CadError::refusal("expected quantifier-free Boolean combination of polynomials"));
      });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return out;
}

std::expected<std::vector<UniPoly>, CadError> collect_nonstrict_polys(const Formula& f, ExprId x,
                                                                      ExprPool& pool) {
  std::vector<UniPoly> out;
  auto ok = each_atom(
      f, false,
      [&](const Formula& a, bool under_not) -> std::expected<void, CadError> {
        const bool nonstrict = is_nonstrict(a.relation(), false);
        // ¬(a < b) is a ≥ b, non-strict: its roots would be needed.
        if (under_not && !nonstrict)
          return std::unexpected(CadError::refusal("NOT over strict comparison unsupported for sampling roots"));
        // A negated non-strict atom is a strict condition or an inequation: ¬(a <= b) is a > b. It
        // fails where a equals b, so the roots of its polynomial need no test of their own.
        if (under_not || !nonstrict) return {};
        auto u = UniPoly::from_symbolic_rational(atom_poly(a.args()[0], a.args()[1], pool), x, pool);
        if (!u) return std::unexpected(CadError(std::move(u.error())));
        // A zero polynomial vanishes everywhere and has no isolated roots to offer.
        if (!u->is_zero()) out.push_back(std::move(*u));
        return {};
      },
      [](const Formula&) -> std::expected<void, CadError> { return {}; });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return out;
}

// Goes by way of an expression: the formula is turned into one, x is replaced in it, and the
// result is read back as a formula. A result that cannot be read back becomes a Logic error
// holding the reader's text.
std::expected<Formula, CadError> substitute(const Formula& chi, ExprId x, ExprId t, ExprPool& pool) {
  const ExprId replaced = pool.subs(logic::formula_to_expr(chi, pool), SubstMap{{x, t}});
  auto f = logic::formula_from_expr(replaced, pool);
  if (!f) return std::unexpected(CadError::logic(f.error()));
  return std::move(*f);
}

// Atoms are keyed by the address of their node in phi, so phi must outlive the returned object and
// must not be moved or changed while it is in use. One atom that fails to convert fails the whole
// formula, even if evaluation would have short-cut past it.
std::expected<QfInX, CadError> QfInX::compile(const Formula& phi, ExprId x, ExprPool& pool) {
  QfInX out;
  out.phi_ = &phi;
  auto ok = each_atom(
      phi, false,
      [&](const Formula& a, bool) -> std::expected<void, CadError> {
        auto u = UniPoly::from_symbolic_rational(atom_poly(a.args()[0], a.args()[1], pool), x, pool);
        if (!u) return std::unexpected(CadError(std::move(u.error())));
        // Taken before the polynomial is moved into the map. The coefficients serve at, the
        // polynomial serves at_root.
        Coeffs c = u->coefficients();
        out.atoms_.emplace(&a, Atom{std::move(*u), std::move(c)});
        // The hash map has no dependable order, so the left-first order of the atoms is kept
        // separately for nonzero_polys.
        out.order_.push_back(&a);
        return {};
      },
      [](const Formula&) -> std::expected<void, CadError> {
        return std::unexpected(CadError::refusal("quantifiers not allowed inside QF eval"));
      });
  if (!ok) return std::unexpected(std::move(ok.error()));
  return out;
}

std::expected<bool, CadError> QfInX::at(const BigRat& q) const {
  return truth(
      *phi_,
      [&](const Formula& a) -> std::expected<bool, CadError> {
        // The lookup finds its entry because compile walked the same connectives and stored every
        // atom that truth can reach.
        return relation_holds(a.relation(), sign_at(atoms_.at(&a).coeffs, q));
      },
      "quantifiers not allowed inside QF eval");
}

std::expected<bool, CadError> QfInX::at_root(const RootSample& root) const {
  return truth(
      *phi_,
      [&](const Formula& a) -> std::expected<bool, CadError> {
        // Unlike the rational case, finding the sign at a root can fail, and the failure ends the
        // evaluation instead of counting as false.
        auto s = sign_at_root(atoms_.at(&a).poly, root);
        if (!s) return std::unexpected(std::move(s.error()));
        return relation_holds(a.relation(), *s);
      },
      "unexpected quantifier during CAD sample refinement");
}

// Zero polynomials are left out because a single one would turn a product of the rest into zero
// and hide their roots. The result is empty when no atom has a nonzero polynomial.
std::vector<UniPoly> QfInX::nonzero_polys() const {
  std::vector<UniPoly> out;
  for (const Formula* a : order_)
    if (!atoms_.at(a).poly.is_zero()) out.push_back(atoms_.at(a).poly);
  return out;
}

// Converts every atom again on each call. To test many points, compile once and call at
// repeatedly, as decide_one_var does.
std::expected<bool, CadError> eval_qf(const Formula& phi, ExprId x, const BigRat& q, ExprPool& pool) {
  auto compiled = QfInX::compile(phi, x, pool);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return compiled->at(q);
}

// The compiled form lives only for this call, so its pointers into phi never outlast the caller's
// reference.
std::expected<bool, CadError> eval_at_algebraic(const Formula& phi, ExprId x, const RootSample& root,
                                                ExprPool& pool) {
  auto compiled = QfInX::compile(phi, x, pool);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return compiled->at_root(root);
}

}  // namespace vantorel::cad
