// Regular chains from lex bases.
#include "core/solver/regular_chains.hpp"

#include <fmt/format.h>

#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/reduce.hpp"
#include "core/solver/components.hpp"
#include "core/solver/gbpoly_convert.hpp"

namespace vantorel::solver::regular_chains {
namespace {

// The counts of this thread's last refusal. triangularize clears the note on entry and fills it
// only when a chain fails its checks.
thread_local std::optional<SplitNote> split_note;

// The smallest slot that occurs, with its largest exponent; nothing for a
// constant.
std::optional<std::pair<std::size_t, std::uint32_t>> main_variable(const GbPoly& p) {
  // The slot must be known before its degree can be measured, hence two passes over the terms.
  // With x in slot 0 and y in slot 1, x²·y + y³ gives slot 0 and degree 2. The zero polynomial has
  // no terms and gives nothing, like a constant.
  std::optional<std::size_t> m;
  for (const auto& [e, c] : p.terms)
    for (std::size_t i = 0; i < e.size(); ++i)
      if (e[i] > 0 && (!m || i < *m)) m = i;
  if (!m) return std::nullopt;
  std::uint32_t d = 0;
  for (const auto& [e, c] : p.terms) d = std::max(d, e[*m]);
  return std::pair{*m, d};
}

SolverError not_polynomial(std::string text) { return SolverError(SolverError::NotPolynomial{std::move(text)}); }

// Whether each initial is regular modulo the saturated ideal of the chain
// below it: sat(T) = (T) : (Π initials)^∞, and h is regular modulo an ideal
// S exactly when S : h^∞ = S.
SolveResult<bool> is_regular(const RegularChain& c) {
  for (std::size_t k = 0; k < c.polys.size(); ++k) {
    // The result is read without a test because extract_triangular_sets keeps only polynomials
    // that have a main variable. The same holds for the polynomials below.
    const std::size_t m = main_variable(c.polys[k])->first;
    const GbPoly h = components::initial(c.polys[k], m);
    // Chains are ordered by rising slot, so the elements below polynomial k are those after it.
    // For the last one this list is empty and the product of initials stays 1.
    std::vector<GbPoly> below(c.polys.begin() + static_cast<std::ptrdiff_t>(k) + 1, c.polys.end());
    GbPoly product = GbPoly::constant(BigRat(BigInt(1), BigInt(1)), c.n_vars);
    for (const GbPoly& q : below) product = GbPoly::mul(product, components::initial(q, main_variable(q)->first));
    auto gb = buchberger::groebner_basis(below, MonomialOrder::Lex);
    if (!gb) return std::unexpected(gb.error());
    auto sat = components::saturate(*gb, product);
    if (!sat) return std::unexpected(sat.error());
    auto again = components::saturate(*sat, h);
    if (!again) return std::unexpected(again.error());
    // Saturating can only enlarge an ideal, so an unchanged basis means h is regular. With y² − y
    // below and h = y, saturation leaves y − 1, the bases differ and the chain is rejected.
    if (!components::same_basis(*again, *sat)) return false;
  }
  return true;
}

}  // namespace

std::string refusal_text(const SplitNote& note) {
  return fmt::format(
      "triangularize: the {} lex basis generators do not extract to a triangular set — the {}-polynomial chain "
      "does not generate an ideal containing them, so it cuts out a larger variety than the input system; "
      "refusing rather than returning an under-determined chain",
      note.n_generators, note.chain_len);
}

RegularChain extract_triangular_sets(const std::vector<GbPoly>& basis, std::uint64_t n_vars, MonomialOrder order) {
  std::vector<std::optional<std::pair<GbPoly, std::uint32_t>>> slots(n_vars);
  for (const GbPoly& p : basis) {
    auto mv = main_variable(p);
    if (!mv || mv->first >= n_vars) continue;
    auto& slot = slots[mv->first];
    // Only a strictly lower degree replaces the held polynomial: degrees 3, 2, 2 keep the second
    // one.
    if (!slot || slot->second > mv->second) slot = std::pair{GbPoly::make_monic(p, order), mv->second};
  }
  RegularChain chain{{}, n_vars};
  // Reading the slots in rising order gives the chain the order is_regular relies on. Slots
  // without a polynomial are left out.
  for (auto& s : slots)
    if (s) chain.polys.push_back(std::move(s->first));
  return chain;
}

SolveResult<std::vector<RegularChain>> triangularize(const IdList& equations, const IdList& vars,
                                                     const ExprPool& pool) {
  // Cleared before any return, so a note from an earlier call can't be taken for this one's.
  split_note.reset();
  if (vars.empty()) return std::vector<RegularChain>{};
  const std::uint64_t n_vars = vars.size();
  std::vector<GbPoly> gens;
  for (ExprId eq : equations) {
    auto p = expr_to_gbpoly(pool, eq, vars, n_vars);
    if (!p) return std::unexpected(not_polynomial(p.error()));
    gens.push_back(std::move(*p));
  }
  auto g = buchberger::groebner_basis(std::move(gens), MonomialOrder::Lex);
  if (!g) return std::unexpected(g.error());
  const std::vector<GbPoly>& G = *g;
  // A single nonzero constant means the system is inconsistent. An empty basis does not match and
  // goes on to the split.
  if (G.size() == 1 && G[0].terms.size() == 1 && !main_variable(G[0])) return std::vector<RegularChain>{};

  // One chain per component of the split on factors of the eliminant and
  // on initials that vanish on part of the variety below them.
  auto parts = components::split(G, n_vars, false);
  if (!parts) return std::unexpected(parts.error());
  // Two outcomes are kept apart: an error was passed on above, while a result without a value
  // means the split reached its limit.
  if (!*parts)
    return std::unexpected(SolverError(SolverError::Incomplete{
        fmt::format("the triangular decomposition stopped after {} splits", components::kMaxSplits)}));
  std::vector<RegularChain> chains;
  for (const components::Basis& b : **parts) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    RegularChain c = extract_triangular_sets(b, n_vars, MonomialOrder::Lex);
    // Containment: every element of the component (whose ideal holds G)
    // reduces to zero modulo the chain's basis.
    bool contains = true;
    // An empty chain generates the zero ideal, which holds the component only if each of its
    // elements is zero.
    if (c.polys.empty()) {
      for (const GbPoly& p : b) contains = contains && p.is_zero();
    } else {
      auto cb = buchberger::groebner_basis(c.polys, MonomialOrder::Lex);
      if (!cb) return std::unexpected(cb.error());
      for (const GbPoly& p : b) {
        auto r = reduce::normal_form(p, *cb, MonomialOrder::Lex);
        if (!r) return std::unexpected(r.error());
        // A nonzero remainder shows that the chain lost a condition. For a component x², x·y, y²
        // with x in slot 0 the chain is x·y, y²; x² does not reduce to zero, and the counts would
        // be 3 and 2.
        if (!r->is_zero()) {
          contains = false;
          break;
        }
      }
    }
    // Regularity is tested only for a chain that passed containment; either failure ends in the
    // same refusal.
    auto regular = contains ? is_regular(c) : SolveResult<bool>(false);
    if (!regular) return std::unexpected(regular.error());
    if (!*regular) {
      // Both counts describe the failing component. One failure refuses the whole call, and the
      // chains already built are dropped.
      split_note = SplitNote{b.size(), c.polys.size()};
      return std::unexpected(not_polynomial(refusal_text(*split_note)));
    }
    chains.push_back(std::move(c));
  }
  return chains;
}

// Reads and clears in one step, so a second call without a new refusal gives nothing.
std::optional<SplitNote> take_split_note() { return std::exchange(split_note, std::nullopt); }

}  // namespace vantorel::solver::regular_chains
