// Singularity analysis of rational generating functions with a unique
// dominant real pole.
#include "core/calculus/asymptotic/singularity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::singularity {
namespace {

using asymptotic_common::Complex;

constexpr std::uint32_t kGateIndices[] = {24, 32, 40, 48};

AsymptoticError unsupported() { return AsymptoticError::unsupported_scale(); }
AsymptoticError rejected() { return AsymptoticError::gate_rejected(); }

double modulus(Complex z) { return std::hypot(z.real(), z.imag()); }

// k^(m−1)·ρ^k by repeated multiplication.
double shape(std::uint32_t m, double rho, std::uint32_t k) {
  double s = 1;
  for (std::uint32_t i = 0; i + 1 < m; ++i) s *= double(k);
  for (std::uint32_t i = 0; i < k; ++i) s *= rho;
  return s;
}

// p(z0 + w) as a polynomial in w.
QxPoly shifted(const QxPoly& p, const BigRat& z0) {
  using namespace asymptotic_common;
  QxPoly out, power{BigRat(BigInt(1), BigInt(1))};
  const QxPoly step{z0, BigRat(BigInt(1), BigInt(1))};
  for (const BigRat& c : p) {
    out = poly_add(out, poly_mul(QxPoly{c}, power));
    power = poly_mul(power, step);
  }
  return trim_trailing_zeros(out);
}

// The rational root of D near the numeric dominant pole, found among the
// linear factors of D over ℤ: the pole then is exact, never a rounding.
std::optional<BigRat> exact_rational_pole(const QxPoly& D, Complex z0, double tol) {
  BigInt lcm(1);
  for (const BigRat& c : D) mpz_lcm(lcm.get(), lcm.get(), c.den().get());
  std::vector<BigInt> ints;
  for (const BigRat& c : D) ints.push_back((c * BigRat(lcm, BigInt(1))).num());
  const UniPoly p(FmpzPoly::from_integers(ints), ExprId{});
  auto f = p.factor_z();
  if (!f) return std::nullopt;
  for (const auto& [factor, e] : f->factors) {
    if (factor.degree() != 1) continue;
    const std::vector<BigInt> c = factor.coefficients();
    BigRat r(c[0], c[1]);
    r = r * BigRat(BigInt(-1), BigInt(1));
    if (std::abs(r.to_double() - z0.real()) <= tol) return r;
  }
  return std::nullopt;
}

// The whole contribution of a rational pole z0 to a_n, exactly: with
// f = Σ_j c_j·(1 − z/z0)^(−j) + (regular at z0), it is
// ρ^n·Σ_j c_j·binomial(n + j − 1, j − 1), ρ = 1/z0 (n + 1 for 1/(1 − z)²).
// None when z0 is no pole of N/D after all.
std::optional<ExprId> exact_pole_term(const QxPoly& N, const QxPoly& D, const BigRat& z0, ExprId n,
                                      ExprPool& pool) {
  using asymptotic_common::rational_to_expr;
  const QxPoly Ds = shifted(D, z0), Ns = shifted(N, z0);
  std::size_t m = 0;
  while (m < Ds.size() && Ds[m].sign() == 0) ++m;
  if (m == 0 || m == Ds.size()) return std::nullopt;
  const QxPoly Q(Ds.begin() + static_cast<std::ptrdiff_t>(m), Ds.end());
  auto e = asymptotic_common::ratfn_taylor(Ns, Q, m);
  if (!e) return std::nullopt;
  const BigRat minus_z0 = z0 * BigRat(BigInt(-1), BigInt(1));
  IdList parts;
  BigRat scale(BigInt(1), BigInt(1));  // (−z0)^(−j)
  BigRat factorial(BigInt(1), BigInt(1));
  for (std::size_t j = 1; j <= m; ++j) {
    scale = scale / minus_z0;
    if (j > 1) factorial = factorial * BigRat(BigInt::from_u64(j - 1), BigInt(1));
    const BigRat c = (*e)[m - j] * scale / factorial;
    if (c.sign() == 0) continue;
    IdList product{rational_to_expr(c, pool)};
    for (std::size_t i = 1; i < j; ++i) product.push_back(pool.add({n, pool.integer_i64(std::int64_t(i))}));
    parts.push_back(pool.mul(std::move(product)));
  }
  if (parts.empty()) return std::nullopt;
  const ExprId polynomial = rules::simplify_expanded(pool.add(std::move(parts)), pool).value;
  const BigRat rho = BigRat(BigInt(1), BigInt(1)) / z0;
  if (rho == BigRat(BigInt(1), BigInt(1))) return polynomial;
  return rules::simplify(pool.mul({polynomial, pool.pow(rational_to_expr(rho, pool), n)}), pool).value;
}

}  // namespace

