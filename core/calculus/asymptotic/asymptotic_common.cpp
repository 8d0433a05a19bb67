// The asymptotics toolkit: error texts, the o()-gate, verification rows,
// the root finder, the constant fit and the exact conversions.
#include "core/calculus/asymptotic/asymptotic_common.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "core/flint/arith.hpp"
#include "core/jit/interp.hpp"
#include "core/poly/field_poly.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel {

// Supplies the numeric and exact building blocks the expansion engines share, and turns their
// failures into text. An engine tabulates its candidate terms with eval_at_points (one row per
// term, one column per point), lets o_gate_prefix count the leading terms that hold, and hands the
// same table with that count to verification_rows. Doubles found by fitting become exact numbers
// through round_to_scale. The ℚ[x] helpers wrap field_poly and RatFn and restore the [0] form of
// zero on the way out. No state survives a call, so what must agree is the data: rows and points
// are matched by index alone.
std::string AsymptoticError::message() const {
  switch (kind_) {
    case Kind::InvalidArgument:
      if (const auto* text = std::get_if<std::string>(&detail_)) return *text;
      return "n_terms must be >= 1";
    case Kind::NoSeriesAtInfinity: return "could not form a series of f(1/t) at t -> 0";
    // std::get cannot throw here: the constructor is private, and diff(), the one factory for this
    // kind, stores a DiffError.
    case Kind::Diff: return std::get<DiffError>(detail_).message();
    case Kind::GateRejected:
      if (const auto* text = std::get_if<std::string>(&detail_)) return *text;
      return "numeric o()-gate rejected the asymptotic expansion";
    case Kind::UnsupportedScale: return "asymptotic scale not supported by current rules";
  }
  return {};
}

const char* status_text(HypothesisStatus s) { return s == HypothesisStatus::Checked ? "checked" : "assumed"; }
const char* rigor_text(Rigor r) {
  return r == Rigor::ProvedUnderHypotheses ? "proved_under_hypotheses" : "numerically_consistent";
}

