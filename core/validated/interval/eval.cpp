// Interval evaluation of an expression in one variable, without derivatives.
#include <utility>
#include <vector>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/validated/interval/functions.hpp"
#include "core/validated/interval/interval.hpp"

namespace vantorel::interval {
namespace {

using Opt = std::optional<Interval>;

// The number rounded outward: its exact value lies inside.
template <class Set>
Opt literal(std::uint32_t prec, Set set) {
  // A value that fits in prec bits gives lo equal to hi; 1/3 gives the two neighbouring floats
  // around it.
  BigFloat lo(prec), hi(prec);
  set(lo, MPFR_RNDD);
  set(hi, MPFR_RNDU);
  return Interval::make(std::move(lo), std::move(hi), prec);
}

}  // namespace

std::optional<Interval> eval_node(ExprId expr, const ExprPool& pool, ExprId v, const Interval& X,
                                  std::uint32_t prec, std::size_t depth) {
  // Bounds the recursion on the call stack: depth 256 is still evaluated, and a node one level
  // further down makes the whole expression none.
  if (depth > INTERVAL_EVAL_MAX_DEPTH) return std::nullopt;
  // X keeps its own precision, and the interval functions round at their argument's precision, so
  // sin(v) is rounded at X.prec, not at prec.
  if (expr == v) return X;
  auto child = [&](ExprId c) { return eval_node(c, pool, v, X, prec, depth + 1); };
  const ExprData& n = pool.node(expr);
  switch (n.kind()) {
    case ExprKind::Integer:
      return literal(prec, [&](BigFloat& f, mpfr_rnd_t r) { mpfr_set_z(f.get(), n.as<node::Integer>().value.get(), r); });
    case ExprKind::Rational:
      return literal(prec, [&](BigFloat& f, mpfr_rnd_t r) { mpfr_set_q(f.get(), n.as<node::Rational>().value.get(), r); });
    case ExprKind::Float:
      return literal(prec, [&](BigFloat& f, mpfr_rnd_t r) { mpfr_set(f.get(), n.as<node::Float>().value.get(), r); });
    case ExprKind::Add:
    case ExprKind::Mul: {
      const bool product = n.kind() == ExprKind::Mul;
      // Starts from the neutral element at prec, which add and mul carry on because they take the
      // left operand's precision. Operands are taken as independent, so the result can be wider
      // than the true range: v + (−1)·v over [0, 1] gives [−1, 1].
      Opt acc = Interval::from_f64(prec, product ? 1.0 : 0.0);
      for (ExprId c : product ? n.as<node::Mul>().factors : n.as<node::Add>().terms) {
        Opt x = child(c);
        if (!x) return std::nullopt;
        acc = product ? Interval::mul(*acc, *x) : Interval::add(*acc, *x);
        if (!acc) return std::nullopt;
      }
      return acc;
    }
    case ExprKind::Pow: {
      const auto& pw = n.as<node::Pow>();
      Opt base = child(pw.base);
      if (!base) return std::nullopt;
      // Integer exponents go to powi because the log route below refuses a base that reaches below
      // 0; v^2 over [−1, 2] gives [0, 4].
      if (const auto* i = pool.node(pw.exp).get_if<node::Integer>()) {
        if (!i->value.fits_i64()) return std::nullopt;
        return Interval::powi(*base, i->value.to_i64());
      }
      // p/1 is the integer p.
      if (const auto* q = pool.node(pw.exp).get_if<node::Rational>(); q && q->value.den_is_one()) {
        const BigInt k = q->value.num();
        if (!k.fits_i64()) return std::nullopt;
        return Interval::powi(*base, k.to_i64());
      }
      Opt e = child(pw.exp);
      if (!e) return std::nullopt;
      // base^e as exp(e·log base), for a base ≥ 0. For v^(1/2) over [0, 4], log gives [−∞,
      // 1.386…], the product is [−∞, 0.693…] and exp returns [0, 2] up to outward rounding.
      Opt l = Interval::log(*base);
      if (!l) return std::nullopt;
      Opt p = Interval::mul(*l, *e);
      if (!p) return std::nullopt;
      return Interval::exp(*p);
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      std::vector<Interval> args;
      args.reserve(f.args.size());
      for (ExprId c : f.args) {
        Opt a = child(c);
        if (!a) return std::nullopt;
        args.push_back(std::move(*a));
      }
      return apply_function(f, args);
    }
    default: return std::nullopt;
  }
}

}  // namespace vantorel::interval
