#pragma once
// The accumulator of the reductions of a run.
//
// Every monomial the run meets gets a number in one hash table, and the
// polynomial being reduced is a dense array of coefficients over those
// numbers with a max-heap of the numbers still ahead. A reduction step
// then costs the length of its divisor, not of the whole polynomial as a
// merge of sorted term lists does, and no term is copied from one list into
// the next. The numbers of the terms of a shifted divisor x^q·g can be kept
// under a key: the many reductions of a run that use the same multiple of
// the same element (pairs of one degree share most of their reducers) then
// add into the array with no hashing at all. Terms come out largest first,
// as a merge visits them, so a reduction here takes exactly the steps of a
// merge-based one.
//
// While a run has met few monomials the queue is no heap but a bit set
// over their ranks in the monomial order, kept sorted as monomials arrive:
// taking the largest is then a scan of a few words, and a term that
// cancelled costs nothing to pass over. Past kRankedMax monomials (keeping
// ranks would cost more than the heap) the queued terms move to the heap.
// Both take the terms in the same order.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/poly/groebner/work_poly.hpp"

namespace vantorel::groebner {

// A quick divisibility test: each slot owns 64 / slots bits of the mask
// (at least two; with more than 32 slots one bit for each class of slots
// taken modulo 64), of which the first min(e, bits) are set for an exponent
// e. If a divides b, every exponent of a is at most b's, so the mask of a
// has no bit the mask of b lacks. With few variables the exponents, not
// only which ones are positive, then tell most non-divisors apart.
inline std::uint64_t divisor_mask(const std::uint32_t* m, std::size_t width) {
  const std::size_t slots = width - 1;
  std::uint64_t mask = 0;
  if (slots > 32) {
    for (std::size_t i = 1; i < width; ++i)
      if (m[i]) mask |= std::uint64_t{1} << ((i - 1) & 63);
    return mask;
  }
  // The bits of a slot by slot count, read off a table: the division costs
  // more than the rest of a short record's mask.
  static constexpr auto kBits = [] {
    std::array<std::uint8_t, 33> out{};
    for (std::size_t n = 1; n < out.size(); ++n) out[n] = static_cast<std::uint8_t>(64 / n);
    return out;
  }();
  const std::uint32_t bits = kBits[slots];
  for (std::size_t i = 1; i < width; ++i) {
    const std::uint32_t e = std::min(m[i], bits);
    if (e) mask |= (e >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << e) - 1) << ((i - 1) * bits);
  }
  return mask;
}

// The masks of the leading monomials of divisors (an empty one never divides).
template <class Poly>
void divisor_masks(const std::vector<const Poly*>& divisors, std::size_t width, std::vector<std::uint64_t>& out) {
  out.clear();
  for (const Poly* d : divisors) out.push_back(d->empty() ? ~std::uint64_t{0} : divisor_mask(d->term(0, width), width));
}

// A hash of a monomial record: a weighted sum of its words (independent
// products, no chain of dependent multiplications), mixed once at the end.
// The sum is linear in the record, and records multiply by adding their
// words, so the sum of a product is the sum of the sums of its factors: the
// terms of a shifted polynomial are hashed with one addition each once the
// sums of its terms are known.
inline std::uint64_t hash_weight(std::size_t k) {
  static constexpr std::uint64_t kWeights[16] = {
      0xd53d50bd7b32fabbull, 0x946dd889aa84b6d3ull, 0x4c81e71b9ead6bdfull, 0x77087fcdb30eb5b3ull,
      0x6bc33fa0e6faae7dull, 0xa9dec607c076d94bull, 0x5ccc3f84299ea215ull, 0x86bade2b388e69dfull,
      0x06f34b77746d5affull, 0x986c261863df6727ull, 0x3c785ccef6850ee1ull, 0x74bf780dba8d8787ull,
      0x4340517977e7b607ull, 0x31f8c30d59fe96e1ull, 0xbbcefe113a351627ull, 0xac7078349a50a499ull};
  return kWeights[k & 15] + 2 * (k >> 4);
}
inline std::uint64_t weight_sum(const std::uint32_t* m, std::size_t width) {
  std::uint64_t h = 0;
  for (std::size_t k = 0; k < width; ++k) h += m[k] * hash_weight(k);
  return h;
}
inline std::uint64_t finish_hash(std::uint64_t h) {
  h ^= h >> 31;
  h *= 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}
