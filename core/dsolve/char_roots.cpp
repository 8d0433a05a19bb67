// Roots of the characteristic polynomial by deflation, and the exact surds
// that write the irrational ones.
#include <cmath>
#include <cstdlib>

#include "core/budget/budget.hpp"
#include "core/dsolve/constant_coeff.hpp"
#include "core/flint/poly.hpp"
#include "core/matrix/eigen.hpp"

namespace vantorel::constant_coeff {

// ---- numbers ---------------------------------------------------------------------------

ExprId number_from_f64(ExprPool& pool, double v) {
  if (std::isfinite(v) && v == std::round(v) && std::abs(v) < 9e15) return pool.integer_i64(static_cast<std::int64_t>(v));
  if (std::isfinite(v) && std::abs(v) < 1e12)
    for (std::int64_t q = 2; q <= 12; ++q) {
      const double scaled_v = v * static_cast<double>(q);
      const double near = std::round(scaled_v);  // half away from zero
      if (std::abs(scaled_v - near) < 1e-9) return pool.rational_i64(static_cast<std::int64_t>(near), q);
    }
  return pool.float_(v, 53);
}

double Surd::value() const { return u.to_double() + v.to_double() * std::sqrt(r.to_double()); }

Surd sqrt_of(const BigRat& q) {
  // √(n/d) = √(n·d)/d; square factors of n·d move out of the root.
  BigInt m;
  mpz_mul(m.get(), q.num().get(), q.den().get());
  if (m.sign() == 0) return Surd{BigRat(), BigRat(), BigInt(1)};
  BigInt s(1), p2, rem;
  for (long p = 2; p < 1000; p += (p == 2 ? 1 : 2)) {
    mpz_set_si(p2.get(), p * p);
    while (mpz_divisible_p(m.get(), p2.get())) {
      mpz_divexact(m.get(), m.get(), p2.get());
      mpz_mul_si(s.get(), s.get(), p);
    }
  }
  if (mpz_perfect_square_p(m.get())) {
    mpz_sqrt(rem.get(), m.get());
    mpz_mul(s.get(), s.get(), rem.get());
    m = BigInt(1);
  }
  return Surd{BigRat(), BigRat(s, q.den()), m};
}

ExprId surd_expr(const Surd& s, ExprPool& pool) {
  const ExprId u = eigen::rational_node(s.u, pool);
  if (s.v.sign() == 0) return u;
  ExprId root = pool.integer(1);
  if (s.r != BigInt(1)) root = pool.pow(pool.integer_big(s.r), pool.rational(1, 2));
  return dsolve::simplify_light(pool.add({u, pool.mul({eigen::rational_node(s.v, pool), root})}), pool);
}

namespace {

// ---- the deflation, over doubles or over exact rationals -------------------------------

bool negligible(double v, double tol) { return std::abs(v) < tol; }
bool negligible(const BigRat& v, double) { return v.sign() == 0; }
double ratio(int i, int q, double) { return static_cast<double>(i) / q; }
BigRat ratio(int i, int q, const BigRat&) { return BigRat(BigInt(i), BigInt(q)); }

// p(t) by Horner's rule from the leading coefficient (c lowest first).
template <class T>
T horner(const std::vector<T>& c, const T& t) {
  T acc = c.back();
  for (std::size_t k = c.size() - 1; k-- > 0;) acc = acc * t + c[k];
  return acc;
}

// p / (λ − t), the remainder dropped.
template <class T>
std::vector<T> divide_linear(const std::vector<T>& c, const T& t) {
  const std::size_t n = c.size();
  std::vector<T> q(n - 1);
  T carry = c[n - 1];
  q[n - 2] = carry;
  for (std::size_t k = n - 2; k-- > 0;) {
    carry = c[k + 1] + carry * t;
    q[k] = carry;
  }
  return q;
}

// p / (λ² + aλ + b): quotient (N − 2 coefficients) and remainder (2).
template <class T>
std::pair<std::vector<T>, std::vector<T>> divide_by_quadratic(std::vector<T> r, const T& a, const T& b) {
  const std::size_t n = r.size();
  std::vector<T> q(n - 2);
  for (std::size_t k = n - 1; k >= 2; --k) {
    const T lead = r[k];
    q[k - 2] = lead;
    r[k - 1] = r[k - 1] - lead * a;
    r[k - 2] = r[k - 2] - lead * b;
    r[k] = T{};
  }
  return {std::move(q), std::vector<T>{r[0], r[1]}};
}

// Drops negligible leading coefficients; false when at most a constant is left.
template <class T>
bool trim(std::vector<T>& c) {
  while (c.size() > 1 && negligible(c.back(), 1e-12)) c.pop_back();
  return c.size() > 1;
}

class RootList {
 public:
  std::vector<CharRoot> roots;

