// The entry, ordinary points, the exact residual and the solution expressions.
#include "core/ode/series_solve/series_solve.hpp"
#include "core/ode/series_solve/coeff_kit.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/common/function.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::series_solve {

using E = SeriesSolveError;

namespace {

using kit::at;
using kit::charge;
using kit::from_u64;

// N = r1 − s, the power of t that the log part starts at (0 when it is
// negative or does not fit).
std::uint64_t log_shift(const BigRat& r1, const BigRat& s) {
  const BigRat gap = r1 - s;
  if (gap.sign() < 0 || !gap.num().fits_i64()) return 0;
  return static_cast<std::uint64_t>(gap.num().to_i64());
}

}  // namespace

Failure from_fps_error(const FpsError& e) {
  if (e.budget_stop()) return *e.budget_stop();
  // An expansion that gave up because memory or time ran out says nothing
  // about analyticity: the budget's own verdict now is the reason.
  if (auto now = budget::check(); !now) return now.error();
  // Nor does one that stopped at the series engine's own work ceiling.
  if (e.stopped()) return E(E::ExpansionStopped{e.message()});
  // A coefficient that is not a rational number (r = a, x₀ = √2, exp(1/x)
  // about 1) or an expansion the series engine could not do says nothing
  // about analyticity either: only a pole or a branch point at x₀ does.
  using K = FpsError::Kind;
  if (e.kind() == K::NonRationalCoefficient || e.kind() == K::SeriesFailed)
    return E(E::NoRationalTaylor{e.message()});
  return E(E::NotAnalytic{e.message()});
}

Result<Coeffs> taylor_coeffs(ExprPool& pool, ExprId expr, ExprId t, std::uint64_t n) {
  auto series = Fps::from_expr(pool, expr, t);
  if (!series) return std::unexpected(from_fps_error(series.error()));
  Coeffs out;
  out.reserve(n);
  for (std::uint64_t k = 0; k < n; ++k) {
    if (auto ok = charge(); !ok) return std::unexpected(ok.error());
    auto c = series->coeff(k);
    if (!c) return std::unexpected(from_fps_error(c.error()));
    out.push_back(std::move(*c));
  }
  return out;
}

Result<SeriesSolveResult> series_solve(ExprPool& pool, ExprId x, ExprId p, ExprId q, ExprId r, ExprId x0,
                                       std::uint64_t order) {
  // The same symbol on every call: the pool interns it.
  const ExprId t = pool.symbol("·t_series·", Domain::Real);
  // A symbol of the caller's with that name would be read as x − x₀: y'' + c·y
  // would be solved as the Airy equation.
  for (ExprId e : {p, q, r, x0})
    if (occurs_free(pool, e, t))
      return std::unexpected(Failure(E(E::NoRationalTaylor{
          "p, q, r or x₀ holds the symbol ·t_series·, the name this solver gives x − x₀; rename that symbol"})));
  const ExprId u = pool.add({x0, t});
  const std::uint64_t O = std::max<std::uint64_t>(order, 2);
  Coeffs lists[3];
  const ExprId fns[3] = {p, q, r};
  auto take = [&](std::uint64_t count) -> Result<void> {
    for (int i = 0; i < 3; ++i) {
      auto c = taylor_coeffs(pool, pool.subs(fns[i], {{x, u}}), t, count);
      if (!c) return std::unexpected(c.error());
      lists[i] = std::move(*c);
    }
    return {};
  };
  if (auto ok = take(O + 8); !ok) return std::unexpected(ok.error());
  // O + 8 zero coefficients do not make p zero (x^20 about 0): p is zero when
  // the zero test proves it; otherwise its first non-zero coefficient is
  // looked for a while further before the search is given up, truthfully.
  if (!kit::first_nonzero(lists[0])) {
    if (zero_test::is_zero(pool, p) == ZeroDecision::Zero) return std::unexpected(Failure(E(E::LeadingZero{})));
    const std::uint64_t further = 4 * (O + 8);
    if (auto ok = take(further); !ok) return std::unexpected(ok.error());
    if (!kit::first_nonzero(lists[0]))
      return std::unexpected(Failure(E(E::LeadingVanishes{std::to_string(further - 1)})));
  }
  // The normalised series t·q/p and t²·r/p need O + 2 coefficients past p's
  // leading zeros: a p vanishing to order k > 6 needs longer lists, or the
  // last Frobenius coefficients would come from truncated data.
  if (const auto k = kit::first_nonzero(lists[0]); k && O + 2 + *k > lists[0].size())
    if (auto ok = take(O + 2 + *k); !ok) return std::unexpected(ok.error());
  if (lists[0][0].sign() != 0) return ordinary_point(lists[0], lists[1], lists[2], x0, O);
  return frobenius(lists[0], lists[1], lists[2], x0, O);
}

