#pragma once
// The accumulator of a reduction: the terms of the polynomial being reduced,
// kept in a hash table (monomial → slot) with a max-heap of the slots still
// ahead. A reduction step then costs the length of the reducer, not of the
// whole polynomial as a merge of sorted term lists does, and no term is
// copied from one list into the next. The order in which terms come out is
// the same as a merge would visit them, so a reduction through the heap
// takes exactly the steps of the merge-based one.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/poly/groebner/work_poly.hpp"

namespace vantorel::groebner {

// A quick divisibility test: bit k set when the exponent of some slot in
// class k (slots taken modulo 64) is positive. If a divides b, the mask of
// a has no bit the mask of b lacks.
inline std::uint64_t divisor_mask(const std::uint32_t* m, std::size_t width, std::size_t first) {
  std::uint64_t mask = 0;
  for (std::size_t i = first; i < width; ++i)
    if (m[i]) mask |= std::uint64_t{1} << ((i - first) & 63);
  return mask;
}

// A hash of a monomial record: a sum of independent products (no chain of
// dependent multiplications per word), mixed once at the end.
inline std::uint64_t monomial_hash(const std::uint32_t* m, std::size_t width) {
  static constexpr std::uint64_t kWeights[16] = {0xd53d50bd7b32fabbull, 0x946dd889aa84b6d3ull, 0x4c81e71b9ead6bdfull, 0x77087fcdb30eb5b3ull, 0x6bc33fa0e6faae7dull, 0xa9dec607c076d94bull, 0x5ccc3f84299ea215ull, 0x86bade2b388e69dfull, 0x06f34b77746d5affull, 0x986c261863df6727ull, 0x3c785ccef6850ee1ull, 0x74bf780dba8d8787ull, 0x4340517977e7b607ull, 0x31f8c30d59fe96e1ull, 0xbbcefe113a351627ull, 0xac7078349a50a499ull};
  std::uint64_t h = 0;
  for (std::size_t k = 0; k < width; ++k) h += m[k] * (kWeights[k & 15] + 2 * (k >> 4));
  h ^= h >> 31;
  h *= 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}

template <class Coeff>
class TermHeap {
 public:
  explicit TermHeap(const Ring& ring) : ring_(ring) {
    reset(ring);
    table_.assign(64, kEmpty);
  }

  // Empties the heap and takes the layout of another ring.
  void reset(const Ring& ring) {
    clear();
    ring_ = ring;
    w_ = ring.width();
    grevlex_ = ring.order() == MonomialOrder::GrevLex && ring.block() == 0;
  }

  // The number of monomials seen since the last clear.
  std::size_t used() const { return used_; }

  // Forgets every term.
  void clear() {
    for (std::size_t id = 0; id < used_; ++id) zero(coeff_[id]);
    for (std::uint32_t s : where_) table_[s] = kEmpty;
    where_.clear();
    mono_.clear();
    heap_.clear();
    queued_.clear();
    hashes_.clear();
    used_ = 0;
  }

  // The coefficient of monomial m, a new zero one when m is not present;
  // the monomial is queued if it is not.
  Coeff& at(const std::uint32_t* m) {
    const std::uint64_t h = hash(m);
    const std::uint64_t tag = h & ~std::uint64_t{0xffffffff};
    const std::size_t mask = table_.size() - 1;
    std::size_t s = h & mask;
    while (table_[s] != kEmpty) {
      const std::uint64_t e = table_[s];
      if ((e & ~std::uint64_t{0xffffffff}) == tag) {
        const std::uint32_t id = static_cast<std::uint32_t>(e);
        if (same(mono(id), m)) {
          if (!queued_[id]) push(id);
          return coeff_[id];
        }
      }
      s = (s + 1) & mask;
    }
    const std::uint32_t id = static_cast<std::uint32_t>(used_++);
    mono_.insert(mono_.end(), m, m + w_);
    if (coeff_.size() < used_) coeff_.resize(std::max<std::size_t>(used_, 2 * coeff_.size()));
    zero(coeff_[id]);
    queued_.push_back(0);
    hashes_.push_back(h);
    table_[s] = tag | id;
    where_.push_back(static_cast<std::uint32_t>(s));
    push(id);
    if (2 * used_ > table_.size()) grow();
    return coeff_[id];
  }

