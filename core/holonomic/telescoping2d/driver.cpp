/*
 * Searches for a recurrence in n whose combination of shifted summands equals a sum of differences
 * in the bound indices, and returns it only after checking that identity in rational functions.
 * The term is parsed once and its shift ratios become the input of a linear search that is
 * repeated for growing order, coefficient degree and certificate degree. Ratios in the bound
 * indices are computed once, while those in n are rebuilt for each order. The first candidate that
 * verify accepts is turned into expressions; the two-index entry point wraps the general one.
 */
#include <fmt/format.h>

#include "core/holonomic/telescoping2d/telescoping2d.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::telescoping2d {
namespace {

using Err = Telescoping2dError;
using P = SparseRatPoly;
using Fr = SparseRatFrac;

// Turns a zero denominator into a not_proper error with the caller's text, so the probe input
// never receives one.
TResult<Fr> quotient(const MdHyperTerm& t, std::size_t slot, std::int64_t s, const char* zero_den) {
  auto r = shift_ratio(t, slot, s);
  if (!r) return r;
  if (r->den.is_zero()) return std::unexpected(Err::not_proper(zero_den));
  return r;
}

MdCertificate to_id_certificate(const TelescopingResult& r, ExprPool& pool, ExprId n, const std::vector<ExprId>& xs) {
  MdCertificate out;
  for (const P& a : r.coeffs) out.coeffs.push_back(poly_expr(a, pool, n, xs));
  for (const Fr& c : r.certs) out.certs.push_back(Fr::to_expr(c, pool, n, xs));
  out.order = r.order;
  return out;
}

}  // namespace

// Checks the identity after division by F: Σ a_i·F(n+i)/F must equal the sum over s of
// c_s(x_s+1)·F(x_s+1)/F − c_s. A wrong count of coefficients or certificates, or a zero
// denominator, makes the candidate fail rather than raise an error.
bool verify(const MdHyperTerm& t, const TelescopingResult& cand) {
  const std::size_t k = t.m + 1;
  if (cand.coeffs.size() != cand.order + 1 || cand.certs.size() != t.m) return false;
  Fr lhs = Fr::constant(BigRat(), k);
  for (std::size_t i = 0; i <= cand.order; ++i) {
    auto R = shift_ratio(t, 0, static_cast<std::int64_t>(i));
    if (!R || R->den.is_zero()) return false;
    lhs = Fr::add(lhs, Fr{cand.coeffs[i].mul(R->num), R->den});
  }
  Fr rhs = Fr::constant(BigRat(), k);
  for (std::size_t s = 1; s <= t.m; ++s) {
    auto rho = shift_ratio(t, s, 1);
    if (!rho || rho->den.is_zero()) return false;
    const Fr& c = cand.certs[s - 1];
    if (c.den.is_zero()) return false;
    // The certificate is shifted along with the summand, so both factors are needed. With c = x
    // and a ratio of 2, the shifted term is 2(x + 1), and subtracting c leaves x + 2.
    const Fr shifted{c.num.shift(s, 1).mul(rho->num), c.den.shift(s, 1).mul(rho->den)};
    rhs = Fr::add(rhs, Fr::sub(shifted, c));
  }
  return Fr::equals(lhs, rhs);
}

