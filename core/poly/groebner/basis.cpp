// The GroebnerBasis operations and the lex strategy.
#include "core/poly/groebner/basis.hpp"

#include <algorithm>

#include "core/poly/groebner/buchberger.hpp"
#include "core/poly/groebner/f5.hpp"
#include "core/poly/groebner/fglm.hpp"
#include "core/poly/groebner/reduce.hpp"

namespace vantorel {

namespace {

bool free_of(const GbPoly& p, const std::vector<std::size_t>& positions) {
  for (const auto& [e, c] : p.terms)
    for (std::size_t s : positions)
      if (s < e.size() && e[s] != 0) return false;
  return true;
}

std::vector<GbPoly> keep_free_of(const std::vector<GbPoly>& polys, const std::vector<std::size_t>& positions) {
  std::vector<GbPoly> out;
  for (const GbPoly& p : polys)
    if (free_of(p, positions)) out.push_back(p);
  return out;
}

// p with slot perm[i] moved to slot i (or back, with `inverse`).
GbPoly permuted(const GbPoly& p, const std::vector<std::size_t>& perm, bool inverse) {
  GbPoly out{{}, p.n_vars};
  for (const auto& [e, c] : p.terms) {
    GbPoly::Exponents f(e.size());
    for (std::size_t i = 0; i < perm.size(); ++i) {
      if (inverse) f[perm[i]] = e[i];
      else f[i] = e[perm[i]];
    }
    out.terms.emplace(std::move(f), c);
  }
  return out;
}

}  // namespace

GroebnerBasis::Result GroebnerBasis::compute_with_order(std::vector<GbPoly> generators, MonomialOrder order) {
  auto g = buchberger::groebner_basis(std::move(generators), order);
  if (!g) return std::unexpected(g.error());
  return GroebnerBasis{std::move(*g), order};
}

GroebnerBasis::Result GroebnerBasis::compute_lex(std::vector<GbPoly> generators) {
  if (generators.empty() || generators.front().n_vars <= 1)
    return compute_with_order(std::move(generators), MonomialOrder::Lex);
  const std::size_t n = generators.front().n_vars;
  auto grevlex = buchberger::groebner_basis(generators, MonomialOrder::GrevLex);
  if (!grevlex) return std::unexpected(grevlex.error());
  if (fglm::is_zero_dimensional(*grevlex, n)) {
    auto lex = fglm::fglm_to_lex(*grevlex, n);
    if (!lex) return std::unexpected(lex.error());
    if (*lex) return GroebnerBasis{std::move(**lex), MonomialOrder::Lex};
  }
  return compute_with_order(std::move(generators), MonomialOrder::Lex);
}

GroebnerBasis::Result GroebnerBasis::compute_f5(std::vector<GbPoly> generators, MonomialOrder order) {
  auto g = f5::groebner_basis_f5(std::move(generators), order);
  if (!g) return std::unexpected(g.error());
  return GroebnerBasis{std::move(*g), order};
}

std::expected<GbPoly, BudgetExceeded> GroebnerBasis::reduce(const GbPoly& p) const {
  return reduce::normal_form(p, polys, order);
}

std::expected<bool, BudgetExceeded> GroebnerBasis::contains(const GbPoly& p) const {
  auto r = reduce(p);
  if (!r) return std::unexpected(r.error());
  return r->is_zero();
}

GroebnerBasis::Result GroebnerBasis::eliminate(const std::vector<std::size_t>& positions,
                                               const std::vector<GbPoly>& generators) const {
  const std::size_t n = polys.empty() ? 0 : polys.front().n_vars;
  std::vector<std::size_t> elim;
  for (std::size_t s : positions)
    if (s < n) elim.push_back(s);
  std::sort(elim.begin(), elim.end());
  elim.erase(std::unique(elim.begin(), elim.end()), elim.end());
  const bool prefix = elim.empty() || elim.back() + 1 == elim.size();
  if (order == MonomialOrder::Lex && prefix) return GroebnerBasis{keep_free_of(polys, elim), order};
  if (elim.empty()) return *this;

  // The eliminated variables first, then a basis under the elimination
  // order for them: its elements free of them generate the elimination
  // ideal and are its reduced grevlex basis. A full lex basis would serve
  // too, at a far higher price on positive-dimensional systems.
  std::vector<std::size_t> perm = elim;
  for (std::size_t s = 0; s < n; ++s)
    if (!std::binary_search(elim.begin(), elim.end(), s)) perm.push_back(s);
  std::vector<GbPoly> moved;
  for (const GbPoly& p : generators.empty() ? polys : generators) moved.push_back(permuted(p, perm, false));
  auto block = buchberger::elimination_basis(std::move(moved), elim.size());
  if (!block) return std::unexpected(block.error());
  std::vector<std::size_t> front(elim.size());
  for (std::size_t i = 0; i < front.size(); ++i) front[i] = i;
  std::vector<GbPoly> kept;
  for (const GbPoly& p : keep_free_of(*block, front)) kept.push_back(permuted(p, perm, true));
  // The other variables keep their relative order, so grevlex restricted
  // to them is grevlex over them: the kept elements are already the
  // reduced grevlex basis.
  if (order == MonomialOrder::GrevLex) return GroebnerBasis{std::move(kept), order};
  if (order == MonomialOrder::Lex) return compute_lex(std::move(kept));
  return compute_with_order(std::move(kept), order);
}

}  // namespace vantorel
