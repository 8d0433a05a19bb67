// Singularity analysis of rational generating functions with a unique
// dominant real pole.
#include "core/calculus/asymptotic/singularity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/kernel/display.hpp"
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

// The irreducible factors of D over ℤ (constant term first) with their
// multiplicities; none when D cannot be factored.
std::optional<std::vector<std::pair<std::vector<BigInt>, std::uint32_t>>> integer_factors(const QxPoly& D) {
  BigInt lcm(1);
  for (const BigRat& c : D) mpz_lcm(lcm.get(), lcm.get(), c.den().get());
  std::vector<BigInt> ints;
  for (const BigRat& c : D) ints.push_back((c * BigRat(lcm, BigInt(1))).num());
  const UniPoly p(FmpzPoly::from_integers(ints), ExprId{});
  auto f = p.factor_z();
  if (!f) return std::nullopt;
  std::vector<std::pair<std::vector<BigInt>, std::uint32_t>> out;
  for (const auto& [factor, e] : f->factors) out.emplace_back(factor.coefficients(), e);
  return out;
}

// The rational root of D near the numeric dominant pole, found among the
// linear factors of D over ℤ: the pole then is exact, never a rounding.
std::optional<BigRat> exact_rational_pole(const QxPoly& D, Complex z0, double tol) {
  auto factors = integer_factors(D);
  if (!factors) return std::nullopt;
  for (const auto& [c, e] : *factors) {
    if (c.size() != 2) continue;
    BigRat r(c[0], c[1]);
    r = r * BigRat(BigInt(-1), BigInt(1));
    if (std::abs(r.to_double() - z0.real()) <= tol) return r;
  }
  return std::nullopt;
}

// u + v·√d in ℚ(√d), d a square-free integer other than 0 and 1.
struct Quadratic {
  BigRat u, v;
};

struct QuadraticField {
  BigInt d;
  Quadratic add(const Quadratic& a, const Quadratic& b) const { return {a.u + b.u, a.v + b.v}; }
  Quadratic mul(const Quadratic& a, const Quadratic& b) const {
    return {a.u * b.u + a.v * b.v * BigRat(d, BigInt(1)), a.u * b.v + a.v * b.u};
  }
  // None for 0.
  std::optional<Quadratic> inv(const Quadratic& a) const {
    const BigRat norm = a.u * a.u - a.v * a.v * BigRat(d, BigInt(1));
    if (norm.sign() == 0) return std::nullopt;
    return Quadratic{a.u / norm, -(a.v / norm)};
  }
  Quadratic eval(const QxPoly& p, const Quadratic& z) const {
    Quadratic acc{BigRat(BigInt(0), BigInt(1)), BigRat(BigInt(0), BigInt(1))};
    for (auto it = p.rbegin(); it != p.rend(); ++it) acc = add(mul(acc, z), Quadratic{*it, BigRat(BigInt(0), BigInt(1))});
    return acc;
  }
  double to_double(const Quadratic& a) const {
    return a.u.to_double() + a.v.to_double() * std::sqrt(BigRat(d, BigInt(1)).to_double());
  }
  ExprId to_expr(const Quadratic& a, ExprPool& pool) const {
    const ExprId root = pool.pow(pool.integer_big(d), pool.rational(1, 2));
    return rules::simplify(pool.add({vantorel::rational_to_expr(a.u, pool), pool.mul({vantorel::rational_to_expr(a.v, pool), root})}),
                           pool)
        .value;
  }
};

// n = k²·d with d square-free as far as trial division by primes below 10^5
// and a final perfect-square test can tell (a leftover square factor only
// makes the display longer, never the value wrong).
std::pair<BigInt, BigInt> split_square(const BigInt& n) {
  BigInt rest = n, k(1);
  for (unsigned long p = 2; p < 100000; ++p) {
    if (mpz_cmp_ui(rest.get(), p * p) < 0) break;
    while (mpz_divisible_ui_p(rest.get(), p * p)) {
      mpz_divexact_ui(rest.get(), rest.get(), p * p);
      mpz_mul_ui(k.get(), k.get(), p);
    }
  }
  if (mpz_perfect_square_p(rest.get())) {
    BigInt r;
    mpz_sqrt(r.get(), rest.get());
    mpz_mul(k.get(), k.get(), r.get());
    rest = BigInt(1);
  }
  return {k, rest};
}

