// The recursive Puiseux expander: sums and products by series arithmetic,
// rational powers by the binomial series, function heads by composing the
// head's Taylor coefficients with the argument's tail. Powers and heads try
// the series engine's coefficients first (the Taylor route), which succeeds
// whenever the node is analytic at the point.
#include <limits>

#include "core/calculus/puiseux/puiseux.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::puiseux {
namespace {

using Series = Result<PuiseuxSeries>;

Series expand_rational_power(ExprId base, const BigRat& r, ExprId x, const BigRat& n, std::uint32_t depth,
                             ExprPool& pool) {
  auto s = expand(base, x, n, depth + 1, pool);
  if (!s) return s;
  // The r-th power of a base known to order M with valuation v is known to
  // order M + v·(r − 1): the base must reach n + v·(1 − r). A base with no
  // term yet reads its order as its valuation; once a term shows, the need
  // is taken again from the true valuation ((x^3 + x^4)^(1/3) to order 2
  // read x^3 + O(x^(10/3)), which reaches only order 4/3).
  for (int pass = 0; pass < kRefinementPasses; ++pass) {
    const BigRat need = (n + (s->valuation() * (rational(1) - r)));
    if (!(s->order < need)) break;
    s = expand(base, x, need, depth + 1, pool);
    if (!s) return s;
  }
  // A base with no term below its order has no valuation to shift by: the
  // order it needs is n / r. Taken there and still empty, it is O(h^(n/r)),
  // and |O(h^(n/r))|^r is O(h^n) for r > 0, so the power has no term below
  // n (sqrt(x^4 + 2x^3) to order 2 starts at x^(3/2); sqrt(x^2 + 2x^4) to
  // order 1 has no term at all).
  if (s->terms.empty() && r.sign() > 0) {
    const BigRat whole = (n / r);
    if (s->order < whole) {
      s = expand(base, x, whole, depth + 1, pool);
      if (!s) return s;
    }
    if (s->terms.empty()) return PuiseuxSeries::empty(n);
  }
  return series_pow(*s, r, n, pool);
}

Series expand_product(const IdList& factors, ExprId x, const BigRat& n, std::uint32_t depth, ExprPool& pool) {
  std::vector<PuiseuxSeries> parts;
  parts.reserve(factors.size());
  for (ExprId f : factors) {
    auto s = expand(f, x, n, depth + 1, pool);
    if (!s) return s;
    parts.push_back(std::move(*s));
  }
  // A factor's error is shifted by the valuations of its partners: refine
  // each factor to the order its partners leave it.
  for (int pass = 0; pass < kRefinementPasses; ++pass) {
    const std::vector<BigRat> vals = valuations(parts);
    BigRat total;
    for (const auto& v : vals) total = (total + v);
    bool replaced = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const BigRat need = (n - (total - vals[i]));
      if (!(parts[i].order < need)) continue;
      auto s = expand(factors[i], x, need, depth + 1, pool);
      if (!s) return s;
      parts[i] = std::move(*s);
      replaced = true;
    }
    if (!replaced) break;
  }
  // The exact 1 the product starts from must not cap the order: its error
  // term is shifted by the valuations of every factor, so it is taken to
  // order n − V when the valuations sum to V < 0 (1/sqrt(x) as 1·sqrt(x)^−1).
  BigRat total;
  for (const auto& v : valuations(parts)) total = (total + v);
  const BigRat start = total.sign() < 0 ? (n - total) : n;
  PuiseuxSeries acc = PuiseuxSeries::constant(pool.integer(1), start, pool);
  for (const auto& s : parts) {
    if (auto ok = work_check(pool); !ok) return std::unexpected(ok.error());
    acc = series_mul(acc, s, pool);
  }
  return acc;
}

Series expand_power(ExprId a, ExprId base, ExprId exponent, ExprId x, const BigRat& n, std::uint32_t depth,
                    ExprPool& pool) {
  auto routed = taylor_route(a, x, n, pool);
  if (!routed) return std::unexpected(routed.error());
  if (*routed) return std::move(**routed);
  std::optional<BigRat> r;
  if (!occurs(exponent, x, pool)) r = exact_rational_value(exponent, pool);
  if (!r) return std::unexpected(PuiseuxError::no_expansion(NoExpansionReason::UnsupportedShape));
  return expand_rational_power(base, *r, x, n, depth, pool);
}

