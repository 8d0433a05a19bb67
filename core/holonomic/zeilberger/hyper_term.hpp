#pragma once
// Proper hypergeometric terms
//   F(n, k) = R(n, k) · z^k · w^n · Π Γ(a·n + b·k + c)^e
// read from expressions of a pool, and the conversions between expressions
// and the coefficient tower (Q(n), Q(n)[k], Q(n)(k)).
//
// The readers bound the work on hostile input: nesting depth 64 for each
// recursive reader, integer exponents of rational parts at most 32 in
// absolute value, exponential exponents at most 1024, exact constants of at
// most 4096 bits while they are evaluated. Every limit is tested before the
// work it guards. n and k are compared by id, never by name.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/holonomic/qfield/qfield.hpp"
#include "core/holonomic/zeilberger/errors.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

// Γ(a·n + b·k + c)^e; e < 0 for factors of the denominator.
struct GammaFactor {
  std::int64_t a = 0;
  std::int64_t b = 0;
  BigRat c;
  std::int32_t e = 1;
  bool operator==(const GammaFactor&) const = default;
};

struct HyperTerm {
  BiRatFn rat = BiRatFn::one();
  std::vector<GammaFactor> gammas;  // in the order met, never merged
  BigRat z = BigRat(BigInt(1), BigInt(1));
  BigRat w = BigRat(BigInt(1), BigInt(1));

  static HyperTerm neutral() { return {}; }
  // t^e: none for |e| > 32, a gamma exponent leaving 32 bits, a zero rational
  // part with e < 0, or a power of z or w that cannot be formed.
  static std::optional<HyperTerm> pow(const HyperTerm& t, std::int32_t e);
  bool operator==(const HyperTerm&) const = default;
};

namespace zeilberger {

inline constexpr std::uint32_t kMaxDepth = 64;
inline constexpr std::int64_t kMaxRationalExponent = 32;
inline constexpr std::int64_t kMaxExponentialExponent = 1024;
inline constexpr std::uint64_t kMaxConstantBits = 4096;

// The term, or the refusal (E-HOLO-001 for its form, E-HOLO-002 for a size).
std::expected<HyperTerm, HolonomicError> parse_term(ExprId expr, ExprId n, ExprId k, ExprPool& pool,
                                                    std::uint32_t depth = 0);
// The gamma factors of one function head (gamma, factorial, binomial,
// pochhammer); their arguments are built in the pool.
std::expected<HyperTerm, HolonomicError> parse_gamma_head(std::string_view name, const IdList& args, ExprId n,
                                                          ExprId k, ExprPool& pool);

struct Affine {
  std::int64_t a = 0;  // of n
  std::int64_t b = 0;  // of k
  BigRat c;
  bool operator==(const Affine&) const = default;
};
// expr as a·n + b·k + c with 64-bit integers a, b and rational c.
std::optional<Affine> parse_affine_arg(ExprId expr, ExprId n, ExprId k, const ExprPool& pool);

// expr as an element of Q(n)(k): indices, rational numbers, sums, products
// and integer powers with |e| ≤ 32; nothing for anything else.
std::optional<BiRatFn> birat_from_expr(ExprId expr, ExprId n, ExprId k, const ExprPool& pool,
                                       std::uint32_t depth = 0);
// The exact value of a constant expression, within the bit limit.
std::optional<BigRat> rational_value(ExprId expr, const ExprPool& pool, std::uint32_t depth = 0);
// The value of an Integer node that fits 32 bits.
std::optional<std::int32_t> small_integer(ExprId expr, const ExprPool& pool);
// v^e for |e| ≤ 1024.
std::expected<BigRat, HolonomicError> parse_exponential(const BigRat& v, std::int64_t e);

// Field elements back to expressions: Σ c_i·v^i lowest degree first (the
// Integer 0 for zero), a quotient as num·den^(−1) unless den is 1.
ExprId to_expr(ExprPool& pool, ExprId var, const RatUniPoly& p);
ExprId to_expr(ExprPool& pool, ExprId var, const UniRatFn& f);
ExprId to_expr(ExprPool& pool, ExprId n, ExprId k, const UniRatFnPoly& p);
ExprId to_expr(ExprPool& pool, ExprId n, ExprId k, const BiRatFn& f);

}  // namespace zeilberger
}  // namespace vantorel
