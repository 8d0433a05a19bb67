#pragma once
// Structural readers and builders shared by the Z and Fourier rule tables.
//
// The tables recognise shapes by node kind and by id equality, never by
// simplification: "is the integer 0" compares with the pool's Integer 0 node,
// and "depends on v" means v occurs in the expression. Every builder interns
// without simplifying; the tables simplify where their rules say so.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/common/bignum.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::transform::shape {

// ---- reading ------------------------------------------------------------------------
bool depends_on(const ExprPool& pool, ExprId e, ExprId v);
// True when `e` is the Integer node of `value`.
bool is_int(ExprPool& pool, ExprId e, std::int32_t value);
// The value of an Integer or Rational node; none for any other node.
std::optional<BigRat> rational_value(const ExprPool& pool, ExprId e);
// The value of an Integer node from 0 to 2^64 − 1.
std::optional<std::uint64_t> as_u64(const ExprPool& pool, ExprId e);
// The Func node's single argument when `e` is `name` applied to one argument.
std::optional<ExprId> unary_func(const ExprPool& pool, ExprId e, std::string_view name);
// The factors of a product, else [e]; the terms of a sum, else [e].
IdList factors(const ExprPool& pool, ExprId e);
IdList terms(const ExprPool& pool, ExprId e);

// Factors split by whether they depend on v, each group in its order.
struct Split {
  IdList free, dependent;
};
Split split_factors(const ExprPool& pool, const IdList& factors, ExprId v);

// e = coefficient·v + constant, read from v itself, an expression free of v,
// a sum whose terms are free of v or linear monomials in v, or a product that
// is a linear monomial. None for anything else.
std::optional<std::pair<ExprId, ExprId>> affine_parts(ExprPool& pool, ExprId e, ExprId v);
// The coefficient c of e = c·x, when e is x itself (1) or a product with a
// factor identical to x and every other factor free of `free_of` (the first
// such factor taken out, the rest as the coefficient).
std::optional<ExprId> monomial_coefficient(ExprPool& pool, ExprId e, ExprId x, ExprId free_of);

// ---- building -------------------------------------------------------------------------
// The integer 1 for none, the single item, or the product of the items in order.
ExprId product_of(ExprPool& pool, const IdList& items);
// The integer 0 for none, the single item, or the sum of the items in order.
ExprId sum_of(ExprPool& pool, const IdList& items);
// The product of `items` without the one at `skip` (product_of's forms).
ExprId product_except(ExprPool& pool, const IdList& items, std::size_t skip);
// (−1)·x and x^(−1), not simplified.
ExprId neg(ExprPool& pool, ExprId x);
ExprId recip(ExprPool& pool, ExprId x);
// The value of the default simplification, its steps dropped.
ExprId simplified(ExprPool& pool, ExprId x);
// The plain text of `e`, for messages.
std::string text(const ExprPool& pool, ExprId e);

}  // namespace vantorel::transform::shape