TResult<MdCertificate> telescope_md(ExprId term, ExprId n, const std::vector<ExprId>& xs, ExprPool& pool,
                                    const Telescoping2dOpts& opts) {
  if (xs.empty()) return std::unexpected(Err::invalid_input("at least one bound index is required"));
  bool repeated = false;
  for (ExprId x : xs) repeated = repeated || x == n;
  for (std::size_t a = 0; a < xs.size(); ++a)
    for (std::size_t b = a + 1; b < xs.size(); ++b) repeated = repeated || xs[a] == xs[b];
  if (repeated) return std::unexpected(Err::invalid_input("n and every bound index must be pairwise distinct symbols"));
  // Orders start at 1, so a bound of 0 would skip the search and be reported as exhausted.
  if (opts.max_order == 0) return std::unexpected(Err::invalid_input("max_order must be at least 1"));
  budget::trip_slot().reset();

  auto F = parse_term(term, n, xs, pool, 0);
  if (!F) return std::unexpected(F.error());
  const std::size_t m = xs.size();
  ProbeInput in;
  in.m = m;
  for (std::size_t t = 1; t <= m; ++t) {
    auto rho = quotient(*F, t, 1, "shift ratio has a zero denominator");
    if (!rho) return std::unexpected(rho.error());
    in.nu.push_back(std::move(rho->num));
    in.delta.push_back(std::move(rho->den));
  }
  // The unknown count grows with each of J, d_a and d_c, so once a probe is
  // refused by a ceiling every later probe of its row (larger d_c), of its
  // block (larger d_a, when d_c = 0) and of the plan (larger J, when both are
  // 0) is refused too: those are skipped together rather than one by one,
  // which keeps huge bounds from spinning through refusals.
  std::uint64_t refused = 0, large_total = 0;
  bool plan_done = false;
  for (std::uint64_t J = 1; J <= opts.max_order && !plan_done; ++J) {
    in.J = J;
    // N and D hold the ratios for shifts 0 to J, so J = 2 needs three entries in each; without
    // clearing, those of the previous order would remain in front.
    in.N.clear();
    in.D.clear();
    for (std::uint64_t l = 0; l <= J; ++l) {
      auto R = quotient(*F, 0, static_cast<std::int64_t>(l), "shift ratio in n has a zero denominator");
      if (!R) return std::unexpected(R.error());
      in.N.push_back(std::move(R->num));
      in.D.push_back(std::move(R->den));
    }
    for (std::uint64_t da = 0; da <= opts.max_a_degree; ++da) {
      bool block_done = false;
      for (std::uint64_t dc = 0; dc <= opts.max_cert_degree; ++dc) {
        const auto U = probe_unknowns(J, m, da, dc);
        bool refuse = !U || *U > kMaxAnsatzUnknowns;
        // Only probes at or above the large threshold draw on the shared total. A sum that
        // overflows is saturated, and a refused probe leaves the total unchanged, so a larger one
        // after it is refused too.
        if (!refuse && *U >= kLargeProbeUnknowns) {
          std::uint64_t next = 0;
          if (__builtin_add_overflow(large_total, *U, &next)) next = ~std::uint64_t{0};
          refuse = next > kMaxCumulativeLargeProbeUnknowns;
          if (!refuse) large_total = next;
        }
        if (refuse) {
          // Counts refusals, not the combinations skipped because of them; the final message only
          // tests whether there were any.
          ++refused;
          // A refusal at dc = 2 ends just this row, because the next da restarts at dc = 0 and may
          // need fewer unknowns.
          block_done = dc == 0;
          plan_done = block_done && da == 0;
          break;
        }
        if (auto stop = check_budget()) return std::unexpected(*stop);
        in.da = da;
        in.dc = dc;
        auto cand = search(in);
        if (!cand) return std::unexpected(cand.error());
        // An empty result or a candidate that fails verify moves on to the next degrees, whereas
        // an error from search ends the whole call.
        if (*cand && verify(*F, **cand)) return to_id_certificate(**cand, pool, n, xs);
      }
      if (block_done) break;
    }
  }
  std::string suffix;
  if (refused > 0)
    suffix = fmt::format(
        " (at least one (order, a_degree, cert_degree) combination within these bounds was skipped without being "
        "attempted, refused by this module's resource ceilings (MAX_ANSATZ_UNKNOWNS = {} unknowns for any single "
        "probe; MAX_CUMULATIVE_LARGE_PROBE_UNKNOWNS = {} total across every probe at or above {} unknowns in one "
        "search call) rather than attempted and left to run arbitrarily long — raising max_cert_degree or the "
        "bound-index count further will only make this worse, not better)",
        kMaxAnsatzUnknowns, kMaxCumulativeLargeProbeUnknowns, kLargeProbeUnknowns);
  // Running out of probes says nothing about whether a recurrence exists beyond these bounds or
  // among the skipped combinations.
  return std::unexpected(Err::exhausted(fmt::format(
      "no verified {}-index certificate of order <= {} was found for {} within a_degree <= {} and certificate "
      "degree <= {}{}",
      m, opts.max_order, message_text(pool, term), opts.max_a_degree, opts.max_cert_degree, suffix)));
}

TResult<Certificate2d> telescope2d(ExprId term, ExprId n, ExprId j, ExprId k, ExprPool& pool,
                                   const Telescoping2dOpts& opts) {
  auto r = telescope_md(term, n, {j, k}, pool, opts);
  if (!r) return std::unexpected(r.error());
  // verify has already required one certificate per bound index, and they follow the order {j, k}
  // passed above.
  return Certificate2d{std::move(r->coeffs), r->order, r->certs[0], r->certs[1]};
}

}  // namespace vantorel::telescoping2d