namespace asymptotic_common {

// Works on partial sums, so the terms must arrive in their final order. With reference x + 1 at x
// = 10 and 100, the term x leaves remainder 1 and quotients 0.1 and 0.01, which shrink. The term 1
// then has ratios 0.1 and 0.01 and leaves nothing, so the answer is 2. Each return j keeps the
// terms before j and drops j with all that follow.
std::size_t o_gate_prefix(const std::vector<double>& reference, const std::vector<std::vector<double>>& terms,
                          double slack) {
  const std::size_t np = reference.size();
  if (np == 0 || terms.empty()) return 0;
  for (double r : reference)
    if (!std::isfinite(r)) return 0;
  for (const auto& t : terms)
    if (t.size() != np) return 0;
  std::vector<double> sum(np, 0.0), q(np, 0.0);
  for (std::size_t j = 0; j < terms.size(); ++j) {
    const auto& tj = terms[j];
    for (double v : tj)
      if (!std::isfinite(v)) return j;
    if (j > 0) {
      double prev_ratio = 0;
      for (std::size_t i = 0; i < np; ++i) {
        const double p = terms[j - 1][i];
        // A predecessor that vanishes at a point gives no ratio to compare, so the list ends
        // before the current term.
        if (p == 0) return j;
        const double r = std::abs(tj[i] / p);
        // The factor just above 1 absorbs rounding, so two terms in constant proportion are not
        // refused for a last-digit rise.
        if (r > 1 || (i > 0 && r > prev_ratio * 1.000000001)) return j;
        prev_ratio = r;
      }
    }
    bool all_tiny = true;
    for (std::size_t i = 0; i < np; ++i) {
      sum[i] += tj[i];
      const double e = std::abs(reference[i] - sum[i]);
      // The absolute 1e-12 lets a remainder of pure rounding noise pass even where the term itself
      // is tiny or zero.
      if (e > slack * std::abs(tj[i]) + 1e-12) return j;
      q[i] = tj[i] == 0 ? e : e / std::abs(tj[i]);
      if (q[i] > 1e-12) all_tiny = false;
    }
    // Once every quotient is at noise level there is no trend left to measure, so the 1% decrease
    // is not asked for. A single point has no trend either.
    if (np >= 2 && !all_tiny && !(q[np - 1] <= 0.99 * q[0])) return j;
  }
  return terms.size();
}

std::vector<VerificationRow> verification_rows(const std::vector<double>& points, const std::vector<double>& reference,
                                               const std::vector<std::vector<double>>& terms, std::size_t n) {
  std::vector<VerificationRow> rows;
  const std::size_t used = std::min(n, terms.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    double approx = 0;
    for (std::size_t j = 0; j < used; ++j) approx += terms[j][i];
    const double ref = reference[i];
    // The floor 1e-300 keeps the division defined when the reference is 0; an approximation of 0
    // then reports a relative error of 0.
    rows.push_back({points[i], ref, approx, std::abs(ref - approx) / std::max(std::abs(ref), 1e-300)});
  }
  return rows;
}

std::optional<std::vector<Complex>> poly_roots_f64(const std::vector<double>& coefficients) {
  if (coefficients.empty()) return std::nullopt;
  std::vector<double> c = coefficients;
  while (c.size() > 1 && std::abs(c.back()) < 1e-300) c.pop_back();
  if (c.size() <= 1) return std::vector<Complex>{};
  // The correction p(z)/∏(z − z_l) below assumes a monic polynomial, hence the division by the
  // leading coefficient that survived trimming.
  const double lead = c.back();
  for (double& v : c) v /= lead;
  const std::size_t d = c.size() - 1;
  std::vector<Complex> z(d);
  for (std::size_t k = 0; k < d; ++k) {
    // The starts lie on a circle of radius 0.9 around 0.4, turned by 0.4 radians. They must not
    // all be real: with real coefficients each iterate would then stay real and complex roots
    // could not be reached.
    const double angle = 2 * std::numbers::pi * double(k) / double(d) + 0.4;
    z[k] = Complex(0.9 * std::cos(angle) + 0.4, 0.9 * std::sin(angle));
  }
  auto eval = [&](Complex x) {
    Complex p = c[d];
    for (std::size_t i = d; i-- > 0;) p = p * x + c[i];
    return p;
  };
  for (int sweep = 0; sweep < 2000; ++sweep) {
    double largest = 0;
    for (std::size_t k = 0; k < d; ++k) {
      Complex prod = 1;
      for (std::size_t l = 0; l < d; ++l)
        if (l != k) prod *= z[k] - z[l];
      // Two iterates that have practically met would make the quotient blow up, so the search
      // gives up instead of dividing.
      if (std::hypot(prod.real(), prod.imag()) < 1e-300) return std::nullopt;
      const Complex w = eval(z[k]) / prod;
      // The update is in place: later roots of the same sweep already see the new z[k].
      z[k] -= w;
      const double step = std::hypot(w.real(), w.imag());
      if (step > largest) largest = step;  // a NaN step never counts
    }
    // A converged root that fails |p(z)| < 1e-8·(|z| + 1)^d is still
    // returned: the callers judge roots by modulus and by their own gates.
    if (largest < 1e-14) return z;
  }
  return std::nullopt;
}

BigRat round_to_scale(double x, const BigInt& scale) {
  if (!std::isfinite(x)) return BigRat();
  BigRat exact;
  // The conversion from double to rational is exact, so the one rounding happens on the grid
  // below. For x = −0.375 and scale 100 the scaled value is −37.5, its magnitude plus 1/2 has
  // floor 38, and the result is −38/100 = −19/50. Flooring the signed value plus 1/2 would give
  // −37.
  mpq_set_d(exact.get(), x);
  BigRat scaled;
  mpq_mul(scaled.get(), exact.get(), BigRat(scale, BigInt(1)).get());
  // Round half away from zero: floor(|s| + 1/2) with the sign put back.
  BigRat mag;
  mpq_abs(mag.get(), scaled.get());
  BigRat half(BigInt(1), BigInt(2));
  mpq_add(mag.get(), mag.get(), half.get());
  BigInt n;
  mpz_fdiv_q(n.get(), mpq_numref(mag.get()), mpq_denref(mag.get()));
  if (scaled.sign() < 0) mpz_neg(n.get(), n.get());
  return BigRat(std::move(n), scale);
}

ExprId f64_to_expr(double x, ExprPool& pool) {
  BigInt scale;
  mpz_ui_pow_ui(scale.get(), 10, 12);
  return vantorel::rational_to_expr(round_to_scale(x, scale), pool);
}

std::vector<BigRat> bernoulli_numbers(std::uint32_t m) { return flint::bernoulli_numbers(m); }

// ---- ℚ[x]: field_poly's arithmetic over ℚ, its zero (empty) written [0] here ----

namespace {
// field_poly writes zero as an empty vector, while callers here may read coefficient 0 without a
// size check.
QxPoly nonempty(QxPoly p) {
  if (p.empty()) p.push_back(BigRat());
  return p;
}
}  // namespace

QxPoly trim_trailing_zeros(QxPoly a) { return nonempty(field_poly::trim(std::move(a))); }
QxPoly poly_add(const QxPoly& a, const QxPoly& b) { return nonempty(field_poly::add(a, b)); }
QxPoly poly_mul(const QxPoly& a, const QxPoly& b) { return nonempty(field_poly::mul(a, b)); }
QxPoly poly_pow(const QxPoly& a, std::uint32_t e) { return nonempty(QPoly::pow(QPoly(a), e)); }
// The zero polynomial has a negative degree in field_poly and is clamped to 0, so use is_zero_poly
// to tell it from a non-zero constant.
std::size_t poly_degree(const QxPoly& a) { return static_cast<std::size_t>(std::max<std::int64_t>(field_poly::degree(a), 0)); }
bool is_zero_poly(const QxPoly& a) { return field_poly::degree(a) < 0; }
QxRatFn ratfn_const(const BigRat& q) { return QxRatFn{trim_trailing_zeros({q}), QxPoly{BigRat(BigInt(1), BigInt(1))}}; }

std::optional<QxRatFn> ratfn_pow(const QxRatFn& r, std::int32_t e) {
  if (e >= 0) return QxRatFn{poly_pow(r.num, std::uint32_t(e)), poly_pow(r.den, std::uint32_t(e))};
  if (is_zero_poly(r.num)) return std::nullopt;
  // Widened before the negation, since the magnitude of the smallest int32 does not fit in an
  // int32.
  const auto m = static_cast<std::uint32_t>(-static_cast<std::int64_t>(e));
  return QxRatFn{poly_pow(r.den, m), poly_pow(r.num, m)};
}

namespace {
// Every power has an integer exponent of magnitude at most 64 (the shape the
// shared reader also takes beyond that is refused here, before any product).
bool small_integer_powers(ExprId e, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  auto all = [&](const IdList& cs) {
    for (ExprId c : cs)
      if (!small_integer_powers(c, pool)) return false;
    return true;
  };
  if (const auto* a = n.get_if<node::Add>()) return all(a->terms);
  if (const auto* m = n.get_if<node::Mul>()) return all(m->factors);
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto i = pool.as_integer(p->exp);
    if (!i || !i->fits_i64()) return false;
    const std::int64_t v = i->to_i64();
    return v >= -64 && v <= 64 && small_integer_powers(p->base, pool);
  }
  // Leaves and other node kinds pass; whether they form a rational function is left to
  // RatFn::from_expr.
  return true;
}
}  // namespace