inline std::uint64_t monomial_hash(const std::uint32_t* m, std::size_t width) {
  return finish_hash(weight_sum(m, width));
}

template <class Coeff>
class RunTerms {
 public:
  explicit RunTerms(const Ring& ring) : ring_(ring) { reset(ring); }

  // Forgets all monomials and rows and takes the layout of a ring.
  void reset(const Ring& ring) {
    abandon();
    ring_ = ring;
    w_ = ring.width();
    grevlex_ = ring.order() == MonomialOrder::GrevLex && ring.block() == 0;
    table_.assign(256, kEmpty);
    monos_.clear();
    acc_.clear();
    queued_.clear();
    keys_.clear();
    hint_.clear();
    hint_stamp_.clear();
    hint_row_.clear();
    masks_.clear();
    keyed_ = grevlex_;
    ranked_ = true;
    order_.clear();
    rank_.clear();
    bits_.clear();
    top_ = 0;
    divisors_.clear();
    ++stamp_;
    weights_.resize(w_);
    for (std::size_t k = 0; k < w_; ++k) weights_[k] = hash_weight(k);
    drop_rows();
  }
  // The number of monomials met.
  std::size_t size() const { return queued_.size(); }

  // The number of monomial m (records may be invalidated by the next call).
  std::uint32_t number(const std::uint32_t* m) { return number(m, finish_hash(sum(m))); }
  // The same for a record whose hash (monomial_hash) is known.
  std::uint32_t number(const std::uint32_t* m, std::uint64_t h) {
    std::size_t mask = table_.size() - 1, s = h & mask;
    for (; table_[s] != kEmpty; s = (s + 1) & mask) {
      if ((table_[s] & kTag) != (h & kTag)) continue;
      const std::uint32_t id = static_cast<std::uint32_t>(table_[s]);
      if (same(m, mono(id))) return id;
    }
    const std::uint32_t id = static_cast<std::uint32_t>(queued_.size());
    monos_.insert(monos_.end(), m, m + w_);
    if (acc_.size() <= id) acc_.resize(std::max<std::size_t>(64, 2 * acc_.size()));
    queued_.push_back(0);
    keys_.push_back(key(m));
    hint_.push_back(0);
    hint_stamp_.push_back(0);
    hint_row_.push_back(kNoRow);
    masks_.push_back(kNoMask);
    table_[s] = (h & kTag) | id;
    if (2 * queued_.size() > table_.size()) grow();
    if (ranked_) {
      if (queued_.size() > kRankedMax) to_heap();
      else insert_rank(id);
    }
    return id;
  }
  const std::uint32_t* mono(std::uint32_t id) const { return monos_.data() + std::size_t{id} * w_; }
  // divisor_mask of monomial id, made when first asked for (most monomials
  // never lead a reduction step).
  std::uint64_t mask(std::uint32_t id) {
    std::uint64_t& m = masks_[id];
    if (m == kNoMask) m = divisor_mask(mono(id), w_);  // a mask that equals kNoMask is only made again
    return m;
  }
  Coeff& coeff(std::uint32_t id) { return acc_[id]; }

