#pragma once
// Constant radicals of a coefficient and the number field they generate.
//
// exp_case::const_radical_kind reads the integer radicals of an expression:
// one √n, two square roots √n₁, √n₂, or one n^(1/q). exp_case::radical_field
// builds K = Q(α) holding them, with the image of each radical node, so
// that a coefficient converts into a polynomial or a rational function over
// K (expr_to_nfpoly, expr_to_nfratfn) and a solution converts back with
// the radical nodes for the elements of K (nf*_to_expr).
//
// K must be a field: a zero divisor would turn "no inverse" into a false
// proof downstream. So a kind is recorded only when its defining polynomial
// is irreducible: n^(1/q) only when n is not a p-th power for any prime p
// dividing q (y^q − n is then irreducible), a pair only when n₁·n₂ is not a
// square (√n₂ is then not in Q(√n₁)). Any other case gives no kind.
//
// The one-root form of the conversions (K = Q(√n) built by the caller, the
// √n node g standing for α) is the radical-field form with the single image
// (g, α); nf*_to_expr write α back as g through ConstRadical::Sqrt.
//
// Integer exponents are multiplied out; an exponent beyond kMaxPowerExponent
// refuses the conversion (none) instead of running unboundedly.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/poly/number_field.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

struct ConstRadical {
  struct Sqrt {
    ExprId node;
    std::int64_t n;
  };
  struct SqrtPair {  // n1 < n2
    ExprId node1, node2;
    std::int64_t n1, n2;
  };
  struct Root {
    std::uint32_t q;
    ExprId node;
    std::int64_t n;
  };
  std::variant<Sqrt, SqrtPair, Root> kind;
};

// The images of the radical nodes in K, in the order of the kind.
using RadicalImages = std::vector<std::pair<ExprId, NfElem>>;

struct RadicalField {
  QPoly minpoly;
  RadicalImages images;
};

bool is_perfect_square_u64(std::uint64_t n);
// n = b^q for an integer b; q ≥ 2.
bool is_perfect_power_u64(std::uint64_t n, std::uint32_t q);

namespace exp_case {

// The largest integer exponent the conversions multiply out.
inline constexpr std::int64_t kMaxPowerExponent = 4096;

std::optional<ConstRadical> const_radical_kind(ExprId e, const ExprPool& pool);
RadicalField radical_field(const ConstRadical& kind);
// The one-root images: [(g, α)].
RadicalImages one_root(ExprId g);

std::optional<NfPoly> expr_to_nfpoly(ExprId e, ExprId x, const RadicalImages& images, const NumberField& K,
                                     const ExprPool& pool);
std::optional<NfRatFn> expr_to_nfratfn(ExprId e, ExprId x, const RadicalImages& images, const NumberField& K,
                                       const ExprPool& pool);
ExprId nfelem_to_expr(const NfElem& c, const ConstRadical& kind, ExprPool& pool);
ExprId nfpoly_to_expr(const NfPoly& p, ExprId x, const ConstRadical& kind, ExprPool& pool);
ExprId nfratfn_to_expr(const NfPoly& num, const NfPoly& den, ExprId x, const ConstRadical& kind, ExprPool& pool);

}  // namespace exp_case
}  // namespace vantorel
