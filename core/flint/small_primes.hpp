#pragma once
// The primes below 2^16, and what trial division needs of the first of them,
// as tables built by the compiler: the factoriser's first call in a process
// (or a thread, since FLINT keeps its prime tables per thread) pays for no
// sieve, and division by a small prime becomes a few multiplications.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vantorel::flint::small_primes {

inline constexpr std::uint32_t kBelow = 1u << 16;
inline constexpr std::size_t kCount = 6542;  // π(2^16)

consteval std::array<std::uint16_t, kCount> make_primes() {
  std::array<bool, kBelow> composite{};
  std::array<std::uint16_t, kCount> out{};
  std::size_t k = 0;
  for (std::uint32_t i = 2; i < kBelow; ++i) {
    if (composite[i]) continue;
    out[k++] = static_cast<std::uint16_t>(i);
    for (std::uint32_t j = i * i; j < kBelow; j += i) composite[j] = true;
  }
  return out;
}
inline constexpr std::array<std::uint16_t, kCount> kPrimes = make_primes();

// Trial division folds n, written in 32-bit limbs l_i, into
// s = Σ l_i · (2^(32·i) mod p) < 2^51, which is ≡ n (mod p); p divides s
// exactly when s·p⁻¹ mod 2^64 ≤ (2^64 − 1)/p. Numbers of up to kFoldLimbs
// limbs take this path.
inline constexpr int kFoldLimbs = 8;
struct Divisor {
  std::uint64_t inv;  // p⁻¹ mod 2^64
  std::uint64_t lim;  // (2^64 − 1) / p
  std::uint32_t pow[kFoldLimbs];  // 2^(32·i) mod p
};

// The odd primes p₁ = 3, p₂, … of kPrimes from index 1 on.
inline constexpr std::size_t kTrialCount = 3000;
consteval std::array<Divisor, kTrialCount> make_divisors() {
  std::array<Divisor, kTrialCount> out{};
  for (std::size_t j = 1; j < kTrialCount; ++j) {
    const std::uint64_t p = kPrimes[j];
    std::uint64_t inv = p;  // each Newton step doubles the correct low bits
    for (int i = 0; i < 6; ++i) inv *= 2 - p * inv;
    out[j].inv = inv;
    out[j].lim = ~std::uint64_t{0} / p;
    std::uint64_t w = 1;
    for (int i = 0; i < kFoldLimbs; ++i) {
      out[j].pow[i] = static_cast<std::uint32_t>(w);
      w = (w << 32) % p;
    }
  }
  return out;
}
inline constexpr std::array<Divisor, kTrialCount> kDivisors = make_divisors();

}  // namespace vantorel::flint::small_primes
