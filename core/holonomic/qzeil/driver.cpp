// The entry of the q-Zeilberger engine and the texts of its verdict.
#include <fmt/format.h>

#include "core/holonomic/qzeil/qzeil.hpp"

namespace vantorel::qzeil {

std::expected<CertificateRecord, QHolonomicError> q_zeilberger(ExprId term, ExprId q, ExprId n, ExprId k,
                                                              ExprPool& pool, const QZeilbergerOptions& options) {
  // The engine treats q, q^n and q^k as independent, which fails once two of the symbols coincide,
  // so this is refused before parsing.
  if (n == k || q == n || q == k)
    return std::unexpected(QHolonomicError::invalid_input(
        "q, the outer index n and the summation index k must be three distinct symbols"));
  // A stop an earlier call parked is not this call's stop.
  take_field_stop();
  // The lower field levels keep their own stop record; left set, it would make the first division
  // in the search stop at once.
  qfield::trip_slot().reset();
  auto t = parse_term(term, QParseCtx{pool, q, n, k}, 0);
  if (!t) return std::unexpected(t.error());
  auto r = search(*t, q, n, k, pool, options);
  if (!r) return std::unexpected(r.error());
  CertificateRecord out;
  // The finiteness check needs the order the search found, since the recurrence involves the sum
  // at n up to n + order. Its verdict is then passed to settle_valid_from, whose failure discards
  // the whole record.
  out.verdict = check_finite(*t, r->order, options.n_min);
  if (auto settled = settle_valid_from(out.verdict, *t, *r, options.n_min); !settled)
    return std::unexpected(settled.error());
  // The certificate id is read here because the next statement moves r away; t is likewise moved
  // only after both checks have used it.
  out.steps.push_back(RewriteStep{"q_zeilberger_certificate", term, r->certificate_id, {}});
  out.recurrence = std::move(*r);
  out.term = std::move(*t);
  return out;
}

// The first string limits or states the claim and the second concerns q. An Unknown verdict
// returns early, so the std::get below meets a Vanishes verdict.
std::vector<std::string> side_conditions(const QSumVerdict& v) {
  if (const auto* u = std::get_if<verdict::Unknown>(&v))
    return {fmt::format("no recurrence for the sum follows from this certificate: {}. The verified statement is the "
                        "telescoping identity in k for the summand, and nothing more",
                        u->reason),
            "q is treated as transcendental: every identity here is an identity in Q(q)"};
  const auto& w = std::get<verdict::Vanishes>(v);
  std::vector<std::string> out{
      fmt::format("the summand was proved to have finite support in k and to be finite at every integer k, so the "
                  "homogeneous recurrence sum_i a_i(q**n)*S(n+i) = 0 holds for S(n) = sum over all integer k of "
                  "F(n,k), for every integer n >= {} at which the coefficients a_i(q**n) are defined",
                  w.n_min),
      "q is treated as transcendental: this is an identity in Q(q) and does not by itself license specialising q to "
      "a root of unity"};
  // Poles are joined with commas, so 2 and 5 are listed as "2, 5". The lower bound in the text is
  // w.n_min, not computed from this list.
  if (!w.n_poles.empty()) {
    std::string listed;
    for (std::int64_t p : w.n_poles) listed += (listed.empty() ? "" : ", ") + std::to_string(p);
    out.push_back(fmt::format("this verdict is claimed for integers n >= {} only: the certificate has a pole at n = {}, "
                              "where the telescoping identity does not hold",
                              w.n_min, listed));
  }
  // The window is optional: without it the finite support still stands, but no explicit summation
  // bounds are reported.
  if (w.window)
    out.push_back(fmt::format(
        "the sum over all integer k is the finite sum over {} <= k <= {}, where the summand was proved to vanish "
        "outside that window",
        w.window->first, w.window->second));
  return out;
}

std::string boundary_word(const QSumVerdict& v) {
  return std::holds_alternative<verdict::Vanishes>(v) ? "vanishes" : "unknown";
}

// For Unknown this is the bare reason, which side_conditions embeds in a longer sentence.
std::string boundary_reason(const QSumVerdict& v) {
  if (const auto* u = std::get_if<verdict::Unknown>(&v)) return u->reason;
  return fmt::format(
      "the summand was proved to have finite support in k and to be finite at every integer k, so the sum over all "
      "integer k obeys the homogeneous recurrence for every n >= {}",
      std::get<verdict::Vanishes>(v).n_min);
}

}  // namespace vantorel::qzeil
