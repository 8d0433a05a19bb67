// Critical pairs: the Gebauer–Möller update and the sugar queue.
#include "core/poly/groebner/pairs.hpp"

#include <algorithm>
#include <limits>

#include "core/common/panic.hpp"

namespace vantorel::pairs {

namespace {

std::uint32_t degree(const Exponents& e) {
  std::uint32_t d = 0;
  for (std::uint32_t x : e) d += x;  // wraps like the sugar arithmetic it feeds
  return d;
}

Exponents lcm(const Exponents& a, const Exponents& b) {
  Exponents out(std::min(a.size(), b.size()));
  for (std::size_t s = 0; s < out.size(); ++s) out[s] = std::max(a[s], b[s]);
  return out;
}

bool coprime(const Exponents& a, const Exponents& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t s = 0; s < n; ++s)
    if (a[s] != 0 && b[s] != 0) return false;
  return true;
}

// a divides b slot by slot over their common length.
bool divides(const Exponents& a, const Exponents& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t s = 0; s < n; ++s)
    if (a[s] > b[s]) return false;
  return true;
}

// The sugar excess of an element: its sugar above the degree of its leading
// monomial, never below zero.
std::uint32_t excess(const Exponents& lm, std::uint32_t sugar) {
  const std::uint32_t d = degree(lm);
  return sugar > d ? sugar - d : 0;
}

struct Candidate {
  std::size_t i;
  Exponents lcm;
  std::uint32_t excess;
};

// Whether lcm(a, b) == l, without forming the lcm.
bool lcm_is(const Exponents& a, const Exponents& b, const Exponents& l) {
  if (std::min(a.size(), b.size()) != l.size()) return false;
  for (std::size_t s = 0; s < l.size(); ++s)
    if (std::max(a[s], b[s]) != l[s]) return false;
  return true;
}

// Criterion B on one old pair (its lcm is that of its elements' leading
// monomials).
bool keep_old_pair(const std::vector<Exponents>& leading, const CriticalPair& p, std::size_t k) {
  const Exponents& lk = leading[k];
  if (!divides(lk, p.lcm)) return true;
  return lcm_is(leading[p.i], lk, p.lcm) || lcm_is(leading[p.j], lk, p.lcm);
}

std::vector<Candidate> new_candidates(const std::vector<Exponents>& leading,
                                      const std::vector<std::uint32_t>& sugars, std::size_t k) {
  std::vector<Candidate> out;
  for (std::size_t i = 0; i < k; ++i) {
    if (coprime(leading[i], leading[k])) continue;  // the product criterion, before anything else
    out.push_back({i, lcm(leading[i], leading[k]), excess(leading[i], sugars[i])});
  }
  return out;
}

// The buffers of one update on the flat path.
struct FlatScratch {
  std::vector<std::uint32_t> lcms;
  std::vector<std::uint64_t> masks;
  std::vector<std::pair<std::uint64_t, std::size_t>> by_degree;  // (degree, candidate)
  std::vector<std::size_t> from, minimal;
};

// All of one length (the engines' case): the candidates' lcms in one flat
// buffer. Divisibility is transitive, so a candidate has a proper divisor
// among the candidates exactly when it has one among the minimal ones
// (those no other candidate divides properly): the candidates are visited
// by increasing degree (only a smaller degree can divide properly), each
// is compared with the minimal ones of smaller degree found so far, and a
// mask of each lcm's exponents (each slot owns a few bits, the first
// min(e, bits) of them set for exponent e) sets aside most non-divisors
// before their slots are compared. The same candidates survive as when
// each is compared with all the others.
[[gnu::noipa]] void update_flat(const std::vector<Exponents>& leading, const std::vector<std::uint32_t>& sugars,
                              std::vector<CriticalPair>& pairs, std::size_t k, std::uint32_t ek, FlatScratch& sc) {
  const Exponents& lk = leading[k];
  const std::size_t n = lk.size();
  std::vector<std::uint32_t>& lcms = sc.lcms;
  std::vector<std::uint64_t>& masks = sc.masks;
  auto& by_degree = sc.by_degree;
  std::vector<std::size_t>& from = sc.from;
  std::vector<std::size_t>& minimal = sc.minimal;
  lcms.clear();
  masks.clear();
  from.clear();
  by_degree.clear();
  const std::uint32_t bits = n == 0 ? 0 : n > 32 ? 1 : static_cast<std::uint32_t>(64 / n);
  for (std::size_t i = 0; i < k; ++i) {
    const Exponents& li = leading[i];
    bool coprime = true;
    for (std::size_t s = 0; s < n && coprime; ++s) coprime = li[s] == 0 || lk[s] == 0;
    if (coprime) continue;  // the product criterion, before anything else
    std::uint64_t d = 0, mask = 0;
    for (std::size_t s = 0; s < n; ++s) {
      const std::uint32_t m = std::max(li[s], lk[s]);
      lcms.push_back(m);
      d += m;
      if (n > 32) {
        if (m) mask |= std::uint64_t{1} << (s & 63);
      } else if (m) {
        const std::uint32_t e = std::min(m, bits);
        mask |= (e >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << e) - 1) << (s * bits);
      }
    }
    by_degree.emplace_back(d, from.size());
    masks.push_back(mask);
    from.push_back(i);
  }
  const std::size_t c = from.size();
  auto lcm_at = [&](std::size_t a) { return lcms.data() + a * n; };
  std::erase_if(pairs, [&](const CriticalPair& p) { return !keep_old_pair(leading, p, k); });
  // Candidates are few for most updates, and are numbered in order, so a
  // plain insertion sort by degree (ties keep their order, as the pair
  // order asks) beats the general sort there.
  if (c <= 32) {
    for (std::size_t r = 1; r < c; ++r) {
      const auto x = by_degree[r];
      std::size_t q = r;
      for (; q > 0 && by_degree[q - 1].first > x.first; --q) by_degree[q] = by_degree[q - 1];
      by_degree[q] = x;
    }
  } else {
    std::sort(by_degree.begin(), by_degree.end());
  }
  // Survivors by candidate, appended in increasing i afterwards.
  minimal.clear();
  std::size_t first_of_degree = 0;  // in `minimal`: the first of the current degree
  std::uint64_t current = ~std::uint64_t{0};
  for (std::size_t r = 0; r < c; ++r) {
    const auto [deg, a] = by_degree[r];
    if (deg != current) {
      current = deg;
      first_of_degree = minimal.size();
    }
    const std::uint32_t* la = lcm_at(a);
    const std::uint64_t ma = masks[a];
    bool drop = false;
    for (std::size_t m = 0; m < first_of_degree && !drop; ++m) {
      const std::size_t b = minimal[m];
      if ((masks[b] & ~ma) != 0) continue;
      const std::uint32_t* lb = lcm_at(b);
      drop = true;
      for (std::size_t s = 0; s < n && drop; ++s) drop = lb[s] <= la[s];
    }
    if (!drop) minimal.push_back(a);
  }
  std::sort(minimal.begin(), minimal.end());  // candidates are numbered in increasing i
  for (std::size_t a : minimal) {
    const std::size_t i = from[a];
    const std::uint32_t* la = lcm_at(a);
    Exponents l(la, la + n);
    const std::uint32_t d = degree(l);
    pairs.push_back({std::move(l), i, k, d + std::max(excess(leading[i], sugars[i]), ek), d});
  }
}

}  // namespace

