#pragma once
// MultiPoly: a sparse polynomial over Z in an ordered list of variables.
//
// Canonical form, kept by every operation: no zero coefficient is stored;
// exponent vectors carry no trailing zeros (the constant term's key is
// empty); keys are ordered lexicographically, a proper prefix first, which is
// lex order with vars[0] most significant. Iteration, text forms and sign
// normalisation all follow this order; the leading coefficient is the one of
// the greatest key (the last term).
//
// Two polynomials are compatible only when their variable lists are equal
// element by element; nothing reorders or merges lists.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/flint/mpoly.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/expr.hpp"
#include "core/poly/errors.hpp"
#include "core/poly/term_store.hpp"

namespace vantorel {

class ExprPool;
struct MultiPolyFactorization;

struct MultiPoly {
  IdList vars;
  // Read like an ordered term map; products, powers, gcds, quotients and
  // factors keep FLINT's form until their terms are read.
  TermStore terms;

  // ---- construction --------------------------------------------------------
  // The polynomial of `expr` over exactly `vars`. Only Symbol nodes are
  // looked up in the list. Too deep an expression stops the call (panic).
  static std::expected<MultiPoly, PolyConversionError> from_symbolic(const ExprPool& pool, ExprId expr,
                                                                     IdList vars);
  static std::expected<MultiPoly, PolyConversionError> from_symbolic_in_vars(ExprId expr, IdList vars,
                                                                             const ExprPool& pool) {
    return from_symbolic(pool, expr, std::move(vars));
  }
  static MultiPoly constant_like(IdList vars, std::int64_t n);
  static MultiPoly constant_from_bigint(const IdList& vars, const BigInt& c);

  // ---- ring arithmetic (operands consumed) -----------------------------------
  // A variable-list mismatch stops the call with a panic. `mul` also panics
  // when an exponent sum leaves 32 bits; `checked_mul` reports it instead as
  // ExponentOverflow.
  static MultiPoly add(MultiPoly a, MultiPoly b);
  static MultiPoly sub(MultiPoly a, MultiPoly b);
  static MultiPoly mul(MultiPoly a, MultiPoly b);
  static std::expected<MultiPoly, PolyConversionError> checked_mul(const MultiPoly& a, const MultiPoly& b);
  // checked_mul that also stops a large product between its pieces when the
  // budget runs out or the call is cancelled: the stop is parked in the
  // budget's trip slot and answers the conversion error of a stop.
  static std::expected<MultiPoly, PolyConversionError> stoppable_mul(const MultiPoly& a, const MultiPoly& b);
  static MultiPoly neg(MultiPoly a);

  // ---- degrees and content ---------------------------------------------------
  bool is_zero() const { return terms.empty(); }
  // Largest exponent sum (computed in 64 bits, so it cannot wrap); 0 for zero.
  std::uint64_t total_degree() const;
  std::uint32_t degree_in(std::size_t slot) const;
  BigInt integer_content() const;   // >= 0; 0 for zero
  MultiPoly primitive_part() const;  // signs kept; zero unchanged

  // ---- back to expressions and text -----------------------------------------
  ExprId to_expr(ExprPool& pool) const;
  // to_expr that also stops between terms when the budget runs out or the
  // call is cancelled (a million terms take most of a second to intern): the
  // stop is parked in the budget's trip slot and answers the conversion
  // error of a stop.
  std::expected<ExprId, PolyConversionError> stoppable_to_expr(ExprPool& pool) const;
  // Variables named x0, x1, ... by slot.
  std::string to_string() const;
  // Variables named after their symbols (x<slot> for a non-symbol slot).
  std::string to_string_in_pool(const ExprPool& pool) const;

  // ---- FLINT bridge ----------------------------------------------------------
  // FLINT's multivariate algorithms may expand a polynomial densely in one
  // variable and abort the process when that cannot be allocated. Every
  // operation below therefore refuses (answers absent, or FlintFailure) a
  // polynomial with an exponent above poly::kMaxDenseDegree (2^24).
  bool fits_dense_limits() const;
  // Absent when the lists differ, either operand is zero, an exponent is
  // beyond the dense limit or FLINT fails; else the gcd with positive
  // leading coefficient (content included).
  static std::optional<MultiPoly> gcd(const MultiPoly& a, const MultiPoly& b);
  // gcd where a budget stop or a cancellation can end it (large inputs run
  // in a child process): FlintFailure where gcd answers nothing, Stopped with
  // the stop parked in the budget's trip slot.
  static std::expected<MultiPoly, FactorError> gcd_stoppable(const MultiPoly& a, const MultiPoly& b);
  // The exact quotient; absent when the divisor does not divide, is zero, the
  // variable lists differ, or an exponent is beyond the dense limit.
  static std::optional<MultiPoly> exact_div(const MultiPoly& dividend, const MultiPoly& divisor);
  // exact_div where a budget stop or a cancellation can end it, as
  // gcd_stoppable: nothing inside when the divisor does not divide.
  static std::expected<std::optional<MultiPoly>, FactorError> exact_div_stoppable(const MultiPoly& dividend,
                                                                                 const MultiPoly& divisor);
  struct FactorList {
    BigInt constant;
    std::vector<std::pair<MultiPoly, std::uint32_t>> factors;
  };
  std::optional<FactorList> factor_over_z() const;
  // factor_over_z where a budget stop or a cancellation can end it, as
  // gcd_stoppable.
  std::expected<MultiPolyFactorization, FactorError> factor_z() const;
  // Dense form in the first variable; absent when a term involves another
  // variable or the degree exceeds poly::kMaxDenseDegree.
  std::optional<FmpzPoly> to_fmpz_poly() const;
  static MultiPoly from_fmpz_poly(const FmpzPoly& p, IdList vars);

  bool operator==(const MultiPoly&) const = default;
};

struct MultiPolyFactorization {
  BigInt unit;
  std::vector<std::pair<MultiPoly, std::uint32_t>> factor_list;  // FLINT's order
  // True when unit · Π factor^e equals p (same list, same terms).
  bool verification(const MultiPoly& p) const;
};

namespace poly {

// Inserts every Symbol id reachable from `expr` (pi, I and ∞, and bound
// variables included).
void collect_free_symbols(ExprId expr, const ExprPool& pool, std::set<ExprId>& out);
// The distinct Symbol ids of `expr`, ascending by id.
IdList free_symbols_sorted(ExprId expr, const ExprPool& pool);
// MultiPoly::from_symbolic then MultiPoly::to_expr.
std::expected<ExprId, PolyConversionError> poly_normal(ExprId expr, const IdList& vars, ExprPool& pool);

}  // namespace poly
}  // namespace vantorel
