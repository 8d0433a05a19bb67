#pragma once
// The exact coefficient tower of the hypergeometric engines:
//   ZxPoly, ZxyPoly  integer polynomials and their gcds, with the work guard
//   UniRatFn         Q(x), the element of UniRatField (FracField over
//                    RatUniPoly, Henrici's sums and products)
//   UniRatFnPoly     Q(x)[y], field_poly's DensePoly over UniRatFn
//   BiRatFn          Q(x)(y), the element of BiRatField (FracField over
//                    UniRatFnPoly, reduced on integer images)
// all exact, canonical and reporting undefined cases by absence.
#include "core/holonomic/qfield/birat.hpp"
#include "core/holonomic/qfield/guard.hpp"
#include "core/holonomic/qfield/unirat.hpp"
#include "core/holonomic/qfield/unirat_poly.hpp"
#include "core/holonomic/qfield/zx.hpp"
