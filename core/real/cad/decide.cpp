// Sentences: normalisation, the quantifier prefix, and the two-variable
// searches over rational samples of the outer variable.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "core/poly/cancel.hpp"
#include "core/poly/multipoly.hpp"
#include "core/real/cad/qf.hpp"

namespace vantorel::cad {
namespace {

struct OuterSamples {
  std::set<BigRat> values;
  // Some projection root is irrational, so its section was not sampled.
  bool inexact = false;
};

// The irreducible factors over ℤ of an atom's polynomial (denominators
// cleared), constants dropped; the polynomial itself when it does not
// convert. Projecting the factors of all atoms projects a squarefree,
// pairwise coprime basis, so no discriminant or resultant vanishes
// identically: −3x·y² alone has the discriminant 0 in y and would show no
// projection root at all, where its factor x has one.
IdList basis_factors(ExprId a, ExprId x, ExprId y, ExprPool& pool) {
  const IdList vars{x, y};
  auto nd = cancel::numer_denom(a, vars, pool);
  if (!nd) return {a};
  auto mp = MultiPoly::from_symbolic(pool, nd->first, vars);
  if (!mp) return {a};
  auto factors = mp->factor_over_z();
  if (!factors) return {a};
  IdList out;
  for (const auto& [f, e] : factors->factors)
    if (f.total_degree() > 0) out.push_back(f.to_expr(pool));
  return out;
}

std::expected<OuterSamples, CadError> outer_samples(ExprId x, ExprId y, const Formula& chi, ExprPool& pool) {
  for (ExprId s : formula_symbols(chi, pool))
    if (s != x && s != y)
      return std::unexpected(
          CadError::refusal("quantifier-free body may only reference the two bound variables (constants allowed)"));
  auto atoms = collect_atom_polys(chi, pool);
  if (!atoms) return std::unexpected(std::move(atoms.error()));
  IdList with_y, without_y;
  std::set<ExprId> seen;
  for (ExprId a : *atoms)
    for (ExprId f : basis_factors(a, x, y, pool)) {
      if (!seen.insert(f).second) continue;
      std::set<ExprId> symbols;
      poly::collect_free_symbols(f, pool, symbols);
      (symbols.contains(y) ? with_y : without_y).push_back(f);
    }
  auto proj = project(with_y, y, pool);
  if (!proj) return std::unexpected(std::move(proj.error()));
  proj->insert(proj->end(), without_y.begin(), without_y.end());
  std::vector<UniPoly> in_x;
  for (ExprId id : *proj) {
    auto u = UniPoly::from_symbolic_rational(id, x, pool);
    if (!u) return std::unexpected(CadError(std::move(u.error())));
    if (!u->is_zero()) in_x.push_back(std::move(*u));
  }
  const UniPoly p = combined_poly(x, in_x);
  const BigRat bound = root_bound(p);
  auto roots = isolate(p);
  if (!roots) return std::unexpected(std::move(roots.error()));
  std::vector<BigRat> points{-bound, bound};
  OuterSamples out;
  for (const RootInterval& r : *roots) {
    points.push_back(r.lo);
    points.push_back(r.hi);
    if (r.lo == r.hi)
      out.values.insert(r.lo);
    else
      out.inexact = true;
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  for (std::size_t i = 0; i + 1 < points.size(); ++i) out.values.insert(midpoint(points[i], points[i + 1]));
  return out;
}

Formula negated(const Formula& f) { return logic::to_nnf(Formula::not_(f)); }

ExprId rational_node(const BigRat& q, ExprPool& pool) { return pool.from_big_rational(q); }

// Raised for a universal inner formula even when every atom is strict, so
// the text blames the irrational section, not the atoms.
constexpr const char* kTwoVarRefusal =
    "the verdict may hinge on the section over an irrational projection root of the eliminated variable, which "
    "no rational sample visits (through a universal inner formula or a non-strict atom (=, /=, <=, >=)); deciding "
    "it would require algebraic-number CAD lifting (full CAD); refusing to guess rather than risk an unsound answer";

// Search A, ∃x ∃y χ (`for_all_y` false), or search B, ∃x ∀y χ.
std::expected<Decision, CadError> search(ExprId x, ExprId y, const Formula& chi, bool for_all_y, ExprPool& pool) {
  auto samples = outer_samples(x, y, chi, pool);
  if (!samples) return std::unexpected(std::move(samples.error()));
  // A sample the one-variable decision refuses is passed over: another
  // sample may still settle the sentence. Only when none does is the
  // refusal reported, naming the sample it concerns.
  std::optional<CadError> undecided;
  auto pass_over = [&](const BigRat& q, CadError e) -> std::optional<CadError> {
    if (!e.is<cad_error::Cad>() || e.is_stop()) return e;
    if (!undecided)
      undecided = CadError::refusal(fmt::format(
          "no sample of the outer variable decided the sentence, and at the sample {} the inner formula could not "
          "be decided: {}",
          q.to_string(), e.as<cad_error::Cad>().text));
    return std::nullopt;
  };
  for (const BigRat& q : samples->values) {
    if (auto ok = charge(); !ok) return std::unexpected(std::move(ok.error()));
    auto chi_q = substitute(chi, x, rational_node(q, pool), pool);
    if (!chi_q) return std::unexpected(std::move(chi_q.error()));
    if (for_all_y) {
      auto violated = decide_one_var(y, negated(*chi_q), pool);
      if (!violated) {
        if (auto fatal = pass_over(q, std::move(violated.error()))) return std::unexpected(std::move(*fatal));
        continue;
      }
      if (!violated->truth) return Decision{true, Witness{{x, q}}};
      continue;
    }
    auto r = decide_one_var(y, *chi_q, pool);
    if (!r) {
      if (auto fatal = pass_over(q, std::move(r.error()))) return std::unexpected(std::move(*fatal));
      continue;
    }
    if (r->truth) {
      Witness w{{x, q}};
      if (r->witness) w.insert(r->witness->begin(), r->witness->end());
      return Decision{true, std::move(w)};
    }
  }
  // ∀y χ may hold only on the section over an irrational root (χ strict
  // included: ∀y (x² − 2)·y < 1 holds at x = ±√2 alone), which no rational
  // sample visits; search A misses such a section only through a non-strict
  // or ≠ atom.
  if (undecided) return std::unexpected(std::move(*undecided));
  if (samples->inexact && (for_all_y || has_nonstrict_atom(chi, true)))
    return std::unexpected(CadError::refusal(kTwoVarRefusal));
  return Decision{false, std::nullopt};
}

std::expected<Decision, CadError> decide_two_vars(bool outer_forall, ExprId x, bool inner_forall, ExprId y,
                                                  const Formula& psi, ExprPool& pool) {
  if (!outer_forall) return search(x, y, psi, inner_forall, pool);
  // ∀x ∀y ψ = ¬∃x ∃y ¬ψ and ∀x ∃y ψ = ¬∃x ∀y ¬ψ.
  auto r = search(x, y, negated(psi), !inner_forall, pool);
  if (!r) return r;
  return Decision{!r->truth, std::nullopt};
}

std::expected<Decision, CadError> decide_prefix(bool outer_forall, ExprId x, const Formula& body, ExprPool& pool) {
  // Q x Q' x ψ: the inner binder shadows the outer one, which binds nothing
  // in its body, so the sentence is Q' x ψ. Read as two variables, the body's
  // x would be taken for the outer one (∀x ∃x x > 0 came out false). A value
  // found for the inner x is no witness of an outer ∀.
  if (body.is_quantifier() && body.var() == x) {
    auto r = decide_prefix(body.kind() == Formula::Kind::Forall, x, body.child(0), pool);
    if (r && outer_forall) r->witness.reset();
    return r;
  }
  if (contains_quantifier(body)) {
    if (!body.is_quantifier() || contains_quantifier(body.child(0)))
      return std::unexpected(CadError::refusal("quantifier prefixes of length > 2 are not implemented"));
    return decide_two_vars(outer_forall, x, body.kind() == Formula::Kind::Forall, body.var(), body.child(0), pool);
  }
  if (!outer_forall) return decide_one_var(x, body, pool);
  auto r = decide_one_var(x, negated(body), pool);
  if (!r) return r;
  return Decision{!r->truth, std::nullopt};
}

}  // namespace

std::expected<Decision, CadError> decide(ExprId formula, ExprPool& pool) {
  auto f = logic::formula_from_expr(formula, pool);
  if (!f) return std::unexpected(CadError::logic(f.error()));
  return decide_sentence(*f, pool);
}

// The sentence over the reals that says what `f` says of its bound symbols'
// domains: a Positive, NonNegative or NonZero variable is guarded in the
// matrix (∃x: g ∧ ψ, ∀x: ¬g ∨ ψ), which keeps the prefix intact because each
// guard is free of the variables bound inside it. An outer binder that an
// inner one of the same symbol shadows binds nothing and is dropped first, so
// no guard lands in the wrong scope. Integer and Complex variables are
// refused: the procedure decides real sentences only, and reading them as
// real answered ∀n n² ≠ 2 false for an integer n.
static std::expected<Formula, CadError> over_the_reals(const Formula& f, ExprPool& pool) {
  std::vector<std::pair<bool, ExprId>> prefix;  // (forall, var), outermost first
  const Formula* matrix = &f;
  for (; matrix->is_quantifier(); matrix = &matrix->child(0))
    prefix.emplace_back(matrix->kind() == Formula::Kind::Forall, matrix->var());
  bool guarded = false;
  std::vector<std::pair<bool, ExprId>> kept;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const ExprId v = prefix[i].second;
    if (std::any_of(prefix.begin() + static_cast<std::ptrdiff_t>(i) + 1, prefix.end(),
                    [&](const auto& q) { return q.second == v; }))
      continue;
    kept.push_back(prefix[i]);
    const auto* s = pool.node(v).get_if<node::Symbol>();
    if (!s || s->domain == Domain::Real) continue;
    if (s->domain == Domain::Integer || s->domain == Domain::Complex)
      return std::unexpected(CadError::refusal(fmt::format(
          "the bound symbol {} has domain {}; the procedure decides sentences over the real numbers only", s->name,
          s->domain == Domain::Integer ? "Integer" : "Complex")));
    guarded = true;
  }
  if (!guarded && kept.size() == prefix.size()) return f;
  Formula body = *matrix;
  const ExprId zero = pool.integer(0);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    const auto* s = pool.node(it->second).get_if<node::Symbol>();
    if (!s || s->domain == Domain::Real) continue;
    const PredicateKind g = s->domain == Domain::Positive ? PredicateKind::Gt
                            : s->domain == Domain::NonNegative ? PredicateKind::Ge
                                                               : PredicateKind::Ne;
    body = it->first ? Formula::or_(Formula::atom(logic::complement(g), it->second, zero), std::move(body))
                     : Formula::and_(Formula::atom(g, it->second, zero), std::move(body));
  }
  for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    body = it->first ? Formula::forall(it->second, std::move(body)) : Formula::exists(it->second, std::move(body));
  return body;
}

