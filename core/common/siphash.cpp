/*
 * Packs input bytes into little-endian eight-byte blocks for the hash state, holding an incomplete
 * block in tail_ until a later write or finish, and derives keys from a per-thread seed.
 */
#include "core/common/siphash.hpp"

#include <sys/random.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

namespace vantorel {

void SipHasher13::write(const void* data, std::size_t len) noexcept {
  auto p = static_cast<const unsigned char*>(data);
  length_ += len;
  // Complete a pending partial block first.
  while (ntail_ != 0 && len != 0) {
    // With 3 bytes pending, the next one lands in bits 24 to 31.
    tail_ |= std::uint64_t{*p++} << (8 * ntail_);
    --len;
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  // Input left at this point means ntail_ is 0, so whole words can bypass tail_, and the last
  // loop, with at most 7 bytes, cannot fill it.
  while (len >= 8) {
    std::uint64_t m;
    // Copied because p may be unaligned for a 64-bit load.
    std::memcpy(&m, p, 8);
    if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
    compress(m);
    p += 8;
    len -= 8;
  }
  while (len != 0) {
    tail_ |= std::uint64_t{*p++} << (8 * ntail_++);
    --len;
  }
}

// n must not exceed 8, the size of b.
void SipHasher13::write_bytes_le(std::uint64_t v, int n) noexcept {
  unsigned char b[8];
  for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  write(b, static_cast<std::size_t>(n));
}

void SipHasher13::write_str(std::string_view s) noexcept {
  write(s.data(), s.size());
  write_u8(0xFF);
}

std::uint64_t siphash13(SipKey key, const void* data, std::size_t len) noexcept {
  SipHasher13 h(key);
  h.write(data, len);
  return h.finish();
}

SipKey next_random_key() noexcept {
  thread_local SipKey seed = [] {
    SipKey k{};
    if (getrandom(&k, sizeof k, 0) != static_cast<ssize_t>(sizeof k)) {
      // No random source: fall back to the clock and the thread id. The keys
      // only protect the interning map's balance, never correctness.
      k.k0 = static_cast<std::uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count());
      k.k1 = std::hash<std::thread::id>{}(std::this_thread::get_id()) * 0x9E3779B97F4A7C15ULL;
    }
    return k;
  }();
  // Wraps at 2^64, while k1 stays fixed for the thread's lifetime.
  seed.k0 += 1;
  return seed;
}

}  // namespace vantorel
