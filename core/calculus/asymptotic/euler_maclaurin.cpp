// Euler–Maclaurin expansion of sums: symbolic n-side terms, a numerically
// fitted additive constant, and the o()-gate over the directly summed series.
#include "core/calculus/asymptotic/euler_maclaurin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/budget/budget.hpp"
#include "core/diff/diff.hpp"
#include "core/jit/interp.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::euler_maclaurin {
namespace {

// Expands Σ f(k) from k = a to n for large n and reports the terms that survive a numeric check.
// symbolic_terms derives the parts that depend on n, reference_sum adds up f directly at five
// points, and fitted_constant reads the additive constant off the difference. The candidates are
// then sorted by size and cut by o_gate_prefix. Terms and their value rows are parallel lists
// throughout and must be extended, sorted and cut together. Integration goes through
// antiderivative_hook, whose initial function finds nothing, so an accepted call ends in
// UnsupportedScale until an integrator is installed.
Antiderivative not_available(ExprId, ExprId, ExprPool&) { return {}; }

// Must equal the first four entries of kSumPoints: the gate reads the reference sums by position.
// The fifth sum point, 1024, serves the constant fit alone.
constexpr double kGatePoints[] = {64, 128, 256, 512};
constexpr std::int64_t kSumPoints[] = {64, 128, 256, 512, 1024};
// The budget and the cancellation flag are consulted once per block of terms.
constexpr std::int64_t kBlock = 1024;

ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

// "1.234e-9": three digits after the point, the exponent without padding.
std::string scientific3(double x) {
  // fmt pads the exponent to two digits and signs it, so 2.388e-07 becomes 2.388e-7 and 0.000e+00
  // becomes 0.000e0. Infinities and NaN contain no 'e' and pass through unchanged.
  std::string s = fmt::format("{:.3e}", x);
  const auto e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e), exp = s.substr(e + 1);
  std::string sign;
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
    if (exp[0] == '-') sign = "-";
    exp.erase(0, 1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + "e" + sign + exp;
}

AsymptoticFailure refusal(AsymptoticError e) { return AsymptoticFailure(std::move(e)); }

// The stop the budget reports now, if any.
std::optional<BudgetExceeded> pending_stop() {
  if (auto s = budget::check(); !s) return s.error();
  return std::nullopt;
}

// Σ_{k=a}^{N} f(k) in double precision, in order; 0 when a > N.
std::expected<double, AsymptoticFailure> reference_sum(ExprId f, ExprId k, std::int64_t a, std::int64_t N,
                                                       const ExprPool& pool) {
  double sum = 0;
  for (std::int64_t i = a; i <= N; ++i) {
    // The test also holds at i = a, so every non-empty sum consults the budget at least once,
    // however short it is.
    if ((i - a) % kBlock == 0)
      if (auto stop = pending_stop()) return std::unexpected(AsymptoticFailure(*stop));
    auto v = jit::eval_f64(f, {{k, double(i)}}, pool);
    // One bad summand refuses the whole expansion, for example a pole at a summed integer, such as
    // 1/k at k = 0.
    if (!v || !std::isfinite(*v)) return std::unexpected(refusal(AsymptoticError::gate_rejected()));
    sum += *v;
  }
  if (!std::isfinite(sum)) return std::unexpected(refusal(AsymptoticError::gate_rejected()));
  return sum;
}

std::string plain(double x) { return asymptotic_common::plain_decimal(x); }

// ∫f dk term by term when f is a sum: each term integrates at its own small
// degree, where one common denominator of a long sum swells past anything a
// rational integration finishes. The whole sum is taken when a term has no
// antiderivative on its own (parts may cancel in the sum).
Antiderivative antiderivative(ExprId f, ExprId k, ExprPool& pool) {
  const auto integrate = antiderivative_hook.get();
  const ExprData& node = pool.node(f);
  if (node.kind() != ExprKind::Add) return integrate(f, k, pool);
  // A copy of the list, since the integrator receives the mutable pool and the loop must not
  // depend on the node reference meanwhile.
  const IdList summands = node.as<node::Add>().terms;
  IdList parts;
  for (ExprId t : summands) {
    if (budget::is_cancelled() || !budget::check()) return {std::nullopt, true};
    Antiderivative F = integrate(t, k, pool);
    // A budget stop is passed up at once; retrying the whole sum is meant for terms that have no
    // antiderivative of their own.
    if (F.budget_stop) return F;
    if (!F.value) return integrate(f, k, pool);
    parts.push_back(*F.value);
  }
  return {pool.add(std::move(parts)), false};
}

}  // namespace

Hook<AntiderivativeFn> antiderivative_hook{&not_available};

// Rounds to 13 decimals, one more than f64_to_expr, and yields an exact rational: 0.5 becomes 1/2.
// euler_maclaurin below stores its fitted constant as a Float instead.
ExprId constant_to_expr(double x, ExprPool& pool) {
  BigInt scale;
  mpz_ui_pow_ui(scale.get(), 10, 13);
  return vantorel::rational_to_expr(asymptotic_common::round_to_scale(x, scale), pool);
}