Series expand_function(ExprId a, const node::Func& f, ExprId x, const BigRat& n, std::uint32_t depth,
                       ExprPool& pool) {
  auto routed = taylor_route(a, x, n, pool);
  if (!routed) return std::unexpected(routed.error());
  if (*routed) return std::move(**routed);
  if (f.args.size() != 1) return std::unexpected(PuiseuxError::no_expansion(NoExpansionReason::UnsupportedShape));
  const ExprId arg = f.args[0];
  if (f.name == fn::sqrt) return expand_rational_power(arg, rational(1, 2), x, n, depth, pool);
  if (f.name == fn::cbrt) return expand_rational_power(arg, rational(1, 3), x, n, depth, pool);

  auto A = expand(arg, x, n, depth + 1, pool);
  if (!A) return A;
  if (!A->terms.empty() && A->terms.begin()->first.sign() < 0)
    return std::unexpected(PuiseuxError::no_expansion(NoExpansionReason::PoleUnderHead));
  // A = a0 + u with u vanishing at the point.
  ExprId a0 = pool.integer(0);
  PuiseuxSeries u = *A;
  if (auto it = u.terms.find(BigRat()); it != u.terms.end()) {
    a0 = it->second;
    u.terms.erase(it);
  }
  const BigRat l = rational_min(n, A->order);
  // u may have no term below the order and still not be 0 (x·log x to
  // order 1 reads log of 0 + O(x)): it is then only O(h^l), with w = l.
  const BigRat w = u.terms.empty() ? l : u.valuation();
  if (w.sign() <= 0) return std::unexpected(PuiseuxError::no_expansion(NoExpansionReason::UnsupportedShape));

  const ExprId p = pool.symbol(kCompositionSymbol, Domain::Real);
  const ExprId F = pool.func(f.name, {simplified_id(pool.add({a0, p}), pool)});
  BigInt k_big = rational_ceil((l / w));
  if (k_big.sign() == 0) k_big = BigInt(1);
  if (k_big.sign() < 0 || k_big > BigInt::from_u64(kMaxBinomialTerms))
    return std::unexpected(PuiseuxError::ceiling());
  const auto k = static_cast<std::uint32_t>(k_big.to_i64());

  // One coefficient past the k used: f(a0 + u) − Σ_{j<k} T_j·u^j is O(u^k)
  // only where T_k exists (log(0 + u) has no T_0, asin(1 + u) no T_1).
  auto T = series::taylor_coefficients(F, p, pool.integer(0), k + 1, pool);
  if (!T) return std::unexpected(diff::diff_error_into_step_error(T.error()));
  if (auto bad = series::first_bad_coefficient(T->coefficients, pool)) {
    // log of a vanishing argument: the head itself is undefined at the point.
    const bool log_term = f.name == fn::log && *bad == 0;
    return std::unexpected(PuiseuxError::no_expansion(log_term ? NoExpansionReason::LogarithmicTerm
                                                               : NoExpansionReason::IndeterminateCoefficient));
  }
  if (static_cast<std::int64_t>(T->valuation) + static_cast<std::int64_t>(T->coefficients.size()) ==
      static_cast<std::int64_t>(k) + 1)
    T->coefficients.pop_back();
  const std::size_t m = T->coefficients.size();
  if (m == 0) return std::unexpected(PuiseuxError::ceiling());

  // Horner's scheme in u.
  const BigRat r0 = (rational(static_cast<std::int64_t>(m)) * w);
  PuiseuxSeries acc = PuiseuxSeries::empty(r0);
  for (std::size_t j = m; j-- > 0;) {
    if (auto ok = work_check(pool); !ok) return std::unexpected(ok.error());
    acc = series_mul(acc, u, pool);
    acc = series_add(acc, PuiseuxSeries::constant(T->coefficients[j], r0, pool), pool);
  }
  if (T->valuation != 0) {
    auto uk = series_pow(u, rational(T->valuation), n, pool);
    if (!uk) return uk;
    acc = series_mul(acc, *uk, pool);
  }
  return acc;
}

}  // namespace

bool occurs(ExprId a, ExprId t, const ExprPool& pool) {
  // As occurs_in, and through the argument of an order term too.
  return kernel::walk_dag(pool, a, [&](ExprId id, const ExprData& n, auto enter) {
    if (id == t) return true;
    if (const auto* o = n.get_if<node::BigO>()) enter(o->arg);
    for (ExprId c : pool.arith_children(id)) enter(c);
    return false;
  });
}

