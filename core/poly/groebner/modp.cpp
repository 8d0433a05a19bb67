// Buchberger's loop and the inter-reduction over a prime field.
#include "core/poly/groebner/modp.hpp"

#include <algorithm>
#include <optional>

#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/pairs.hpp"
#include "core/poly/groebner/modp_reduce.hpp"

namespace vantorel::groebner::modp {

std::uint32_t max_degree(const ModPoly& p, std::size_t w) {
  std::uint32_t d = 0;
  for (std::size_t t = 0; t < p.size(); ++t) d = std::max(d, p.term(t, w)[0]);
  return d;
}

void make_monic(ModPoly& p, const Field& f) {
  if (p.empty() || p.coeff[0] == 1) return;
  const ulong inv = f.inv(p.coeff[0]);
  for (ulong& c : p.coeff) c = f.mul(c, inv);
}

ModPoly image(const WorkPoly& w, const Ring& ring, const Field& f) {
  const std::size_t width = ring.width();
  ModPoly out;
  for (std::size_t t = 0; t < w.size(); ++t) {
    const ulong c = f.of(w.coeff[t].get());
    if (c == 0) continue;
    out.mono.insert(out.mono.end(), w.term(t, width), w.term(t, width) + width);
    out.coeff.push_back(c);
  }
  return out;
}

std::expected<std::vector<ModPoly>, BudgetExceeded> basis(const Ring& ring, const Field& f,
                                                          std::vector<ModPoly> gens,
                                                          const std::atomic<bool>* abandon) {
  std::vector<ModPoly> basis;
  if (gens.empty()) return basis;
  const std::size_t w = ring.width();
  std::vector<pairs::Exponents> leading;
  std::vector<std::uint32_t> sugars;
  std::vector<pairs::CriticalPair> queue;
  Reducers<ModPoly> reducers(ring);
  Reducer reducer(ring, f);
  const pairs::PairOrder tie{[&ring](const pairs::Exponents& a, const pairs::Exponents& b) {
                               return ring.cmp_exponents(a, b);
                             },
                             ring.block() != 0 || ring.order() == MonomialOrder::Lex};
  auto append = [&](ModPoly p) {
    make_monic(p, f);
    p.serial = reducer.new_serial();
    leading.push_back(ring.decode(p.term(0, w)));
    sugars.push_back(max_degree(p, w));
    basis.push_back(std::move(p));
    pairs::update_pairs(leading, sugars, queue, basis.size() - 1);
    reducers.add(basis, basis.size() - 1);
  };
  for (ModPoly& g : gens) {
    if (g.empty()) continue;
    append(std::move(g));
  }
  pairs::heapify(queue, tie);
  while (auto pair = pairs::pop_pair(queue, tie)) {
    if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    if (abandon && abandon->load(std::memory_order_relaxed)) return std::vector<ModPoly>{};
    auto r = reducer.s_normal_form(basis[pair->i], basis[pair->j], reducers.list(basis));
    if (!r) return std::unexpected(r.error());
    if (r->empty()) continue;
    append(std::move(*r));
    pairs::heapify(queue, tie);
  }
  return inter_reduce(ring, f, std::move(basis), &reducer);
}

std::expected<std::vector<ModPoly>, BudgetExceeded> inter_reduce(const Ring& ring, const Field& f,
                                                                 std::vector<ModPoly> basis, Reducer* with) {
  std::optional<Reducer> own;
  if (!with) {
    own.emplace(ring, f);
    with = &*own;
    for (ModPoly& g : basis) {
      make_monic(g, f);
      g.serial = with->new_serial();
    }
  }
  Reducer& reducer = *with;
  // An element goes when another leading monomial divides its own (of
  // equal ones the last stays), the others are reduced.
  std::vector<const ModPoly*> others;
  std::size_t i = 0;
  while (i < basis.size()) {
    others.clear();
    for (std::size_t j = 0; j < basis.size(); ++j)
      if (j != i) others.push_back(&basis[j]);
    auto r = reducer.normal_form(basis[i], others);
    if (!r) return std::unexpected(r.error());
    if (r->empty()) {
      basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    make_monic(*r, f);
    r->serial = reducer.new_serial();
    basis[i] = std::move(*r);
    ++i;
  }
  return basis;
}

}  // namespace vantorel::groebner::modp
