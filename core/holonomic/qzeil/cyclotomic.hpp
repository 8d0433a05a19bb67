#pragma once
// Cyclotomic polynomials and exact arithmetic in Q(ζ_d) = Q[q]/(Φ_d(q)).
//
// Φ_d is irreducible over Q, so p(ζ_d) = 0 exactly when Φ_d divides p; every
// question about a value at a primitive d-th root of unity is answered here
// by divisibility, never numerically. An element of Q(ζ_d) is held as its
// canonical representative: the remainder modulo Φ_d, trimmed (zero is the
// empty polynomial), so two elements are equal exactly when their
// representatives are.
#include <cstdint>
#include <optional>
#include <utility>

#include "core/holonomic/qfield/qfield.hpp"
#include "core/matrix/normal_form.hpp"

namespace vantorel::cyclotomic {

inline constexpr std::uint32_t kMaxCyclotomicOrder = 512;

struct CyclotomicModulus {
  RatUniPoly phi;
  std::uint32_t d = 1;
};

// Φ_d, monic with integer coefficients, of degree φ(d). d = 0 is read as 1;
// callers keep d ≤ kMaxCyclotomicOrder.
RatUniPoly cyclotomic_polynomial(std::uint32_t d);
CyclotomicModulus modulus(std::uint32_t d);

// p / phi when phi is non-zero and divides p.
std::optional<RatUniPoly> div_exact(const RatUniPoly& p, const RatUniPoly& phi);
// (v, c) with p = Φ_d^v·c and Φ_d ∤ c; none for p = 0.
std::optional<std::pair<std::int64_t, RatUniPoly>> valuation_split(const CyclotomicModulus& m, const RatUniPoly& p);
// v(num) − v(den); none for f = 0.
std::optional<std::int64_t> valuation(const CyclotomicModulus& m, const UniRatFn& f);
// The representative of f(ζ_d); none exactly where f has a pole at ζ_d.
std::optional<RatUniPoly> reduce(const CyclotomicModulus& m, const UniRatFn& f);
// p mod Φ_d, trimmed.
RatUniPoly rem(const CyclotomicModulus& m, const RatUniPoly& p);
RatUniPoly add_mod(const CyclotomicModulus& m, const RatUniPoly& a, const RatUniPoly& b);
RatUniPoly mul_mod(const CyclotomicModulus& m, const RatUniPoly& a, const RatUniPoly& b);
// The inverse modulo Φ_d; none for zero or a b sharing a factor with Φ_d.
std::optional<RatUniPoly> inv_mod(const CyclotomicModulus& m, const RatUniPoly& b);

}  // namespace vantorel::cyclotomic
