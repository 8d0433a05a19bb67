#pragma once
// SipHash-1-3 (one compression round per block, three finalisation rounds)
// as a streaming hasher: bytes are fed in any number of pieces and the result
// equals the hash of their concatenation.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The word-sized writes, the rounds and the finish are inline: interning
// hashes every node it is given, mostly a few words long, and out-of-line
// calls per word cost more than the rounds themselves.
class SipHasher13 {
 public:
  explicit SipHasher13(SipKey key = {}) noexcept
      : v0_(key.k0 ^ 0x736f6d6570736575ULL),
        v1_(key.k1 ^ 0x646f72616e646f6dULL),
        v2_(key.k0 ^ 0x6c7967656e657261ULL),
        v3_(key.k1 ^ 0x7465646279746573ULL) {}

  void write(const void* data, std::size_t len) noexcept;
  void write_u8(std::uint8_t v) noexcept { write(&v, 1); }
  // Little-endian.
  [[gnu::always_inline]] void write_u32(std::uint32_t v) noexcept {
    if (ntail_ > 4) return write_bytes_le(v, 4);
    length_ += 4;  // the word fits the pending block: the bytes in place
    tail_ |= std::uint64_t{v} << (8 * ntail_);
    ntail_ += 4;
    if (ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  // Little-endian.
  [[gnu::always_inline]] void write_u64(std::uint64_t v) noexcept {
    if (ntail_ != 0) return write_bytes_le(v, 8);
    length_ += 8;  // on a block boundary: the word is the block
    compress(v);
  }
  // Text followed by the terminator byte 0xFF, so "ab"+"c" and "a"+"bc" differ.
  void write_str(std::string_view s) noexcept;

  [[gnu::always_inline]] std::uint64_t finish() const noexcept {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    const std::uint64_t b = (length_ << 56) | tail_;
    v3 ^= b;
    round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
  }

 private:
  [[gnu::always_inline]] static void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2,
                    std::uint64_t& v3) noexcept {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
  [[gnu::always_inline]] void compress(std::uint64_t m) noexcept {
    v3_ ^= m;
    round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
  }
  // The low `n` bytes of v through the general path (a block is pending).
  void write_bytes_le(std::uint64_t v, int n) noexcept;

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;    // pending bytes, little-endian
  std::size_t ntail_ = 0;     // number of pending bytes (0..7)
  std::uint64_t length_ = 0;  // total bytes written
};

// One-shot hash of a byte string.
std::uint64_t siphash13(SipKey key, const void* data, std::size_t len) noexcept;

// A key from the operating system's random source, taken once per thread;
// every call returns it with the first half incremented, so no two calls on
// one thread return the same key.
SipKey next_random_key() noexcept;

}  // namespace vantorel
