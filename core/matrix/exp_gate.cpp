// The numeric exp gate: scaling and squaring in complex doubles at three
// sample sets, and the thread's report and side-condition slots.
#include "core/matrix/exp_gate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/common/error_reports.hpp"
#include "core/matrix/eigen.hpp"
#include "core/matrix/spectrum.hpp"
#include "core/matrix/zero_test.hpp"

namespace vantorel::exp_gate {
namespace {

using eval::Complex;

constexpr std::array<double, 5> kSampleSets[] = {
    {1.7, 0.6, -2.3, 1.1, 0.4}, {0.37, -1.9, 0.83, 2.7, 1.3}, {-0.85, 1.45, 0.21, -0.62, 2.05}};
constexpr int kTaylorTerms = 20;
constexpr double kScalingThreshold = 0.5;
constexpr int kMaxSquarings = 60;
constexpr double kRelativeTolerance = 1e-7;

thread_local std::uint8_t t_report_kind = 1;
thread_local IdList t_side_conditions;

bool finite(Complex z) { return std::isfinite(z.re) && std::isfinite(z.im); }

double norm_inf(const C64Rows& m) {
  double best = 0.0;
  for (const auto& row : m) {
    double s = 0.0;
    for (const Complex& z : row) s += std::hypot(z.re, z.im);
    best = std::max(best, s);
  }
  return best;
}

C64Rows identity(std::size_t n) {
  C64Rows id(n, std::vector<Complex>(n));
  for (std::size_t i = 0; i < n; ++i) id[i][i] = {1.0, 0.0};
  return id;
}

void scale(C64Rows& m, double f) {
  for (auto& row : m)
    for (Complex& z : row) z = {z.re * f, z.im * f};
}

// e^A by scaling and squaring, or nothing when it would need too many
// squarings or comes out non-finite.
std::optional<C64Rows> exp_numeric(C64Rows a, double norm) {
  const std::size_t n = a.size();
  int s = 0;
  if (norm > kScalingThreshold) s = std::max(0, static_cast<int>(std::ceil(std::log2(2.0 * norm))));
  if (s > kMaxSquarings) return std::nullopt;
  scale(a, 1.0 / std::pow(2.0, s));
  C64Rows total = identity(n), term = identity(n);
  for (int q = 1; q <= kTaylorTerms; ++q) {
    term = mat_mul_c64(term, a);
    scale(term, 1.0 / q);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        total[i][j] = {total[i][j].re + term[i][j].re, total[i][j].im + term[i][j].im};
  }
  for (int k = 0; k < s; ++k) total = mat_mul_c64(total, total);
  for (const auto& row : total)
    for (const Complex& z : row)
      if (!finite(z)) return std::nullopt;
  return total;
}

}  // namespace

std::optional<C64Rows> eval_matrix_c64(const Matrix& m, const ExprPool& pool, const eval::ComplexBindings& bindings) {
  C64Rows out(m.rows, std::vector<Complex>(m.cols));
  for (std::size_t i = 0; i < m.rows; ++i)
    for (std::size_t j = 0; j < m.cols; ++j) {
      auto v = eval::eval_complex(m.at(i, j), pool, bindings);
      if (!v || !finite(*v)) return std::nullopt;
      out[i][j] = *v;
    }
  return out;
}

C64Rows mat_mul_c64(const C64Rows& x, const C64Rows& y) {
  const std::size_t n = x.size(), m = y.empty() ? 0 : y[0].size();
  C64Rows out(n, std::vector<Complex>(m));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      Complex acc{0.0, 0.0};
      for (std::size_t k = 0; k < y.size(); ++k) {
        const Complex a = x[i][k], b = y[k][j];
        acc = {acc.re + (a.re * b.re - a.im * b.im), acc.im + (a.re * b.im + a.im * b.re)};
      }
      out[i][j] = acc;
    }
  return out;
}

ExpGateOutcome check(const Matrix& a, const Matrix& k, ExprPool& pool) {
  ExpGateOutcome out;
  if (!a.is_square() || !k.is_square() || a.rows != k.rows) return out;
  IdList symbols;
  for (ExprId e : a.entries) matrix::collect_free_symbols(pool, e, symbols);
  for (ExprId e : k.entries) matrix::collect_free_symbols(pool, e, symbols);
  std::stable_sort(symbols.begin(), symbols.end(),
                   [&](ExprId x, ExprId y) { return printed_form_less(x, y, pool); });
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  for (const auto& set : kSampleSets) {
    eval::ComplexBindings bindings;
    for (std::size_t s = 0; s < symbols.size(); ++s) bindings[symbols[s]] = Complex{set[s % set.size()], 0.0};
    auto av = eval_matrix_c64(a, pool, bindings);
    if (!av) continue;
    auto kv = eval_matrix_c64(k, pool, bindings);
    if (!kv) continue;
    const double norm = norm_inf(*av);
    if (!std::isfinite(norm)) continue;
    auto t = exp_numeric(*av, norm);
    if (!t) continue;
    const double scale_ = std::max({norm_inf(*t), norm_inf(*kv), 1.0});
    const double tol = kRelativeTolerance * scale_;
    for (std::size_t i = 0; i < a.rows; ++i)
      for (std::size_t j = 0; j < a.rows; ++j) {
        const Complex kij = (*kv)[i][j], tij = (*t)[i][j];
        if (std::hypot(kij.re - tij.re, kij.im - tij.im) > tol) {
          out.kind = ExpGateOutcome::Kind::Mismatch;
          out.message = fmt::format(
              "the closed-form e^A disagrees with e^A computed by scaling and squaring: at entry ({}, {}) the "
              "closed form is {} + {}i and the independent value is {} + {}i (matrix norm {:.6}). Refusing "
              "rather than returning a matrix that is not the exponential it claims to be",
              i, j, kij.re, kij.im, tij.re, tij.im, scale_);
          return out;
        }
      }
    ++out.compared;
  }
  return out;
}

void reset_report() {
  (void)errors::take_report(errors::ReportSlot::ExpGate);
  t_side_conditions.clear();
}

void store_report(std::uint8_t kind, std::string message) {
  zero_test::clear_refusal();
  t_report_kind = kind;
  // The catalogue has one row for this slot; the kind stays beside it.
  errors::leave_report(errors::ReportSlot::ExpGate, errors::Report{std::move(message), 0});
}

std::optional<ExpGateReport> take_report() {
  auto r = errors::take_report(errors::ReportSlot::ExpGate);
  if (!r) return std::nullopt;
  return ExpGateReport{std::move(r->text), t_report_kind};
}

void store_side_conditions(IdList gaps) { t_side_conditions = std::move(gaps); }

IdList take_side_conditions() { return std::exchange(t_side_conditions, {}); }

}  // namespace vantorel::exp_gate
