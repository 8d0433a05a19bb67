// The sieve's large-prime graph: relations with one or two primes above the
// base are edges between those primes (or between a prime and 1); every
// cycle multiplies into a relation whose large primes all occur squared.
#include <algorithm>
#include <utility>

#include "core/flint/qsieve.hpp"

namespace vantorel::flint::qs {

std::uint32_t LargePrimeGraph::vertex(std::uint64_t prime) {
  auto slot_of = [this](std::uint64_t p) {
    const std::size_t mask = slot_prime_.size() - 1;
    std::size_t i = (p * 0x9e3779b97f4a7c15ULL) >> 20 & mask;
    while (slot_prime_[i] != 0 && slot_prime_[i] != p) i = (i + 1) & mask;
    return i;
  };
  std::size_t i = slot_of(prime);
  if (slot_prime_[i] == prime) return slot_vertex_[i];
  const auto v = static_cast<std::uint32_t>(prime_.size());
  prime_.push_back(prime);
  parent_.push_back(v);
  slot_prime_[i] = prime;
  slot_vertex_[i] = v;
  if (2 * prime_.size() > slot_prime_.size()) {  // at half load, double
    std::vector<std::uint64_t> primes(2 * slot_prime_.size(), 0);
    std::vector<std::uint32_t> vertices(primes.size(), 0);
    slot_prime_.swap(primes);
    slot_vertex_.swap(vertices);
    for (std::uint32_t w = 0; w < prime_.size(); ++w) {
      const std::size_t k = slot_of(prime_[w]);
      slot_prime_[k] = prime_[w];
      slot_vertex_[k] = w;
    }
  }
  return v;
}

std::uint32_t LargePrimeGraph::find(std::uint32_t v) {
  while (parent_[v] != v) {
    parent_[v] = parent_[parent_[v]];  // path halving
    v = parent_[v];
  }
  return v;
}

void LargePrimeGraph::add(Relation rel, std::uint64_t p, std::uint64_t q) {
  if (prime_.empty()) vertex(1);  // vertex 0
  const std::uint32_t u = vertex(p), v = vertex(q);
  const std::uint32_t ru = find(u), rv = find(v);
  if (ru == rv) ++cycles_;
  else parent_[ru] = rv;
  if (q != 1) ++two_large_;
  edges_.push_back({u, v, std::move(rel)});
}

std::size_t LargePrimeGraph::combine_cycles(std::vector<Relation>& out, const fmpz_t n) const {
  const std::size_t nv = prime_.size();
  if (nv == 0) return 0;
  // The edges at each vertex, packed.
  std::vector<std::uint32_t> start(nv + 1, 0), at(2 * edges_.size());
  for (const Edge& e : edges_) {
    ++start[e.u + 1];
    ++start[e.v + 1];
  }
  for (std::size_t i = 0; i < nv; ++i) start[i + 1] += start[i];
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t i = 0; i < edges_.size(); ++i) {
      at[fill[edges_[i].u]++] = i;
      at[fill[edges_[i].v]++] = i;
    }
  }
  // A spanning forest by breadth-first search: each vertex's edge to its
  // parent and its depth. Every edge outside the forest closes one cycle.
  constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> up(nv, kNone), depth(nv, kNone), queue;
  std::vector<bool> in_tree(edges_.size(), false);
  for (std::uint32_t root = 0; root < nv; ++root) {
    if (depth[root] != kNone) continue;
    depth[root] = 0;
    queue.assign(1, root);
    for (std::size_t h = 0; h < queue.size(); ++h) {
      const std::uint32_t a = queue[h];
      for (std::uint32_t k = start[a]; k < start[a + 1]; ++k) {
        const Edge& e = edges_[at[k]];
        const std::uint32_t b = e.u == a ? e.v : e.u;
        if (depth[b] != kNone) continue;
        depth[b] = depth[a] + 1;
        up[b] = at[k];
        in_tree[at[k]] = true;
        queue.push_back(b);
      }
    }
  }
  auto other_end = [&](std::uint32_t a) {
    const Edge& e = edges_[up[a]];
    return e.u == a ? e.v : e.u;
  };
  std::vector<std::uint32_t> cycle;
  std::size_t with_two = 0;
  for (std::uint32_t i = 0; i < edges_.size(); ++i) {
    if (in_tree[i]) continue;
    Relation rel;
    auto take_vertex = [&](std::uint32_t a) {
      if (prime_[a] != 1) fmpz_mul_ui(rel.large.get(), rel.large.get(), prime_[a]);
    };
    cycle.assign(1, i);
    std::uint32_t a = edges_[i].u, b = edges_[i].v;
    // Up both tree paths to the common ancestor; each vertex passed is one
    // of the cycle's, the ancestor taken last.
    while (a != b) {
      if (depth[a] < depth[b]) std::swap(a, b);
      take_vertex(a);
      cycle.push_back(up[a]);
      a = other_end(a);
    }
    take_vertex(a);
    bool two = false;
    for (std::uint32_t k : cycle) {
      two = two || (edges_[k].u != 0 && edges_[k].v != 0);
      const Relation& r = edges_[k].rel;
      fmpz_mul(rel.y.get(), rel.y.get(), r.y.get());
      fmpz_mod(rel.y.get(), rel.y.get(), n);
      rel.rows.insert(rel.rows.end(), r.rows.begin(), r.rows.end());
    }
    out.push_back(std::move(rel));
    with_two += two;
  }
  return with_two;
}

}  // namespace vantorel::flint::qs