namespace {

std::optional<AsymptoticFailure> invalid_arguments(ExprId k, std::int64_t a, ExprId n, std::uint64_t corrections) {
  if (corrections > kMaxCorrections)
    return refusal(AsymptoticError::invalid_argument("corrections must be at most 8", "pass corrections <= 8"));
  if (k == n)
    return refusal(AsymptoticError::invalid_argument("the summation and asymptotic variables must differ",
                                                     "use a summation variable k other than n"));
  // Each reference sum loops from a, so this bound limits the number of evaluations.
  if (a < kLowestStart)
    return refusal(AsymptoticError::invalid_argument(
        fmt::format("a must be at least {} (the reference sums run term by term from a up to 1024), got {}",
                    kLowestStart, a),
        fmt::format("pass a >= {}; add the terms below it to the result yourself", kLowestStart)));
  return std::nullopt;
}

// The n-side terms, derived symbolically: ∫f dk at n, f(n)/2 and the
// Bernoulli corrections B_2j/(2j)!·f^(2j−1)(n); each logged.
std::expected<IdList, AsymptoticFailure> symbolic_terms(ExprId f, ExprId k, ExprId n, std::uint64_t corrections,
                                                        ExprPool& pool, std::vector<std::string>& log) {
  // Integration and differentiation happen in k; n replaces k only in the finished pieces.
  auto sub_n = [&](ExprId e) { return pool.subs(e, {{k, n}}); };
  IdList terms;
  const Antiderivative F = antiderivative(f, k, pool);
  if (!F.value) {
    if (F.budget_stop)
      if (auto stop = pending_stop()) return std::unexpected(AsymptoticFailure(*stop));
    return std::unexpected(refusal(AsymptoticError::unsupported_scale()));
  }
  // Only the upper end of the integral appears. The contributions at a, such as −F(a) and f(a)/2,
  // do not depend on n and end up in the fitted constant.
  terms.push_back(simp(sub_n(*F.value), pool));
  log.push_back(fmt::format("∫f dk = {}, evaluated at n", ExprDisplay{pool, *F.value}));

  terms.push_back(simp(pool.mul({pool.rational(1, 2), sub_n(f)}), pool));
  log.push_back("boundary term f(n)/2");

  // The highest index read is 2·corrections. The limit checked in invalid_arguments keeps the
  // narrowing to 32 bits exact.
  const std::vector<BigRat> B = asymptotic_common::bernoulli_numbers(std::uint32_t(2 * corrections + 1));
  ExprId D = f;
  // D is f differentiated `taken` times and is carried across the loop: j = 1 needs one
  // derivative, and j = 2 adds two more to reach the third. The factorial grows the same way, from
  // 2! to 4!.
  std::uint64_t taken = 0;
  BigInt factorial(1);
  std::uint64_t factorial_of = 0;
  for (std::uint64_t j = 1; j <= corrections; ++j) {
    while (taken < 2 * j - 1) {
      auto d = diff::diff(D, k, pool);
      if (!d) {
        // A derivative stopped by the budget is reported as that stop rather than as a
        // differentiation error, provided the budget still holds one.
        if (d.error().kind() == DiffError::Kind::Stopped)
          if (auto stop = budget::take_pending_error()) return std::unexpected(AsymptoticFailure(*stop));
        return std::unexpected(refusal(AsymptoticError::diff(d.error())));
      }
      D = simp(d->value, pool);
      ++taken;
    }
    while (factorial_of < 2 * j) mpz_mul_ui(factorial.get(), factorial.get(), ++factorial_of);
    const BigRat& b = B[2 * j];
    if (b.sign() == 0) continue;
    BigRat c;
    // B_2j/(2j)!: j = 1 gives (1/6)/2 = 1/12 and j = 2 gives (−1/30)/24 = −1/720. For f = 1/k the
    // first correction is therefore −1/(12n²).
    mpq_div(c.get(), b.get(), BigRat(factorial, BigInt(1)).get());
    terms.push_back(simp(pool.mul({vantorel::rational_to_expr(c, pool), sub_n(D)}), pool));
    log.push_back(fmt::format("Bernoulli correction j = {} (B_{} term)", j, 2 * j));
  }
  return terms;
}

// The additive constant fitted from the reference sums at the two largest
// points; nothing (and a logged reason) when the two fits disagree.
std::optional<double> fitted_constant(const std::vector<double>& S, const std::vector<std::vector<double>>& values,
                                      std::vector<std::string>& log) {
  auto sum_at = [&](std::size_t i) {
    double s = 0;
    for (const auto& v : values) s += v[i];
    return s;
  };
  // Indices 4 and 3 are n = 1024 and n = 512 in kSumPoints. For Σ 1/k from 1 without corrections,
  // both differences are near 0.5772 and about 2.4e-7 apart, far inside the 1% allowed. A missing
  // term that still grows or decays noticeably moves the fit and exceeds it.
  const double C1 = S[4] - sum_at(4), C2 = S[3] - sum_at(3);
  const double drift = std::abs(C1 - C2), scale = std::max(std::abs(C1), std::abs(C2));
  if (drift > 0.01 * scale) {
    log.push_back(fmt::format(
        "no additive constant is claimed: the fit moved from {} at n = {} to {} at n = {}, so it is not a "
        "constant — most likely a term of the expansion that `corrections` was too small to produce",
        plain(C2), 512, plain(C1), 1024));
    return std::nullopt;
  }
  log.push_back(fmt::format(
      "additive constant fitted numerically at n = {}: {} (it moved by {} from the fit at n = {}, so it is a "
      "constant)",
      1024, plain(C1), scientific3(drift), 512));
  return C1;
}

}  // namespace

