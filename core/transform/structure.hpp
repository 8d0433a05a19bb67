#pragma once
// Structural readers and builders shared by the Z and Fourier rule tables,
// beside the Laplace readers they reuse (affine parts, monomial degrees,
// products, −x, x^(−1), exact values).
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
#include "core/transform/laplace.hpp"

namespace vantorel::transform::shape {

using laplace::affine_parts;
using laplace::as_u64;
using laplace::monomial_degree;
using laplace::neg;
using laplace::product_except;
using laplace::product_of;
using laplace::rational_value;
using laplace::recip;
using laplace::simplified;

// ---- reading ------------------------------------------------------------------------
bool depends_on(const ExprPool& pool, ExprId e, ExprId v);
// True when `e` is the Integer node of `value`.
bool is_int(ExprPool& pool, ExprId e, std::int32_t value);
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

// The coefficient c of e = c·x, when e is x itself (1) or a product with a
// factor identical to x and every other factor free of `free_of` (the first
// such factor taken out, the rest as the coefficient).
std::optional<ExprId> monomial_coefficient(ExprPool& pool, ExprId e, ExprId x, ExprId free_of);

// The degree in v that e can reach as a rational function, from its shape: v
// is 1, a node free of v 0, a sum the largest of its terms, a product the sum
// of its factors, b^k |k|·deg(b) for an Integer k, any other node that
// depends on v 1 (an opaque generator). Past `limit` the answer is limit + 1.
// Polynomial conversions expand what they read without a budget check, so
// callers ask this before converting input of unknown size.
std::uint64_t degree_bound(const ExprPool& pool, ExprId e, ExprId v, std::uint64_t limit);

// ---- building -------------------------------------------------------------------------
// The integer 0 for none, the single item, or the sum of the items in order.
ExprId sum_of(ExprPool& pool, const IdList& items);
// The plain text of `e`, for messages.
std::string text(const ExprPool& pool, ExprId e);

}  // namespace vantorel::transform::shape
