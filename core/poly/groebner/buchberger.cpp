// Buchberger's algorithm with the sugar strategy, and the inter-reduction.
#include "core/poly/groebner/buchberger.hpp"

#include <algorithm>
#include <optional>

#include "core/common/panic.hpp"
#include "core/poly/groebner/engine.hpp"
#include "core/poly/groebner/exact_reduce.hpp"
#include "core/poly/groebner/modular.hpp"
#include "core/poly/groebner/pairs.hpp"

namespace vantorel {

namespace groebner {

namespace {

// The S-pairs with one lcm that reduced to zero since the divisor list last
// changed. With the divisor list fixed, each monomial has one divisor (the
// first in the list whose leading monomial divides it), so the normal form
// is a linear map. For pairs of one lcm L, S(a, b) = S(a, c) − S(b, c)
// (S(x, y) = L/lt(x)·x − L/lt(y)·y), so a pair whose two elements are joined
// by a chain of such zero pairs has a zero normal form too: it is taken as
// reduced without the reduction, and the run stays the same.
class ZeroPairs {
 public:
  bool implied(const pairs::CriticalPair& p) {
    Group* g = find(p.lcm, false);
    return g && root(*g, p.i) == root(*g, p.j);
  }
  void add(const pairs::CriticalPair& p) {
    Group& g = *find(p.lcm, true);
    const std::size_t a = root(g, p.i), b = root(g, p.j);
    if (a != b) g.up.emplace_back(a, b);
  }
  // Forgets every group but keeps their storage for the next stretch.
  void clear() {
    if (used_ == 0) return;
    used_ = 0;
    std::fill(index_.begin(), index_.end(), 0);
  }