  // Queues a number (once).
  void touch(std::uint32_t id) {
    if (queued_[id]) return;
    if (!ranked_) return enqueue(id);
    queued_[id] = 1;
    const std::uint32_t r = rank_[id];
    bits_[r >> 6] |= std::uint64_t{1} << (r & 63);
    top_ = std::max<std::size_t>(top_, (r >> 6) + 1);
  }
  // Calls f(coeff(row[t]), t) and queues row[t] for each t in order: the
  // terms of one reduction step. With ranks, queueing a queued number again
  // sets the same bit, so the loop does it without asking (no branch that
  // the mix of new and queued terms would mispredict), with the queue's
  // state in locals (the byte stores of the flags may alias any member).
  template <class F>
  void update_row(std::span<const std::uint32_t> row, F&& f) {
    if (!ranked_) {
      for (std::size_t t = 0; t < row.size(); ++t) {
        f(acc_[row[t]], t);
        touch(row[t]);
      }
      return;
    }
    Coeff* const acc = acc_.data();
    unsigned char* const queued = queued_.data();
    const std::uint32_t* const rank = rank_.data();
    std::uint64_t* const bits = bits_.data();
    std::uint32_t high = 0;
    for (std::size_t t = 0; t < row.size(); ++t) {
      const std::uint32_t id = row[t];
      f(acc[id], t);
      queued[id] = 1;
      const std::uint32_t r = rank[id];
      bits[r >> 6] |= std::uint64_t{1} << (r & 63);
      high = std::max(high, r);
    }
    if (!row.empty()) top_ = std::max<std::size_t>(top_, (high >> 6) + 1);
  }
  // Takes the largest queued monomial; false when none is left. Its
  // coefficient stays for the caller, who must zero it.
  bool pop(std::uint32_t& id) {
    if (ranked_) {
      while (top_ > 0) {
        std::uint64_t& word = bits_[top_ - 1];
        if (word == 0) {
          --top_;
          continue;
        }
        const unsigned b = 63 - static_cast<unsigned>(std::countl_zero(word));
        word &= ~(std::uint64_t{1} << b);
        id = order_[(top_ - 1) * 64 + b];
        queued_[id] = 0;
        return true;
      }
      return false;
    }
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), Later{this});
    id = heap_.back().id;
    heap_.pop_back();
    queued_[id] = 0;
    return true;
  }
  // Empties the queue (after a stop), zeroing what it held.
  void abandon() {
    if (ranked_) {
      for_each_queued([&](std::uint32_t id) {
        zero(acc_[id]);
        queued_[id] = 0;
      });
      for (std::size_t j = 0; j < top_; ++j) bits_[j] = 0;
      top_ = 0;
      return;
    }
    for (const Entry& e : heap_) {
      zero(acc_[e.id]);
      queued_[e.id] = 0;
    }
    heap_.clear();
  }
  // The divisor a reduction picked for a monomial (its position in the
  // list, or the list's length for none), remembered until the caller's
  // list of divisors changes; `divisors` is that list by the keys of its
  // elements, and a key must stand for one polynomial only.
  // True when the list is the one of the last call (the hints still hold).
  bool use_divisors(const std::uint64_t* divisors, std::size_t n) {
    if (n == divisors_.size() && std::equal(divisors, divisors + n, divisors_.begin())) return true;
    divisors_.assign(divisors, divisors + n);
    ++stamp_;
    return false;
  }
  bool hint(std::uint32_t id, std::size_t& k) const {
    if (hint_stamp_[id] != stamp_) return false;
    k = hint_[id];
    return true;
  }
  void set_hint(std::uint32_t id, std::size_t k) {
    hint_stamp_[id] = stamp_;
    hint_[id] = static_cast<std::uint32_t>(k);
    hint_row_[id] = kNoRow;
  }
  // The kept row the last call of row() gave, remembered as the row of the
  // hinted divisor for monomial id: the divisor and the shift that takes its
  // leading monomial to id's are both fixed while the hint holds, so the
  // next reduction of id needs neither the quotient nor the row index.
  void set_hint_row(std::uint32_t id) {
    if (hint_stamp_[id] == stamp_) hint_row_[id] = last_row_;
  }
  bool hint_row(std::uint32_t id, std::span<const std::uint32_t>& out) const {
    if (hint_stamp_[id] != stamp_ || hint_row_[id] == kNoRow) return false;
    const RowSpan& r = row_spans_[hint_row_[id]];
    out = {row_store_.data() + r.begin, r.end - r.begin};
    return true;
  }

  // Scratch of a reduction over these terms, kept between calls.
  struct Scratch {
    std::vector<std::uint32_t> quotient;
    std::vector<std::uint64_t> masks;
    std::vector<const std::uint32_t*> leads;
    std::vector<std::uint32_t> degrees;
    bool masks_of_divisors = false;  // masks are those of the list use_divisors last took
  };
  Scratch& scratch() { return scratch_space_; }

  // Calls f on each queued number, in no particular order.
  template <class F>
  void for_each_queued(F&& f) const {
    if (ranked_) {
      for (std::size_t j = 0; j < top_; ++j)
        for (std::uint64_t word = bits_[j]; word != 0; word &= word - 1)
          f(order_[j * 64 + static_cast<std::size_t>(std::countr_zero(word))]);
      return;
    }
    for (const Entry& e : heap_) f(e.id);
  }

  // The numbers of the terms of x^shift·g after its leading one, kept under
  // `key` (0 or 2^32 and above: not kept). A key must always stand for the same g. Exponents
  // are added with the overflow check only where `checked` (the exact
  // arithmetic of proofs); a wrapped exponent elsewhere could only make
  // such a proof fail. The span is valid until the next call of row().
  template <class Poly>
  std::span<const std::uint32_t> row(std::uint64_t key, const Poly& g, const std::uint32_t* shift, bool checked) {
    const std::uint64_t by = sum(shift);
    auto fill = [&](std::vector<std::uint32_t>& out, const std::uint64_t* sums) {
      buf_.resize(w_);
      for (std::size_t t = 1; t < g.size(); ++t) {
        const std::uint32_t* m = g.term(t, w_);
        if (checked) ring_.mul(shift, m, buf_.data());
        else
          for (std::size_t k = 0; k < w_; ++k) buf_[k] = shift[k] + m[k];
        out.push_back(number(buf_.data(), finish_hash(by + (sums ? sums[t] : sum(m)))));
      }
    };
    last_row_ = kNoRow;
    if (key == 0 || key >> 32 != 0) {
      scratch_.clear();
      fill(scratch_, nullptr);
      return scratch_;
    }
    // Rows live one after another in one array, found through an open
    // hash index by their key and shift: no allocation per row, and the
    // shift never enters the table of monomials.
    const std::uint64_t h = mix(key) ^ finish_hash(by);
    std::size_t mask = row_index_.size() - 1, s = h & mask;
    for (; row_index_[s] != kNoRow; s = (s + 1) & mask) {
      const RowSpan& r = row_spans_[row_index_[s]];
      if (r.key == key && same(shift, row_shifts_.data() + std::size_t{row_index_[s]} * w_)) {
        last_row_ = row_index_[s];
        return {row_store_.data() + r.begin, r.end - r.begin};
      }
    }
    if (row_store_.size() + row_shifts_.size() > kMaxKept) {
      drop_rows();
      mask = row_index_.size() - 1;
      s = h & mask;
    }
    const std::uint64_t* sums = term_sums(key, g);
    const std::size_t begin = row_store_.size();
    fill(row_store_, sums);
    row_index_[s] = static_cast<std::uint32_t>(row_spans_.size());
    last_row_ = row_index_[s];
    row_spans_.push_back({key, h, begin, row_store_.size()});
    row_shifts_.insert(row_shifts_.end(), shift, shift + w_);
    if (2 * row_spans_.size() > row_index_.size()) grow_rows();
    return {row_store_.data() + begin, row_store_.size() - begin};
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static constexpr std::uint64_t kTag = ~std::uint64_t{0xffffffff};
  static constexpr std::uint32_t kNoRow = ~std::uint32_t{0};
  static constexpr std::uint64_t kNoMask = ~std::uint64_t{0};
  // Numbers kept in rows before the rows start afresh (16 MiB of them).
  static constexpr std::size_t kMaxKept = std::size_t{1} << 22;
  // Monomials a run may meet with its queue kept as ranks.
  static constexpr std::size_t kRankedMax = 1024;
  // Keys from this one on get no kept weight sums.
  static constexpr std::uint64_t kMaxSummedKey = std::uint64_t{1} << 20;

  // A heap entry carries a prefix of its monomial's order as one word, so
  // most comparisons never read the monomials.
  struct Entry {
    std::uint64_t key;
    std::uint32_t id;
  };
  struct Later {
    const RunTerms* t;
    bool operator()(const Entry& a, const Entry& b) const {
      if (t->keyed_ && a.key != b.key) return a.key < b.key;
      return t->less(t->mono(a.id), t->mono(b.id));
    }
  };
  // Under grevlex: the degree and the first three words (smaller is
  // greater), 16 bits each, so that keys that differ compare as their
  // monomials do. A monomial with a larger entry turns keys off for the
  // rest of the run (keys that differ never decided a comparison wrongly
  // before, so the heap stays ordered).
  std::uint64_t key(const std::uint32_t* m) {
    if (!keyed_) return 0;
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::uint32_t v = i < w_ ? m[i] : 0;
      if (v > 0xffff) {
        keyed_ = false;
        return 0;
      }
      k = (k << 16) | (i == 0 ? v : 0xffff - v);
    }
    return k;
  }
  bool less(const std::uint32_t* x, const std::uint32_t* y) const {
    if (!grevlex_) return ring_.cmp(x, y) < 0;
    if (x[0] != y[0]) return x[0] < y[0];
    for (std::size_t k = 1; k < w_; ++k)
      if (x[k] != y[k]) return x[k] > y[k];
    return false;
  }

  std::uint64_t sum(const std::uint32_t* m) const {
    std::uint64_t h = 0;
    for (std::size_t k = 0; k < w_; ++k) h += m[k] * weights_[k];
    return h;
  }
  // The weight sums of the terms of the polynomial a key stands for, kept
  // with the rows (small keys only: they index an array).
  template <class Poly>
  const std::uint64_t* term_sums(std::uint64_t key, const Poly& g) {
    if (key >= kMaxSummedKey) return nullptr;
    if (sum_at_.size() <= key) sum_at_.resize(key + 1, 0);
    std::size_t& at = sum_at_[key];  // one past the start; 0: not yet summed
    if (at == 0) {
      at = sum_store_.size() + 1;
      for (std::size_t t = 0; t < g.size(); ++t) sum_store_.push_back(sum(g.term(t, w_)));
    }
    return sum_store_.data() + (at - 1);
  }

  bool same(const std::uint32_t* a, const std::uint32_t* b) const {
    for (std::size_t k = 0; k < w_; ++k)
      if (a[k] != b[k]) return false;
    return true;
  }
  static std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    return x ^ (x >> 29);
  }
  void drop_rows() {
    ++stamp_;  // the rows that hints name are gone
    last_row_ = kNoRow;
    sum_store_.clear();
    sum_at_.clear();
    row_store_.clear();
    row_spans_.clear();
    row_shifts_.clear();
    row_index_.assign(64, kNoRow);
  }
  void grow_rows() {
    row_index_.assign(2 * row_index_.size(), kNoRow);
    const std::size_t mask = row_index_.size() - 1;
    for (std::uint32_t r = 0; r < row_spans_.size(); ++r) {
      std::size_t s = row_spans_[r].hash & mask;
      while (row_index_[s] != kNoRow) s = (s + 1) & mask;
      row_index_[s] = r;
    }
  }

  [[gnu::noinline]] void enqueue(std::uint32_t id) {
    queued_[id] = 1;
    heap_.push_back(Entry{keys_[id], id});
    std::push_heap(heap_.begin(), heap_.end(), Later{this});
  }

  // Gives the new monomial `id` (the largest number) its rank: the ranks
  // of the larger ones and their queued bits move up by one.
  void insert_rank(std::uint32_t id) {
    const std::uint32_t* m = mono(id);
    const std::size_t p = static_cast<std::size_t>(
        std::lower_bound(order_.begin(), order_.end(), m,
                         [&](std::uint32_t a, const std::uint32_t* x) { return less(mono(a), x); }) -
        order_.begin());
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(p), id);
    rank_.push_back(0);
    for (std::size_t i = p; i < order_.size(); ++i) rank_[order_[i]] = static_cast<std::uint32_t>(i);
    const std::size_t words = (order_.size() + 63) / 64, j0 = p / 64;
    if (bits_.size() < words) bits_.resize(words, 0);
    if (top_ <= j0) return;  // nothing queued at or above p
    for (std::size_t j = std::min(top_, words - 1); j > j0; --j) bits_[j] = (bits_[j] << 1) | (bits_[j - 1] >> 63);
    const std::uint64_t low = (std::uint64_t{1} << (p & 63)) - 1, x = bits_[j0];
    bits_[j0] = (x & low) | ((x & ~low) << 1);
    top_ = std::min(top_ + 1, words);
  }
  // Moves the queued numbers from the ranks to the heap for the rest of the run.
  void to_heap() {
    heap_.clear();
    for_each_queued([&](std::uint32_t id) { heap_.push_back(Entry{keys_[id], id}); });
    std::make_heap(heap_.begin(), heap_.end(), Later{this});
    ranked_ = false;
    order_.clear();
    rank_.clear();
    bits_.clear();
    top_ = 0;
  }

  void grow() {
    std::vector<std::uint64_t> bigger(2 * table_.size(), kEmpty);
    const std::size_t mask = bigger.size() - 1;
    for (std::uint32_t k = 0; k < queued_.size(); ++k) {
      const std::uint64_t h = finish_hash(sum(mono(k)));
      std::size_t s = h & mask;
      while (bigger[s] != kEmpty) s = (s + 1) & mask;
      bigger[s] = (h & kTag) | k;
    }
    table_ = std::move(bigger);
  }

  static void zero(ulong& c) { c = 0; }
  static void zero(flint::Fmpz& c) { fmpz_zero(c.get()); }

  Ring ring_;
  std::size_t w_ = 0;
  bool grevlex_ = false;
  std::vector<std::uint64_t> table_;
  std::vector<std::uint32_t> monos_, scratch_, buf_;
  std::vector<Entry> heap_;
  std::vector<std::uint64_t> keys_;
  bool keyed_ = false;
  bool ranked_ = true;
  std::vector<std::uint32_t> order_, rank_;  // rank → number, number → rank
  std::vector<std::uint64_t> bits_;          // queued ranks
  std::size_t top_ = 0;                      // words of bits_ that may be non-zero
  std::vector<std::uint32_t> hint_, hint_stamp_, hint_row_;
  std::vector<std::uint64_t> masks_;  // by number: divisor_mask, or kNoMask before it is asked for
  std::uint32_t last_row_ = kNoRow;
  std::vector<std::uint64_t> divisors_;
  std::uint32_t stamp_ = 1;
  std::vector<Coeff> acc_;
  std::vector<unsigned char> queued_;
  struct RowSpan {
    std::uint64_t key, hash;
    std::size_t begin, end;
  };
  Scratch scratch_space_;
  std::vector<std::uint64_t> weights_;
  std::vector<std::uint64_t> sum_store_;
  std::vector<std::size_t> sum_at_;
  std::vector<std::uint32_t> row_store_, row_shifts_;
  std::vector<RowSpan> row_spans_;
  std::vector<std::uint32_t> row_index_;
};

