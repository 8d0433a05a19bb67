// Evaluation of the target system and of the homotopy, the start points
// and the constant γ.
#include "core/solver/homotopy_system.hpp"

#include <gmp.h>

#include <cmath>
#include <numbers>

namespace vantorel::solver::homotopy {

// Compiles exact rational polynomials into flat double tables and evaluates from them F, its
// Jacobian and the homotopy H_i(z, t) = t·f_i(z) + (1 − t)·γ·(z_i^d_i − 1). The System constructor
// fills f, df and degrees, and the evaluation methods only read them, taking a z with n entries.
// Derivatives are formed in exact arithmetic before the conversion to doubles. start_points must
// receive the same degrees that System holds, because its tuples of roots of unity are the zeros
// of H at t = 0 only for those exponents.
Complex power(Complex z, std::uint32_t e) {
  Complex result{1.0, 0.0};
  Complex base = z;
  for (;;) {
    if (e & 1u) result = result * base;
    // The exit comes before the squaring, so no square is formed that the result does not use. For
    // e = 5 the result becomes z, base goes to z² and z⁴, and the result ends as z⁵; e = 0 gives 1
    // even for z = 0.
    if (e < 2) break;
    e >>= 1;
    base = base * base;
  }
  return result;
}

double max_modulus(const std::vector<Complex>& v) {
  double m = 0;
  for (Complex c : v) {
    const double a = std::hypot(c.re, c.im);
    if (!std::isnan(a) && a > m) m = a;
  }
  return m;
}

double max_abs(const std::vector<double>& v) {
  double m = 0;
  for (double x : v)
    if (!std::isnan(x) && std::fabs(x) > m) m = std::fabs(x);
  return m;
}

CompiledPoly::CompiledPoly(const GbPoly& p) {
  terms_.reserve(p.terms.size());
  for (const auto& [exps, c] : p.terms) {
    // Numerator and denominator each truncated to a double.
    const double coeff = mpz_get_d(mpq_numref(c.get())) / mpz_get_d(mpq_denref(c.get()));
    // A term owns the slice of powers_ that begins at its current end. A first term 3x²y gets
    // first 0 and count 2 over (0, 2), (1, 1); a constant gets count 0, so eval returns its bare
    // coefficient.
    Term t{coeff, static_cast<std::uint32_t>(powers_.size()), 0};
    for (std::size_t j = 0; j < exps.size(); ++j)
      if (exps[j] > 0) {
        powers_.emplace_back(static_cast<std::uint32_t>(j), exps[j]);
        ++t.count;
      }
    terms_.push_back(t);
  }
}

Complex CompiledPoly::eval(const std::vector<Complex>& z) const {
  Complex sum{};
  for (const Term& t : terms_) {
    Complex v{t.coeff, 0.0};
    for (std::uint32_t k = t.first; k < t.first + t.count; ++k) v = v * power(z[powers_[k].first], powers_[k].second);
    sum = sum + v;
  }
  return sum;
}

double CompiledPoly::magnitude(const std::vector<Complex>& z) const {
  double sum = 0;
  for (const Term& t : terms_) {
    double v = std::fabs(t.coeff);
    for (std::uint32_t k = t.first; k < t.first + t.count; ++k)
      v *= std::pow(std::hypot(z[powers_[k].first].re, z[powers_[k].first].im), powers_[k].second);
    sum += v;
  }
  return sum;
}

// Gives 0 both for a nonzero constant and for a polynomial without terms, so callers that care
// must tell them apart.
std::uint32_t total_degree(const GbPoly& p) {
  std::uint32_t best = 0;
  for (const auto& [exps, c] : p.terms) {
    std::uint32_t s = 0;
    for (std::uint32_t e : exps) s += e;
    if (s > best) best = s;
  }
  return best;
}

GbPoly partial_derivative(const GbPoly& p, std::size_t j) {
  GbPoly out = GbPoly::constant(BigRat(), p.n_vars);
  for (const auto& [exps, c] : p.terms) {
    if (j >= exps.size() || exps[j] == 0) continue;
    GbPoly::Exponents e = exps;
    // The factor is read before the exponent drops: 3x² takes d = 2 and becomes 6x.
    const BigRat d(BigInt(static_cast<long>(e[j])), BigInt(1));
    e[j] -= 1;
    // Distinct monomials have distinct derivatives: each term goes in once,
    // without the sum that copies the whole polynomial per term.
    out.terms.emplace(std::move(e), c * d);
  }
  return out;
}

std::vector<CompiledPoly> second_partials(const std::vector<GbPoly>& polys) {
  const std::size_t n = polys.size();
  std::vector<CompiledPoly> out;
  out.reserve(n * n * n);
  for (const GbPoly& f : polys)
    for (std::size_t j = 0; j < n; ++j) {
      // The first derivative is shared by the whole k loop. The entry for (i, j, k) lands at index
      // (i·n + j)·n + k, which takes the number of equations as the number of unknowns.
      const GbPoly fj = partial_derivative(f, j);
      for (std::size_t k = 0; k < n; ++k) out.emplace_back(partial_derivative(fj, k));
    }
  return out;
}

System::System(const std::vector<GbPoly>& polys, Complex g) : n(polys.size()), gamma(g) {
  f.reserve(n);
  df.reserve(n * n);
  for (const GbPoly& p : polys) {
    f.emplace_back(p);
    const std::uint32_t d = total_degree(p);
    // A constant equation gets degree 1, so its start equation z_i − 1 still has one root and the
    // exponent degrees[i] − 1 in homotopy_jacobian cannot wrap below zero.
    degrees.push_back(d == 0 ? 1 : d);
    for (std::size_t j = 0; j < n; ++j) df.emplace_back(partial_derivative(p, j));
  }
}

std::vector<Complex> System::eval(const std::vector<Complex>& z) const {
  std::vector<Complex> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = f[i].eval(z);
  return out;
}

std::vector<Complex> System::jacobian(const std::vector<Complex>& z) const {
  std::vector<Complex> out(n * n);
  for (std::size_t k = 0; k < n * n; ++k) out[k] = df[k].eval(z);
  return out;
}

namespace {
std::vector<Complex> embed(const std::vector<double>& x) {
  std::vector<Complex> z(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) z[i] = {x[i], 0.0};
  return z;
}
std::vector<double> real_parts(const std::vector<Complex>& v) {
  std::vector<double> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i].re;
  return out;
}
}  // namespace