 private:
  // A union-find over element positions as (element, parent) links; an
  // element without a link is a root. Groups stay small (the elements whose
  // leading monomials divide one lcm), so links are searched in a line.
  struct Group {
    pairs::Exponents lcm;
    std::vector<std::pair<std::size_t, std::size_t>> up;
  };
  static std::size_t root(Group& g, std::size_t x) {
    for (;;) {
      auto it = std::find_if(g.up.begin(), g.up.end(), [&](const auto& l) { return l.first == x; });
      if (it == g.up.end()) return x;
      x = it->second;
    }
  }
  static std::uint64_t hash(const pairs::Exponents& e) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (std::uint32_t x : e) h = (h ^ x) * 0x100000001b3ull;
    return h ^ (h >> 29);
  }
  // The group of an lcm (made when `create`), found through an open index
  // of group numbers plus one.
  Group* find(const pairs::Exponents& lcm, bool create) {
    if (index_.empty()) index_.assign(64, 0);
    std::size_t mask = index_.size() - 1, s = hash(lcm) & mask;
    for (; index_[s] != 0; s = (s + 1) & mask)
      if (groups_[index_[s] - 1].lcm == lcm) return &groups_[index_[s] - 1];
    if (!create) return nullptr;
    if (used_ == groups_.size()) groups_.emplace_back();
    Group& g = groups_[used_++];
    g.lcm = lcm;
    g.up.clear();
    index_[s] = static_cast<std::uint32_t>(used_);
    if (2 * used_ > index_.size()) {
      index_.assign(2 * index_.size(), 0);
      mask = index_.size() - 1;
      for (std::size_t k = 0; k < used_; ++k) {
        std::size_t t = hash(groups_[k].lcm) & mask;
        while (index_[t] != 0) t = (t + 1) & mask;
        index_[t] = static_cast<std::uint32_t>(k + 1);
      }
    }
    return &g;
  }
  std::vector<Group> groups_;
  std::size_t used_ = 0;
  std::vector<std::uint32_t> index_;
};

}  // namespace

std::vector<WorkPoly> to_work_list(const std::vector<GbPoly>& polys, const Ring& ring) {
  std::vector<WorkPoly> out;
  out.reserve(polys.size());
  for (const GbPoly& p : polys) {
    if (p.n_vars != ring.n_vars()) panic("Gröbner generators over different slot counts");
    if (p.is_zero()) continue;
    out.push_back(to_work(p, ring).poly);
    make_primitive(out.back());
  }
  return out;
}

std::vector<GbPoly> to_monic_list(const std::vector<WorkPoly>& polys, const Ring& ring) {
  std::vector<GbPoly> out;
  out.reserve(polys.size());
  for (const WorkPoly& p : polys) out.push_back(to_monic_gbpoly(p, ring));
  return out;
}

std::expected<std::vector<WorkPoly>, BudgetExceeded> buchberger(const Ring& ring, std::vector<WorkPoly> gens,
                                                                std::size_t max_bits, Halted* halted) {
  if (gens.empty()) return gens;
  const std::size_t w = ring.width();
  std::vector<WorkPoly> basis;
  std::vector<pairs::Exponents> leading;
  std::vector<std::uint32_t> sugars;
  std::vector<pairs::CriticalPair> queue;
  Reducers<WorkPoly> reducers(ring);
  ExactReducer reducer(ring);  // basis elements never change during the loop
  const pairs::PairOrder tie{[&ring](const pairs::Exponents& a, const pairs::Exponents& b) {
                               return ring.cmp_exponents(a, b);
                             },
                             ring.block() != 0 || ring.order() == MonomialOrder::Lex};
  basis.reserve(2 * gens.size());
  leading.reserve(2 * gens.size());
  sugars.reserve(2 * gens.size());
  auto append = [&](WorkPoly p) {
    leading.push_back(ring.decode(p.term(0, w)));
    sugars.push_back(p.max_degree(ring));
    basis.push_back(std::move(p));
    pairs::update_pairs(leading, sugars, queue, basis.size() - 1);
    reducers.add(basis, basis.size() - 1);
  };
  for (WorkPoly& g : gens) append(std::move(g));
  pairs::heapify(queue, tie);
  ZeroPairs zeros;
  while (auto pair = pairs::pop_pair(queue, tie)) {
    if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    if (zeros.implied(*pair)) continue;
    const auto& divisors = reducers.list(basis);
    auto r = reducer.s_normal_form(basis[pair->i], pair->i + 1, basis[pair->j], pair->j + 1, divisors,
                                   reducers.keys());
    if (!r) return std::unexpected(r.error());
    if (r->empty()) {
      zeros.add(*pair);
      continue;
    }
    zeros.clear();
    make_primitive(*r);
    if (max_bits && std::any_of(r->coeff.begin(), r->coeff.end(),
                                [&](const flint::Fmpz& c) { return fmpz_bits(c.get()) > max_bits; })) {
      if (halted) *halted = Halted{std::move(basis), std::move(*r), std::move(queue)};
      return std::vector<WorkPoly>{};
    }
    // The queue pops in one total order (no two pairs tie), so any heap of
    // its pairs serves: when the update removed no old pair, the old ones
    // still form a heap and the new ones are pushed onto it.
    const std::size_t before = queue.size(), k = basis.size();
    append(std::move(*r));
    std::size_t added = 0;
    while (added < queue.size() && queue[queue.size() - 1 - added].j == k) ++added;
    if (queue.size() == before + added) {
      auto later = [&](const pairs::CriticalPair& a, const pairs::CriticalPair& b) {
        return pairs::comes_later(a, b, tie);
      };
      for (std::size_t e = before; e < queue.size(); ++e)
        std::push_heap(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(e + 1), later);
    } else {
      pairs::heapify(queue, tie);
    }
  }
  return reduce_groebner(ring, std::move(basis), &reducer);
}

std::expected<std::vector<WorkPoly>, BudgetExceeded> reduce_groebner(const Ring& ring, std::vector<WorkPoly> basis,
                                                                     ExactReducer* reducer) {
  // On a Gröbner basis the element-by-element inter-reduction removes
  // exactly the elements whose leading monomial is a multiple of another's
  // (of equal ones the last stays) and reduces the others modulo the rest.
  // The survivors form a Gröbner basis, so the normal form of a tail modulo
  // all of them is unique up to a factor whatever divisor each step takes,
  // and no tail term is a multiple of its own leading monomial (every tail
  // term is smaller): one reducer with kept rows serves every survivor.
  const std::size_t w = ring.width();
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < basis.size(); ++i) {
    bool covered = basis[i].empty();
    for (std::size_t j = 0; j < basis.size() && !covered; ++j) {
      if (j == i || basis[j].empty() || !ring.divides(basis[j].term(0, w), basis[i].term(0, w))) continue;
      covered = j > i || ring.cmp(basis[j].term(0, w), basis[i].term(0, w)) != 0;
    }
    if (!covered) kept.push_back(i);
  }
  // Divisors smallest leading monomial first, as in the main loop.
  std::vector<std::size_t> by_lead = kept;
  std::sort(by_lead.begin(), by_lead.end(),
            [&](std::size_t a, std::size_t b) { return ring.cmp(basis[a].term(0, w), basis[b].term(0, w)) < 0; });
  std::vector<const WorkPoly*> divisors;
  std::vector<std::uint64_t> keys;
  for (std::size_t i : by_lead) {
    divisors.push_back(&basis[i]);
    keys.push_back(i + 1);
  }
  std::optional<ExactReducer> own;
  if (!reducer) reducer = &own.emplace(ring);
  std::vector<WorkPoly> out;
  out.reserve(kept.size());
  for (std::size_t i : kept) {
    auto r = reducer->tail_normal_form(basis[i], divisors, keys);
    if (!r) return std::unexpected(r.error());
    make_primitive(*r);
    out.push_back(std::move(*r));
  }
  return out;
}