Result<std::optional<PuiseuxSeries>> taylor_route(ExprId a, ExprId x, const BigRat& n, ExprPool& pool) {
  using Out = std::optional<PuiseuxSeries>;
  // At a branch point the value of the radicand says nothing about the
  // leading power: the structural route expands the radical.
  if (series::has_branch_point(a, x, pool.integer(0), pool)) return Out{};
  constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
  const BigInt c = rational_ceil(n);
  std::uint64_t count = kMaxTaylorCoefficients;
  if (c.sign() == 0)
    count = 1;
  else if (c.sign() > 0 && c < BigInt::from_u64(kU32 + 1))
    count = static_cast<std::uint64_t>(c.to_i64());
  for (int attempt = 1;; ++attempt) {
    if (auto ok = work_check(pool); !ok) return std::unexpected(ok.error());
    if (count > kMaxTaylorCoefficients) return std::unexpected(PuiseuxError::ceiling());
    // One coefficient past the order: the remainder is O(x^count) only when
    // the next coefficient exists too (x^x = 1 + x·log x + … has a defined
    // value at 0 but no first derivative, and 1 + O(x) would hide x·log x).
    auto T = series::taylor_coefficients(a, x, pool.integer(0), static_cast<std::uint32_t>(count + 1), pool);
    if (!T) {
      if (T.error().kind() == series::SeriesError::Kind::Diff) return Out{};
      return std::unexpected(diff::diff_error_into_step_error(T.error()));
    }
    for (ExprId coefficient : T->coefficients)
      if (series::is_undefined_coefficient(coefficient, pool)) return Out{};
    const BigRat k = rational(T->valuation);
    std::size_t m = T->coefficients.size();
    if (m > 0 && static_cast<std::int64_t>(T->valuation) + static_cast<std::int64_t>(m) ==
                     static_cast<std::int64_t>(count) + 1)
      --m;
    if (m == 0) return Out{PuiseuxSeries::empty(k)};
    const BigRat reach = (k + rational(static_cast<std::int64_t>(m)));
    if (reach < n) {
      if (attempt == kTaylorAttempts) return std::unexpected(PuiseuxError::ceiling());
      const BigInt more = rational_ceil((n - reach));
      const std::uint64_t extra = more < BigInt::from_u64(kU32) ? static_cast<std::uint64_t>(more.to_i64()) : kU32;
      count = std::min<std::uint64_t>(count + extra, kU32);
      continue;
    }
    PuiseuxSeries out = PuiseuxSeries::empty(reach);
    for (std::size_t i = 0; i < m; ++i)
      add_term(out.terms, (k + rational(static_cast<std::int64_t>(i))), T->coefficients[i], pool);
    return Out{std::move(out)};
  }
}

Result<PuiseuxSeries> expand(ExprId a, ExprId x, const BigRat& n, std::uint32_t depth, ExprPool& pool) {
  if (auto ok = work_check(pool); !ok) return std::unexpected(ok.error());
  if (depth >= kMaxDepth) return std::unexpected(PuiseuxError::ceiling());
  if (!occurs(a, x, pool)) return PuiseuxSeries::constant(simplified_id(a, pool), n, pool);
  if (a == x) {
    PuiseuxSeries s = PuiseuxSeries::empty(n);
    s.terms.emplace(rational(1), pool.integer(1));
    return s;
  }
  const ExprData& d = pool.node(a);
  switch (d.kind()) {
    case ExprKind::Add: {
      PuiseuxSeries acc = PuiseuxSeries::empty(n);
      for (ExprId child : IdList(d.as<node::Add>().terms)) {
        auto s = expand(child, x, n, depth + 1, pool);
        if (!s) return s;
        acc = series_add(acc, *s, pool);
      }
      return acc;
    }
    case ExprKind::Mul:
      return expand_product(IdList(d.as<node::Mul>().factors), x, n, depth, pool);
    case ExprKind::Pow: {
      const auto p = d.as<node::Pow>();
      return expand_power(a, p.base, p.exp, x, n, depth, pool);
    }
    case ExprKind::Func: {
      const node::Func f = d.as<node::Func>();
      return expand_function(a, f, x, n, depth, pool);
    }
    default:
      return std::unexpected(PuiseuxError::no_expansion(NoExpansionReason::UnsupportedShape));
  }
}

}  // namespace vantorel::puiseux
