// From which n the recurrence for the sum is claimed: past every integer n at
// which the certificate has no value, and confirmed on the exact sums there.
#include <fmt/format.h>

#include <algorithm>

#include "core/holonomic/qzeil/qzeil.hpp"

namespace vantorel::qzeil {
namespace {

// The q-adic valuation of a non-zero element of Q(q).
std::int64_t valuation(const UniRatFn& c) {
  const auto low = [](const RatUniPoly& p) {
    std::int64_t i = 0;
    while (p[static_cast<std::size_t>(i)].sign() == 0) ++i;
    return i;
  };
  return low(c.num) - low(c.den);
}

}  // namespace

std::vector<std::int64_t> q_power_roots(const UniRatFnPoly& p) {
  // p(q^j) = Σ c_i·q^(i·j) vanishes only when the least valuation
  // v(c_i) + i·j is reached by two indices: j = (v_i − v_l)/(l − i) for some
  // pair. Each such integer is tested exactly.
  std::vector<std::pair<std::int64_t, std::int64_t>> terms;  // (i, v_i)
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!p[i].is_zero()) terms.emplace_back(static_cast<std::int64_t>(i), valuation(p[i]));
  std::vector<std::int64_t> out;
  for (std::size_t a = 0; a < terms.size(); ++a)
    for (std::size_t b = a + 1; b < terms.size(); ++b) {
      const std::int64_t num = terms[a].second - terms[b].second, den = terms[b].first - terms[a].first;
      if (num % den != 0) continue;
      const std::int64_t j = num / den;
      if (std::find(out.begin(), out.end(), j) != out.end()) continue;
      if (eval_at(p, j).is_zero()) out.push_back(j);
    }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::int64_t> poles_in_n(const TriRatFn& r) {
  std::vector<std::int64_t> out;
  const auto add = [&](const std::vector<std::int64_t>& js) { out.insert(out.end(), js.begin(), js.end()); };
  // A coefficient in Q(q)(q^n) without a value at n.
  for (const BiRatFnPoly* side : {&r.num, &r.den})
    for (const BiRatFn& c : *side)
      if (!c.is_zero()) add(q_power_roots(c.den));
  // The denominator vanishing for every k at once.
  std::optional<std::vector<std::int64_t>> common;
  for (const BiRatFn& c : r.den) {
    if (c.is_zero()) continue;
    std::vector<std::int64_t> js = q_power_roots(c.num);
    if (common) std::erase_if(*common, [&](std::int64_t j) { return std::find(js.begin(), js.end(), j) == js.end(); });
    else common = std::move(js);
  }
  if (common) add(*common);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::expected<void, QHolonomicError> settle_valid_from(QSumVerdict& verdict, const QHyperTerm& term,
                                                       const QZeilbergerResult& rec, std::int64_t n_min) {
  auto* w = std::get_if<verdict::Vanishes>(&verdict);
  if (!w) return {};
  // The summand's rational part passed the prefactor test, so its
  // denominators are monomials in q^n and q^k: only R can lose its value.
  for (std::int64_t j : poles_in_n(rec.certificate))
    if (j >= w->n_min && j < INT64_MAX) {
      w->n_poles.push_back(j);
      w->n_min = j + 1;
    }
  // The first values of the relation, on sums evaluated from the summand's
  // definition: a relation that fails there is not claimed at all.
  constexpr std::int64_t kChecked = 4;
  const std::int64_t J = static_cast<std::int64_t>(rec.order);
  std::vector<UniRatFn> sums;
  for (std::int64_t i = 0; i < kChecked + J; ++i) {
    if (w->n_min > INT64_MAX - kChecked - J) return {};
    auto s = sum_term(term, w->n_min + i, n_min);
    if (!s) {
      if (auto stop = check_budget()) return std::unexpected(*stop);
      return {};  // not a finite sum this module evaluates: nothing to confirm
    }
    sums.push_back(std::move(*s));
  }
  for (std::int64_t n0 = 0; n0 < kChecked; ++n0) {
    UniRatFn total = UniRatFn::zero();
    for (std::int64_t i = 0; i <= J; ++i)
      total = UniRatFn::add(total, UniRatFn::mul(eval_at(rec.coeff_polys[static_cast<std::size_t>(i)], w->n_min + n0),
                                                 sums[static_cast<std::size_t>(n0 + i)]));
    if (!total.is_zero()) {
      verdict = verdict::Unknown{fmt::format(
          "the recurrence was checked on the exact sums S(n), evaluated from the summand's definition, and fails at "
          "n = {}, so the telescoping does not carry over to the sum",
          w->n_min + n0)};
      return {};
    }
  }
  return {};
}

}  // namespace vantorel::qzeil
