#pragma once
// QPoly literals for tables: P({1, q(1, 2), -3}) is 1 + x/2 − 3x².
#include <initializer_list>
#include <utility>

#include "core/poly/qpoly.hpp"
#include "test_values.hpp"

namespace vantorel::testing {

// A coefficient written as an integer or as q(n, d).
struct Coefficient {
  BigRat v;
  Coefficient(long n) : v(q(n)) {}  // NOLINT(implicit)
  Coefficient(BigRat b) : v(std::move(b)) {}  // NOLINT(implicit)
};

inline QPoly P(std::initializer_list<Coefficient> c) {
  QPoly p;
  for (const Coefficient& r : c) p.push_back(r.v);
  return p;
}

// The rational function num/den in normal form.
inline RatFn rf(QPoly num, QPoly den = QPoly::one()) { return RatFn::make(std::move(num), std::move(den)); }

}  // namespace vantorel::testing
