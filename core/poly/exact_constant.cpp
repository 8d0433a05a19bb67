/*
 * Evaluates an expression tree bottom-up in exact GMP rationals. One sub-expression without a
 * value leaves the whole result empty, so a caller gets an exact rational or nothing.
 * `function_value` is handed down unchanged through the recursion, so functions nested in sums,
 * powers or other calls are looked up the same way.
 */
#include "core/poly/exact_constant.hpp"

#include <gmp.h>

#include <cstdint>
#include <limits>

namespace vantorel {

std::optional<BigRat> exact_constant(ExprId id, const ExprPool& pool, RationalFunctionValue function_value) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case ExprKind::Integer: return BigRat(n.as<node::Integer>().value, BigInt(1));
    case ExprKind::Rational: return n.as<node::Rational>().value;
    case ExprKind::Add:
    case ExprKind::Mul: {
      const bool sum = n.kind() == ExprKind::Add;
      const IdList& kids = sum ? n.as<node::Add>().terms : n.as<node::Mul>().factors;
      BigRat acc = sum ? BigRat() : BigRat(BigInt(1), BigInt(1));
      for (ExprId k : kids) {
        auto v = exact_constant(k, pool, function_value);
        // A zero factor does not short-circuit the product: 0·x has no value here, because x has
        // none.
        if (!v) return std::nullopt;
        if (sum) mpq_add(acc.get(), acc.get(), v->get());
        else mpq_mul(acc.get(), acc.get(), v->get());
      }
      return acc;
    }
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      const auto e = pool.as_integer(p.exp);
      if (!e || !e->fits_i64()) return std::nullopt;
      const std::int64_t k = e->to_i64();
      // Narrower than the 64-bit test above, so negating k below cannot overflow, even for −2³¹.
      if (k < std::numeric_limits<std::int32_t>::min() || k > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
      auto b = exact_constant(p.base, pool, function_value);
      if (!b) return std::nullopt;
      // Checked before mpq_inv, which would divide by zero. 0^0 passes and gives 1, as mpz_pow_ui
      // defines it.
      if (k < 0 && b->sign() == 0) return std::nullopt;
      const auto m = static_cast<unsigned long>(k < 0 ? -k : k);
      // Powers of a reduced fraction stay reduced.
      BigRat out;
      mpz_pow_ui(mpq_numref(out.get()), mpq_numref(b->get()), m);
      mpz_pow_ui(mpq_denref(out.get()), mpq_denref(b->get()), m);
      // (−2/3)^(−3) is first −8/27, then −27/8: mpq_inv keeps the denominator positive.
      if (k < 0) mpq_inv(out.get(), out.get());
      return out;
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      if (function_value == nullptr || f.args.size() != 1) return std::nullopt;
      auto a = exact_constant(f.args[0], pool, function_value);
      if (!a) return std::nullopt;
      return function_value(f.name, *a);
    }
    default: return std::nullopt;
  }
}

}  // namespace vantorel
