#pragma once
// Owning wrappers of FLINT's multivariate integer polynomials and their
// contexts, and the crossing to and from sparse term maps.
//
// A term map is ordered by exponent vector: lexicographic, a proper prefix
// before its extensions, which with no trailing zero exponents stored is
// FLINT's lexicographic order with variable 0 greatest. Exponents are 32-bit.
#include <flint/fmpz_mpoly.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/flint/integer.hpp"

namespace vantorel {

using Exponents = std::vector<std::uint32_t>;
using TermMap = std::map<Exponents, BigInt>;

// One fmpz_mpoly_ctx with lexicographic order (variable 0 greatest) for n
// variables. Shared: every polynomial made in it holds a reference, and the
// context is cleared when the last one goes.
class FmpzMPolyCtx {
 public:
  // A context never has zero variables: n = 0 gives one with 1 variable.
  static std::shared_ptr<const FmpzMPolyCtx> make(std::size_t nvars);
  explicit FmpzMPolyCtx(std::size_t nvars);
  FmpzMPolyCtx(const FmpzMPolyCtx&) = delete;
  FmpzMPolyCtx& operator=(const FmpzMPolyCtx&) = delete;
  ~FmpzMPolyCtx() { fmpz_mpoly_ctx_clear(ctx_); }

  std::size_t nvars() const noexcept { return nvars_; }
  const fmpz_mpoly_ctx_struct* get() const noexcept { return ctx_; }

 private:
  mutable fmpz_mpoly_ctx_t ctx_;
  std::size_t nvars_;
};
using FmpzMPolyCtxRef = std::shared_ptr<const FmpzMPolyCtx>;

// One fmpz_mpoly of a context; never copied.
class FmpzMPoly {
 public:
  explicit FmpzMPoly(FmpzMPolyCtxRef ctx);
  FmpzMPoly(const FmpzMPoly&) = delete;
  FmpzMPoly& operator=(const FmpzMPoly&) = delete;
  FmpzMPoly(FmpzMPoly&& o) noexcept;
  FmpzMPoly& operator=(FmpzMPoly&&) = delete;
  ~FmpzMPoly();

  fmpz_mpoly_struct* get() noexcept { return p_; }
  const fmpz_mpoly_struct* get() const noexcept { return p_; }
  const fmpz_mpoly_ctx_struct* ctx() const noexcept { return ctx_->get(); }
  const FmpzMPolyCtxRef& ctx_ref() const noexcept { return ctx_; }
  bool is_zero() const noexcept { return fmpz_mpoly_is_zero(p_, ctx()); }
  // Zero or a lone constant term; the constant 1.
  bool is_constant() const noexcept { return fmpz_mpoly_is_fmpz(p_, ctx()); }
  bool is_one() const noexcept { return fmpz_mpoly_is_one(p_, ctx()); }
  std::int64_t length() const noexcept { return fmpz_mpoly_length(p_, ctx()); }
  // The sign of the greatest term's coefficient (FLINT lists it first); 0
  // for zero.
  int leading_sign() const noexcept { return length() == 0 ? 0 : fmpz_sgn(p_->coeffs); }

  // The polynomial with these terms; keys longer than the context's variable
  // count are cut to it (callers size the context to the variable list).
  static FmpzMPoly from_terms(const TermMap& terms, FmpzMPolyCtxRef ctx);
  // The terms in canonical form: trailing zero exponents removed. Absent when
  // an exponent does not fit 32 bits (never wrapped).
  std::optional<TermMap> to_terms() const;
  // The same terms in the same (ascending) order, each handed to `visit`
  // instead of a map; false when visit returned false (stop) or an exponent
  // does not fit 32 bits (then `overflow` is set).
  using TermVisitor = std::function<bool(Exponents&&, BigInt&&)>;
  bool visit_terms(const TermVisitor& visit, bool& overflow) const;

  // Product and power in the first operand's context (both share it).
  static FmpzMPoly mul(const FmpzMPoly& a, const FmpzMPoly& b);
  // The same product, cut into pieces past a size with keep_going asked
  // between them (see mpoly_mul_checked.hpp); absent when it said stop.
  static std::optional<FmpzMPoly> mul_checked(const FmpzMPoly& a, const FmpzMPoly& b, bool (*keep_going)());
  static FmpzMPoly pow(const FmpzMPoly& a, std::uint32_t e);

  // fmpz_mpoly_gcd; absent when FLINT reports failure.
  static std::optional<FmpzMPoly> gcd(const FmpzMPoly& a, const FmpzMPoly& b);
  // The exact quotient a / b; absent when b does not divide a or b is zero
  // (FLINT would abort on a zero divisor).
  static std::optional<FmpzMPoly> divides(const FmpzMPoly& a, const FmpzMPoly& b);

  struct Factors {
    flint::Fmpz constant;
    std::vector<std::pair<FmpzMPoly, std::uint32_t>> factors;
  };
  // fmpz_mpoly_factor; absent for zero, on a FLINT failure, a constant
  // denominator other than 1 or a multiplicity outside 32 bits.
  std::optional<Factors> factor() const;

 private:
  FmpzMPolyCtxRef ctx_;
  fmpz_mpoly_t p_;
};

// r = a^e by the multinomial theorem, for e >= 2 and a of 2 to 16 terms
// whose exponent vectors minus the last one are linearly independent (then
// no two terms of the expansion share a monomial, and each is made once);
// false, r untouched, for any other a, e or a result beyond 2^24 terms or
// one-word exponent fields. r must not be a.
bool multinomial_pow(fmpz_mpoly_t r, const fmpz_mpoly_t a, ulong e, const fmpz_mpoly_ctx_t ctx);

}  // namespace vantorel
