#pragma once
// The q-Zeilberger engine. `q_zeilberger` reads a q-hypergeometric summand
// F(n, k) (term.hpp), finds and proves exactly in Q(q)(q^n)(q^k)
//
//   Σ_{i=0..J} a_i(q, q^n)·F(n+i, k) = G(n, k+1) − G(n, k),   G = R·F
//
// (search.hpp), and decides separately whether the homogeneous recurrence
// Σ a_i·S(n+i) = 0 follows for S(n) = Σ_{k∈Z} F(n, k) (support.hpp): the
// verdict is "vanishes" when finite support and finiteness of every shifted
// summand were proved for n ≥ n_min, "unknown" otherwise; never "nonzero".
// q is a transcendental constant throughout.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/holonomic/qzeil/search.hpp"
#include "core/holonomic/qzeil/support.hpp"
#include "core/kernel/derivation.hpp"

namespace vantorel::qzeil {

struct CertificateRecord {
  std::vector<RewriteStep> steps;  // one step "q_zeilberger_certificate": term → certificate
  QZeilbergerResult recurrence;
  QHyperTerm term;
  QSumVerdict verdict;
};

std::expected<CertificateRecord, QHolonomicError> q_zeilberger(ExprId term, ExprId q, ExprId n, ExprId k,
                                                              ExprPool& pool, const QZeilbergerOptions& options);

// The integers j at which p(q^j) = 0, ascending.
std::vector<std::int64_t> q_power_roots(const UniRatFnPoly& p);
// The integers n at which a coefficient of R has a pole or R's denominator
// vanishes for every k, ascending.
std::vector<std::int64_t> poles_in_n(const TriRatFn& r);
// A "vanishes" verdict raised past the certificate's poles in n, then
// checked on the exact sums at its first values of n (a failure there makes
// it "unknown"). The error is a budget stop.
std::expected<void, QHolonomicError> settle_valid_from(QSumVerdict& verdict, const QHyperTerm& term,
                                                       const QZeilbergerResult& rec, std::int64_t n_min);

// The statements the certificate makes about its verdict.
std::vector<std::string> side_conditions(const QSumVerdict& v);
std::string boundary_word(const QSumVerdict& v);
std::string boundary_reason(const QSumVerdict& v);

}  // namespace vantorel::qzeil
