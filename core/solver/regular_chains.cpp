// Regular chains from lex bases.
#include "core/solver/regular_chains.hpp"

#include <fmt/format.h>

#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/reduce.hpp"
#include "core/poly/groebner/univariate.hpp"
#include "core/poly/unipoly.hpp"
#include "core/solver/gbpoly_convert.hpp"

namespace vantorel::solver::regular_chains {
namespace {

thread_local std::optional<SplitNote> split_note;

// The smallest slot that occurs, with its largest exponent; nothing for a
// constant.
std::optional<std::pair<std::size_t, std::uint32_t>> main_variable(const GbPoly& p) {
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
    if (!slot || slot->second > mv->second) slot = std::pair{GbPoly::make_monic(p, order), mv->second};
  }
  RegularChain chain{{}, n_vars};
  for (auto& s : slots)
    if (s) chain.polys.push_back(std::move(s->first));
  return chain;
}

SolveResult<std::vector<RegularChain>> triangularize(const IdList& equations, const IdList& vars,
                                                     const ExprPool& pool) {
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
  if (G.size() == 1 && G[0].terms.size() == 1 && !main_variable(G[0])) return std::vector<RegularChain>{};

  RegularChain K = extract_triangular_sets(G, n_vars, MonomialOrder::Lex);
  std::vector<RegularChain> candidates{K};
  const std::size_t last = n_vars - 1;
  for (std::size_t k = 0; k < K.polys.size(); ++k) {
    if (!main_variable(K.polys[k]) || !groebner::only_in_slot(K.polys[k], last)) continue;
    const UniPoly sqf = groebner::integer_model(K.polys[k], last)->squarefree_part();
    if (sqf.degree() <= 1) break;
    auto fz = sqf.factor_z();
    if (!fz) {
      // A stop parks itself in the trip slot; it passes on as a stop.
      if (fz.error() == FactorError::Stopped)
        if (auto stop = budget::take_pending_error()) return std::unexpected(*stop);
      return std::unexpected(not_polynomial(fmt::format("triangularize factorization: {}", fz.error().message())));
    }
    std::vector<RegularChain> split;
    for (const auto& [f, mult] : fz->factors) {
      if (f.degree() < 1) continue;
      RegularChain c = K;
      c.polys[k] = groebner::univariate_to_gbpoly(f, last, n_vars, MonomialOrder::Lex);
      split.push_back(std::move(c));
    }
    if (split.size() > 1) candidates = std::move(split);
    break;
  }
  // Containment: every generator of G reduces to zero modulo each chain.
  for (const RegularChain& c : candidates) {
    if (auto s = budget::check(); !s) return std::unexpected(s.error());
    bool contains = true;
    if (c.polys.empty()) {
      for (const GbPoly& p : G) contains = contains && p.is_zero();
    } else {
      auto b = buchberger::groebner_basis(c.polys, MonomialOrder::Lex);
      if (!b) return std::unexpected(b.error());
      for (const GbPoly& p : G) {
        auto r = reduce::normal_form(p, *b, MonomialOrder::Lex);
        if (!r) return std::unexpected(r.error());
        if (!r->is_zero()) {
          contains = false;
          break;
        }
      }
    }
    if (!contains) {
      split_note = SplitNote{G.size(), c.polys.size()};
      return std::unexpected(not_polynomial(refusal_text(*split_note)));
    }
  }
  return candidates;
}

std::optional<SplitNote> take_split_note() { return std::exchange(split_note, std::nullopt); }

}  // namespace vantorel::solver::regular_chains