  void add_real(double t, std::optional<Surd> exact) {
    for (CharRoot& r : roots)
      if (!r.pair && same(r, t, 0, exact)) {
        ++r.multiplicity;
        return;
      }
    roots.push_back(CharRoot{false, t, 0, 1, std::move(exact)});
  }
  void add_pair(double re, double im, std::optional<Surd> exact) {
    for (CharRoot& r : roots)
      if (r.pair && same(r, re, im, exact)) {
        ++r.multiplicity;
        return;
      }
    roots.push_back(CharRoot{true, re, im, 1, std::move(exact)});
  }

  void add_quadratic(double a, double b, double c) {
    const double D = b * b - 4 * a * c;
    if (std::abs(D) < 1e-10) {
      add_real(-b / (2 * a), std::nullopt);
      add_real(-b / (2 * a), std::nullopt);
    } else if (D > 0) {
      add_real((std::sqrt(D) - b) / (2 * a), std::nullopt);
      add_real((-b - std::sqrt(D)) / (2 * a), std::nullopt);
    } else {
      add_pair(-b / (2 * a), std::abs(std::sqrt(-D) / (2 * a)), std::nullopt);
    }
  }
  void add_quadratic(const BigRat& a, const BigRat& b, const BigRat& c) {
    const BigRat two_a = BigRat(BigInt(2), BigInt(1)) * a;
    const BigRat D = b * b - BigRat(BigInt(4), BigInt(1)) * a * c;
    const BigRat centre = -b / two_a;
    if (D.sign() == 0) {
      add_exact_real(Surd{centre, BigRat(), BigInt(1)});
      add_exact_real(Surd{centre, BigRat(), BigInt(1)});
      return;
    }
    Surd root = sqrt_of(D.sign() > 0 ? D : -D);
    root.v = root.v / two_a;
    if (D.sign() < 0) {
      if (root.v.sign() < 0) root.v = -root.v;
      root.u = centre;
      roots_pair(root);
      return;
    }
    // (√D − b)/(2a), then (−b − √D)/(2a).
    Surd first{centre, root.v, root.r}, second{centre, -root.v, root.r};
    for (Surd* s : {&first, &second})
      if (s->r == BigInt(1)) *s = Surd{s->u + s->v, BigRat(), BigInt(1)};
    add_exact_real(std::move(first));
    add_exact_real(std::move(second));
  }

 private:
  void add_exact_real(Surd s) {
    const double v = s.value();
    add_real(v, std::move(s));
  }
  void roots_pair(Surd s) {
    const double re = s.u.to_double(), im = s.v.to_double() * std::sqrt(s.r.to_double());
    add_pair(re, im, std::move(s));
  }
  // Equal exactly (u + v√r = u' + v'√r') when both are exact, else within 1e-7.
  static bool same(const CharRoot& r, double re, double im, const std::optional<Surd>& exact) {
    if (r.exact && exact)
      return r.exact->u == exact->u && r.exact->v.sign() == exact->v.sign() &&
             r.exact->v * r.exact->v * BigRat(r.exact->r, BigInt(1)) == exact->v * exact->v * BigRat(exact->r, BigInt(1));
    return std::abs(r.re - re) < 1e-7 && std::abs(r.im - im) < 1e-7;
  }
};

void add_root(RootList& list, double t) { list.add_real(t, std::nullopt); }
void add_root(RootList& list, const BigRat& t) { list.add_real(t.to_double(), Surd{t, BigRat(), BigInt(1)}); }

// The exact search tries some 150 rational roots and 625 quadratic factors
// at every step; each trial first runs in doubles, where Horner's rule and
// the division err by less than 2n·2^-53 times the same recurrences on the
// magnitudes. A trial whose double result is far outside that cannot be an
// exact zero and skips the rational arithmetic; a trial that overflows is
// not screened. Below the normal range (coefficients near 1e-318) the
// conversion and the products err by up to 2^-1075 each, absolutely and
// not relative to the magnitudes: every magnitude carries a floor of
// 2^-1000, whose share of the slack outweighs all of those.
class Screen {
 public:
  explicit Screen(const std::vector<BigRat>& c) {
    for (const BigRat& v : c) {
      d_.push_back(v.to_double());
      md_.push_back(std::abs(d_.back()) + kFloor);
    }
  }
  explicit Screen(const std::vector<double>&) : off_(true) {}

  bool may_be_root(double t) const {
    if (off_) return true;
    double v = d_.back(), m = md_.back();
    for (std::size_t k = d_.size() - 1; k-- > 0;) {
      v = v * t + d_[k];
      m = m * std::abs(t) + md_[k];
    }
    return !std::isfinite(m) || std::abs(v) <= kSlack * m;
  }
  bool may_be_factor(double a, double b) const {
    if (off_) return true;
    std::vector<double> r = d_, m = md_;
    for (std::size_t k = r.size() - 1; k >= 2; --k) {
      r[k - 1] -= r[k] * a;
      r[k - 2] -= r[k] * b;
      m[k - 1] += m[k] * std::abs(a);
      m[k - 2] += m[k] * std::abs(b);
    }
    if (!std::isfinite(m[0]) || !std::isfinite(m[1])) return true;
    return std::abs(r[0]) <= kSlack * m[0] && std::abs(r[1]) <= kSlack * m[1];
  }

