#pragma once
// The scratch state of one walk over a DAG: the ids seen and the ids still
// to visit. Both live on the stack while they hold a few dozen ids, which
// is every walk over an expression of a few dozen nodes, the common case:
// such a walk then allocates nothing, where a node-based hash set costs an
// allocation per id. Past that they move to the heap and grow by doubling.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/kernel/expr.hpp"

namespace vantorel::kernel {

// A set of ids: open addressing with linear probing over id + 1 (0 marks an
// empty slot), at most half full. The one id whose successor does not fit
// (2^32 − 1) has a flag of its own.
class SeenIds {
 public:
  SeenIds() { std::fill(std::begin(inline_), std::end(inline_), 0u); }
  SeenIds(const SeenIds&) = delete;
  SeenIds& operator=(const SeenIds&) = delete;

  // Adds id; true when it was not in the set.
  bool insert(ExprId id) {
    if (id.raw == std::numeric_limits<std::uint32_t>::max()) [[unlikely]] {
      const bool fresh = !has_last_;
      has_last_ = true;
      return fresh;
    }
    const std::uint32_t key = id.raw + 1;
    for (std::size_t i = slot_of(key);; i = (i + 1) & mask_) {
      if (slots_[i] == key) return false;
      if (slots_[i] == 0) {
        slots_[i] = key;
        if (2 * ++count_ > mask_ + 1) grow();
        return true;
      }
    }
  }

 private:
  static constexpr unsigned kInlineBits = 6;
  std::size_t slot_of(std::uint32_t key) const {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void grow() {
    const std::size_t old_capacity = mask_ + 1;
    auto fresh = std::make_unique<std::uint32_t[]>(2 * old_capacity);  // zeroed
    std::uint32_t* old = slots_;
    slots_ = fresh.get();
    mask_ = 2 * old_capacity - 1;
    --shift_;
    for (std::size_t k = 0; k < old_capacity; ++k) {
      if (old[k] == 0) continue;
      std::size_t i = slot_of(old[k]);
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = old[k];
    }
    heap_ = std::move(fresh);
  }

  std::uint32_t inline_[std::size_t{1} << kInlineBits];
  std::unique_ptr<std::uint32_t[]> heap_;
  std::uint32_t* slots_ = inline_;
  std::size_t mask_ = (std::size_t{1} << kInlineBits) - 1;
  unsigned shift_ = 64 - kInlineBits;
  std::size_t count_ = 0;
  bool has_last_ = false;
};

// A stack of ids: the first kInline on the stack, the rest in a vector.
class IdStack {
 public:
  IdStack() = default;
  IdStack(const IdStack&) = delete;
  IdStack& operator=(const IdStack&) = delete;

  bool empty() const { return size_ == 0; }
  void push(ExprId id) {
    if (size_ < kInline) {
      inline_[size_] = id.raw;
    } else {
      more_.push_back(id);
    }
    ++size_;
  }
  ExprId pop() {
    --size_;
    if (size_ < kInline) return ExprId(inline_[size_]);
    const ExprId id = more_.back();
    more_.pop_back();
    return id;
  }

 private:
  static constexpr std::size_t kInline = 32;
  std::uint32_t inline_[kInline];  // raw ids, left unset until pushed
  std::vector<ExprId> more_;
  std::size_t size_ = 0;
};

}  // namespace vantorel::kernel
