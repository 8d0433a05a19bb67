#pragma once
// The q-Zeilberger probe search: for a parsed summand F(n, k) it finds
//
//   Σ_{i=0..J} a_i(q, q^n)·F(n+i, k) = G(n, k+1) − G(n, k),   G = R·F,
//
// with a_i polynomials in y = q^n over Q[q] and R in Q(q)(q^n)(q^k), and
// proves the identity exactly before returning it. It visits (order J,
// certificate degree d) probes in the plan of the ordinary Zeilberger
// search; each probe is one linear system over Q(q)(y) from the q-Gosper
// equation A(x)·Y(q·x) − Bm(x)·Y(x) = T(x)·Σ_i a_i·P_i(x), solved by exact
// Gauss–Jordan elimination.
//
// Ceilings refuse work before it runs: a probe of more than 4000 cells
// (equations × unknowns), systems of more than 20000 cells over the search,
// an entry of more than 6000 rationals. A refused probe is never read as a
// proof that nothing exists: the exhausted text says so. The budget is
// checked per probe, pivot column, eliminated row and back-substituted row.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/holonomic/qzeil/shift.hpp"
#include "core/holonomic/zeilberger/search.hpp"

namespace vantorel::qzeil {

inline constexpr std::uint64_t kMaxSystemCells = 4000;
inline constexpr std::uint64_t kMaxCumulativeSystemCells = 20000;

struct QZeilbergerOptions {
  std::uint64_t max_order = 3;
  std::uint64_t max_degree = 6;
  std::int64_t n_min = 0;
  bool minimal = false;
};

struct QZeilbergerResult {
  IdList coeffs;                        // a_0 … a_J as expressions in q and q^n
  std::vector<UniRatFnPoly> coeff_polys;  // the same, polynomials in y over Q(q)
  TriRatFn certificate;
  std::uint64_t order = 0;
  ExprId certificate_id;
  std::uint64_t probes = 0;
  bool order_is_minimal = false;
};

// The cell ceilings: a probe's system of E×U cells is built only when it
// has at most 4000 cells and the systems built so far plus it stay within
// 20000; a refused probe does not count.
struct CellLedger {
  std::uint64_t cumulative = 0;
  // The cells of an admissible E×U system; none when it is refused.
  std::optional<std::uint64_t> admit(std::uint64_t E, std::uint64_t U) const;
  void charge(std::uint64_t cells);
};

// The (J, d) pairs in the order they are probed.
std::vector<zeilberger::Probe> probe_plan(const QZeilbergerOptions& o);

struct QOrderData {
  bool usable = false;
  // Not usable because a ceiling or a stop cut its construction short (its
  // record is left for the caller), not because the order has no data.
  bool cut_short = false;
  std::vector<TriRatFn> rho;  // F(n+j, k)/F(n, k), j = 0 … i
  BiRatFnPoly L, A, Bm, T;
  std::vector<BiRatFnPoly> cols;  // T·P_j
};
std::expected<QOrderData, QHolonomicError> order_data(const QHyperTerm& term, const TriRatFn& sigma, std::uint64_t i);

struct GosperForm {
  BiRatFnPoly A, B, T;
};
// A0/B0 = (A/B)·T(q·x)/T(x) with A(x), B(q^h·x) coprime for 0 ≤ h ≤ H; none
// when a leading coefficient is missing, or when a gcd was cut short (a
// ceiling or a stop, whose record is then left in field_trip_slot()).
std::optional<GosperForm> gosper_form(const BiRatFnPoly& A0, const BiRatFnPoly& B0);

// One solution of M·v = b (free unknowns 0), none when inconsistent, or the
// budget's / the field-element ceiling's SearchExhausted.
std::expected<std::optional<std::vector<BiRatFn>>, QHolonomicError> solve_system(std::vector<std::vector<BiRatFn>> M,
                                                                               std::vector<BiRatFn> b);

std::expected<QZeilbergerResult, QHolonomicError> search(const QHyperTerm& term, ExprId q, ExprId n, ExprId k,
                                                        ExprPool& pool, const QZeilbergerOptions& options);

// Expressions of the tower's values in q, q^n and q^k.
ExprId unipoly_expr(const UniRatFnPoly& p, ExprId q, ExprId v, ExprPool& pool);
ExprId birat_expr(const BiRatFn& b, ExprId q, ExprId n, ExprPool& pool);
ExprId trirat_expr(const TriRatFn& R, ExprId q, ExprId n, ExprId k, ExprPool& pool);
ExprId unirat_expr(const UniRatFn& c, ExprId q, ExprPool& pool);

}  // namespace vantorel::qzeil