// A dominant pole that is a root of an irreducible quadratic factor of D:
// the field, the pole in it, and the factor's multiplicity in D.
struct QuadraticPole {
  QuadraticField field;
  Quadratic z0;
  std::uint32_t multiplicity;
  std::vector<BigInt> factor;
};

std::optional<QuadraticPole> quadratic_pole(const QxPoly& D, Complex z0, double tol) {
  auto factors = integer_factors(D);
  if (!factors) return std::nullopt;
  for (const auto& [c, e] : *factors) {
    if (c.size() != 3) continue;
    BigInt disc, t;
    mpz_mul(disc.get(), c[1].get(), c[1].get());
    mpz_mul(t.get(), c[2].get(), c[0].get());
    mpz_submul_ui(disc.get(), t.get(), 4);
    if (disc.sign() <= 0) continue;
    const auto [k, d] = split_square(disc);
    if (mpz_cmp_ui(d.get(), 1) == 0) continue;  // reducible after all
    const BigRat two_a = BigRat(c[2], BigInt(1)) * BigRat(BigInt(2), BigInt(1));
    for (int s : {1, -1}) {
      const BigRat root = BigRat(k, BigInt(1)) * BigRat(BigInt(s), BigInt(1));
      const Quadratic z{-BigRat(c[1], BigInt(1)) / two_a, root / two_a};
      QuadraticField field{d};
      if (std::abs(field.to_double(z) - z0.real()) <= tol) return QuadraticPole{field, z, e, c};
    }
  }
  return std::nullopt;
}

// The whole contribution of a simple pole z0 in ℚ(√d): with residue
// R = N(z0)/D′(z0), R/(z − z0) = −(R/z0)·Σ (z/z0)^n, so K = −N(z0)/(z0·D′(z0))
// and ρ = 1/z0, both exact.
std::optional<std::pair<Quadratic, Quadratic>> quadratic_pole_law(const QxPoly& N, const QxPoly& D,
                                                                  const QuadraticPole& pole) {
  QxPoly dD;
  for (std::size_t i = 1; i < D.size(); ++i) dD.push_back(D[i] * BigRat(BigInt::from_u64(i), BigInt(1)));
  const QuadraticField& F = pole.field;
  auto denom = F.inv(F.mul(pole.z0, F.eval(dD, pole.z0)));
  auto rho = F.inv(pole.z0);
  if (!denom || !rho) return std::nullopt;
  Quadratic K = F.mul(F.eval(N, pole.z0), *denom);
  K = {-K.u, -K.v};
  if (K.u.sign() == 0 && K.v.sign() == 0) return std::nullopt;
  return std::pair{K, *rho};
}

// The whole contribution of a rational pole z0 to a_n, exactly: with
// f = Σ_j c_j·(1 − z/z0)^(−j) + (regular at z0), it is
// ρ^n·Σ_j c_j·binomial(n + j − 1, j − 1), ρ = 1/z0 (n + 1 for 1/(1 − z)²).
// None when z0 is no pole of N/D after all.
std::optional<ExprId> exact_pole_term(const QxPoly& N, const QxPoly& D, const BigRat& z0, ExprId n,
                                      ExprPool& pool) {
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
    IdList product{vantorel::rational_to_expr(c, pool)};
    for (std::size_t i = 1; i < j; ++i) product.push_back(pool.add({n, pool.integer_i64(std::int64_t(i))}));
    parts.push_back(pool.mul(std::move(product)));
  }
  if (parts.empty()) return std::nullopt;
  const ExprId polynomial = rules::simplify_expanded(pool.add(std::move(parts)), pool).value;
  const BigRat rho = BigRat(BigInt(1), BigInt(1)) / z0;
  if (rho == BigRat(BigInt(1), BigInt(1))) return polynomial;
  return rules::simplify(pool.mul({polynomial, pool.pow(vantorel::rational_to_expr(rho, pool), n)}), pool).value;
}

}  // namespace