namespace {

// The symbols of f's atoms that no quantifier above them binds.
void free_symbols(const Formula& f, const ExprPool& pool, std::set<ExprId>& out) {
  // And and Or chains nest to the left: the spine is followed by a loop.
  const Formula* g = &f;
  while (g->kind() == Formula::Kind::And || g->kind() == Formula::Kind::Or) {
    free_symbols(g->child(1), pool, out);
    g = &g->child(0);
  }
  if (g->kind() == Formula::Kind::Atom) {
    for (ExprId a : g->args()) poly::collect_free_symbols(a, pool, out);
    return;
  }
  if (g->is_quantifier()) {
    std::set<ExprId> inner;
    free_symbols(g->child(0), pool, inner);
    inner.erase(g->var());
    out.insert(inner.begin(), inner.end());
    return;
  }
  for (const Formula& c : g->children()) free_symbols(c, pool, out);
}

// f with every quantified part that is a sentence on its own (it binds all
// it mentions, such as ∃x x < 0 inside ∃x (x > 0 ∧ ∃x x < 0), where the
// inner binder rebinds x) replaced by its truth: it has one truth value
// whatever the outer variables are, so the replacement is an equivalence.
// Quantified parts that read an outer variable are kept.
std::expected<Formula, CadError> settle_closed_parts(const Formula& f, ExprPool& pool) {
  if (f.is_quantifier()) {
    std::set<ExprId> free;
    free_symbols(f, pool, free);
    if (free.empty()) {
      auto r = decide_sentence(f, pool);
      if (!r) return std::unexpected(std::move(r.error()));
      return Formula::constant(r->truth);
    }
    return f;
  }
  if (f.kind() != Formula::Kind::And && f.kind() != Formula::Kind::Or && f.kind() != Formula::Kind::Not) return f;
  // The left spine of a chain by a loop, then rebuilt from the bottom.
  std::vector<const Formula*> spine;
  const Formula* g = &f;
  while (g->kind() == Formula::Kind::And || g->kind() == Formula::Kind::Or) {
    spine.push_back(g);
    g = &g->child(0);
  }
  Formula acc = *g;
  if (g->kind() == Formula::Kind::Not || g->is_quantifier()) {
    auto c = g->kind() == Formula::Kind::Not ? settle_closed_parts(g->child(0), pool) : settle_closed_parts(*g, pool);
    if (!c) return c;
    acc = g->kind() == Formula::Kind::Not ? Formula::not_(std::move(*c)) : std::move(*c);
  }
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    auto right = settle_closed_parts((*it)->child(1), pool);
    if (!right) return right;
    acc = (*it)->kind() == Formula::Kind::And ? Formula::and_(std::move(acc), std::move(*right))
                                               : Formula::or_(std::move(acc), std::move(*right));
  }
  return acc;
}

