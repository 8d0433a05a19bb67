#pragma once
// An append-only vector whose elements never move.
//
// Storage is a fixed array of buckets of doubling size: bucket b holds
// kFirstBucket·2^b cells, so index i lives in bucket floor(log2(i + 32)) − 5.
// A bucket is allocated the first time one of its cells is written and freed
// only with the vector, so an element's address is stable for the vector's
// lifetime and readers never take a lock.
//
// Publication: an element is constructed, then its cell's `written` flag is
// set with release ordering; readers load the bucket pointer and the flag with
// acquire ordering, so a reader that sees the flag sees the whole element.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/common/thread_counters.hpp"

namespace vantorel {

template <class T>
class SegmentedVector {
 public:
  // Counters of written elements, one per stripe of threads (see below).
  static constexpr unsigned kStripes = 16;
  static constexpr std::uint64_t kFirstBucket = 32;
  static constexpr int kBuckets = 28;  // enough for every 32-bit index
  static constexpr std::uint64_t kMaxSize = (kFirstBucket << kBuckets) - kFirstBucket;

  struct Location {
    int bucket;
    std::uint64_t offset;
  };
  static constexpr Location locate(std::uint64_t i) {
    const std::uint64_t j = i + kFirstBucket;
    const int top = std::bit_width(j) - 1;  // floor(log2(j))
    return {top - 5, j - (std::uint64_t{1} << top)};
  }
  static constexpr std::uint64_t bucket_size(int b) { return kFirstBucket << b; }

  // The first buckets are the vector's own storage: a vector that stays
  // small (an expression pool made for one call, some dozens of nodes)
  // allocates nothing, and clearing a bucket's flags costs less than a
  // request of its size, which makes the allocator sweep its free lists
  // first (a request of a few KiB merges every small freed block it holds).
  // Bucket 0 is ready from the start; the cells of the others are made when
  // they are first needed, so that a vector of a few elements does not
  // clear and scan them.
  static constexpr int kOwnBuckets = 2;
  SegmentedVector() {
    make_cells(own_cell(0), 0);
    buckets_[0].store(own_cell(0), std::memory_order_release);
  }
  SegmentedVector(const SegmentedVector&) = delete;
  SegmentedVector& operator=(const SegmentedVector&) = delete;
  ~SegmentedVector() {
    destroy_all([](T&) {});
  }

  // Calls before(element) and destroys it, for every element, and frees the
  // storage: the vector's end, with a last look at each element on the
  // same pass (an owner that frees the elements' parts in a batch). No
  // other thread may use the vector then, and nothing may be added after.
  // `end`: no element lies at this index or later (an owner that hands out
  // the indices knows it), so the cells past it are not looked at.
  template <class Before>
  void destroy_all(Before&& before, std::uint64_t end = kMaxSize) noexcept {
    for (int b = 0; b < kBuckets; ++b) {
      if (bucket_size(b) - kFirstBucket >= end) {
        // This bucket and the later ones hold no element: only their
        // storage goes.
        for (int later = b; later < kBuckets; ++later) {
          Cell* cells = buckets_[later].load(std::memory_order_relaxed);
          buckets_[later].store(nullptr, std::memory_order_relaxed);
          if (cells && later >= kOwnBuckets) release(cells, later);
        }
        return;
      }
      // A load and a store, not an exchange: no other thread looks, and a
      // locked instruction per bucket would cost more than a small pool's
      // nodes.
      Cell* cells = buckets_[b].load(std::memory_order_relaxed);
      if (!cells) continue;
      buckets_[b].store(nullptr, std::memory_order_relaxed);
      // The first index of bucket b is bucket_size(b) − kFirstBucket.
      const std::uint64_t cells_in_use = std::min(bucket_size(b), end - (bucket_size(b) - kFirstBucket));
      for (std::uint64_t k = 0; k < cells_in_use; ++k) {
        if (cells[k].written.load(std::memory_order_relaxed)) {
          before(*cells[k].ptr());
          cells[k].ptr()->~T();
        }
      }
      if (b >= kOwnBuckets) release(cells, b);
    }
  }

  // Constructs the element at index i (which must not have been written) and
  // publishes it. Returns a reference to it.
  template <class... Args>
  T& emplace(std::uint64_t i, Args&&... args) {
    return emplace_in_stripe(stripe(), i, std::forward<Args>(args)...);
  }
  // The same, counted in the given stripe (< kStripes) of a caller that
  // already holds the thread's counters (thread_stripe).
  template <class... Args>
  T& emplace_in_stripe(unsigned stripe, std::uint64_t i, Args&&... args) {
    T& p = construct(i, std::forward<Args>(args)...);
    written_[stripe].n.fetch_add(1, std::memory_order_release);
    return p;
  }
  // The same for a caller that is the only writer of the vector until its
  // next synchronisation with the others (it holds their common lock, and
  // every writer after it acquires what it released): the count is then
  // read and stored, without the read-modify-write that concurrent writers
  // need.
  template <class... Args>
  T& emplace_as_sole_writer(unsigned stripe, std::uint64_t i, Args&&... args) {
    T& p = construct(i, std::forward<Args>(args)...);
    std::atomic<std::uint64_t>& n = written_[stripe].n;
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return p;
  }

