#pragma once
// Zeilberger's algorithm: creative telescoping for a proper hypergeometric
// term F(n, k). `zeilberger` finds an order J, polynomials a_0(n) … a_J(n)
// and a certificate R(n, k) with
//
//   Σ_i a_i(n)·F(n+i, k) = G(n, k+1) − G(n, k),   G = R·F,
//
// and proves the identity exactly in Q(n)(k) before returning it. The search
// visits (order J, certificate degree d) probes; each is one linear system
// over Q(n) from Gosper's equation, solved exactly. What the identity implies
// for a sum over a range of k is a separate verdict (holonomic/boundary).
//
// The search arms the tower's work guard and checks the thread's budget per
// probe and per elimination step: a stop ends it with SearchExhausted and
// the stop parked in the budget trip slot (budget::take_pending_error).
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/holonomic/qfield/qfield.hpp"
#include "core/holonomic/zeilberger/errors.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::zeilberger {

struct ZeilbergerOpts {
  std::uint64_t max_order = 4;   // the largest order J probed, at least 1
  std::uint64_t max_degree = 16;  // the largest degree in k of the certificate's numerator, at least 1
};

// The verified result: a_0(n) … a_J(n) (polynomials in n with integer
// coefficients, content 1, a_J's leading coefficient positive), J, R(n, k),
// whether every lower order was probed at every degree 0..max_degree, and
// one step "zeilberger_certificate" from the term to R.
struct CertificateRecord {
  IdList coeffs;
  std::uint64_t order = 0;
  ExprId certificate;
  bool order_is_minimal = false;
  std::vector<RewriteStep> steps;
};
using ZeilbergerResult = CertificateRecord;

struct Probe {
  std::uint64_t order;
  std::uint64_t degree;
  bool operator==(const Probe&) const = default;
};

// Calls `visit` on the probes of the plan in order until it returns false.
// `minimal`: order-ascending, every degree of an order before the next;
// otherwise by ascending cost d + 3(J − 1), the lower order first on a tie.
void for_each_probe(const ZeilbergerOpts& opts, bool minimal, const std::function<bool(Probe)>& visit);
// The whole plan (for bounded options).
std::vector<Probe> probe_plan(const ZeilbergerOpts& opts, bool minimal);

// Gauss–Jordan elimination over Q(n): one solution of rows·x = rhs (free
// variables 0), or none for an inconsistent system. With `step` given it is
// called before each pivot column and a false answer abandons the solve
// (nothing is returned).
std::optional<std::vector<UniRatFn>> solve_probe(std::vector<std::vector<UniRatFn>> rows, std::vector<UniRatFn> rhs,
                                                 const std::function<bool()>& step = {});

// True when every order 1 ≤ j < order was probed max_degree + 1 times
// (`counters[j − 1]`, absent entries counting 0).
bool order_is_minimal(std::uint64_t order, const std::vector<std::uint64_t>& counters, std::uint64_t max_order,
                      std::uint64_t max_degree);

std::expected<CertificateRecord, HolonomicError> zeilberger(ExprId term, ExprId n, ExprId k, ExprPool& pool,
                                                           const ZeilbergerOpts& opts, bool minimal);

// G = R·F, simplified by the default rules.
ExprId telescoped_term(const CertificateRecord& cert, ExprId term, ExprPool& pool);
// The range k = 0..n.
std::pair<ExprId, ExprId> default_limits(ExprId n, ExprPool& pool);

}  // namespace vantorel::zeilberger
