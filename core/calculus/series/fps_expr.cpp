// Formal power series of an expression: exact Taylor coefficients through the
// series engine, under its work ceiling, and the series that re-expands at
// doubling orders as coefficients are read.
#include <algorithm>
#include <limits>
#include <string_view>

#include "core/calculus/series/fps.hpp"
#include "core/calculus/series/series.hpp"
#include "core/poly/exact_constant.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::fps {
namespace {

// Turns an expression into a formal power series in var about 0 with exact rational coefficients.
// exact_taylor runs the series engine once for a given order, then simplifies each coefficient and
// reduces it to a rational through rational_coeff. from_expr probes that path once, then returns a
// series whose generator calls it again at growing orders and serves reads from a shared cache.
bool value_is(const BigRat& v, long n) { return mpq_cmp_si(v.get(), n, 1) == 0; }

std::optional<BigRat> function_value(std::string_view name, const BigRat& a) {
  if (a.sign() == 0) {
    for (std::string_view one : {fn::exp, fn::cos, fn::cosh})
      if (name == one) return BigRat(BigInt(1), BigInt(1));
    for (std::string_view zero : {fn::sin, fn::tan, fn::sinh, fn::tanh, fn::atan, fn::asin, fn::asinh})
      if (name == zero) return BigRat();
  }
  if (value_is(a, 1) && (name == "ln" || name == fn::log)) return BigRat();
  return std::nullopt;
}

}  // namespace

std::optional<BigRat> rational_coeff(ExprId id, const ExprPool& pool) {
  return exact_constant(id, pool, function_value);
}

std::expected<std::vector<BigRat>, FpsError> exact_taylor(ExprId expr, ExprId var, std::uint32_t order,
                                                          ExprPool& pool) {
  // Declared outside the block because both results are read after the scope has closed.
  std::optional<series::SeriesWorkReport> report;
  std::expected<series::TaylorCoefficients, series::SeriesError> tc =
      std::unexpected(series::SeriesError::order_unreachable());
  {
    // Bounded like series::series: a run-away expansion stops at the node
    // ceiling, the budget or a cancellation and says so.
    series::ExpansionScope scope(pool);
    tc = series::taylor_coefficients(expr, var, pool.integer(0), order, pool);
    report = series::take_work_report();
  }
  if (!tc) return std::unexpected(FpsError::series_failed(tc.error().message()));
  // Even a successful expansion is discarded if a work report exists, so a partial result never
  // passes as exact.
  if (report) return std::unexpected(FpsError::expansion_stopped(report->message(), report->reason.budget));
  if (tc->valuation < 0) return std::unexpected(FpsError(FpsError::Kind::NotAnalytic));
  std::vector<BigRat> out(order);
  const std::int64_t v = tc->valuation;
  // Valuation 1 with coefficients 1, 0, -1/6 at order 4 fills out as 0, 1, 0, -1/6. The bound
  // drops surplus terms that would land past the end.
  for (std::size_t i = 0; i < tc->coefficients.size() && v + static_cast<std::int64_t>(i) < order; ++i) {
    const ExprId c = rules::simplify(tc->coefficients[i], pool).value;
    auto q = rational_coeff(c, pool);
    if (!q) return std::unexpected(FpsError(FpsError::Kind::NonRationalCoefficient));
    out[static_cast<std::size_t>(v) + i] = std::move(*q);
  }
  return out;
}

std::expected<Fps, FpsError> Fps::from_expr(ExprPool& pool, ExprId expr, ExprId var) {
  // Order 1 exposes a pole or a non-rational constant term now; later coefficients can still fail
  // when read.
  if (auto probe = exact_taylor(expr, var, 1, pool); !probe) return std::unexpected(probe.error());
  auto cache = std::make_shared<std::vector<BigRat>>();
  ExprPool* p = &pool;
  // The generator keeps a raw pool pointer, so the pool must outlive the series.
  return from_generator([cache, p, expr, var](std::uint64_t n, std::span<const BigRat>) -> Coeff {
    if (n < cache->size()) return (*cache)[n];
    // Reading 0 expands to order 4, then reading 4 to order 8; a jump to 20 asks for 21.
    const std::uint64_t m = std::max<std::uint64_t>({2 * cache->size(), n + 1, 4});
    if (m > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(FpsError::series_failed(series::SeriesError::order_unreachable().message()));
    auto got = exact_taylor(expr, var, static_cast<std::uint32_t>(m), *p);
    // A failed expansion leaves the cache intact, so coefficients already held stay readable.
    if (!got) return std::unexpected(got.error());
    *cache = std::move(*got);
    return (*cache)[n];
  });
}

}  // namespace vantorel::fps
