#pragma once
// SipHash-1-3 (one compression round per block, three finalisation rounds)
// as a streaming hasher: bytes are fed in any number of pieces and the result
// equals the hash of their concatenation.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

class SipHasher13 {
 public:
  explicit SipHasher13(SipKey key = {}) noexcept;

  void write(const void* data, std::size_t len) noexcept;
  void write_u8(std::uint8_t v) noexcept { write(&v, 1); }
  void write_u32(std::uint32_t v) noexcept;  // little-endian
  void write_u64(std::uint64_t v) noexcept;  // little-endian
  // Text followed by the terminator byte 0xFF, so "ab"+"c" and "a"+"bc" differ.
  void write_str(std::string_view s) noexcept;

  std::uint64_t finish() const noexcept;

 private:
  void compress(std::uint64_t m) noexcept;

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
