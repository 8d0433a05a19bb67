#pragma once
// Structural tests and splits of integrands shared by the driver's tiers and
// the rule engine. They read nodes only: nothing here simplifies its input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel::engine {

using FreeMemo = std::unordered_map<ExprId, bool>;

// x does not occur free in e (a Piecewise or RootSum whose body holds x is
// not free of it). The memo is the caller's, valid for one x, and holds
// occurrences as for the kernel's occurs_free.
bool is_free_of_var_memo(ExprId e, ExprId x, const ExprPool& pool, FreeMemo& memo);
// The same with a fresh memo.
bool is_free_of_var_hashed(ExprId e, ExprId x, const ExprPool& pool);
// (factors free of x, the other factors), each in input order.
std::pair<IdList, IdList> split_free_factors(const IdList& factors, ExprId x, const ExprPool& pool);

// atan, asin, acos, asinh, acosh, atanh.
bool is_inverse_trig_name(std::string_view name);
// A call of one of those anywhere below Add, Mul, Pow and Func nodes.
bool contains_inverse_trig(ExprId e, const ExprPool& pool);
// x, an expression free of x, or sums, products and non-negative Integer
// powers of polynomials in x.
bool is_polynomial_in(ExprId e, ExprId x, const ExprPool& pool);

// (c, d) free of x with a = c·x + d, x occurring as a factor itself: x,
// c·x, or one such term plus terms free of x.
std::optional<std::pair<ExprId, ExprId>> linear_split(ExprId a, ExprId x, ExprPool& pool);

// (coefficient, n) with e = coefficient · L^n, n ≠ 0, read off the products
// and integer powers of e; none otherwise or on 64-bit overflow.
std::optional<std::pair<ExprId, std::int64_t>> log_power_decompose(ExprId e, ExprId L, ExprPool& pool);
// c with p = c·q exactly, for two nonzero polynomials of equal length.
std::optional<BigRat> constant_ratio(const QPoly& p, const QPoly& q);

// The special function that integrates f(linear)/linear: sinh → "Shi",
// cosh → "Chi", exp → "Ei", sin → "Si", cos → "Ci".
std::optional<std::string_view> special_integral_name(std::string_view name);
// (note, u) when f = log(u)^(-k) with u linear in x: the logarithmic integral.
std::optional<std::pair<std::string, ExprId>> log_integral_note(ExprId f, ExprId x, ExprPool& pool);
// The note of a product that is a special-function integral (exp, sin, cos,
// sinh or cosh of a linear argument over a polynomial) or a logarithmic
// integral; none for anything else, a non-product included.
std::optional<std::string> non_elementary_factor_note(ExprId f, ExprId x, ExprPool& pool);

// ---- small builders --------------------------------------------------------------
// The Integer 1 for no factor, the factor itself for one, else their Mul.
ExprId product_of(const IdList& factors, ExprPool& pool);
// The Integer 0 for no term, the term itself for one, else their Add.
ExprId sum_of(const IdList& terms, ExprPool& pool);
// The value of an Integer node that fits a signed 64-bit integer.
std::optional<std::int64_t> node_as_i64(const ExprPool& pool, ExprId id);

}  // namespace vantorel::engine

namespace vantorel::algebraic {
// A square root anywhere (a Func "sqrt", or a Pow with a Rational exponent
// node); exponents are not searched.
bool contains_sqrt(ExprId e, const ExprPool& pool);
// cbrt of an argument that depends on x (exponents are not searched, so
// x^(1/3) does not count).
bool contains_higher_radical(ExprId e, ExprId x, const ExprPool& pool);
}  // namespace vantorel::algebraic