std::expected<std::vector<WorkPoly>, BudgetExceeded> inter_reduce(const Ring& ring, std::vector<WorkPoly> basis) {
  std::vector<const WorkPoly*> others;
  std::size_t i = 0;
  while (i < basis.size()) {
    others.clear();
    for (std::size_t j = 0; j < basis.size(); ++j)
      if (j != i) others.push_back(&basis[j]);
    auto r = normal_form(ring, basis[i], others);
    if (!r) return std::unexpected(r.error());
    if (r->empty()) {
      basis.erase(basis.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    make_primitive(*r);
    basis[i] = std::move(*r);
    ++i;
  }
  return basis;
}

}  // namespace groebner

namespace buchberger {

namespace {

std::size_t slot_count(const std::vector<GbPoly>& polys) { return polys.empty() ? 0 : polys.front().n_vars; }

// The coefficient size, in bits, at which a grevlex run turns to the
// modular route: katsura-7's elements stay below 170 bits and katsura-8's
// below this bound (both are faster over Q: their runs have many more
// reduction steps than big coefficients), cyclic-6's pass 2,500.
constexpr std::size_t kModularBits = 512;

}  // namespace

std::expected<std::vector<GbPoly>, BudgetExceeded> groebner_basis(std::vector<GbPoly> generators,
                                                                  MonomialOrder order) {
  const groebner::Ring ring(slot_count(generators), order);
  std::vector<groebner::WorkPoly> work = groebner::to_work_list(generators, ring);
  // Over Q the coefficients of intermediate elements can grow far beyond
  // those of the basis, and the run then spends its time in big-integer
  // arithmetic; modulo word-size primes they cannot grow. While they stay
  // small the rational run is the cheaper one (the modular route repeats a
  // run of the same shape per prime), so it goes first and hands over once
  // an element passes the bound. The modular route proves what it returns,
  // and hands back when it cannot.
  if (order == MonomialOrder::GrevLex && !work.empty()) {
    groebner::Halted halted;
    auto g = groebner::buchberger(ring, work, kModularBits, &halted);
    if (!g) return std::unexpected(g.error());
    if (!g->empty()) return groebner::to_monic_list(*g, ring);
    auto m = groebner::modular::grevlex_basis(ring, work, &halted);
    if (!m) return std::unexpected(m.error());
    if (*m) return groebner::to_monic_list(**m, ring);
  }
  auto g = groebner::buchberger(ring, std::move(work));
  if (!g) return std::unexpected(g.error());
  return groebner::to_monic_list(*g, ring);
}

std::expected<std::vector<GbPoly>, BudgetExceeded> elimination_basis(std::vector<GbPoly> generators,
                                                                      std::size_t block) {
  const groebner::Ring ring = groebner::Ring::elimination(slot_count(generators), block);
  auto g = groebner::buchberger(ring, groebner::to_work_list(generators, ring));
  if (!g) return std::unexpected(g.error());
  return groebner::to_monic_list(*g, ring);
}

std::expected<std::vector<GbPoly>, BudgetExceeded> reduce_basis(std::vector<GbPoly> basis, MonomialOrder order) {
  const groebner::Ring ring(slot_count(basis), order);
  std::vector<groebner::WorkPoly> work;
  for (const GbPoly& p : basis) {
    if (p.n_vars != ring.n_vars()) panic("Gröbner generators over different slot counts");
    work.push_back(groebner::to_work(p, ring).poly);  // zeros too: they reduce to zero and go
    groebner::make_primitive(work.back());
  }
  auto g = groebner::inter_reduce(ring, std::move(work));
  if (!g) return std::unexpected(g.error());
  return groebner::to_monic_list(*g, ring);
}

}  // namespace buchberger

}  // namespace vantorel