namespace {

// The o()-gate of the one-term law K·k^(m−1)·ρ^k against the exact
// coefficients at the gate points, and the verification rows.
bool gate(const std::vector<BigRat>& a, double K, std::uint32_t m, double rho, AsymptoticReport& report) {
  std::vector<double> points, reference, values;
  for (std::uint32_t k : kGateIndices) {
    const double ref = a[k].to_double();
    if (!std::isfinite(ref)) return false;
    points.push_back(double(k));
    reference.push_back(ref);
    values.push_back(K * shape(m, rho, k));
  }
  if (asymptotic_common::o_gate_prefix(reference, {values}, 4.0) == 0) return false;
  report.verification = asymptotic_common::verification_rows(points, reference, {values}, 1);
  return true;
}

void finish(AsymptoticReport& report, const char* located, ExprId n) {
  report.hypotheses = {
      {"the generating function is rational and regular at the origin, so the coefficient sequence exists",
       HypothesisStatus::Checked},
      {"the singularity of smallest modulus is unique and real, so the transfer theorem yields a single power-law "
       "term",
       HypothesisStatus::Checked},
      {located, HypothesisStatus::Assumed},
      {"the pole's contribution was derived exactly from its principal part", HypothesisStatus::Checked},
  };
  report.method = "singularity-analysis";
  report.variable = n;
  report.rigor = Rigor::NumericallyConsistent;
}

// A dominant pole that is no rational number: exact in its quadratic field
// when it is a simple root of a quadratic factor, refused otherwise (a
// constant fitted in floating point is off whenever another pole lies close
// in modulus).
std::expected<AsymptoticReport, AsymptoticError> quadratic_report(const QxPoly& N, const QxPoly& D, Complex z0,
                                                                  std::size_t m, const std::vector<BigRat>& a,
                                                                  ExprId n, ExprPool& pool) {
  const double tol = 1e-6 * std::max(std::abs(z0.real()), 1.0);
  auto pole = quadratic_pole(D, z0, tol);
  if (!pole || pole->multiplicity != 1 || m != 1) return std::unexpected(unsupported());
  auto law = quadratic_pole_law(N, D, *pole);
  if (!law) return std::unexpected(unsupported());
  const QuadraticField& F = pole->field;
  AsymptoticReport report;
  report.derivation.push_back(fmt::format(
      "dominant pole at z = {} (a simple root of the irreducible factor {}·z^2 + {}·z + {} of the denominator)",
      ExprDisplay{pool, F.to_expr(pole->z0, pool)}, pole->factor[2].to_string(), pole->factor[1].to_string(),
      pole->factor[0].to_string()));
  report.derivation.push_back("the pole's whole contribution from its residue in Q(sqrt(" + F.d.to_string() +
                              ")): K = -N(z0)/(z0·D'(z0)), rho = 1/z0");
  if (!gate(a, F.to_double(law->first), 1, F.to_double(law->second), report)) return std::unexpected(rejected());
  report.terms.push_back(
      rules::simplify(pool.mul({F.to_expr(law->first, pool), pool.pow(F.to_expr(law->second, pool), n)}), pool)
          .value);
  finish(report, "the dominant pole is a root of a quadratic factor of the denominator, computed exactly; only its "
                 "uniqueness in modulus is decided against a relative separation tolerance",
         n);
  return report;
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
  if (asymptotic_common::is_zero_poly(D)) return std::unexpected(unsupported());
  // Before the test at the origin: 0/z is the zero function too.
  if (asymptotic_common::is_zero_poly(N))
    return std::unexpected(AsymptoticError::gate_rejected(
        "the generating function is 0: every coefficient is 0, so there is no leading term to give",
        "a_n = 0 for every n; no growth law is needed for an identically zero sequence"));
  if (D[0].sign() == 0) return std::unexpected(unsupported());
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
  auto a = series_coefficients(N, D);
  if (!a) return std::unexpected(unsupported());
  const std::optional<BigRat> exact = exact_rational_pole(D, z0, tol);
  if (!exact) return quadratic_report(N, D, z0, m, *a, n, pool);
  report.derivation.push_back(fmt::format("dominant pole at z = {} (a linear factor of the denominator) with "
                                          "multiplicity {}",
                                          exact->to_string(), m));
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
  if (!gate(*a, K, mm, rho, report)) return std::unexpected(rejected());
  // The constant is never shown as a rounded number: a rational pole whose
  // principal part cannot be formed is refused.
  std::optional<ExprId> exact_term = exact_pole_term(N, D, *exact, n, pool);
  if (!exact_term) return std::unexpected(unsupported());
  report.derivation.push_back("the pole's whole contribution from its exact principal part: Σ c_j·binomial(n + j "
                              "− 1, j − 1)·ρ^n");
  report.terms.push_back(*exact_term);
  finish(report, "the dominant pole is a rational root of the denominator, found exactly; only its uniqueness in "
                 "modulus is decided against a relative separation tolerance",
         n);
  return report;
}

}  // namespace vantorel::singularity