  // Takes the largest queued monomial; false when none is left.
  bool pop(std::uint32_t& id) {
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), Less{this});
    id = heap_.back();
    heap_.pop_back();
    queued_[id] = 0;
    return true;
  }

  const std::uint32_t* mono(std::uint32_t id) const { return mono_.data() + std::size_t{id} * w_; }
  Coeff& coeff(std::uint32_t id) { return coeff_[id]; }
  // The queued slots, in no particular order.
  const std::vector<std::uint32_t>& queued() const { return heap_; }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  bool same(const std::uint32_t* a, const std::uint32_t* b) const {
    for (std::size_t k = 0; k < w_; ++k)
      if (a[k] != b[k]) return false;
    return true;
  }

  struct Less {
    const TermHeap* h;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return h->cmp(h->mono(a), h->mono(b)) < 0; }
  };

  int cmp(const std::uint32_t* a, const std::uint32_t* b) const {
    if (!grevlex_) return ring_.cmp(a, b);
    if (a[0] != b[0]) return a[0] > b[0] ? 1 : -1;
    for (std::size_t k = 1; k < w_; ++k)
      if (a[k] != b[k]) return a[k] < b[k] ? 1 : -1;
    return 0;
  }

  std::uint64_t hash(const std::uint32_t* m) const { return monomial_hash(m, w_); }

  void push(std::uint32_t id) {
    queued_[id] = 1;
    heap_.push_back(id);
    std::push_heap(heap_.begin(), heap_.end(), Less{this});
  }

  void grow() {
    table_.assign(table_.size() * 2, kEmpty);
    const std::size_t mask = table_.size() - 1;
    for (std::uint32_t id = 0; id < used_; ++id) {
      std::size_t s = hashes_[id] & mask;
      while (table_[s] != kEmpty) s = (s + 1) & mask;
      table_[s] = (hashes_[id] & ~std::uint64_t{0xffffffff}) | id;
      where_[id] = static_cast<std::uint32_t>(s);
    }
  }

  static void zero(ulong& c) { c = 0; }
  static void zero(flint::Fmpz& c) { fmpz_zero(c.get()); }

  Ring ring_;
  std::size_t w_ = 0;
  bool grevlex_ = false;
  std::vector<std::uint64_t> table_, hashes_;
  std::vector<std::uint32_t> where_, mono_, heap_;
  std::vector<unsigned char> queued_;
  std::vector<Coeff> coeff_;
  std::size_t used_ = 0;
};

// A heap of this thread's pool for the duration of one reduction: normal
// forms are called often on small inputs, and a pooled heap keeps its
// tables between calls. Each lease takes its own heap, so a reduction that
// started another one would not share it; a heap that grew large is freed
// instead of kept.
template <class Coeff>
class HeapLease {
 public:
  explicit HeapLease(const Ring& ring) {
    auto& free = pool();
    if (free.empty()) {
      heap_ = std::make_unique<TermHeap<Coeff>>(ring);
    } else {
      heap_ = std::move(free.back());
      free.pop_back();
      heap_->reset(ring);
    }
  }
  ~HeapLease() {
    if (heap_->used() > kKeepTerms) return;
    heap_->clear();
    pool().push_back(std::move(heap_));
  }
  HeapLease(const HeapLease&) = delete;
  HeapLease& operator=(const HeapLease&) = delete;
  TermHeap<Coeff>& operator*() { return *heap_; }

 private:
  static constexpr std::size_t kKeepTerms = std::size_t{1} << 16;
  static std::vector<std::unique_ptr<TermHeap<Coeff>>>& pool() {
    thread_local std::vector<std::unique_ptr<TermHeap<Coeff>>> free;
    return free;
  }
  std::unique_ptr<TermHeap<Coeff>> heap_;
};

}  // namespace vantorel::groebner
