// The probe search: the data of each order, one linear system per probe,
// the certificate of a solution and its exact verification.
#include "core/holonomic/qzeil/search.hpp"

#include <variant>

#include <fmt/format.h>

#include "core/holonomic/zeilberger/hyper_term.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::qzeil {
namespace {

constexpr std::uint64_t kMaxSearchOrder = 64;
constexpr std::uint64_t kMaxSearchDegree = 4096;

using Poly = BiRatFnPoly;
using Err = QHolonomicError;

// What the stop records say after a unit of work.
enum class Trip { None, Refuse, End };

Trip take_trips(std::optional<Err>& end) {
  if (auto f = take_field_stop()) {
    if (const auto* b = std::get_if<field_stop::Budget>(&*f)) {
      end = budget_error(b->error);
      return Trip::End;
    }
    return Trip::Refuse;
  }
  if (auto s = qfield::take_stop()) {
    if (const auto* b = std::get_if<qfield_stop::BudgetStop>(&*s)) {
      end = budget_error(b->error);
      return Trip::End;
    }
    return Trip::Refuse;
  }
  return Trip::None;
}

// The budget error of a stop parked in either record, taking it; none
// (and both records left as they are) when neither holds one.
std::optional<Err> parked_budget_stop() {
  auto& f = field_trip_slot();
  if (f)
    if (const auto* b = std::get_if<field_stop::Budget>(&*f)) {
      Err e = budget_error(b->error);
      f.reset();
      return e;
    }
  auto& g = qfield::trip_slot();
  if (g)
    if (const auto* b = std::get_if<qfield_stop::BudgetStop>(&*g)) {
      Err e = budget_error(b->error);
      g.reset();
      return e;
    }
  return std::nullopt;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// A·Y(q·x) − Bm·Y(x) for Y = x^j.
Poly certificate_column(const QOrderData& od, std::size_t j) {
  Poly xj = Poly::monomial(j);
  const Poly a = Poly::scale(Poly::mul(od.A, xj), BiRatFn::from_uni(var_pow(static_cast<std::int64_t>(j))));
  return Poly::sub(a, Poly::mul(od.Bm, xj));
}

struct Candidate {
  std::vector<UniRatFnPoly> coeffs;
  TriRatFn R;
};

// The q-denominators of the coefficient polynomials cleared: the
// polynomials over Q[q] and the factor e they were multiplied by.
std::optional<std::pair<std::vector<UniRatFnPoly>, UniRatFn>> clear_q_denominators(
    const std::vector<UniRatFnPoly>& polys) {
  std::vector<UniRatFn> flat;
  for (const UniRatFnPoly& p : polys) flat.insert(flat.end(), p.begin(), p.end());
  std::size_t first = 0;
  while (first < flat.size() && flat[first].is_zero()) ++first;
  if (first == flat.size()) return std::nullopt;
  const std::vector<RatUniPoly> cleared = qfield::clear_denominators(flat);
  const UniRatFn e = *UniRatFn::div(UniRatFn::reduce(cleared[first], RatUniPoly::constant(BigRat(BigInt(1), BigInt(1)))),
                                    flat[first]);
  std::vector<UniRatFnPoly> out;
  std::size_t at = 0;
  for (const UniRatFnPoly& p : polys) {
    UniRatFnPoly r;
    for (std::size_t i = 0; i < p.size(); ++i, ++at)
      r.push_back(UniRatFn::reduce(cleared[at], RatUniPoly::constant(BigRat(BigInt(1), BigInt(1)))));
    out.push_back(UniRatFnPoly::trim(std::move(r)));
  }
  return std::pair(std::move(out), e);
}

}  // namespace

std::optional<std::uint64_t> CellLedger::admit(std::uint64_t E, std::uint64_t U) const {
  std::uint64_t cells = 0;
  if (__builtin_mul_overflow(E, U, &cells) || cells > kMaxSystemCells ||
      saturating_add(cumulative, cells) > kMaxCumulativeSystemCells)
    return std::nullopt;
  return cells;
}

void CellLedger::charge(std::uint64_t cells) { cumulative = saturating_add(cumulative, cells); }

std::expected<QOrderData, QHolonomicError> order_data(const QHyperTerm& term, const TriRatFn& sigma, std::uint64_t i) {
  QOrderData od;
  for (std::uint64_t j = 0; j <= i; ++j) {
    auto r = n_shift_quotient(term, static_cast<std::int64_t>(j));
    if (!r) return std::unexpected(r.error());
    od.rho.push_back(std::move(*r));
  }
  // Without data because a ceiling or a stop fired on the way (its record
  // is left for the caller): the order's probes are refusals then. The
  // division by a denominator that L is a multiple of fails only so.
  const auto unfinished = [&] {
    od.cut_short = field_trip_slot().has_value() || qfield::trip_slot().has_value();
    return od;
  };
  Poly L = Poly::one();
  for (const TriRatFn& r : od.rho) L = Poly::lcm(L, r.den);
  std::vector<Poly> P;
  for (const TriRatFn& r : od.rho) {
    auto p = Poly::div_exact(Poly::mul(r.num, L), r.den);
    if (!p) return unfinished();
    P.push_back(std::move(*p));
  }
  const Poly A0 = Poly::mul(sigma.num, L), B0 = Poly::mul(sigma.den, Poly::q_shift_k(L, 1));
  auto gf = gosper_form(A0, B0);
  if (!gf) return unfinished();
  od.L = std::move(L);
  od.A = std::move(gf->A);
  od.Bm = Poly::q_shift_k(gf->B, -1);
  od.T = std::move(gf->T);
  for (const Poly& p : P) od.cols.push_back(Poly::mul(od.T, p));
  od.usable = true;
  return od;
}

namespace {

// What one probe came to: nothing, a refusal by a ceiling or a stop record,
// or a verified candidate; an error ends the search.
enum class Miss { None, Refused };
using ProbeOutcome = std::expected<std::variant<Miss, Candidate>, Err>;

// The stop records after a unit of work, as the probe's outcome.
std::optional<ProbeOutcome> tripped(std::optional<Err>& end) {
  const Trip x = take_trips(end);
  if (x == Trip::None) return std::nullopt;
  if (x == Trip::End) return std::unexpected(*end);
  return Miss::Refused;
}

// The candidate of a solution v: a = (a_0 … a_{J−1}, 1), Y = Σ c_j·x^j,
// R = Bm·Y/(T·L), its denominators cleared, kept only when the telescoping
// identity holds exactly.
ProbeOutcome verify_candidate(const QOrderData& od, const std::vector<BiRatFn>& v, std::size_t d, std::size_t J,
                              const TriRatFn& sigma, std::optional<Err>& end) {
  std::vector<BiRatFn> a(v.begin() + static_cast<std::ptrdiff_t>(d + 1), v.end());
  a.push_back(BiRatFn::one());
  Poly Y = Poly::trim(Poly(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(d + 1)));
  TriRatFn R = TriRatFn::normalize(Poly::mul(od.Bm, Y), Poly::mul(od.T, od.L));
  if (auto x = tripped(end)) return *x;
  auto [polys, Mden] = clear_denominators(a);
  R = TriRatFn::normalize(Poly::scale(R.num, Mden), R.den);
  if (auto x = tripped(end)) return *x;
  if (auto cq = clear_q_denominators(polys)) {
    polys = std::move(cq->first);
    R = TriRatFn::mul(R, TriRatFn::from_uni(cq->second));
  }
  TriRatFn S = TriRatFn::zero();
  for (std::size_t i = 0; i <= J; ++i)
    S = TriRatFn::add(S, TriRatFn::mul(TriRatFn::from_birat(BiRatFn::from_poly(polys[i])), od.rho[i]));
  if (auto x = tripped(end)) return *x;
  const TriRatFn residual = TriRatFn::sub(S, TriRatFn::sub(TriRatFn::mul(TriRatFn::q_shift_k(R, 1), sigma), R));
  if (auto x = tripped(end)) return *x;
  if (!residual.is_zero()) return Miss::None;
  return Candidate{std::move(polys), std::move(R)};
}

// One probe of order J and certificate degree d: the linear system in the
// certificate's and the recurrence's coefficients, admitted against the
// cell ceilings, solved, and its solution verified.
ProbeOutcome run_probe(const QOrderData& od, std::size_t J, std::size_t d, const TriRatFn& sigma, CellLedger& ledger,
                       std::optional<Err>& end) {
  std::vector<Poly> cert_cols;
  for (std::size_t j = 0; j <= d; ++j) cert_cols.push_back(certificate_column(od, j));
  std::int64_t top = 0;
  for (const Poly& c : cert_cols) top = std::max(top, c.degree());
  for (const Poly& c : od.cols) top = std::max(top, c.degree());
  const std::uint64_t E = 1 + static_cast<std::uint64_t>(top), U = (d + 1) + J;
  const auto cells = ledger.admit(E, U);
  if (!cells) return Miss::Refused;
  std::vector<std::vector<BiRatFn>> M(E, std::vector<BiRatFn>(U, BiRatFn::zero()));
  std::vector<BiRatFn> b(E, BiRatFn::zero());
  for (std::size_t r = 0; r < E; ++r) {
    for (std::size_t j = 0; j <= d; ++j) M[r][j] = Poly::coeff(cert_cols[j], r);
    for (std::size_t i = 0; i < J; ++i) M[r][d + 1 + i] = BiRatFn::neg(Poly::coeff(od.cols[i], r));
    b[r] = Poly::coeff(od.cols[J], r);
  }
  auto sol = solve_system(std::move(M), std::move(b));
  ledger.charge(*cells);
  if (!sol) {
    if (sol.error().is<Err::SearchExhausted>() && sol.error().detail().starts_with("q-Zeilberger field-element ceiling"))
      return Miss::Refused;
    return std::unexpected(sol.error());
  }
  if (auto x = tripped(end)) return *x;
  if (!*sol) return Miss::None;
  return verify_candidate(od, **sol, d, J, sigma, end);
}

QZeilbergerResult as_result(Candidate c, std::uint64_t J, const std::vector<std::uint64_t>& counts,
                            const QZeilbergerOptions& o, ExprId q, ExprId n, ExprId k, ExprPool& pool) {
  QZeilbergerResult out;
  for (const UniRatFnPoly& p : c.coeffs) out.coeffs.push_back(rules::simplify(unipoly_expr(p, q, n, pool), pool).value);
  out.coeff_polys = std::move(c.coeffs);
  out.certificate_id = rules::simplify(trirat_expr(c.R, q, n, k, pool), pool).value;
  out.certificate = std::move(c.R);
  out.order = J;
  for (std::uint64_t m : counts) out.probes += m;
  out.order_is_minimal = zeilberger::order_is_minimal(J, counts, o.max_order, o.max_degree);
  return out;
}

Err exhausted(const QZeilbergerOptions& o, bool refused) {
  std::string suffix;
  if (refused)
    suffix = fmt::format(
        " (at least one (order, degree) combination within these bounds was refused by this module's resource "
        "ceilings rather than attempted — MAX_SYSTEM_CELLS = {} equations x unknowns for any single probe, "
        "MAX_CUMULATIVE_SYSTEM_CELLS = {} across the whole search, MAX_FIELD_ELEMENT_TERMS = {} rational numbers in "
        "any one coefficient of the linear system or of a gcd in the Gosper form; so this is NOT a statement that no q-recurrence exists within "
        "these bounds)",
        kMaxSystemCells, kMaxCumulativeSystemCells, kMaxFieldElementTerms);
  return Err::search_exhausted(fmt::format(
      "no verified q-recurrence of order <= {} with certificate degree <= {} in q^k was found{}", o.max_order,
      o.max_degree, suffix));
}

}  // namespace

std::expected<QZeilbergerResult, QHolonomicError> search(const QHyperTerm& term, ExprId q, ExprId n, ExprId k,
                                                        ExprPool& pool, const QZeilbergerOptions& o) {
  if (o.max_order == 0 || o.max_degree == 0)
    return std::unexpected(Err::invalid_input("max_order and max_degree must both be at least 1"));
  // The probe plan and the per-order counters are laid out before the first
  // probe, so both bounds are checked against a ceiling far above any system
  // the elimination could finish.
  if (o.max_order > kMaxSearchOrder || o.max_degree > kMaxSearchDegree)
    return std::unexpected(Err::invalid_input(fmt::format("max_order must be at most {} and max_degree at most {} (got {} and {})",
                                                          kMaxSearchOrder, kMaxSearchDegree, o.max_order, o.max_degree)));
  budget::trip_slot().reset();
  qfield::trip_slot().reset();
  take_field_stop();
  if (auto stop = check_budget()) return std::unexpected(*stop);
  const qfield::ArmedScope armed;
  std::optional<Err> end;
  // A quotient cut short by a budget stop reports the stop, not its own text.
  const auto failed = [&](const Err& e) {
    if (take_trips(end) == Trip::End) return *end;
    return e;
  };
  auto sigma = k_shift_quotient(term);
  if (!sigma) return std::unexpected(failed(sigma.error()));

  std::vector<std::uint64_t> counts(o.max_order, 0);
  std::vector<QOrderData> orders;
  CellLedger ledger;
  bool refused = false;
  for (const zeilberger::Probe pr : probe_plan(o)) {
    const std::uint64_t J = pr.order, d = pr.degree;
    ++counts[J - 1];
    if (auto stop = check_budget()) return std::unexpected(*stop);
    // A budget stop parked by the last unit of work ends the search even
    // when the budget reads clear again (a memory stop after a release): the
    // products it cut short are not complete. Ceilings were that unit's to
    // report.
    if (auto stop = parked_budget_stop()) return std::unexpected(*stop);
    take_field_stop();
    qfield::take_stop();
    while (orders.size() < J) {
      auto od = order_data(term, *sigma, orders.size() + 1);
      if (!od) return std::unexpected(failed(od.error()));
      // A stop while the order's data was built ends the search; a ceiling
      // makes each of its probes a refusal, never a silent miss.
      if (od->cut_short)
        if (take_trips(end) == Trip::End) return std::unexpected(*end);
      orders.push_back(std::move(*od));
    }
    const QOrderData& od = orders[J - 1];
    if (!od.usable) {
      refused |= od.cut_short;
      continue;
    }
    auto r = run_probe(od, J, d, *sigma, ledger, end);
    if (!r) return std::unexpected(r.error());
    if (const Miss* m = std::get_if<Miss>(&*r)) {
      refused |= *m == Miss::Refused;
      continue;
    }
    return as_result(std::get<Candidate>(std::move(*r)), J, counts, o, q, n, k, pool);
  }
  if (auto stop = parked_budget_stop()) return std::unexpected(*stop);
  return std::unexpected(exhausted(o, refused));
}

// ---- expressions ----

namespace {

// q^(j·v): nothing for j = 0.
std::optional<ExprId> q_power_expr(ExprId q, ExprId v, std::size_t j, ExprPool& pool) {
  if (j == 0) return std::nullopt;
  if (j == 1) return pool.pow(q, v);
  return pool.pow(q, pool.mul({pool.integer_i64(static_cast<std::int64_t>(j)), v}));
}

template <class C, class F>
ExprId poly_expr(const std::vector<C>& coeffs, ExprId q, ExprId v, ExprPool& pool, F&& coeff_expr) {
  IdList terms;
  for (std::size_t j = 0; j < coeffs.size(); ++j) {
    if (coeffs[j].is_zero()) continue;
    const ExprId c = coeff_expr(coeffs[j]);
    const auto p = q_power_expr(q, v, j, pool);
    terms.push_back(p ? pool.mul({c, *p}) : c);
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

bool is_one(const UniRatFnPoly& p) { return p.size() == 1 && p[0].is_one(); }
bool is_one(const Poly& p) { return p.size() == 1 && p[0] == BiRatFn::one(); }

}  // namespace

ExprId unirat_expr(const UniRatFn& c, ExprId q, ExprPool& pool) { return zeilberger::to_expr(pool, q, c); }

ExprId unipoly_expr(const UniRatFnPoly& p, ExprId q, ExprId v, ExprPool& pool) {
  return poly_expr(p, q, v, pool, [&](const UniRatFn& c) { return unirat_expr(c, q, pool); });
}

ExprId birat_expr(const BiRatFn& b, ExprId q, ExprId n, ExprPool& pool) {
  const ExprId num = unipoly_expr(b.num, q, n, pool);
  if (is_one(b.den)) return num;
  return pool.mul({num, pool.pow(unipoly_expr(b.den, q, n, pool), pool.integer(-1))});
}

ExprId trirat_expr(const TriRatFn& R, ExprId q, ExprId n, ExprId k, ExprPool& pool) {
  const auto side = [&](const Poly& p) {
    return poly_expr(p, q, k, pool, [&](const BiRatFn& c) { return birat_expr(c, q, n, pool); });
  };
  const ExprId num = side(R.num);
  if (is_one(R.den)) return num;
  return pool.mul({num, pool.pow(side(R.den), pool.integer(-1))});
}

}  // namespace vantorel::qzeil
