#pragma once
// The power pullback: ∫ h(x^m)·x^(m−1) dx = (1/m)·∫ h(u) du at u = x^m.
//
// The last route of the algebraic chain. It recognises the shape
// syntactically for m = 12 down to 2, integrates h with the integrator it is
// given (nested steps kept), writes the result back and accepts it only
// after its derivative agrees with f at fixed positive probes.
#include <cstdint>
#include <optional>
#include <utility>

#include "core/integrate/driver/integrate.hpp"

namespace vantorel::pullback {

// The largest and smallest power tried, largest first.
inline constexpr std::int64_t kMaxPower = 12;
inline constexpr std::int64_t kMinPower = 2;

// e(x) = h(u)·x^shift with u = x^m and 0 ≤ shift < m.
struct Form {
  ExprId h;
  std::int64_t shift;
};

// ∫ f dx by the pullback, or none (every failure is silent).
std::optional<Derivation> power_pullback(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator);
// A root (a non-integer rational power, sqrt or cbrt) of something in x.
bool has_root(ExprId e, ExprId x, const ExprPool& pool);
// The pullback form of e for m ≥ 2; none for a shape it does not carry.
std::optional<Form> rewrite(ExprId e, ExprId x, ExprId u, std::int64_t m, ExprPool& pool);
// (q, r) with q rounded toward −∞ and a = q·b + r, 0 ≤ r < b, for b ≥ 1.
std::pair<std::int64_t, std::int64_t> floor_divmod(std::int64_t a, std::int64_t b);

}  // namespace vantorel::pullback
