/*
 * Gathers the conditions under which a symbolic result holds and looks for contradictions among
 * them. A requirement enters through require_side_condition, which splits nonzero requirements
 * into polynomial factors, asks a SignProver about them and about domain requirements, and appends
 * what stays unproved without duplicates. clashing_conditions later reads such a list as sign
 * facts and returns a pair that cannot hold together, which clash_text turns into words. The
 * prover hook is the one piece of shared mutable state here; the condition list belongs to the
 * caller.
 */
#include "core/poly/side_conditions.hpp"

#include <algorithm>

#include "core/kernel/pool.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::poly {

namespace {

// Proves nothing, so with this prover every condition that is put to it ends up in the list.
class Undecided final : public SignProver {
 public:
  bool proves(const SideCondition&, ExprPool&) const override { return false; }
};

}  // namespace

const SignProver& undecided_prover() {
  static const Undecided prover;
  return prover;
}

Hook<const SignProver*> sign_prover_hook{nullptr};

// The hook is read on every call, so a prover set later takes effect at the next call; a null hook
// falls back to the undecided one.
const SignProver& installed_prover() {
  const SignProver* p = sign_prover_hook.get();
  return p ? *p : undecided_prover();
}

void append_condition(std::vector<SideCondition>& conditions, const SideCondition& c) {
  if (std::find(conditions.begin(), conditions.end(), c) == conditions.end()) conditions.push_back(c);
}

// A product is nonzero exactly when each factor is, so x²·(x − 1) yields x ≠ 0 and x − 1 ≠ 0;
// multiplicities do not matter and constant factors are skipped.
void require_nonzero_factors(std::vector<SideCondition>& conditions, const SignProver& prover, ExprId e,
                             ExprPool& pool) {
  IdList candidates;
  IdList vars = free_symbols_sorted(e, pool);
  if (!vars.empty()) {
    if (auto p = MultiPoly::from_symbolic(pool, e, vars)) {
      if (auto f = p->factor_over_z()) {
        for (const auto& [factor, mult] : f->factors) {
          if (factor.total_degree() == 0) continue;
          const ExprId id = factor.to_expr(pool);
          if (std::find(candidates.begin(), candidates.end(), id) == candidates.end()) candidates.push_back(id);
        }
      }
    }
  }
  // With no symbols, no polynomial form, no factorisation or only constant factors, e itself is
  // the candidate, so the requirement is never dropped silently.
  if (candidates.empty()) candidates.push_back(e);
  for (ExprId f : candidates) {
    const SideCondition c = SideCondition::non_zero(f);
    if (!prover.proves(c, pool)) append_condition(conditions, c);
  }
}

// A Positive condition goes to the callback alone: neither the prover nor the list is touched for
// it here.
void require_side_condition(std::vector<SideCondition>& conditions, const SignProver& prover,
                            const SideCondition& condition, ExprPool& pool,
                            const std::function<void(ExprId)>& positive) {
  switch (condition.kind) {
    case SideCondition::NonZero: require_nonzero_factors(conditions, prover, condition.expr, pool); break;
    case SideCondition::Positive: positive(condition.expr); break;
    case SideCondition::InDomain:
      if (!prover.proves(condition, pool)) append_condition(conditions, condition);
      break;
  }
}

namespace {

// e > 0 (strict) or e ≥ 0, with the condition it came from.
struct SignFact {
  ExprId e;
  bool strict;
  SideCondition source;
};

// NonZero and the remaining domains give no bound on a sign, so they take no part in the clash
// search.
std::optional<SignFact> sign_fact(const SideCondition& c) {
  if (c.kind == SideCondition::Positive) return SignFact{c.expr, true, c};
  if (c.kind == SideCondition::InDomain && c.domain == Domain::Positive) return SignFact{c.expr, true, c};
  if (c.kind == SideCondition::InDomain && c.domain == Domain::NonNegative) return SignFact{c.expr, false, c};
  return std::nullopt;
}

// An end of the set of p allowed so far, with the condition that set it.
struct End {
  BigRat at;
  // True when the end itself is excluded.
  bool strict;
  SideCondition source;
};

// The one real symbol p of e (π and i are not parameters) and e = α·p + β,
// α ≠ 0; none otherwise.
std::optional<std::tuple<ExprId, BigRat, BigRat>> affine_in_one_symbol(ExprId e, ExprPool& pool) {
  const IdList symbols = free_symbols_sorted(e, pool);
  if (symbols.size() != 1) return std::nullopt;
  const ExprId p = symbols[0];
  const auto* sym = pool.node(p).get_if<node::Symbol>();
  if (!sym || pool.is_pi(p) || pool.is_imaginary_unit(p) || sym->domain == Domain::Complex) return std::nullopt;
  auto q = QPoly::from_expr(e, p, pool);
  if (!q || QPoly::degree(*q) != 1) return std::nullopt;
  return std::tuple{p, QPoly::coeff(*q, 1), QPoly::coeff(*q, 0)};
}

}  // namespace

