#pragma once
// The one polynomial type of the positivity engine: sparse, exact, over ℚ,
// in the variables the caller declares (slot i is declared variable i).
//
// A RatPoly is a plain value: copies are deep and nothing refers to the
// pool. No term with a zero coefficient is ever stored, so the zero
// polynomial is the empty map. Terms are ordered by their exponent vectors
// compared slot by slot (slot 0 most significant); texts walk them from the
// largest key down.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::sos {

using Exponents = std::vector<std::uint32_t>;
using Point = std::vector<BigRat>;
using Names = std::vector<std::string>;

class RatPoly {
 public:
  using Terms = std::map<Exponents, BigRat>;

  explicit RatPoly(std::size_t n = 0) : n_(n) {}
  static RatPoly constant(std::size_t n, const BigRat& c);
  static RatPoly monomial(std::size_t n, Exponents e, const BigRat& c);
  // x_1² + … + x_n² (zero for n = 0).
  static RatPoly sum_of_squares(std::size_t n);

  std::size_t nvars() const { return n_; }
  const Terms& terms() const { return terms_; }
  bool is_zero() const { return terms_.empty(); }

  // Adds c·x^e in place, dropping the term when its coefficient becomes 0.
  void add_term(const Exponents& e, const BigRat& c);
  RatPoly add(const RatPoly& q) const;
  RatPoly sub(const RatPoly& q) const;
  RatPoly mul(const RatPoly& q) const;
  // Every coefficient times c.
  RatPoly scaled(const BigRat& c) const;
  // p^0 is the constant 1, the zero polynomial included.
  RatPoly pow(std::uint32_t k) const;

  BigRat coeff(const Exponents& e) const;
  // 0 for the zero polynomial, c for a lone constant term, else none.
  std::optional<BigRat> constant_value() const;
  std::uint32_t degree_in(std::size_t i) const;
  std::uint32_t total_degree() const;
  BigRat eval_at(const Point& point) const;

  // "x^2 + -2*x*y + y^2 + 3/4"; "0" for the zero polynomial.
  std::string fmt(const Names& names) const;
  // The same as a Lean 4 term over ℝ; "(0 : ℝ)" for zero.
  std::string to_lean(const Names& names) const;
  // A pool expression equal to p over the given variable ids.
  ExprId to_expr(const IdList& vars, ExprPool& pool) const;

  bool operator==(const RatPoly&) const = default;

 private:
  std::size_t n_;
  Terms terms_;
};

// The exact expansion of `id` as a polynomial in `vars`, or the reason it is
// not one. No simplification runs first: the expression is read as stored.
std::expected<RatPoly, std::string> from_expr(const ExprPool& pool, ExprId id, const IdList& vars);

// "3", "-3/4".
std::string rational_text(const BigRat& q);
// q == 1.
inline bool is_one(const BigRat& q) { return mpq_cmp_ui(q.get(), 1, 1) == 0; }
// q^k, exact.
BigRat rational_pow(const BigRat& q, std::uint32_t k);

}  // namespace vantorel::sos