  // The element at index i, or nullptr when it is not (yet) written.
  const T* get(std::uint64_t i) const noexcept {
    if (i >= kMaxSize) return nullptr;
    const Location loc = locate(i);
    const Cell* cells = buckets_[loc.bucket].load(std::memory_order_acquire);
    if (!cells) return nullptr;
    const Cell& c = cells[loc.offset];
    if (!c.written.load(std::memory_order_acquire)) return nullptr;
    return c.ptr();
  }

  // Number of elements whose writing has completed.
  std::uint64_t written() const noexcept {
    std::uint64_t n = 0;
    for (const Counter& c : written_) n += c.n.load(std::memory_order_acquire);
    return n;
  }

  bool bucket_allocated(int b) const noexcept {
    return buckets_[b].load(std::memory_order_acquire) != nullptr;
  }

 private:
  struct Cell {
    alignas(T) unsigned char storage[sizeof(T)];
    std::atomic<bool> written{false};
    T* ptr() noexcept { return std::launder(reinterpret_cast<T*>(storage)); }
    const T* ptr() const noexcept { return std::launder(reinterpret_cast<const T*>(storage)); }
  };
  // A large bucket is zeroed memory (calloc, anonymous mmap), a valid "not
  // written" flag for every cell, and the system commits its pages as they
  // fill; the cells of a small one are constructed (flags false).
  static_assert(std::atomic<bool>::is_always_lock_free);

  // Large buckets come straight from mmap with transparent huge pages
  // requested: filling a bucket then faults once per 2 MiB instead of once
  // per 4 KiB page, which dominates interning on virtual machines.
  static constexpr std::size_t kHugeBytes = std::size_t{2} << 20;
  static bool is_huge(int b) { return bucket_size(b) * sizeof(Cell) >= kHugeBytes; }

  // A small bucket clears only its flags: clearing the whole block (calloc)
  // writes every byte of storage that emplace overwrites anyway.
  static constexpr std::size_t kSmallBytes = std::size_t{64} << 10;

  static Cell* allocate(int b) {
    const std::size_t bytes = bucket_size(b) * sizeof(Cell);
    if (bytes < kSmallBytes) {
      auto* p = static_cast<Cell*>(std::malloc(bytes));
      if (!p) throw std::bad_alloc();
      for (std::uint64_t k = 0; k < bucket_size(b); ++k) ::new (static_cast<void*>(p + k)) Cell;
      return p;
    }
    if (!is_huge(b)) {
      auto* p = static_cast<Cell*>(std::calloc(bucket_size(b), sizeof(Cell)));
      if (!p) throw std::bad_alloc();
      return p;
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);  // advisory: ignored where unsupported
    return static_cast<Cell*>(p);
  }
  static void release(Cell* cells, int b) {
    if (is_huge(b)) ::munmap(cells, bucket_size(b) * sizeof(Cell));
    else std::free(cells);
  }

  template <class... Args>
  T& construct(std::uint64_t i, Args&&... args) {
    const Location loc = locate(i);
    Cell& c = bucket(loc.bucket)[loc.offset];
    T* p = ::new (static_cast<void*>(c.storage)) T(std::forward<Args>(args)...);
    c.written.store(true, std::memory_order_release);
    return *p;
  }

  // The first cell of own bucket b (raw storage until make_cells).
  Cell* own_cell(int b) {
    return reinterpret_cast<Cell*>(own_storage_) + (bucket_size(b) - kFirstBucket);
  }

  static void make_cells(Cell* at, int b) {
    for (std::uint64_t k = 0; k < bucket_size(b); ++k) ::new (static_cast<void*>(at + k)) Cell;
  }

  // Own bucket b, its cells made by the first thread that asks; another that
  // asks meanwhile waits the few dozen stores that takes.
  Cell* own_bucket(int b) {
    std::uint8_t untouched = 0;
    if (own_made_[b].compare_exchange_strong(untouched, 1, std::memory_order_acq_rel)) {
      Cell* cells = own_cell(b);
      make_cells(cells, b);
      buckets_[b].store(cells, std::memory_order_release);
      return cells;
    }
    Cell* cells = nullptr;
    while (!(cells = buckets_[b].load(std::memory_order_acquire))) {
    }
    return cells;
  }

  Cell* bucket(int b) {
    Cell* cells = buckets_[b].load(std::memory_order_acquire);
    if (cells) return cells;
    if (b < kOwnBuckets) return own_bucket(b);
    Cell* fresh = allocate(b);
    if (buckets_[b].compare_exchange_strong(cells, fresh, std::memory_order_acq_rel)) return fresh;
    release(fresh, b);  // another thread allocated it first
    return cells;
  }

  // The count of written elements, split over counters on cache lines of
  // their own: threads that append at once would otherwise all wait on one
  // contended word. A thread always adds to the same counter.
  struct alignas(64) Counter {
    std::atomic<std::uint64_t> n{0};
  };
  // The thread's word in the shared per-thread counters (constant-
  // initialised: no guard of a dynamic initialisation on the append path).
  static unsigned stripe() noexcept { return thread_stripe(kStripes); }

  std::atomic<Cell*> buckets_[kBuckets] = {};
  Counter written_[kStripes];
  // Buckets 0 to kOwnBuckets − 1 one after the other, raw until a bucket is
  // first needed (own_bucket); then each cell's flag starts false, its
  // storage raw until written.
  alignas(Cell) unsigned char own_storage_[sizeof(Cell) * ((kFirstBucket << kOwnBuckets) - kFirstBucket)];
  std::atomic<std::uint8_t> own_made_[kOwnBuckets] = {};
};

}  // namespace vantorel
