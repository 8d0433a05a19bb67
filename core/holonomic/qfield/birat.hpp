#pragma once
// BiRatFn: an element of Q(x)(y) (Q(n)(k), or Q(q)(y)), a quotient of two
// UniRatFnPoly in canonical form: the denominator monic in y, no common
// factor of positive y-degree, zero exactly empty/[one], a value free of y
// over [one]. Every arithmetic operation ends with `reduce`, which takes the
// gcd on the cleared integer images in Z[x][y]: the field is the toolkit's
// FracField over UniRatFnPoly with `reduce` as its normal form (BiRatField).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/holonomic/qfield/unirat_poly.hpp"
#include "core/poly/frac_field.hpp"

namespace vantorel {

namespace qfield {
// The normal form of Q(x)(y): E::reduce, on integer images while the work
// guard allows (unreduced but exact once it trips); products through
// UniRatFnPoly::mul, whose checkpoints an armed guard needs. Operands are
// not assumed canonical: a sum with zero is reduced like any other.
struct ClearedReduce {
  static constexpr bool canonical_operands = false;
  template <class E, class F>
  E make(UniRatFnPoly num, UniRatFnPoly den, const F&) const {
    return E::reduce(std::move(num), std::move(den));
  }
  template <class P, class F>
  P mul(const P& a, const P& b, const F&) const {
    return P::mul(a, b);
  }
};
}  // namespace qfield

struct BiRatFn;
using BiRatField = FracField<CoeffField<UniRatFn>, qfield::ClearedReduce, BiRatFn>;

struct BiRatFn {
  UniRatFnPoly num;
  UniRatFnPoly den;

  static BiRatFn zero();
  static BiRatFn one();
  static BiRatFn from_poly(UniRatFnPoly p);
  static BiRatFn from_uni(UniRatFn c);
  static BiRatFn reduce(UniRatFnPoly num, UniRatFnPoly den);
  bool is_zero() const;

  static BiRatFn add(const BiRatFn& p, const BiRatFn& q);
  static BiRatFn neg(const BiRatFn& p);
  static BiRatFn sub(const BiRatFn& p, const BiRatFn& q);
  static BiRatFn mul(const BiRatFn& p, const BiRatFn& q);
  static std::optional<BiRatFn> recip(const BiRatFn& p);
  static std::optional<BiRatFn> div(const BiRatFn& p, const BiRatFn& q);
  // p^e by repeated multiplication; none for zero with e < 0.
  static std::optional<BiRatFn> pow(const BiRatFn& p, std::int32_t e);
  // y → y + a.
  static BiRatFn shift(const BiRatFn& p, std::int64_t a);
  // M·f.num / f.den for each f, each exact; none as soon as one is not.
  static std::optional<std::vector<UniRatFnPoly>> mul_poly_exact(const std::vector<BiRatFn>& f,
                                                                 const UniRatFnPoly& m);
  // For each f the numerator of f·g, divided by the denominator when that is
  // free of y and dropping it otherwise: for products known to be polynomials.
  static std::vector<UniRatFnPoly> mul_to_polys(const std::vector<BiRatFn>& f, const BiRatFn& g);

  bool operator==(const BiRatFn&) const = default;
};

}  // namespace vantorel