// ---- ordinary points --------------------------------------------------------------------------

Result<SeriesSolveResult> ordinary_point(const Coeffs& p, const Coeffs& q, const Coeffs& r, ExprId x0,
                                         std::uint64_t order) {
  const Fps P = Fps::from_coeffs(p), Q = Fps::from_coeffs(q), R = Fps::from_coeffs(r);
  auto a_series = Q.div(P);
  if (!a_series) return std::unexpected(from_fps_error(a_series.error()));
  auto b_series = R.div(P);
  if (!b_series) return std::unexpected(from_fps_error(b_series.error()));
  auto a = a_series->coeffs(order + 2);
  if (!a) return std::unexpected(from_fps_error(a.error()));
  auto b = b_series->coeffs(order + 2);
  if (!b) return std::unexpected(from_fps_error(b.error()));
  SeriesSolveResult out{.order = order, .x0 = x0, .regular_singular = false};
  for (int which = 0; which < 2; ++which) {
    auto c = ordinary_coeffs(*a, *b, from_u64(which == 0), from_u64(which == 1), order);
    if (!c) return std::unexpected(c.error());
    out.solutions.push_back(SeriesSolution{.exponent = BigRat(), .coeffs = std::move(*c)});
  }
  for (const SeriesSolution& y : out.solutions)
    if (auto ok = residual_check(p, q, r, y, order); !ok) return std::unexpected(ok.error());
  return out;
}

Result<Coeffs> ordinary_coeffs(const Coeffs& a, const Coeffs& b, const BigRat& c0, const BigRat& c1,
                               std::uint64_t order) {
  Coeffs c = {c0, c1};
  for (std::uint64_t n = 0; n + 3 <= order; ++n) {
    if (auto ok = charge(); !ok) return std::unexpected(ok.error());
    BigRat s;
    for (std::uint64_t i = 0; i <= n; ++i) {
      if (at(a, i).sign() != 0 && c[n - i + 1].sign() != 0) s = s + at(a, i) * from_u64(n - i + 1) * c[n - i + 1];
      if (at(b, i).sign() != 0 && c[n - i].sign() != 0) s = s + at(b, i) * c[n - i];
    }
    c.push_back(-s / from_u64((n + 1) * (n + 2)));
  }
  c.resize(order);  // O = 2 keeps the two initial values
  return c;
}

// ---- the exact residual -----------------------------------------------------------------------

Fps residual_series(const Fps& P, const Fps& Q, const Fps& R, const BigRat& s, const Coeffs& coeffs,
                    const std::optional<LogPart>& log) {
  Fps rho = P.mul(Fps::euler_theta2(coeffs, s))
                .add(Q.shifted(1).mul(Fps::euler_theta(coeffs, s)))
                .add(R.shifted(1).shifted(1).mul(Fps::from_coeffs(coeffs)));
  if (!log || log->kappa.sign() == 0) return rho;
  const std::uint64_t shift = log_shift(log->r1, s);
  const Fps part = P.mul(Fps::euler_theta2_dr(*log->first, log->r1))
                       .add(Q.shifted(1).mul(Fps::from_coeffs(*log->first)));
  return rho.add(part.scale(log->kappa).shifted(shift));
}

Result<void> residual_check(const Coeffs& p, const Coeffs& q, const Coeffs& r, const SeriesSolution& y,
                            std::uint64_t order) {
  std::optional<LogPart> log;
  if (y.log_coeff) log = LogPart{*y.log_coeff, y.log_exponent, &y.log_coeffs};
  const Fps rho =
      residual_series(Fps::from_coeffs(p), Fps::from_coeffs(q), Fps::from_coeffs(r), y.exponent, y.coeffs, log);
  // Where p vanishes to order v, residual order m holds the coefficients up to
  // m − v only (t·q and t²·r vanish to order v too at a regular singular
  // point): orders below O + v are what proves all O coefficients, and the
  // truncation reaches none of them.
  const std::uint64_t through = order + kit::first_nonzero(p).value_or(0);
  for (std::uint64_t k = 0; k < through; ++k) {
    if (auto ok = charge(); !ok) return std::unexpected(ok.error());
    auto c = rho.coeff(k);
    if (!c) return std::unexpected(from_fps_error(c.error()));
    if (c->sign() != 0)
      return std::unexpected(Failure(E(E::ResidualFailed{fmt::format(
          "residual coefficient at order {} is {} (exponent {})", k, c->to_string(), y.exponent.to_string())})));
  }
  return {};
}