 private:
  static constexpr double kSlack = 1e-8;
  static constexpr double kFloor = 0x1p-1000;
  std::vector<double> d_, md_;
  bool off_ = false;
};

// Over doubles nothing is exact enough to factor: the search above is all.
bool split_by_factoring(RootList&, const std::vector<double>&) { return false; }

// Factors the rational polynomial c over ℤ and adds the roots of its linear
// and quadratic factors with their multiplicities; false (nothing added)
// when a factor of degree ≥ 3 is left.
bool split_by_factoring(RootList& list, const std::vector<BigRat>& c) {
  BigInt common(1);
  for (const BigRat& v : c) mpz_lcm(common.get(), common.get(), v.den().get());
  std::vector<BigInt> scaled;
  for (const BigRat& v : c) {
    BigInt z;
    mpz_divexact(z.get(), common.get(), v.den().get());
    mpz_mul(z.get(), z.get(), v.num().get());
    scaled.push_back(std::move(z));
  }
  auto factors = FmpzPoly::from_integers(scaled).factor();
  if (!factors) return false;
  for (const auto& [f, multiplicity] : factors->factors)
    if (f.degree() > 2) return false;
  auto coeff = [](const FmpzPoly& f, std::uint64_t i) {
    return BigRat(flint::integer_from_fmpz(f.coeff(i)), BigInt(1));
  };
  for (const auto& [f, multiplicity] : factors->factors)
    for (std::uint32_t k = 0; k < multiplicity; ++k) {
      if (f.degree() == 1) add_root(list, BigRat(-coeff(f, 0) / coeff(f, 1)));
      else if (f.degree() == 2) list.add_quadratic(coeff(f, 2), coeff(f, 1), coeff(f, 0));
    }
  return true;
}

template <class T>
Result<std::vector<CharRoot>> deflate(std::vector<T> c) {
  RootList list;
  const T zero{};
  while (true) {
    if (auto stop = budget_stop()) return std::unexpected(std::move(*stop));
    const std::size_t n = c.size();
    if (n == 2) {
      add_root(list, T(-c[0] / c[1]));
      return std::move(list.roots);
    }
    if (n == 3) {
      list.add_quadratic(c[2], c[1], c[0]);
      return std::move(list.roots);
    }
    bool found = false;
    const Screen screen(c);
    for (int i = -12; i <= 12 && !found; ++i)
      for (int q = 1; q <= 6 && !found; ++q) {
        if (!screen.may_be_root(static_cast<double>(i) / q)) continue;
        const T t = ratio(i, q, zero);
        if (!negligible(horner(c, t), 1e-7)) continue;
        add_root(list, t);
        c = divide_linear(c, t);
        found = true;
      }
    for (int a = -12; a <= 12 && !found; ++a)
      for (int b = -12; b <= 12 && !found; ++b) {
        if (!screen.may_be_factor(a, b)) continue;
        auto [quotient, remainder] = divide_by_quadratic(c, ratio(a, 1, zero), ratio(b, 1, zero));
        if (!negligible(remainder[0], 1e-6) || !negligible(remainder[1], 1e-6)) continue;
        list.add_quadratic(T(ratio(1, 1, zero)), ratio(a, 1, zero), ratio(b, 1, zero));
        c = std::move(quotient);
        found = true;
      }
    if (!found) {
      // The small search missed: the rest may still split into linear and
      // quadratic factors with larger or fractional coefficients, and only a
      // factorisation tells whether an irreducible cubic or worse remains.
      if (!split_by_factoring(list, c))
        return std::unexpected(DsolveError(
            dsolve::dsolve_error::Unsupported{"characteristic polynomial has an irreducible factor of degree ≥ 3"}));
      return std::move(list.roots);
    }
    if (!trim(c)) return std::move(list.roots);
  }
}

}  // namespace

Result<std::vector<CharRoot>> characteristic_roots(std::vector<double> c, std::optional<std::vector<BigRat>> exact) {
  // Trailing exact zeros go (one coefficient stays); then the working
  // polynomial ends at the last coefficient of λ^k, k ≥ 1, that is not
  // negligible. Without one there is no root at all.
  while (c.size() > 1 && c.back() == 0.0 && (!exact || exact->back().sign() == 0)) {
    c.pop_back();
    if (exact) exact->pop_back();
  }
  std::size_t top = 0;
  for (std::size_t k = c.size(); k-- > 1;)
    if (exact ? (*exact)[k].sign() != 0 : std::abs(c[k]) >= 1e-12) {
      top = k;
      break;
    }
  if (top == 0) return std::vector<CharRoot>{};
  if (exact) {
    exact->resize(top + 1);
    return deflate(std::move(*exact));
  }
  c.resize(top + 1);
  return deflate(std::move(c));
}

}  // namespace vantorel::constant_coeff
