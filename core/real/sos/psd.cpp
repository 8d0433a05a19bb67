// The Gram basis and the exact affine family of Gram matrices, and the order
// of the three search stages.
#include "core/real/sos/psd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "core/budget/budget.hpp"
#include "core/real/sos/gram.hpp"
#include "core/real/sos/lp.hpp"

namespace vantorel::sos::psd {
namespace {

// Above this many candidate–term pairs the Newton test is skipped (all
// candidates kept): one LP per candidate would cost more than it saves.
constexpr std::uint64_t kMaxNewtonPairs = 400000;

Exponents sum_of(const Exponents& a, const Exponents& b) {
  Exponents e(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) e[i] = a[i] + b[i];
  return e;
}

std::uint32_t total(const Exponents& e) {
  std::uint32_t t = 0;
  for (std::uint32_t x : e) t += x;
  return t;
}

std::string not_searched_line(std::size_t m, const char* at_least, std::size_t free) {
  return fmt::format(
      "PSD Gram search: NOT SEARCHED — the affine Gram family over this {}-monomial basis has {}{} free "
      "parameters, above the numeric-search ceiling of {}; no search was attempted at this basis, so this is a "
      "budget that fired, not a search that came up empty",
      m, at_least, free, kMaxParameters);
}

}  // namespace

std::string ceiling_line(std::size_t m, bool lower_bound, std::size_t free) {
  return not_searched_line(m, lower_bound ? "at least " : "", free);
}

bool in_newton_polytope(const std::vector<Exponents>& points, const Exponents& v) {
  LinearProgram lp = LinearProgram::make(points.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    LpRow row;
    for (const Exponents& s : points) row.coeffs.push_back(BigRat(BigInt(static_cast<long>(s[i])), BigInt(1)));
    row.rhs = BigRat(BigInt(static_cast<long>(v[i])), BigInt(1));
    lp.rows.push_back(std::move(row));
  }
  LpRow ones;
  ones.coeffs.assign(points.size(), BigRat(1, 1));
  ones.rhs = BigRat(1, 1);
  lp.rows.push_back(std::move(ones));
  return solve_exact(lp).status != LpStatus::Infeasible;
}

std::pair<std::vector<Exponents>, std::size_t> half_newton_basis(const RatPoly& p, std::uint32_t d) {
  const std::size_t n = p.nvars();
  bool homogeneous = true;
  const std::uint32_t first = p.is_zero() ? 0 : total(p.terms().begin()->first);
  for (const auto& [e, c] : p.terms()) homogeneous = homogeneous && total(e) == first;
  std::vector<Exponents> candidates;
  for (Exponents& e : monomial_basis(n, d))
    if (!(homogeneous && first == 2 * d) || total(e) == d) candidates.push_back(std::move(e));
  const std::size_t c = candidates.size();
  const std::uint64_t terms = p.terms().size();
  std::uint64_t pairs = 0;
  if (c == 0 || terms == 0 || __builtin_mul_overflow(static_cast<std::uint64_t>(c), terms, &pairs) ||
      pairs > kMaxNewtonPairs)
    return {std::move(candidates), c};
  std::vector<Exponents> support;
  std::vector<std::uint32_t> maxexp(n, 0);
  for (const auto& [e, coeff] : p.terms()) {
    support.push_back(e);
    for (std::size_t i = 0; i < n; ++i) maxexp[i] = std::max(maxexp[i], e[i]);
  }
  std::vector<Exponents> kept;
  for (Exponents& b : candidates) {
    bool boxed = true;
    for (std::size_t i = 0; i < n; ++i) boxed = boxed && 2 * b[i] <= maxexp[i];
    if (boxed && in_newton_polytope(support, sum_of(b, b))) kept.push_back(std::move(b));
  }
  return {std::move(kept), c};
}

std::optional<Squares> gram_search(const RatPoly& p, std::uint32_t d, Trace& trace) {
  auto [basis, c] = half_newton_basis(p, d);
  const std::size_t m = basis.size();
  if (m < c) trace.push_back(fmt::format("half-Newton-polytope reduction: {} → {} monomials in the Gram basis", c, m));
  if (m == 0) return p.is_zero() ? std::optional<Squares>(Squares{}) : std::nullopt;

  // One row per monomial that a pair product or p produces; column (i, j),
  // i ≤ j, in upper-triangle order, weighs 1 on the diagonal and 2 off it.
  std::map<Exponents, linalg::SparseRow> rows;
  std::size_t col = 0;
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = i; j < m; ++j, ++col)
      rows[sum_of(basis[i], basis[j])].entries.emplace_back(col, BigRat(i == j ? 1 : 2, 1));
  const std::size_t columns = col, products = rows.size();
  const std::size_t free = columns > products ? columns - products : 0;
  if (free > kMaxParameters) {
    trace.push_back(ceiling_line(m, true, free));
    return std::nullopt;
  }
  for (const auto& [e, coeff] : p.terms()) rows[e];
  std::vector<linalg::SparseRow> system;
  system.reserve(rows.size());
  for (auto& [e, row] : rows) {
    row.rhs = p.coeff(e);
    system.push_back(std::move(row));
  }
  auto solution = linalg::solve_affine(columns, system);
  if (!solution) return std::nullopt;

  GramFamily family{p.nvars(), std::move(basis), from_upper_triangle(m, solution->particular), {}, p};
  for (const RatVec& v : solution->basis) family.dirs.push_back(from_upper_triangle(m, v));
  // After a budget stop the candidates are unfinished starting points (and a
  // stopped Newton test may have kept a monomial without proof), so no
  // reduction runs on them.
  NumericResult numeric = numeric_gram_search(family, trace);
  if (numeric.certificate) return numeric.certificate;
  if (numeric.candidates.empty() || budget::trip_slot()) return std::nullopt;
  if (auto found = kernel_reduced_search(family, numeric.candidates, trace)) return found;
  if (budget::trip_slot()) return std::nullopt;
  return symmetric_search(family, trace);
}

}  // namespace vantorel::sos::psd
