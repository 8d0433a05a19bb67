// The numeric spectrum check and its per-thread report slot.
#include "core/matrix/spectrum.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <unordered_set>

#include "core/ball/complex.hpp"
#include "core/common/error_reports.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/eval/complex_ball.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/matrix/eigen.hpp"
#include "core/poly/gauss.hpp"

namespace vantorel {
namespace {

using eval::Complex;

constexpr std::array<double, 5> kSampleSets[] = {{1.7, 0.6, 2.3, 1.1, 0.4}, {0.37, 1.9, 0.83, 2.7, 1.3}};
constexpr std::array<Complex, 3> kTestPoints = {Complex{0.53, 0.29}, Complex{-1.17, 0.71}, Complex{2.31, -0.43}};

Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Complex operator/(Complex x, Complex p) {
  const double d = p.re * p.re + p.im * p.im;
  const Complex n = x * Complex{p.re, -p.im};
  return {n.re / d, n.im / d};
}
double modulus(Complex a) { return std::hypot(a.re, a.im); }
bool finite(Complex a) { return std::isfinite(a.re) && std::isfinite(a.im); }

// Shortest decimal that reads back as the same double, never in exponent form.
std::string shortest(double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// det by elimination with partial pivoting; nothing at a pivot below 1e-13.
std::optional<Complex> determinant(std::vector<std::vector<Complex>> m) {
  const std::size_t n = m.size();
  Complex det{1.0, 0.0};
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t best = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (modulus(m[r][c]) > modulus(m[best][c])) best = r;
    if (modulus(m[best][c]) < 1e-13) return std::nullopt;
    if (best != c) {
      std::swap(m[best], m[c]);
      det = Complex{-det.re, -det.im};
    }
    const Complex p = m[c][c];
    det = det * p;
    for (std::size_t r = c + 1; r < n; ++r) {
      const Complex f = m[r][c] / p;
      for (std::size_t k = c; k < n; ++k) m[r][k] = m[r][k] - f * m[c][k];
    }
  }
  return det;
}

GaussRat exact(Complex z) {
  GaussRat q;
  mpq_set_d(q.re.get(), z.re);
  mpq_set_d(q.im.get(), z.im);
  return q;
}

// det(zI - A) for the n×n entries of A (row-major doubles) and z, each read
// as the exact binary fraction it is, by elimination in exact complex
// rationals and rounded only at the end. In doubles both z - a_ii and the
// elimination lose the digits that large entries cancel (a unimodular
// conjugate of a small matrix has entries of 10^7 and det(zI - A) near
// 0.1); the exact one loses none.
Complex exact_char_determinant(const std::vector<Complex>& entries, std::size_t n, Complex z) {
  const GaussRat zq = exact(z);
  std::vector<std::vector<GaussRat>> m(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      GaussRat e = exact(entries[i * n + j]);
      mpq_neg(e.re.get(), e.re.get());
      mpq_neg(e.im.get(), e.im.get());
      m[i].push_back(i == j ? gauss::add(e, zq) : std::move(e));
    }
  GaussRat det{BigRat(BigInt(1), BigInt(1)), BigRat()};
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    while (pivot < n && m[pivot][c].is_zero()) ++pivot;
    if (pivot == n) return {0.0, 0.0};
    if (pivot != c) {
      std::swap(m[pivot], m[c]);
      mpq_neg(det.re.get(), det.re.get());
      mpq_neg(det.im.get(), det.im.get());
    }
    det = gauss::mul(det, m[c][c]);
    for (std::size_t r = c + 1; r < n; ++r) {
      if (m[r][c].is_zero()) continue;
      GaussRat f = *gauss::div(m[r][c], m[c][c]);
      mpq_neg(f.re.get(), f.re.get());
      mpq_neg(f.im.get(), f.im.get());
      for (std::size_t k = c; k < n; ++k) m[r][k] = gauss::add(m[r][k], gauss::mul(f, m[c][k]));
    }
  }
  return {mpq_get_d(det.re.get()), mpq_get_d(det.im.get())};
}

// Exact elimination costs grow fast with the size; beyond this many rows the
// double-precision one is used.
constexpr std::size_t kExactDeterminantRows = 24;

std::optional<std::vector<Complex>> evaluate_all(const IdList& ids, const ExprPool& pool,
                                                 const eval::ComplexBindings& bindings) {
  std::vector<Complex> out;
  out.reserve(ids.size());
  for (ExprId id : ids) {
    auto v = eval::eval_complex(id, pool, bindings);
    if (!v || !finite(*v)) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// ---- the certified recheck -----------------------------------------------------
// Closed forms evaluated in doubles lose what their radicals cancel: the
// Cardano form of λ³ + 10¹⁰λ² + 3λ + 1 subtracts numbers near 10²⁸ to get
// roots near 10⁻⁵, and in doubles Π(z − λ) is off in the fifth digit although
// the roots are right. Before a disagreement refuses, both sides are
// enclosed in complex balls at rising precision, and the list is refused only
// when they are certainly apart by more than the tolerance.

constexpr std::uint32_t kRecheckPrecisions[] = {128, 256, 512, 1024};

struct Recheck {
  enum class Verdict { Agree, Disagree, Undecided } verdict = Verdict::Undecided;
  Complex product, determinant;  // Disagree: the balls' midpoints
};

double to_double(const ArbBall& b) { return mpfr_get_d(b.mid().get(), MPFR_RNDN); }
Complex midpoint(const ComplexBall& z) { return {to_double(z.re), to_double(z.im)}; }

// Lower and upper bounds of |z| (the larger part, and the sum of the parts).
double modulus_lower(const ComplexBall& z) {
  return std::max(mpfr_get_d(z.re.mag_lower().get(), MPFR_RNDD), mpfr_get_d(z.im.mag_lower().get(), MPFR_RNDD));
}
double modulus_upper(const ComplexBall& z) {
  return mpfr_get_d(z.re.mag_upper().get(), MPFR_RNDU) + mpfr_get_d(z.im.mag_upper().get(), MPFR_RNDU);
}

// det(m) by elimination, each pivot the entry of largest lower modulus; none
// when no candidate pivot excludes 0.
std::optional<ComplexBall> ball_determinant(std::vector<std::vector<ComplexBall>> m, std::uint32_t prec) {
  const std::size_t n = m.size();
  ComplexBall det = ComplexBall::exact_si(1, prec);
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t best = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (modulus_lower(m[r][c]) > modulus_lower(m[best][c])) best = r;
    if (!m[best][c].excludes_zero()) return std::nullopt;
    if (best != c) {
      std::swap(m[best], m[c]);
      det = sub(ComplexBall::exact_si(0, prec), det);
    }
    det = mul(det, m[c][c]);
    auto inv = inverse(m[c][c]);
    if (!inv) return std::nullopt;
    for (std::size_t r = c + 1; r < n; ++r) {
      const ComplexBall f = mul(m[r][c], *inv);
      for (std::size_t k = c; k < n; ++k) m[r][k] = sub(m[r][k], mul(f, m[c][k]));
    }
  }
  return det;
}

// det(zI − A) against Π(z − λ) at one test point and sample set, with the
// symbols bound to the sample's doubles exactly.
Recheck recheck(const Matrix& a, const IdList& eigenvalues, const IdList& symbols, const std::array<double, 5>& set,
                Complex z, const ExprPool& pool) {
  const std::size_t n = a.rows;
  for (const std::uint32_t prec : kRecheckPrecisions) {
    BallEnv env(prec);
    for (std::size_t k = 0; k < symbols.size(); ++k) env.bind(symbols[k], ArbBall::from_f64(set[k % set.size()], prec));
    const ComplexBall zb{ArbBall::from_f64(z.re, prec), ArbBall::from_f64(z.im, prec)};
    std::vector<std::vector<ComplexBall>> m(n);
    bool ok = true;
    for (std::size_t i = 0; i < n && ok; ++i)
      for (std::size_t j = 0; j < n && ok; ++j) {
        auto e = ball::eval_complex_ball_principal(env, a.at(i, j), pool);
        if (!e) ok = false;
        else m[i].push_back(i == j ? sub(zb, *e) : sub(ComplexBall::exact_si(0, prec), *e));
      }
    if (!ok) continue;
    ComplexBall product = ComplexBall::exact_si(1, prec);
    for (ExprId l : eigenvalues) {
      auto v = ball::eval_complex_ball_principal(env, l, pool);
      if (!v) {
        ok = false;
        break;
      }
      product = mul(product, sub(zb, *v));
    }
    if (!ok) continue;
    auto det = ball_determinant(std::move(m), prec);
    if (!det) continue;
    const ComplexBall diff = sub(*det, product);
    const double scale_upper = std::max({modulus_upper(*det), modulus_upper(product), 1.0});
    const double scale_lower = std::max({modulus_lower(*det), modulus_lower(product), 1.0});
    if (!std::isfinite(scale_upper)) continue;
    if (modulus_lower(diff) > 1e-7 * scale_upper) return {Recheck::Verdict::Disagree, midpoint(product), midpoint(*det)};
    if (modulus_upper(diff) <= 1e-7 * scale_lower) return {Recheck::Verdict::Agree, {}, {}};
  }
  return {};
}

}  // namespace

std::string SpectrumRefusal::display() const {
  return fmt::format(
      "the closed-form eigenvalues [{}] are not roots of the characteristic polynomial when their radicals are "
      "read on principal branches: at z = {} + {}i, Π(z − λ) = {} + {}i but det(zI − A) = {} + {}i. Refusing "
      "rather than returning a spectrum whose correctness depends on a branch convention nothing in the "
      "expression records",
      fmt::join(eigenvalue_texts, ", "), shortest(z.re), shortest(z.im), shortest(product.re),
      shortest(product.im), shortest(determinant.re), shortest(determinant.im));
}

namespace matrix {

namespace {

// Left to right, each distinct node once: a shared DAG costs its node count,
// and the symbols come out in the order of their first occurrence.
void collect_free_symbols_once(const ExprPool& pool, ExprId e, IdList& out, std::unordered_set<ExprId>& seen) {
  if (!seen.insert(e).second) return;
  const ExprData& n = pool.node(e);
  if (n.is<node::Symbol>()) {
    if (pool.is_pi(e) || pool.is_imaginary_unit(e)) return;
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    return;
  }
  if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>())
    for (ExprId c : pool.operands(e)) collect_free_symbols_once(pool, c, out, seen);
}

}  // namespace

void collect_free_symbols(const ExprPool& pool, ExprId e, IdList& out) {
  std::unordered_set<ExprId> seen;
  collect_free_symbols_once(pool, e, out, seen);
}

}  // namespace matrix

