#pragma once
// BiRatFn: an element of Q(x)(y) (Q(n)(k), or Q(q)(y)), a quotient of two
// UniRatFnPoly in canonical form: the denominator monic in y, no common
// factor of positive y-degree, zero exactly empty/[one], a value free of y
// over [one]. Every arithmetic operation ends with `reduce`, which takes the
// gcd on the cleared integer images in Z[x][y].
#include <cstdint>
#include <optional>
#include <vector>

#include "core/holonomic/qfield/unirat_poly.hpp"

namespace vantorel {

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
