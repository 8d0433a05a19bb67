// The checks over Q of the modular route; the reductions of the first two
// run in parallel blocks (zero_checks.hpp).
#include "core/poly/groebner/modular_proof.hpp"

#include <numeric>

#include "core/poly/groebner/pairs.hpp"
#include "core/poly/groebner/zero_checks.hpp"

namespace vantorel::groebner::modular {

namespace {

// Decides over Q whether a candidate basis holds, by exact reductions and by plain divisibility of
// monomials. The two reduction checks build their divisor pointers and keys once, then give
// all_zero a callback that reduces the item at one index and reports whether nothing remained. A
// budget stop travels as an error, apart from a false answer. The pointers refer into the caller's
// vector, which must stay unchanged while they are used.
std::vector<const WorkPoly*> pointers(const std::vector<WorkPoly>& v) {
  std::vector<const WorkPoly*> out;
  for (const WorkPoly& p : v) out.push_back(&p);
  return out;
}

// Positions plus one: the keys of a fixed list of divisors.
std::vector<std::uint64_t> keys(std::size_t n) {
  std::vector<std::uint64_t> out(n);
  std::iota(out.begin(), out.end(), std::uint64_t{1});
  return out;
}

}  // namespace

std::expected<bool, BudgetExceeded> all_reduce(const Ring& ring, const std::vector<WorkPoly>& polys,
                                               const std::vector<WorkPoly>& divisors) {
  const auto ptrs = pointers(divisors);
  const auto k = keys(divisors.size());
  // The callback only reads the shared lists and works in the reducer it is handed, as blocks may
  // run at the same time.
  return all_zero(ring, polys.size(), [&](std::size_t e, ExactReducer& reducer) -> std::expected<bool, BudgetExceeded> {
    auto r = reducer.normal_form(polys[e], ptrs, k);
    if (!r) return std::unexpected(r.error());
    return r->empty();
  });
}

std::expected<bool, BudgetExceeded> is_groebner(const Ring& ring, const std::vector<WorkPoly>& g) {
  const std::size_t w = ring.width();
  std::vector<pairs::Exponents> leading;
  std::vector<std::uint32_t> sugars;
  std::vector<pairs::CriticalPair> queue;
  for (std::size_t k = 0; k < g.size(); ++k) {
    // Entry k must be in both lists before update_pairs is called for it. The pair queue is
    // complete before any reduction starts.
    leading.push_back(ring.decode(g[k].term(0, w)));
    sugars.push_back(g[k].max_degree(ring));
    pairs::update_pairs(leading, sugars, queue, k);
  }
  const auto ptrs = pointers(g);
  const auto k = keys(g.size());
  return all_zero(ring, queue.size(), [&](std::size_t e, ExactReducer& reducer) -> std::expected<bool, BudgetExceeded> {
    const pairs::CriticalPair& pair = queue[e];
    // The i + 1 and j + 1 must match keys(), where position 0 has key 1.
    auto r = reducer.s_normal_form(g[pair.i], pair.i + 1, g[pair.j], pair.j + 1, ptrs, k);
    if (!r) return std::unexpected(r.error());
    return r->empty();
  });
}

bool is_reduced(const Ring& ring, const std::vector<WorkPoly>& g) {
  const std::size_t w = ring.width();
  for (std::size_t a = 0; a < g.size(); ++a)
    for (std::size_t b = 0; b < g.size(); ++b) {
      if (a == b) continue;
      // Starting at term 0 also rejects equal or dividing leads. With leads x² and y, a term xy in
      // the first element fails because y divides it. Coefficients are not looked at.
      for (std::size_t t = 0; t < g[b].size(); ++t)
        if (ring.divides(g[a].term(0, w), g[b].term(t, w))) return false;
    }
  return true;
}

bool leads_covered(const Ring& ring, const std::vector<WorkPoly>& d, const std::vector<WorkPoly>& g) {
  const std::size_t w = ring.width();
  for (const WorkPoly& p : d) {
    bool hit = false;
    // Leads x² and xy in d are covered by x in g, but not by x² alone. An empty d passes.
    for (const WorkPoly& q : g) hit = hit || ring.divides(q.term(0, w), p.term(0, w));
    if (!hit) return false;
  }
  return true;
}

}  // namespace vantorel::groebner::modular