// The coefficients are real, so at finite values a zero imaginary part stays zero through the
// products and sums, and dropping it loses nothing.
std::vector<double> System::eval_real(const std::vector<double>& x) const { return real_parts(eval(embed(x))); }
std::vector<double> System::real_jacobian(const std::vector<double>& x) const {
  return real_parts(jacobian(embed(x)));
}

std::vector<Complex> System::eval_homotopy(const std::vector<Complex>& z, double t) const {
  std::vector<Complex> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Complex start = gamma * (power(z[i], degrees[i]) - Complex{1.0, 0.0});
    out[i] = scale(t, f[i].eval(z)) + scale(1.0 - t, start);
  }
  return out;
}

double System::residual(const std::vector<Complex>& z, double t) const {
  const std::vector<Complex> h = eval_homotopy(z, t);
  if (!relative) return max_modulus(h);
  double worst = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // γ does not appear because gamma_constant gives it modulus 1. For f = x − 1e8 at x = 1e8 + 1
    // and t = 1, |H| is 1 and size about 2e8, so the relative residual is about 5e-9.
    const double size = t * f[i].magnitude(z) + (1.0 - t) * (std::pow(std::hypot(z[i].re, z[i].im), degrees[i]) + 1.0);
    const double r = std::hypot(h[i].re, h[i].im) / (1.0 + size);
    if (!std::isnan(r) && r > worst) worst = r;
  }
  return worst;
}

std::vector<Complex> System::homotopy_jacobian(const std::vector<Complex>& z, double t) const {
  std::vector<Complex> out(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      Complex v = scale(t, df[i * n + j].eval(z));
      // Start equation i holds z_i alone, so its derivative γ·d·z_i^(d−1) reaches only the
      // diagonal.
      if (i == j) {
        const double d = degrees[i];
        v = v + scale((1.0 - t), gamma * scale(d, power(z[i], degrees[i] - 1)));
      }
      out[i * n + j] = v;
    }
  return out;
}

// H is linear in t, so this derivative depends on z alone and takes no t.
std::vector<Complex> System::homotopy_dt(const std::vector<Complex>& z) const {
  std::vector<Complex> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = f[i].eval(z) - gamma * (power(z[i], degrees[i]) - Complex{1.0, 0.0});
  return out;
}

double gamma_angle(std::optional<std::uint64_t> seed) {
  std::uint64_t x = seed.value_or(31415926535897ULL) + 1469580727ULL;
  x ^= x >> 12;
  x ^= x << 25;
  // The shift by 11 leaves 53 bits, which a double holds exactly, so u lies in [0, 1). Equal seeds
  // give equal angles, and a missing seed gives one fixed angle.
  const double u = static_cast<double>((x ^ (x >> 27)) >> 11) / 9007199254740992.0;  // 2^53
  return 2.0 * std::numbers::pi * u;
}

Complex gamma_constant(std::optional<std::uint64_t> seed) {
  const double theta = gamma_angle(seed);
  return {std::cos(theta), std::sin(theta)};
}

std::vector<std::vector<Complex>> start_points(const std::vector<std::uint32_t>& degrees) {
  // Without this return, count = 1 would yield one empty tuple.
  if (degrees.empty()) return {};
  std::vector<std::vector<Complex>> roots;
  std::size_t count = 1;
  for (std::uint32_t d : degrees) {
    std::vector<Complex> r(d);
    for (std::uint32_t k = 0; k < d; ++k) {
      const double theta = (static_cast<double>(k + k) / d) * std::numbers::pi;
      r[k] = {std::cos(theta), std::sin(theta)};
    }
    roots.push_back(std::move(r));
    count *= d;
  }
  std::vector<std::vector<Complex>> out;
  out.reserve(count);
  std::vector<std::uint32_t> idx(degrees.size(), 0);
  for (std::size_t c = 0; c < count; ++c) {
    std::vector<Complex> p(degrees.size());
    for (std::size_t i = 0; i < degrees.size(); ++i) p[i] = roots[i][idx[i]];
    out.push_back(std::move(p));
    // Counts like an odometer: degrees {2, 3} give the index pairs (0,0), (0,1), (0,2), (1,0),
    // (1,1), (1,2). After the last tuple the indices wrap to zero, and count ends the loop.
    for (std::size_t i = degrees.size(); i-- > 0;) {  // the last equation's index varies fastest
      if (++idx[i] < degrees[i]) break;
      idx[i] = 0;
    }
  }
  return out;
}

}  // namespace vantorel::solver::homotopy