// Tries single facts, then pairs by their sum, then intervals per symbol. An empty answer only
// means that these tests found no clash: −1 − p² > 0 alone passes, being neither constant nor
// affine.
std::optional<std::pair<SideCondition, SideCondition>> clashing_conditions(const std::vector<SideCondition>& conditions,
                                                                           ExprPool& pool) {
  std::vector<SignFact> facts;
  for (const SideCondition& c : conditions)
    if (auto f = sign_fact(c)) facts.push_back(*f);
  for (const SignFact& f : facts)
    if (auto v = pool.as_rational(rules::simplify(f.e, pool).value); v && (v->sign() < 0 || (f.strict && v->sign() == 0)))
      return std::pair{f.source, f.source};
  for (std::size_t i = 0; i < facts.size(); ++i)
    for (std::size_t j = i + 1; j < facts.size(); ++j) {
      // Adding two facts can cancel the symbols, even several: x − y > 0 and y − x ≥ 0 sum to 0
      // with one strict, a clash, while two non-strict facts still allow x = y.
      const auto sum = pool.as_rational(rules::simplify(pool.add({facts[i].e, facts[j].e}), pool).value);
      if (sum && (sum->sign() < 0 || (sum->sign() == 0 && (facts[i].strict || facts[j].strict))))
        return std::pair{facts[i].source, facts[j].source};
    }
  // Per symbol, the interval the affine facts leave it.
  std::vector<std::pair<ExprId, std::pair<std::optional<End>, std::optional<End>>>> ranges;
  // The reference points into `ranges` and a later call may reallocate it, so it must not be kept
  // beyond one pass of the loop.
  auto range_of = [&](ExprId p) -> std::pair<std::optional<End>, std::optional<End>>& {
    for (auto& [q, r] : ranges)
      if (q == p) return r;
    std::pair<std::optional<End>, std::optional<End>> r;
    const Domain d = pool.node(p).get_if<node::Symbol>()->domain;
    // The symbol's declared domain seeds the lower end, so p − 1 < 0 style facts are also tested
    // against p > 0 or p ≥ 0.
    if (d == Domain::Positive || d == Domain::NonNegative)
      r.first = End{BigRat(BigInt(0), BigInt(1)), d == Domain::Positive, SideCondition::in_domain(p, d)};
    ranges.emplace_back(p, r);
    return ranges.back().second;
  };
  auto tighter = [](const End& a, const std::optional<End>& b, bool lower) {
    if (!b) return true;
    if (a.at == b->at) return a.strict && !b->strict;
    return lower ? b->at < a.at : a.at < b->at;
  };
  for (const SignFact& f : facts) {
    auto affine = affine_in_one_symbol(f.e, pool);
    if (!affine) continue;
    const auto& [p, alpha, beta] = *affine;
    // α·p + β > 0: p > −β/α for α > 0, p < −β/α for α < 0.
    BigRat at;
    // The division relies on α ≠ 0, which the degree test in affine_in_one_symbol ensures. For 3 −
    // 2p > 0, 3/(−2) negated gives p < 3/2; with p − 2 > 0 the ends cross, though the sum 1 − p
    // decided nothing.
    mpq_div(at.get(), beta.get(), alpha.get());
    mpq_neg(at.get(), at.get());
    const End end{at, f.strict, f.source};
    auto& [lo, hi] = range_of(p);
    const bool lower = alpha.sign() > 0;
    if (tighter(end, lower ? lo : hi, lower)) (lower ? lo : hi) = end;
    // Equal ends clash only if one is excluded; p ≥ 1 with p ≤ 1 still leaves p = 1.
    if (lo && hi && (hi->at < lo->at || (hi->at == lo->at && (lo->strict || hi->strict))))
      return std::pair{lo->source, hi->source};
  }
  return std::nullopt;
}

std::string clash_text(const std::pair<SideCondition, SideCondition>& clash, const ExprPool& pool) {
  std::string first, second;
  clash.first.fmt(pool, first);
  // Equal members mean that one condition fails by itself, as the single-fact test reports it.
  if (clash.first == clash.second) return first + ", which never holds";
  clash.second.fmt(pool, second);
  return first + " and " + second + ", which no real values of the parameters satisfy together";
}

}  // namespace vantorel::poly