std::optional<std::vector<BigRat>> series_coefficients(const QxPoly& numerator, const QxPoly& denominator) {
  return asymptotic_common::ratfn_taylor(numerator, denominator, kCoefficients);
}

std::size_t pole_multiplicity(const std::vector<Complex>& roots, const std::vector<std::size_t>& cluster, Complex z0,
                              double rho0) {
  const double tol = 1e-6 * std::max(rho0, 1.0);
  std::size_t m = 0;
  for (std::size_t i : cluster)
    if (std::abs(roots[i].real() - z0.real()) <= tol && std::abs(roots[i].imag() - z0.imag()) <= tol) ++m;
  return m;
}

std::optional<double> shape_ratio(std::uint32_t m, double rho, const std::vector<BigRat>& coefficients,
                                  std::uint32_t k) {
  const double s = shape(m, rho, k);
  if (s == 0 || !std::isfinite(s)) return std::nullopt;
  const double q = coefficients[k].to_double() / s;
  if (!std::isfinite(q)) return std::nullopt;
  return q;
}

std::expected<AsymptoticReport, AsymptoticError> coefficient_asymptotics(ExprId gf, ExprId z, ExprId n,
                                                                         ExprPool& pool) {
  if (z == n) return std::unexpected(AsymptoticError::invalid_argument(
                      "the generating-function and index variables must differ",
                      "use an index symbol other than the generating-function variable"));
  auto rf = asymptotic_common::expr_to_ratfn(gf, z, pool);
  if (!rf) return std::unexpected(unsupported());
  const QxPoly& N = rf->num;
  const QxPoly& D = rf->den;
  if (asymptotic_common::is_zero_poly(D) || D[0].sign() == 0) return std::unexpected(unsupported());
  if (asymptotic_common::is_zero_poly(N)) return std::unexpected(rejected());
  if (asymptotic_common::poly_degree(D) == 0) return std::unexpected(unsupported());

  std::vector<double> dc;
  for (const BigRat& c : D) dc.push_back(c.to_double());
  auto roots = asymptotic_common::poly_roots_f64(dc);
  if (!roots || roots->empty()) return std::unexpected(unsupported());
  std::vector<std::size_t> order(roots->size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return modulus((*roots)[x]) < modulus((*roots)[y]); });
  const Complex z0 = (*roots)[order.front()];
  const double rho0 = modulus(z0);
  if (!(rho0 > 0) || !std::isfinite(rho0)) return std::unexpected(unsupported());
  const double tol = 1e-6 * std::max(rho0, 1.0);
  std::vector<std::size_t> cluster;
  for (std::size_t i : order)
    if (std::abs(modulus((*roots)[i]) - rho0) <= tol) cluster.push_back(i);
  if (std::abs(z0.imag()) > tol) return std::unexpected(unsupported());
  const std::size_t m = pole_multiplicity(*roots, cluster, z0, rho0);
  if (m < 1 || m > 8 || m != cluster.size()) return std::unexpected(unsupported());
  // A root just outside the cluster but close to z0 is a multiple pole the
  // root finder split apart: reading it as a simple pole would give the
  // wrong law, so it is refused.
  for (std::size_t i : order)
    if (std::find(cluster.begin(), cluster.end(), i) == cluster.end() && std::abs((*roots)[i] - z0) <= 1e-3 * rho0)
      return std::unexpected(unsupported());

  AsymptoticReport report;
  const std::optional<BigRat> exact = exact_rational_pole(D, z0, tol);
  if (exact)
    report.derivation.push_back(fmt::format("dominant pole at z = {} (a linear factor of the denominator) with "
                                            "multiplicity {}",
                                            exact->to_string(), m));
  else
    report.derivation.push_back(fmt::format("dominant pole at z ≈ {:.12f} with multiplicity {}", z0.real(), m));
  auto a = series_coefficients(N, D);
  if (!a) return std::unexpected(unsupported());
  const double rho = 1 / z0.real();
  const auto mm = static_cast<std::uint32_t>(m);
  auto r48 = shape_ratio(mm, rho, *a, 48);
  auto r40 = shape_ratio(mm, rho, *a, 40);
  if (!r48 || !r40) return std::unexpected(rejected());
  const double K = (48 * *r48 - 40 * *r40) / 8;
  if (!std::isfinite(K) || K == 0) return std::unexpected(rejected());
  using asymptotic_common::plain_decimal;
  report.derivation.push_back(
      fmt::format("leading constant by Richardson extrapolation of a_k/shape(k) at k = {}, {}: {} , {} -> {}", 40, 48,
                  plain_decimal(*r40), plain_decimal(*r48), plain_decimal(K)));

  std::vector<double> points, reference, values;
  for (std::uint32_t k : kGateIndices) {
    const double ref = (*a)[k].to_double();
    if (!std::isfinite(ref)) return std::unexpected(rejected());
    points.push_back(double(k));
    reference.push_back(ref);
    values.push_back(K * shape(mm, rho, k));
  }
  if (asymptotic_common::o_gate_prefix(reference, {values}, 4.0) == 0) return std::unexpected(rejected());
  report.verification = asymptotic_common::verification_rows(points, reference, {values}, 1);

  std::optional<ExprId> exact_term = exact ? exact_pole_term(N, D, *exact, n, pool) : std::nullopt;
  if (exact_term) {
    report.derivation.push_back("the pole's whole contribution from its exact principal part: Σ c_j·binomial(n + j "
                                "− 1, j − 1)·ρ^n");
    report.terms.push_back(*exact_term);
  } else {
    // Only numbers are known: they are shown as floating-point numbers, never
    // as rationals that would pass for exact constants.
    IdList factors{pool.float_(K, 53)};
    if (m > 1) factors.push_back(pool.pow(n, pool.integer(static_cast<std::int32_t>(m - 1))));
    factors.push_back(pool.pow(pool.float_(rho, 53), n));
    report.terms.push_back(rules::simplify(pool.mul(std::move(factors)), pool).value);
  }
  const char* located = exact ? "the dominant pole is a rational root of the denominator, found exactly; only its "
                                "uniqueness in modulus is decided against a relative separation tolerance"
                              : "the poles were located numerically, so uniqueness is decided against a relative "
                                "separation tolerance rather than proved";
  const char* constant = exact_term ? "the pole's contribution was derived exactly from its principal part"
                                    : "the leading constant and the pole were computed numerically and are shown "
                                      "as floating-point numbers";
  report.hypotheses = {
      {"the generating function is rational and regular at the origin, so the coefficient sequence exists",
       HypothesisStatus::Checked},
      {"the singularity of smallest modulus is unique and real, so the transfer theorem yields a single power-law "
       "term",
       HypothesisStatus::Checked},
      {located, HypothesisStatus::Assumed},
      {constant, exact_term ? HypothesisStatus::Checked : HypothesisStatus::Assumed},
  };
  report.method = "singularity-analysis";
  report.variable = n;
  report.rigor = Rigor::NumericallyConsistent;
  return report;
}

}  // namespace vantorel::singularity
