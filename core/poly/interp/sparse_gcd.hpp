#pragma once
// The gcd of two integer polynomials by Zippel's modular method. The
// contents in the first variable (polynomials in the others) are split off
// and their gcd found recursively; for the primitive parts, for each prime,
// the gcd modulo p is found coefficient by coefficient (in the first
// variable) by sparse interpolation in the other variables, scaled by the
// gcd γ of the leading coefficients so that every coefficient is a
// polynomial; the images are combined by the Chinese remainder theorem, and
// the result is accepted only when, made primitive, it divides both inputs
// exactly and has the degree in the first variable that the images show.
// Anything else is retried with fresh primes and points, then refused.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

#include "core/common/error_catalogue.hpp"
#include "core/modular/modular.hpp"
#include "core/poly/interp/field.hpp"
#include "core/poly/interp/sparse_interp.hpp"

namespace vantorel {

class SparseGcdError {
 public:
  static constexpr errors::Family kFamily = errors::Family::SparseGcd;
  struct IncompatibleVariables {
    bool operator==(const IncompatibleVariables&) const = default;
  };
  // An interpolation step failed: the interpolation error, or the engine's
  // own reason (a lifted candidate that does not divide both inputs).
  struct Interpolation {
    std::variant<SparseInterpError, std::string> cause;
    bool operator==(const Interpolation&) const = default;
  };
  struct Lifting {
    ModularError cause;
    bool operator==(const Lifting&) const = default;
  };
  using Variant = std::variant<IncompatibleVariables, Interpolation, Lifting>;

  SparseGcdError(Variant v) : v_(std::move(v)) {}  // NOLINT(implicit)
  const Variant& variant() const { return v_; }
  std::string message() const;
  bool operator==(const SparseGcdError&) const = default;

 private:
  Variant v_;
};

namespace interp {

// The primitive gcd with positive leading coefficient. T bounds the terms of
// each coefficient in the first variable, D the degree in each further
// variable (the γ-scaled coefficients get room for γ's terms and degrees). gcd(0, g) is g unchanged, gcd(f, 0) is f.
std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, std::uint64_t term_bound,
                                                   std::uint32_t degree_bound, std::uint64_t seed);

// The dense polynomial in slot 0 of h with slots 1, 2, ... set to `point`
// (a slot beyond the point counts as 0).
Dense univariate_image(const MultiPolyFp& h, std::span<const std::uint64_t> point);

}  // namespace interp
}  // namespace vantorel