std::optional<QxRatFn> expr_to_ratfn(ExprId e, ExprId x, const ExprPool& pool) {
  // The depth check comes first because small_integer_powers descends recursively.
  if (!pool.check_depth(e)) return std::nullopt;
  if (!small_integer_powers(e, pool)) return std::nullopt;
  auto rf = RatFn::from_expr(e, x, pool);
  if (!rf) return std::nullopt;
  return QxRatFn{trim_trailing_zeros(std::move(rf->num)), trim_trailing_zeros(std::move(rf->den))};
}

// Solves den·a = num coefficient by coefficient: a_i = (num_i − Σ den_j·a_(i−j)) / den_0. For 1/(1
// − x), den is [1, −1], so a_0 = 1 and a_1 = (0 + 1·1)/1 = 1. Coefficients of num past its end
// count as 0.
std::optional<std::vector<BigRat>> ratfn_taylor(const QxPoly& num, const QxPoly& den, std::size_t count) {
  if (den.empty() || den[0].sign() == 0) return std::nullopt;
  std::vector<BigRat> a(count);
  BigRat term;
  for (std::size_t i = 0; i < count; ++i) {
    BigRat acc = i < num.size() ? num[i] : BigRat();
    for (std::size_t j = 1; j <= i && j < den.size(); ++j) {
      mpq_mul(term.get(), den[j].get(), a[i - j].get());
      mpq_sub(acc.get(), acc.get(), term.get());
    }
    mpq_div(a[i].get(), acc.get(), den[0].get());
  }
  return a;
}

std::optional<std::vector<double>> eval_at_points(ExprId e, ExprId x, const std::vector<double>& points,
                                                  const ExprPool& pool) {
  std::vector<double> out;
  out.reserve(points.size());
  for (double p : points) {
    auto v = jit::eval_f64(e, {{x, p}}, pool);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::optional<double> fit_constant_3pt(const std::vector<std::pair<double, double>>& samples) {
  // Rows without a sample stay zero, so fewer than three samples end at the pivot test with no
  // result. The same happens when two samples share the same N and their rows cancel.
  double a[3][4] = {};
  for (std::size_t r = 0; r < 3 && r < samples.size(); ++r) {
    const double n = samples[r].first;
    a[r][0] = 1;
    a[r][1] = 1 / n;
    a[r][2] = 1 / (n * n);
    a[r][3] = samples[r].second;
  }
  for (int col = 0; col < 3; ++col) {
    int piv = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::abs(a[r][col]) >= std::abs(a[piv][col])) piv = r;
    if (!(std::abs(a[piv][col]) >= 1e-300)) return std::nullopt;
    if (piv != col)
      for (int k = 0; k < 4; ++k) std::swap(a[piv][k], a[col][k]);
    for (int r = col + 1; r < 3; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int k = col; k < 4; ++k) a[r][k] -= f * a[col][k];
    }
  }
  double c[3];
  for (int r = 2; r >= 0; --r) {
    double s = a[r][3];
    for (int k = r + 1; k < 3; ++k) s -= a[r][k] * c[k];
    c[r] = s / a[r][r];
  }
  if (!std::isfinite(c[0])) return std::nullopt;
  return c[0];
}

std::string plain_decimal(double x) {
  if (!std::isfinite(x)) return fmt::format("{}", x);
  // Fixed notation needs 309 digits for the largest doubles and under 350 characters for the
  // smallest, so 512 is enough.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

}  // namespace asymptotic_common
}  // namespace vantorel
