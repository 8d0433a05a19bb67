// The WZ-pair check: F(n+1,k) − F(n,k) = G(n,k+1) − G(n,k), shown exactly.
// Both sides are simplified and compared as expressions, then as elements
// of Q(n)(k); when F is a proper hypergeometric term, every side is divided
// by F and the quotients, rational in n and k, are compared.
#include <map>
#include <tuple>

#include "core/budget/budget.hpp"
#include "core/holonomic/zeilberger/shift.hpp"
#include "core/simplify/rules.hpp"
#include "core/sum/gosper/sums.hpp"

namespace vantorel::gosper {
namespace {

BigRat floor_of(const BigRat& c) {
  BigInt f;
  mpz_fdiv_q(f.get(), mpq_numref(c.get()), mpq_denref(c.get()));
  return BigRat(f, BigInt(1));
}

// x/f in Q(n)(k), when the gamma factors of the two terms pair up to
// integer shifts of their arguments; nothing otherwise.
std::optional<BiRatFn> quotient(const HyperTerm& x, const HyperTerm& f) {
  if (x.rat.is_zero()) return BiRatFn::zero();
  if (x.z != f.z || x.w != f.w) return std::nullopt;
  auto r = BiRatFn::div(x.rat, f.rat);
  if (!r) return std::nullopt;
  // The factors Γ(a·n + b·k + c)^e of x and of 1/f grouped by a, b and c mod 1.
  using Key = std::tuple<std::int64_t, std::int64_t, std::string>;
  std::map<Key, std::vector<std::pair<BigRat, std::int64_t>>> groups;
  auto add = [&](const GammaFactor& g, std::int64_t sign) {
    groups[Key{g.a, g.b, (g.c - floor_of(g.c)).to_string()}].emplace_back(g.c, sign * g.e);
  };
  for (const GammaFactor& g : x.gammas) add(g, 1);
  for (const GammaFactor& g : f.gammas) add(g, -1);
  for (const auto& [key, members] : groups) {
    std::int64_t total = 0;
    BigRat c0 = members.front().first;
    for (const auto& [c, e] : members) {
      total += e;
      if (c < c0) c0 = c;
    }
    // Γ(L + c0)^total is left over unless the exponents cancel.
    if (total != 0) return std::nullopt;
    const UniRatFnPoly base = zeilberger::gamma_arg_poly(GammaFactor{std::get<0>(key), std::get<1>(key), c0, 1});
    for (const auto& [c, e] : members) {
      const BigRat m = c - c0;
      if (!m.num().fits_i64() || m.num().to_i64() > zeilberger::kMaxGammaShift) return std::nullopt;
      auto shift = zeilberger::gamma_shift_ratio(base, m.num().to_i64());
      if (!shift) return std::nullopt;
      auto p = BiRatFn::pow(*shift, static_cast<std::int32_t>(e));
      if (!p) return std::nullopt;
      r = BiRatFn::mul(*r, *p);
    }
  }
  return r;
}

// The WZ equation divided by F, for a proper hypergeometric F:
// F(n+1,k)/F − 1 = (G/F)·(G(n,k+1)/G − 1).
bool holds_over_f(ExprPool& pool, ExprId f, ExprId g, ExprId n, ExprId k) {
  auto tf = zeilberger::parse_term(f, n, k, pool);
  auto tg = tf ? zeilberger::parse_term(g, n, k, pool) : std::unexpected(tf.error());
  if (!tf || !tg || tf->rat.is_zero()) return false;
  auto qg = quotient(*tg, *tf);
  auto rf = zeilberger::n_ratio(*tf, 1);
  if (!qg || !rf) return false;
  const BiRatFn lhs = BiRatFn::sub(*rf, BiRatFn::one());
  if (qg->is_zero()) return lhs.is_zero();
  auto rg = zeilberger::k_ratio(*tg);
  if (!rg) return false;
  return BiRatFn::sub(lhs, BiRatFn::mul(*qg, BiRatFn::sub(*rg, BiRatFn::one()))).is_zero();
}

}  // namespace

bool verify_wz_pair(ExprPool& pool, ExprId f, ExprId g, ExprId n, ExprId k) {
  auto simp = [&](ExprId e) { return rules::simplify(e, pool).value; };
  const ExprId k1 = simp(pool.add({k, pool.integer(1)}));
  const ExprId n1 = simp(pool.add({n, pool.integer(1)}));
  SubstMap at_n1, at_k1;
  at_n1.emplace(n, n1);
  at_k1.emplace(k, k1);
  const ExprId lhs = simp(pool.add({simp(pool.subs(f, at_n1)), pool.mul({f, pool.integer(-1)})}));
  const ExprId rhs = simp(pool.add({simp(pool.subs(g, at_k1)), pool.mul({g, pool.integer(-1)})}));
  if (auto s = budget::check(); !s) {
    budget::store_trip(s.error());
    return false;
  }
  if (lhs == rhs) return true;
  auto l = zeilberger::birat_from_expr(lhs, n, k, pool);
  auto r = l ? zeilberger::birat_from_expr(rhs, n, k, pool) : std::nullopt;
  if (l && r) return BiRatFn::sub(*l, *r).is_zero();
  return holds_over_f(pool, f, g, n, k);
}

}  // namespace vantorel::gosper