namespace spectrum {

SpectrumOutcome check_eigenvalues(const Matrix& a, const IdList& eigenvalues, ExprPool& pool) {
  SpectrumOutcome out;
  const std::size_t n = a.rows;
  if (!a.is_square() || eigenvalues.size() != n) return out;
  IdList symbols;
  for (ExprId e : a.entries) matrix::collect_free_symbols(pool, e, symbols);
  for (ExprId e : eigenvalues) matrix::collect_free_symbols(pool, e, symbols);
  std::stable_sort(symbols.begin(), symbols.end(),
                   [&](ExprId x, ExprId y) { return display_order::is_less(pool, x, y); });
  for (const auto& set : kSampleSets) {
    eval::ComplexBindings bindings;
    for (std::size_t k = 0; k < symbols.size(); ++k) bindings[symbols[k]] = Complex{set[k % set.size()], 0.0};
    auto entries = evaluate_all(a.entries, pool, bindings);
    if (!entries) continue;
    auto values = evaluate_all(eigenvalues, pool, bindings);
    if (!values) continue;
    for (const Complex& z : kTestPoints) {
      std::optional<Complex> det;
      if (n <= kExactDeterminantRows) {
        det = exact_char_determinant(*entries, n, z);
      } else {
        std::vector<std::vector<Complex>> m(n, std::vector<Complex>(n));
        for (std::size_t i = 0; i < n; ++i)
          for (std::size_t j = 0; j < n; ++j) {
            const Complex e = (*entries)[i * n + j];
            m[i][j] = i == j ? z - e : Complex{-e.re, -e.im};
          }
        det = determinant(std::move(m));
      }
      if (!det || !finite(*det)) continue;
      Complex product{1.0, 0.0};
      for (const Complex& l : *values) product = product * (z - l);
      const double r = modulus(*det - product);
      const double bound = 1e-7 * std::max({modulus(*det), modulus(product), 1.0});
      if (r > bound) {
        // The doubles may have cancelled the digits that decide: only a
        // disagreement the balls confirm refuses, with their values; one
        // they cannot settle confirms nothing.
        const Recheck again = recheck(a, eigenvalues, symbols, set, z, pool);
        if (again.verdict == Recheck::Verdict::Undecided) continue;
        if (again.verdict == Recheck::Verdict::Disagree) {
          out.kind = SpectrumOutcome::Kind::Refused;
          out.refusal = SpectrumRefusal{to_texts(pool, eigenvalues), z, again.product, again.determinant};
          return out;
        }
      }
      ++out.confirmed;
    }
  }
  if (out.confirmed > 0) out.kind = SpectrumOutcome::Kind::Confirmed;
  return out;
}

void reset_report() { (void)errors::take_report(errors::ReportSlot::Spectrum); }

void store_report(SpectrumRefusal report) {
  errors::leave_report(errors::ReportSlot::Spectrum, errors::Report{report.display(), 0});
}

std::optional<std::string> take_report() {
  auto r = errors::take_report(errors::ReportSlot::Spectrum);
  if (!r) return std::nullopt;
  return std::move(r->text);
}

}  // namespace spectrum
}  // namespace vantorel