// Terms of this thread's pool for one reduction that keeps no rows: normal
// forms are called often on small inputs, and pooled terms keep their
// tables between calls. Each lease takes its own, so a reduction that
// started another one would not share them; terms that grew large are
// freed instead of kept.
template <class Coeff>
class TermsLease {
 public:
  explicit TermsLease(const Ring& ring) {
    auto& free = pool();
    if (free.empty()) {
      terms_ = std::make_unique<RunTerms<Coeff>>(ring);
    } else {
      terms_ = std::move(free.back());
      free.pop_back();
      terms_->reset(ring);
    }
  }
  ~TermsLease() {
    if (terms_->size() > kKeepTerms) return;
    terms_->abandon();
    pool().push_back(std::move(terms_));
  }
  TermsLease(const TermsLease&) = delete;
  TermsLease& operator=(const TermsLease&) = delete;
  RunTerms<Coeff>& operator*() { return *terms_; }

 private:
  static constexpr std::size_t kKeepTerms = std::size_t{1} << 14;
  static std::vector<std::unique_ptr<RunTerms<Coeff>>>& pool() {
    thread_local std::vector<std::unique_ptr<RunTerms<Coeff>>> free;
    return free;
  }
  std::unique_ptr<RunTerms<Coeff>> terms_;
};

}  // namespace vantorel::groebner
