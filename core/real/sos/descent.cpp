// A negative point found by descent: local minima of p in double precision
// from deterministic starts, each rounded to dyadic rationals of growing
// denominators and kept only when the exact value there is negative.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/real/sos/sos.hpp"

namespace vantorel::sos {
namespace {

constexpr std::size_t kStarts = 48;
constexpr std::size_t kIterations = 400;
constexpr int kMaxDenominatorBits = 40;

struct Term {
  double c;
  std::vector<std::uint32_t> e;
};

class Numeric {
 public:
  Numeric(const RatPoly& p, std::size_t n) : n_(n) {
    for (const auto& [e, c] : p.terms()) {
      Term t{mpq_get_d(c.get()), e};
      t.e.resize(n, 0);
      terms_.push_back(std::move(t));
    }
  }

  // p(x), and its gradient into g.
  double value(const std::vector<double>& x, std::vector<double>& g) const {
    std::fill(g.begin(), g.end(), 0.0);
    double f = 0;
    for (const Term& t : terms_) {
      double m = t.c;
      for (std::size_t i = 0; i < n_; ++i) m *= std::pow(x[i], t.e[i]);
      f += m;
      for (std::size_t i = 0; i < n_; ++i) {
        if (t.e[i] == 0) continue;
        double d = t.c * t.e[i] * std::pow(x[i], t.e[i] - 1);
        for (std::size_t j = 0; j < n_; ++j)
          if (j != i) d *= std::pow(x[j], t.e[j]);
        g[i] += d;
      }
    }
    return f;
  }

 private:
  std::size_t n_;
  std::vector<Term> terms_;
};

// Gradient descent with a backtracking step from x; x ends at the last
// accepted point.
double descend(const Numeric& f, std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<double> g(n), trial(n), gt(n);
  double fx = f.value(x, g);
  double step = 1.0;
  for (std::size_t it = 0; it < kIterations && std::isfinite(fx); ++it) {
    double norm2 = 0;
    for (double v : g) norm2 += v * v;
    if (norm2 == 0 || !std::isfinite(norm2)) break;
    bool moved = false;
    for (int tries = 0; tries < 60; ++tries, step *= 0.5) {
      for (std::size_t i = 0; i < n; ++i) trial[i] = x[i] - step * g[i];
      const double ft = f.value(trial, gt);
      if (std::isfinite(ft) && ft <= fx - 1e-4 * step * norm2) {
        x.swap(trial);
        g.swap(gt);
        fx = ft;
        moved = true;
        break;
      }
    }
    if (!moved) break;
    step = std::min(step * 4, 1e6);
  }
  return fx;
}

// The coordinates rounded to multiples of 2^-bits, as exact rationals.
Point dyadic(const std::vector<double>& x, int bits) {
  Point out;
  for (double v : x) {
    const double scaled = std::nearbyint(std::ldexp(v, bits));
    BigInt num, den(1);
    mpz_set_d(num.get(), scaled);
    mpz_mul_2exp(den.get(), den.get(), static_cast<mp_bitcnt_t>(bits));
    out.emplace_back(std::move(num), std::move(den));
  }
  return out;
}

// A deterministic start in [-3, 3]^n (a fixed linear congruential stream).
std::vector<double> start(std::size_t k, std::size_t n) {
  std::uint64_t s = 0x9E3779B97F4A7C15ULL * (k + 1);
  std::vector<double> x(n);
  for (double& v : x) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    v = (static_cast<double>(s >> 11) / 9007199254740992.0) * 6.0 - 3.0;
  }
  return x;
}

}  // namespace

std::optional<Point> descent_witness(const RatPoly& p, std::size_t n) {
  if (n == 0 || p.is_zero()) return std::nullopt;
  const Numeric f(p, n);
  for (std::size_t k = 0; k < kStarts; ++k) {
    if (auto ok = budget::check(); !ok) {
      budget::store_trip(ok.error());
      return std::nullopt;
    }
    std::vector<double> x = start(k, n);
    if (!(descend(f, x) < 0)) continue;
    if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v) && std::abs(v) < 1e12; })) continue;
    for (int bits = 0; bits <= kMaxDenominatorBits; ++bits) {
      Point q = dyadic(x, bits);
      if (p.eval(q).sign() < 0) return q;
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::sos
