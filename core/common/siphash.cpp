#include "core/common/siphash.hpp"

#include <sys/random.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

namespace vantorel {
namespace {

inline void sipround(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2,
                     std::uint64_t& v3) noexcept {
  v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
  v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher13::SipHasher13(SipKey key) noexcept
    : v0_(key.k0 ^ 0x736f6d6570736575ULL),
      v1_(key.k1 ^ 0x646f72616e646f6dULL),
      v2_(key.k0 ^ 0x6c7967656e657261ULL),
      v3_(key.k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t m) noexcept {
  v3_ ^= m;
  sipround(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher13::write(const void* data, std::size_t len) noexcept {
  auto p = static_cast<const unsigned char*>(data);
  length_ += len;
  // Complete a pending partial block first.
  while (ntail_ != 0 && len != 0) {
    tail_ |= std::uint64_t{*p++} << (8 * ntail_);
    --len;
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  while (len >= 8) {
    std::uint64_t m;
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

void SipHasher13::write_u32(std::uint32_t v) noexcept {
  if (ntail_ <= 4) {  // the word fits the pending block: the bytes in place
    length_ += 4;
    tail_ |= std::uint64_t{v} << (8 * ntail_);
    ntail_ += 4;
    if (ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
    return;
  }
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  write(b, 4);
}

void SipHasher13::write_u64(std::uint64_t v) noexcept {
  if (ntail_ == 0) {  // on a block boundary: the word is the block
    length_ += 8;
    compress(v);
    return;
  }
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  write(b, 8);
}

void SipHasher13::write_str(std::string_view s) noexcept {
  write(s.data(), s.size());
  write_u8(0xFF);
}

std::uint64_t SipHasher13::finish() const noexcept {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  const std::uint64_t b = (length_ << 56) | tail_;
  v3 ^= b;
  sipround(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  sipround(v0, v1, v2, v3);
  sipround(v0, v1, v2, v3);
  sipround(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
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
  seed.k0 += 1;
  return seed;
}

}  // namespace vantorel
