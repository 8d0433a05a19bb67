/*
 * Takes expressions apart for the recurrence solvers and builds small ones back. The two flatten
 * functions share one recursive walk, and affine_in, subs_integer and surd_roots all rest on
 * simplify_value, which keeps only the value of the rule simplifier. quotient and rational_to_expr
 * just build nodes, so simplifying is left to their callers. No state is kept here: new nodes go
 * into the pool passed in.
 */
#include "core/sum/rsolve/common.hpp"

#include "core/common/function.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::rsolve {
namespace {

// Appends the leaves in operand order. Only nodes of the given kind are opened, so for Add a
// product that contains a sum stays whole.
void splice(const ExprPool& pool, ExprId e, ExprKind kind, IdList& out) {
  if (pool.kind(e) != kind) {
    out.push_back(e);
    return;
  }
  for (ExprId c : pool.operands(e)) splice(pool, c, kind, out);
}

}  // namespace

IdList flatten_summands(const ExprPool& pool, ExprId e) {
  IdList out;
  splice(pool, e, ExprKind::Add, out);
  return out;
}

IdList flatten_factors(const ExprPool& pool, ExprId e) {
  IdList out;
  splice(pool, e, ExprKind::Mul, out);
  return out;
}

// Sums are read term by term and added up: 2·n + 3 gives (2, 0) and (0, 3), hence (2, 3). One
// unreadable term rejects the whole sum.
std::optional<std::pair<BigRat, BigRat>> affine_in(ExprPool& pool, ExprId e, ExprId n) {
  e = simplify_value(pool, e);
  if (e == n) return std::pair(rat(1), rat(0));
  const ExprData d = pool.get(e);
  if (const auto* i = d.get_if<node::Integer>()) return std::pair(rat(0), BigRat(i->value, BigInt(1)));
  if (const auto* q = d.get_if<node::Rational>()) return std::pair(rat(0), q->value);
  if (const auto* a = d.get_if<node::Add>()) {
    BigRat slope, intercept;
    for (ExprId t : a->terms) {
      auto part = affine_in(pool, t, n);
      if (!part) return std::nullopt;
      slope = slope + part->first;
      intercept = intercept + part->second;
    }
    return std::pair(std::move(slope), std::move(intercept));
  }
  if (const auto* m = d.get_if<node::Mul>()) {
    if (m->factors.size() != 2) return std::nullopt;
    for (int side = 0; side < 2; ++side) {
      if (m->factors[side] != n) continue;
      // The kind test keeps the slope to exact Integer and Rational nodes, whatever else
      // as_rational may convert. For n·n the other factor is n, so neither side matches.
      if (auto c = pool.as_rational(m->factors[1 - side]);
          c && (pool.kind(m->factors[1 - side]) == ExprKind::Integer ||
                pool.kind(m->factors[1 - side]) == ExprKind::Rational))
        return std::pair(std::move(*c), rat(0));
    }
    return std::nullopt;
  }
  if (const auto* p = d.get_if<node::Pow>()) {
    const ExprData exp = pool.get(p->exp);
    const auto* one = exp.get_if<node::Integer>();
    if (p->base == n && one && one->value == BigInt(1)) return std::pair(rat(1), rat(0));
  }
  return std::nullopt;
}

// A function of another name is searched through its arguments, so f inside g(f(n)) is found.
// Kinds other than functions, sums, products and powers count as leaves.
bool references_sequence(const ExprPool& pool, ExprId e, std::string_view name) {
  const ExprData d = pool.get(e);
  if (const auto* f = d.get_if<node::Func>()) {
    if (f->name == name) return true;
  } else if (!d.is<node::Add>() && !d.is<node::Mul>() && !d.is<node::Pow>()) {
    return false;
  }
  for (ExprId c : pool.operands(e))
    if (references_sequence(pool, c, name)) return true;
  return false;
}

ExprId rational_to_expr(ExprPool& pool, const BigRat& q) { return pool.from_big_rational(q); }

ExprId simplify_value(ExprPool& pool, ExprId e) { return rules::simplify(e, pool).value; }

ExprId subs_integer(ExprPool& pool, ExprId e, ExprId n, std::int64_t k) {
  return simplify_value(pool, pool.subs(e, SubstMap{{n, pool.integer_i64(k)}}));
}

ExprId quotient(ExprPool& pool, ExprId a, ExprId b) { return pool.mul({a, pool.pow(b, pool.integer(-1))}); }

BigRat eval_rational(const RatUniPoly& p, const BigRat& x) {
  BigRat acc;
  for (auto it = p.rbegin(); it != p.rend(); ++it) acc = acc * x + *it;
  return acc;
}

// The values 1, −3, 2 stand for x² − 3·x + 2 and are stored as 2, −3, 1; leading zeros are
// trimmed.
RatUniPoly from_descending(const std::vector<BigRat>& values) {
  RatUniPoly p;
  p.assign(values.rbegin(), values.rend());
  return RatUniPoly::trim(std::move(p));
}

// The caller must ensure D > 0. With D = 5/4, N·Q = 20 and √20/4 = √5/2, so the radicand stays an
// integer. The larger root comes first.
std::pair<ExprId, ExprId> surd_roots(ExprPool& pool, const BigRat& p, const BigRat& q) {
  const BigRat D = p * p - rat(4) * q;
  BigInt nq;
  mpz_mul(nq.get(), D.num().get(), D.den().get());
  const ExprId s = quotient(pool, pool.func(fn::sqrt, {pool.integer_big(nq)}), pool.integer_big(D.den()));
  const ExprId half = pool.rational(1, 2), m = rational_to_expr(pool, -p);
  const ExprId r1 = simplify_value(pool, pool.mul({half, simplify_value(pool, pool.add({m, s}))}));
  const ExprId r2 =
      simplify_value(pool, pool.mul({half, simplify_value(pool, pool.add({m, pool.mul({s, pool.integer(-1)})}))}));
  return {r1, r2};
}

}  // namespace vantorel::rsolve