// The matrix below the leading quantifiers of f settled as above, the
// prefix kept.
std::expected<Formula, CadError> settle_below_prefix(const Formula& f, ExprPool& pool) {
  if (!f.is_quantifier()) return f;
  const Formula* matrix = &f;
  std::vector<const Formula*> prefix;
  for (; matrix->is_quantifier(); matrix = &matrix->child(0)) prefix.push_back(matrix);
  if (!contains_quantifier(*matrix)) return f;
  auto body = settle_closed_parts(*matrix, pool);
  if (!body) return body;
  Formula out = logic::fold_constants(std::move(*body));
  for (auto it = prefix.rbegin(); it != prefix.rend(); ++it)
    out = (*it)->kind() == Formula::Kind::Forall ? Formula::forall((*it)->var(), std::move(out))
                                                 : Formula::exists((*it)->var(), std::move(out));
  return out;
}

}  // namespace

std::expected<Decision, CadError> decide_sentence(const Formula& formula, ExprPool& pool) {
  const Formula folded = logic::fold_constants(logic::to_nnf(formula));
  auto settled = settle_below_prefix(folded, pool);
  if (!settled) return std::unexpected(std::move(settled.error()));
  const Formula& nnf = *settled;
  auto real = over_the_reals(nnf, pool);
  if (!real) return std::unexpected(std::move(real.error()));
  const Formula& f = *real;
  if (contains_quantifier(f)) {
    if (!f.is_quantifier())
      return std::unexpected(CadError::refusal("sentence must begin with forall/exists after quantifiers are outermost"));
    auto r = decide_prefix(f.kind() == Formula::Kind::Forall, f.var(), f.child(0), pool);
    // A value of an inner existential is no witness of a sentence led by ∀.
    if (r && nnf.kind() == Formula::Kind::Forall) r->witness.reset();
    return r;
  }
  if (!formula_symbols(f, pool).empty())
    return std::unexpected(CadError::refusal("closed formula unexpectedly contains free symbols"));
  auto truth = eval_qf(f, pool.symbol("__cad_iv_local", Domain::Real), BigRat(), pool);
  if (!truth) return std::unexpected(std::move(truth.error()));
  return Decision{*truth, std::nullopt};
}

}  // namespace vantorel::cad
