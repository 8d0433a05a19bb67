// Buchberger's loop and the inter-reduction over a prime field.
#include "core/poly/groebner/modp.hpp"

#include <algorithm>
#include <optional>

#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/pairs.hpp"
#include "core/poly/groebner/modp_reduce.hpp"

namespace vantorel::groebner::modp {

// Slot 0 of a term is its total degree. The whole polynomial is scanned because under an order
// such as lex the leading term need not have the highest degree; with no terms the result is 0.
std::uint32_t max_degree(const ModPoly& p, std::size_t w) {
  std::uint32_t d = 0;
  for (std::size_t t = 0; t < p.size(); ++t) d = std::max(d, p.term(t, w)[0]);
  return d;
}

// One inversion serves the whole polynomial: modulo 7, coefficients 3, 5 have inverse 5 and become
// 1, 4.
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
    // Dropping a vanished leading term lets the next one lead: modulo 5, 10x + 3 becomes 3. The
    // kept terms stay in order, but the result is not made monic here.
    if (c == 0) continue;
    out.mono.insert(out.mono.end(), w.term(t, width), w.term(t, width) + width);
    out.coeff.push_back(c);
  }
  return out;
}

namespace {

// The state and loop of one run, as groebner::buchberger keeps them.
class Mirror {
 public:
  // The tie-break lambda holds `ring` by reference, as the members do, so the ring and the field
  // must outlive the run.
  Mirror(const Ring& ring, const Field& f)
      : ring_(ring), f_(f), w_(ring.width()), reducers_(ring), reducer_(ring, f),
        tie_{[&ring](const pairs::Exponents& a, const pairs::Exponents& b) { return ring.cmp_exponents(a, b); },
             ring.block() != 0 || ring.order() == MonomialOrder::Lex} {}

  // A new element; `update` runs the pair update for it (an element taken
  // over with its pairs already queued does not).
  void append(ModPoly p, bool update = true) {
    make_monic(p, f_);
    p.serial = reducer_.new_serial();
    leading_.push_back(ring_.decode(p.term(0, w_)));
    sugars_.push_back(max_degree(p, w_));
    basis_.push_back(std::move(p));
    if (update) pairs::update_pairs(leading_, sugars_, queue_, basis_.size() - 1);
    reducers_.add(basis_, basis_.size() - 1);
  }
  std::vector<pairs::CriticalPair>& queue() { return queue_; }

  std::expected<std::vector<ModPoly>, BudgetExceeded> finish(const std::atomic<bool>* abandon) {
    pairs::heapify(queue_, tie_);
    while (auto pair = pairs::pop_pair(queue_, tie_)) {
      if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
      // An abandoned run returns the same empty list as an input without nonzero generators; the
      // caller tells them apart by the flag.
      if (abandon && abandon->load(std::memory_order_relaxed)) return std::vector<ModPoly>{};
      // The reducer list is asked for again for each pair, because an append can reallocate
      // `basis_`. Pair indices stay valid, as elements are only added at the end.
      auto r = reducer_.s_normal_form(basis_[pair->i], basis_[pair->j], reducers_.list(basis_));
      if (!r) return std::unexpected(r.error());
      if (r->empty()) continue;
      append(std::move(*r));
      // The append changed the queue outside the heap operations, so the heap is rebuilt before
      // the next pop.
      pairs::heapify(queue_, tie_);
    }
    // This moves `basis_` out, so a run can finish only once.
    return inter_reduce(ring_, f_, std::move(basis_), &reducer_);
  }

 private:
  const Ring& ring_;
  const Field& f_;
  std::size_t w_;
  std::vector<ModPoly> basis_;
  std::vector<pairs::Exponents> leading_;
  std::vector<std::uint32_t> sugars_;
  std::vector<pairs::CriticalPair> queue_;
  Reducers<ModPoly> reducers_;
  Reducer reducer_;
  pairs::PairOrder tie_;
};

}  // namespace

std::expected<std::vector<ModPoly>, BudgetExceeded> basis(const Ring& ring, const Field& f,
                                                          std::vector<ModPoly> gens,
                                                          const std::atomic<bool>* abandon) {
  if (gens.empty()) return std::vector<ModPoly>{};
  Mirror run(ring, f);
  for (ModPoly& g : gens)
    if (!g.empty()) run.append(std::move(g));
  return run.finish(abandon);
}

bool takes_over(const Halted& halted, const Field& f) {
  // Only leading coefficients matter, as they keep the leading monomials and with them the queued
  // pairs: modulo 5, 3x + 10 passes and 10x + 3 does not.
  auto survives = [&](const WorkPoly& p) { return f.of(p.coeff[0].get()) != 0; };
  return survives(halted.pending) && std::all_of(halted.basis.begin(), halted.basis.end(), survives);
}

std::expected<std::vector<ModPoly>, BudgetExceeded> basis_from(const Ring& ring, const Field& f,
                                                               const Halted& halted,
                                                               const std::atomic<bool>* abandon) {
  Mirror run(ring, f);
  // Elements go in at their old positions, which the pairs of the halted queue refer to.
  for (const WorkPoly& g : halted.basis) run.append(image(g, ring, f), false);
  // The queue must be in place before the pending remainder is appended: its update works on these
  // pairs, and a later assignment would discard the new ones.
  run.queue() = halted.queue;
  run.append(image(halted.pending, ring, f));
  return run.finish(abandon);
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
  // One pass is enough: a kept element retains its leading monomial, and later erasures only
  // remove possible divisors.
  while (i < basis.size()) {
    others.clear();
    // Rebuilt for each element, since an erasure shifts the elements these pointers refer to.
    for (std::size_t j = 0; j < basis.size(); ++j)
      if (j != i) others.push_back(&basis[j]);
    auto r = reducer.normal_form(basis[i], others);
    if (!r) return std::unexpected(r.error());
    if (r->empty()) {
      // The next element slides into position i, so i does not advance. With leading monomials x²,
      // x the first reduces to zero and x is then taken at index 0.
      basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    make_monic(*r, f);
    // The contents changed, so the old serial must not stand for them; later elements are reduced
    // by this new form.
    r->serial = reducer.new_serial();
    basis[i] = std::move(*r);
    ++i;
  }
  return basis;
}

}  // namespace vantorel::groebner::modp