bool comes_later(const CriticalPair& a, const CriticalPair& b, const PairOrder& order) {
  // The lcms are compared only where they decide: the heap compares pairs
  // far more often than it holds them.
  auto by_lcm = [&] { return order.lcm && a.lcm != b.lcm ? order.lcm(a.lcm, b.lcm) : 0; };
  if (order.normal) {
    if (const int c = by_lcm(); c != 0) return c > 0;
  }
  if (a.sugar != b.sugar) return a.sugar > b.sugar;
  if (a.degree != b.degree) return a.degree > b.degree;
  if (!order.normal) {
    if (const int c = by_lcm(); c != 0) return c > 0;
  }
  if (a.i != b.i) return a.i < b.i;
  return a.j < b.j;
}

void update_pairs(const std::vector<Exponents>& leading, const std::vector<std::uint32_t>& sugars,
                  std::vector<CriticalPair>& pairs, std::size_t k) {
  if (k >= leading.size() || k >= sugars.size()) panic("pairs::update_pairs: element position out of range");
  const Exponents& lk = leading[k];
  const std::uint32_t ek = excess(lk, sugars[k]);
  const std::size_t n = lk.size();
  bool flat = true;
  for (std::size_t i = 0; i < k && flat; ++i) flat = leading[i].size() == n;
  if (!flat) {
    // Vectors of several lengths: the plain form of the same steps.
    std::vector<Candidate> cands = new_candidates(leading, sugars, k);
    // Criterion M: a candidate whose lcm is a proper multiple of another
    // candidate's lcm goes; dropped candidates still eliminate others.
    std::vector<bool> drop(cands.size(), false);
    for (std::size_t a = 0; a < cands.size(); ++a)
      for (std::size_t b = 0; b < cands.size() && !drop[a]; ++b)
        if (a != b && divides(cands[b].lcm, cands[a].lcm) && cands[b].lcm != cands[a].lcm) drop[a] = true;
    std::erase_if(pairs, [&](const CriticalPair& p) { return !keep_old_pair(leading, p, k); });
    for (std::size_t a = 0; a < cands.size(); ++a) {
      if (drop[a]) continue;
      const std::uint32_t d = degree(cands[a].lcm);
      pairs.push_back({std::move(cands[a].lcm), cands[a].i, k, d + std::max(cands[a].excess, ek), d});
    }
    return;
  }
  // Kept by the thread between updates and handed by reference to a
  // function the compiler may not specialise for it: it may otherwise look
  // the thread-local up again at each use, and each lookup is a call into
  // the dynamic loader.
  thread_local FlatScratch kept;
  update_flat(leading, sugars, pairs, k, ek, kept);
}

void heapify(std::vector<CriticalPair>& heap, const PairOrder& order) {
  std::make_heap(heap.begin(), heap.end(),
                 [&](const CriticalPair& a, const CriticalPair& b) { return comes_later(a, b, order); });
}

std::optional<CriticalPair> pop_pair(std::vector<CriticalPair>& heap, const PairOrder& order) {
  if (heap.empty()) return std::nullopt;
  std::pop_heap(heap.begin(), heap.end(),
                [&](const CriticalPair& a, const CriticalPair& b) { return comes_later(a, b, order); });
  CriticalPair p = std::move(heap.back());
  heap.pop_back();
  return p;
}

}  // namespace vantorel::pairs