BigRat residual_at(const Coeffs& p, const Coeffs& q, const Coeffs& r, const BigRat& s, const Coeffs& coeffs,
                   const std::optional<LogPart>& log, std::uint64_t m) {
  // ρ_m = Σ P_i·(j+s)(j+s−1)·c_j [i + j = m] + Σ Q_i·(j+s)·c_j [i + j = m − 1] + Σ R_i·c_j [i + j = m − 2]
  BigRat sum;
  const BigRat one = from_u64(1);
  for (std::uint64_t j = 0; j <= m && j < coeffs.size(); ++j) {
    if (coeffs[j].sign() == 0) continue;
    const BigRat e = from_u64(j) + s;
    sum = sum + at(p, m - j) * e * (e - one) * coeffs[j];
    if (j + 1 <= m) sum = sum + at(q, m - 1 - j) * e * coeffs[j];
    if (j + 2 <= m) sum = sum + at(r, m - 2 - j) * coeffs[j];
  }
  if (!log || log->kappa.sign() == 0) return sum;
  const std::uint64_t shift = log_shift(log->r1, s);
  if (m < shift) return sum;
  const std::uint64_t mm = m - shift;
  BigRat part;
  const Coeffs& c = *log->first;
  for (std::uint64_t j = 0; j <= mm && j < c.size(); ++j) {
    if (c[j].sign() == 0) continue;
    const BigRat e = from_u64(j) + log->r1;
    part = part + at(p, mm - j) * (e + e - one) * c[j];
    if (j + 1 <= mm) part = part + at(q, mm - 1 - j) * c[j];
  }
  return sum + log->kappa * part;
}

// ---- expressions --------------------------------------------------------------------------------

ExprId rational_expr(ExprPool& pool, const BigRat& v) { return pool.from_big_rational(v); }

ExprId power_of(ExprPool& pool, ExprId u, const BigRat& s) {
  if (s.sign() == 0) return pool.integer(1);
  if (s == from_u64(1)) return u;
  return pool.pow(u, rational_expr(pool, s));
}

ExprId truncated_sum(ExprPool& pool, const Coeffs& coeffs, ExprId u, std::uint64_t n, bool with_order_term) {
  IdList terms;
  const std::uint64_t len = std::min<std::uint64_t>(coeffs.size(), n);
  for (std::uint64_t k = 0; k < len; ++k) {
    if (coeffs[k].sign() == 0) continue;
    const ExprId c = rational_expr(pool, coeffs[k]);
    if (k == 0) terms.push_back(c);
    else if (k == 1) terms.push_back(pool.mul({c, u}));
    else terms.push_back(pool.mul({c, pool.pow(u, pool.integer_big(BigInt::from_u64(k)))}));
  }
  if (terms.empty()) terms.push_back(pool.integer(0));
  if (with_order_term) terms.push_back(pool.big_o(pool.pow(u, pool.integer_big(BigInt::from_u64(n)))));
  return pool.add(std::move(terms));
}

ExprId solution_expr(ExprPool& pool, const SeriesSolution& y, ExprId x, ExprId x0, std::uint64_t n) {
  const ExprId u = x0 == pool.integer(0) ? x : pool.add({x, pool.mul({pool.integer(-1), x0})});
  const ExprId main = pool.mul({power_of(pool, u, y.exponent), truncated_sum(pool, y.coeffs, u, n, true)});
  if (!y.log_coeff) return main;
  // The log part's own truncation leaves u^(r1 + n)·ln(u), inside O(u^(s + n))
  // only when r1 > s: with equal roots it carries its own order term.
  const bool own_order_term = y.log_exponent <= y.exponent;
  const ExprId first =
      pool.mul({power_of(pool, u, y.log_exponent), truncated_sum(pool, y.log_coeffs, u, n, own_order_term)});
  return pool.add({pool.mul({rational_expr(pool, *y.log_coeff), first, pool.func(fn::log, {u})}), main});
}

}  // namespace vantorel::series_solve
