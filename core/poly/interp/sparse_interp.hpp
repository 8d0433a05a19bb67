#pragma once
// Sparse interpolation over F_p from black boxes: Ben-Or/Tiwari for one
// variable (exactly 2T evaluations for at most T terms) and Zippel's
// variable-by-variable route for several, verified at random points.
//
// No budget is charged: the number of oracle calls is bounded by T, D and
// the number of variables.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/common/error_family.hpp"
#include "core/kernel/expr.hpp"
#include "core/modular/modular.hpp"

namespace vantorel {

namespace sparse_interp_error {
struct InvalidPrime {
  std::uint64_t prime;
  auto fields() const { return std::tuple(prime); }
  bool operator==(const InvalidPrime&) const = default;
};
struct PrimeTooSmall {
  std::uint64_t prime, term_bound;
  // 2·T as a number, or as "2·T" when it does not fit in 64 bits.
  std::string twice_bound() const;
  auto fields() const { return std::tuple(prime, term_bound, twice_bound()); }
  bool operator==(const PrimeTooSmall&) const = default;
};
struct PrimeTooLarge {
  std::uint64_t prime;
  auto fields() const { return std::tuple(prime); }
  bool operator==(const PrimeTooLarge&) const = default;
};
}  // namespace sparse_interp_error

#define VANTOREL_ERROR_TYPE SparseInterpError
#define VANTOREL_ERROR_ROWS "core/common/errors_sparse_interp.def"
#define VANTOREL_ERROR_NS sparse_interp_error
#define VANTOREL_ERROR_FAMILY SparseInterp
#include "core/common/error_family_type.inc"
};

namespace interp {

// f(x) mod p for one x; f(point) mod p for one point (a residue per variable).
using ScalarOracle = std::function<std::uint64_t(std::uint64_t)>;
using BlackBoxOracle = std::function<std::uint64_t(std::span<const std::uint64_t>)>;
// (coefficient, exponent) pairs with non-zero coefficients.
using SparseTerms = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// The checks shared by both routes: p prime (2 passes) and 2T < p.
std::expected<void, SparseInterpError> check_prime(std::uint64_t p, std::uint64_t term_bound);

std::expected<SparseTerms, SparseInterpError> sparse_interp_univariate(const ScalarOracle& oracle,
                                                                       std::uint64_t term_bound, std::uint64_t p);
std::expected<SparseTerms, SparseInterpError> ben_or_tiwari(const ScalarOracle& oracle, std::uint64_t term_bound,
                                                            std::uint64_t p, std::uint64_t omega,
                                                            std::uint64_t& state);
// The polynomial of degree < n through (1, v_1), ..., (n, v_n); empty when
// the points repeat modulo p.
SparseTerms dense_interpolate(std::span<const std::uint64_t> values, std::uint64_t p);

// Keys of the result have one entry per variable. The seed 0 stands for
// 0xDEADBEEFCAFEBABE.
std::expected<MultiPolyFp, SparseInterpError> sparse_interp(const BlackBoxOracle& oracle, const IdList& vars,
                                                           std::uint64_t term_bound, std::uint32_t degree_bound,
                                                           std::uint64_t p, std::uint64_t seed);

}  // namespace interp
}  // namespace vantorel
