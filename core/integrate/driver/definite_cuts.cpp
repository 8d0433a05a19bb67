// The interior points where an antiderivative jumps by construction: the
// poles of tan(k·x + q·π) (k, q rational) that the half-angle substitution
// leaves in F. Across each, F(b) − F(a) would skip
// the jump; the integral is the sum over the pieces between them.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/integrate/driver/definite.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::engine {
namespace {

// At most this many cuts: more pieces than that are left to the scans.
constexpr std::int64_t kMaxCuts = 64;

ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// u = k·x + q·π with k ≠ 0 and q rational: (k, q).
std::optional<std::pair<BigRat, BigRat>> linear_in_pi(ExprId u, ExprId x, ExprPool& pool) {
  const ExprId c = simplified(pool.subs(u, {{x, pool.integer(0)}}), pool);
  const ExprId k = simplified(pool.add({pool.subs(u, {{x, pool.integer(1)}}), pool.mul({pool.integer(-1), c})}), pool);
  const auto kq = pool.as_rational(k);
  if (!kq || kq->sign() == 0) return std::nullopt;
  const auto q = pool.as_rational(simplified(pool.mul({c, pool.pow(pool.pi(), pool.integer(-1))}), pool));
  if (!q) return std::nullopt;
  const ExprId rest = pool.add({u, pool.mul({pool.integer(-1), k, x}), pool.mul({pool.integer(-1), c})});
  const auto r = pool.as_rational(simplified(rest, pool));
  if (!r || r->sign() != 0) return std::nullopt;
  return std::pair{*kq, *q};
}

// The bound over π as an exact rational, when it is one.
std::optional<BigRat> over_pi(ExprId bound, ExprPool& pool) {
  return pool.as_rational(simplified(pool.mul({bound, pool.pow(pool.pi(), pool.integer(-1))}), pool));
}

}  // namespace

std::optional<IdList> antiderivative_cuts(ExprId F, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  const auto lo_f = finite_value_f64(lo, pool), hi_f = finite_value_f64(hi, pool);
  if (!lo_f || !hi_f) return IdList{};
  const auto lo_q = over_pi(lo, pool), hi_q = over_pi(hi, pool);
  std::vector<BigRat> cuts;  // over π
  std::unordered_set<ExprId> seen;
  auto walk = [&](auto& self, ExprId id) -> bool {
    if (!seen.insert(id).second || !depends_on(id, x, pool)) return true;
    if (const auto* f = pool.node(id).get_if<node::Func>();
        f && f->args.size() == 1 && f->name == fn::tan) {
      const ExprId u = f->args[0];
      auto kq = linear_in_pi(u, x, pool);
      if (!kq) return true;  // not a half-angle kernel: the scans judge it
      // Poles at k·x + q·π = (n + 1/2)·π.
      const double k = kq->first.to_double(), q = kq->second.to_double(), h = 0.5;
      const double n1 = (k * *lo_f / M_PI + q) - h, n2 = (k * *hi_f / M_PI + q) - h;
      const double from = std::floor(std::min(n1, n2)) - 1, to = std::ceil(std::max(n1, n2)) + 1;
      if (to - from > kMaxCuts) return false;
      for (auto n = static_cast<std::int64_t>(from); n <= static_cast<std::int64_t>(to); ++n) {
        const BigRat t = (BigRat(BigInt(2 * n + 1), BigInt(2)) - kq->second) / kq->first;
        const double td = t.to_double() * M_PI;
        // Strictly inside: exactly where both bounds are rational multiples
        // of π; otherwise only with a margin no rounding reaches.
        const bool after = lo_q ? t > *lo_q : td > *lo_f + 1e-9 * (1 + std::fabs(*lo_f));
        const bool before = hi_q ? t < *hi_q : td < *hi_f - 1e-9 * (1 + std::fabs(*hi_f));
        const bool near_lo = !lo_q && std::fabs(td - *lo_f) <= 1e-9 * (1 + std::fabs(*lo_f));
        const bool near_hi = !hi_q && std::fabs(td - *hi_f) <= 1e-9 * (1 + std::fabs(*hi_f));
        if (near_lo || near_hi) return false;
        if (after && before && std::find(cuts.begin(), cuts.end(), t) == cuts.end()) cuts.push_back(t);
      }
      if (static_cast<std::int64_t>(cuts.size()) > kMaxCuts) return false;
    }
    bool ok = true;
    pool.node(id).for_each_child([&](ExprId c) { ok = ok && self(self, c); });
    return ok;
  };
  if (!walk(walk, F)) return std::nullopt;
  std::sort(cuts.begin(), cuts.end());
  IdList out;
  for (const BigRat& t : cuts) out.push_back(simplified(pool.mul({pool.rational_big(t.num(), t.den()), pool.pi()}), pool));
  return out;
}

}  // namespace vantorel::engine
