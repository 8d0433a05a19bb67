// The fitting route of the gate: least-squares coefficients of candidate
// terms, snapped to small-denominator rationals, assembled and certified.
#include <cmath>

#include "core/diff/diff.hpp"
#include "core/integrate/driver/gate.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::gate {

// The output keeps the order of the terms, because derivative i becomes column i of the fit and so
// belongs to coefficient i. One failing term rejects the whole list.
std::optional<IdList> term_derivatives(const IdList& terms, ExprId x, ExprPool& pool) {
  IdList out;
  for (ExprId t : terms) {
    auto d = diff::diff(t, x, pool);
    if (!d) return std::nullopt;
    out.push_back(rules::simplify(d->value, pool).value);
  }
  return out;
}

std::optional<std::vector<double>> least_squares(const std::vector<std::vector<double>>& rows,
                                                 const std::vector<double>& rhs, std::size_t n) {
  if (n == 0) return std::nullopt;
  // The normal equations square the condition number of the rows; they are
  // formed and eliminated in extended precision so that a well-posed fit
  // keeps the digits its exact coefficients are recognised from.
  using Wide = long double;
  // The augmented matrix: n columns of AᵀA, then Aᵀb in column n. Rows {1}, {2} with right-hand
  // sides 2, 4 give [5 | 10], hence c = 2. rhs must hold at least one entry per row.
  std::vector<std::vector<Wide>> m(n, std::vector<Wide>(n + 1, 0.0L));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != n) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) m[i][j] += Wide(rows[r][i]) * rows[r][j];
      m[i][n] += Wide(rows[r][i]) * rhs[r];
    }
  }
  for (std::size_t a = 0; a < n; ++a) {
    std::size_t pivot = a;
    for (std::size_t r = a + 1; r < n; ++r)
      if (std::fabs(m[r][a]) > std::fabs(m[pivot][a])) pivot = r;
    // Linearly dependent terms leave a pivot near zero and end the fit here. The negated
    // comparison also rejects a NaN pivot.
    if (!(std::fabs(m[pivot][a]) >= 1e-12L)) return std::nullopt;
    std::swap(m[a], m[pivot]);
    // Clears the column above and below the pivot, so the matrix ends up diagonal and each
    // coefficient is one division with no back-substitution. Columns left of a are already zero in
    // the pivot row, so j starts at a.
    for (std::size_t r = 0; r < n; ++r) {
      if (r == a) continue;
      const Wide factor = m[r][a] / m[a][a];
      for (std::size_t j = a; j <= n; ++j) m[r][j] -= factor * m[a][j];
    }
  }
  std::vector<double> c(n);
  for (std::size_t i = 0; i < n; ++i) {
    c[i] = static_cast<double>(m[i][n] / m[i][i]);
    if (!std::isfinite(c[i])) return std::nullopt;
  }
  return c;
}

double snap(double c, const FitConfig& fit) {
  double proposal = c;
  if (std::fabs(c) < 1e-9) {
    proposal = 0;
  } else {
    // Trying q upwards finds the smallest denominator first. With max_denominator 4, c =
    // 0.4999999999 fails at q = 1 (rounds to 0) and becomes 1/2 at q = 2. The default maximum of 1
    // allows integers only.
    for (std::int64_t q = 1; q <= fit.max_denominator; ++q) {
      const double r = std::round(c * static_cast<double>(q)) / static_cast<double>(q);  // halves away from zero
      if (std::fabs(r - c) < 1e-9 * (std::fabs(c) + 1)) {
        proposal = r;
        break;
      }
    }
  }
  // The proposal must also meet the caller's tolerance: with snap_tolerance 1e-12 the value
  // 0.4999999999 stays as it is, being 1e-10 away from 1/2.
  return std::fabs(proposal - c) < fit.snap_tolerance * (std::fabs(c) + 1) ? proposal : c;
}

std::optional<std::vector<double>> fit_coefficients(const IdList& terms, ExprId x, const std::vector<double>& samples,
                                                    const Evaluator& f, const FitConfig& fit, ExprPool& pool) {
  auto derivatives = term_derivatives(terms, x, pool);
  if (!derivatives) return std::nullopt;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  for (double t : samples) {
    auto [ok, y] = f(t);
    if (!ok || !std::isfinite(y)) continue;
    std::vector<double> row;
    bool keep = true;
    for (ExprId d : *derivatives) {
      auto [good, v] = eval_f64(d, x, pool, t);
      // A point where one derivative fails is dropped for all terms, which keeps rows complete and
      // in step with rhs.
      if (!good || !std::isfinite(v)) {
        keep = false;
        break;
      }
      row.push_back(v);
    }
    if (!keep) continue;
    rows.push_back(std::move(row));
    rhs.push_back(y);
  }
  // Requires more equations than unknowns, since n independent rows would be matched exactly by n
  // coefficients and the error below would show nothing. Three terms need at least four usable
  // points.
  if (rows.size() <= terms.size()) return std::nullopt;
  auto c = least_squares(rows, rhs, terms.size());
  if (!c) return std::nullopt;
  double error = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double sum = 0;
    for (std::size_t j = 0; j < c->size(); ++j) sum += rows[i][j] * (*c)[j];
    error = std::max(error, std::fabs(sum - rhs[i]) / (std::fabs(rhs[i]) + 1));
  }
  // The error is measured on the raw coefficients, before snapping. What snapping changes is
  // tested later, when the assembled candidate is certified.
  if (!std::isfinite(error) || error > fit.fit_tolerance) return std::nullopt;
  for (double& v : *c) v = snap(v, fit);
  return c;
}

std::optional<ExprId> assemble_candidate(const IdList& terms, const std::vector<double>& coefficients,
                                         const FitConfig& fit, const Rounding& rounding, ExprPool& pool) {
  IdList products;
  // Coefficients below drop_threshold are left out, so with a positive threshold those snapped to
  // 0 add no term.
  for (std::size_t i = 0; i < std::min(terms.size(), coefficients.size()); ++i)
    if (!(std::fabs(coefficients[i]) < fit.drop_threshold))
      products.push_back(pool.mul({rounding(coefficients[i], pool), terms[i]}));
  // When every term was dropped there is no candidate, rather than the candidate 0.
  if (products.empty()) return std::nullopt;
  return rules::simplify(pool.add(std::move(products)), pool).value;
}

std::optional<std::pair<GateCertificate, ExprId>> verify_antiderivative(
    const std::vector<IdList>& candidates, ExprId x, const std::vector<double>& samples, const Evaluator& f,
    const Rounding& rounding, const IntegrandProbe& probe, const GateDomain& domain, const GateConfig& config,
    const FitConfig& fit, ExprPool& pool) {
  // The order of the lists matters: the first one certified wins and later ones are not tried.
  // Reasons for failure are discarded. samples and f drive the fit, while probe and domain drive
  // the certification.
  for (const IdList& terms : candidates) {
    auto c = fit_coefficients(terms, x, samples, f, fit, pool);
    if (!c) continue;
    auto F = assemble_candidate(terms, *c, fit, rounding, pool);
    if (!F) continue;
    auto cert = certify_on_boxes(*F, probe, x, domain, config, pool);
    if (cert) return std::pair{std::move(*cert), *F};
  }
  return std::nullopt;
}

}  // namespace vantorel::gate