std::expected<AsymptoticReport, AsymptoticFailure> euler_maclaurin(ExprId f, ExprId k, std::int64_t a, ExprId n,
                                                                   std::uint64_t corrections, ExprPool& pool) {
  if (auto bad = invalid_arguments(k, a, n, corrections)) return std::unexpected(std::move(*bad));
  std::vector<std::string> log;
  auto derived = symbolic_terms(f, k, n, corrections, pool, log);
  if (!derived) return std::unexpected(derived.error());
  IdList terms = std::move(*derived);

  // Reference sums, restarted from a at every point.
  std::vector<double> S;
  for (std::int64_t N : kSumPoints) {
    auto s = reference_sum(f, k, a, N, pool);
    if (!s) return std::unexpected(s.error());
    S.push_back(*s);
  }
  const std::vector<double> points(std::begin(kSumPoints), std::end(kSumPoints));
  std::vector<std::vector<double>> values;
  // All five points are evaluated because the fit needs the values at 1024; one failed or
  // non-finite value refuses the expansion.
  for (ExprId t : terms) {
    auto v = asymptotic_common::eval_at_points(t, n, points, pool);
    if (!v) return std::unexpected(refusal(AsymptoticError::gate_rejected()));
    values.push_back(std::move(*v));
  }
  std::optional<std::size_t> constant;  // its index among the terms
  if (auto C = fitted_constant(S, values, log)) {
    // The index refers to the unsorted list, so it is looked up through `order` after sorting.
    constant = terms.size();
    // Found in floating point and only checked numerically: a Float, never a
    // rational that would read as an exact constant.
    terms.push_back(pool.float_(*C, 53));
    values.push_back(std::vector<double>(points.size(), *C));
  }

  // Has to follow the fit. It leaves four values per row, matching the reference passed to the
  // gate, which accepts nothing when lengths differ.
  for (auto& v : values) v.pop_back();  // keep the gate points 64 … 512
  std::vector<std::size_t> order(terms.size());
  std::iota(order.begin(), order.end(), 0);
  // Ranks by magnitude at n = 512, the last value left in each row; ties keep the order of
  // derivation. For Σ 1/k the values are ln 512 ≈ 6.24, 1/1024 and 0.577, so the constant,
  // appended last, moves to second place.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return std::abs(values[x][3]) > std::abs(values[y][3]); });
  IdList sorted_terms;
  std::vector<std::vector<double>> sorted_values;
  for (std::size_t i : order) {
    sorted_terms.push_back(terms[i]);
    sorted_values.push_back(std::move(values[i]));
  }
  const std::vector<double> reference(S.begin(), S.begin() + 4);
  // The slack of 4 lets the remainder after a term be up to four times that term. A shortened list
  // is still an answer; only an empty one is an error.
  const std::size_t m = asymptotic_common::o_gate_prefix(reference, sorted_values, 4.0);
  if (m == 0) return std::unexpected(refusal(AsymptoticError::gate_rejected()));
  sorted_terms.resize(m);
  sorted_values.resize(m);

  AsymptoticReport report;
  report.verification = asymptotic_common::verification_rows(
      std::vector<double>(std::begin(kGatePoints), std::end(kGatePoints)), reference, sorted_values, m);
  report.hypotheses.push_back(
      {"the summand has a symbolic antiderivative and is finite at every check point", HypothesisStatus::Checked});
  report.hypotheses.push_back({"the summand is smooth on [a, ∞) and its high derivatives decay, so the "
                               "Euler–Maclaurin remainder is asymptotically negligible",
                               HypothesisStatus::Assumed});
  // A constant that was fitted may still fall behind the cut, so the report looks for its index
  // among the m kept entries. The hypothesis below then describes the terms actually returned.
  const bool constant_kept = constant && std::find(order.begin(), order.begin() + std::ptrdiff_t(m), *constant) !=
                                              order.begin() + std::ptrdiff_t(m);
  if (constant_kept)
    report.hypotheses.push_back({"the additive constant was fitted numerically from the exact sum, not derived; it "
                                 "was refit at a second, larger point and agreed",
                                 HypothesisStatus::Assumed});
  else
    report.hypotheses.push_back(
        {"no numerically fitted additive constant is part of this expansion", HypothesisStatus::Checked});
  report.terms = std::move(sorted_terms);
  report.derivation = std::move(log);
  report.method = "euler-maclaurin";
  report.variable = n;
  report.rigor = Rigor::NumericallyConsistent;
  return report;
}

}  // namespace vantorel::euler_maclaurin
