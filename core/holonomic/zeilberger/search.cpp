// The search of Zeilberger's algorithm: the data of each order (shift
// quotients, common denominator, Gosper form), one linear system per probe,
// and the exact verification of the certificate it gives.
#include "core/holonomic/zeilberger/search.hpp"

#include <fmt/format.h>

#include "core/holonomic/zeilberger/hyper_term.hpp"
#include "core/holonomic/zeilberger/shift.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::zeilberger {
namespace {

using Poly = UniRatFnPoly;

// What the probes of one order share.
struct OrderData {
  bool usable = false;
  std::vector<BiRatFn> r;  // F(n+i, k)/F(n, k), i = 0..J
  Poly A, Bp, H, L;        // Gosper form: A·X(k+1) − B'·X(k) = Σ a_i·P_i
  std::vector<Poly> P;     // P_i = H·c_i
  std::vector<Poly> xcols;  // A·(k+1)^j − B'·k^j for j = 0, 1, …
  Poly a_pow, b_pow;        // A·(k+1)^j and B'·k^j for the next j
};

// Stops of the search: the budget, checked directly, and the tower's work
// guard, whose gcds check it inside.
class Stops {
 public:
  // True when the search must end; the error is then set.
  bool hit() {
    if (error_) return true;
    if (auto st = budget::check(); !st) return stop_for_budget(st.error());
    if (auto& slot = qfield::stop_slot()) {
      if (const auto* b = std::get_if<qfield_stop::BudgetStop>(&*slot)) return stop_for_budget(b->error);
      if (const auto* s = std::get_if<qfield_stop::SizeCeiling>(&*slot))
        error_ = HolonomicError::search_exhausted(fmt::format(
            "the exact coefficients of the search grew past the work guard's size ceiling ({} > {})", s->size,
            qfield::kSizeCeiling));
      else
        error_ = HolonomicError::search_exhausted(fmt::format(
            "the gcd work of the search passed the work guard's ceiling of {} steps", qfield::kProbeCeiling));
      return true;
    }
    return false;
  }
  const HolonomicError& error() const { return *error_; }

 private:
  bool stop_for_budget(const BudgetExceeded& e) {
    budget::store_trip(e);
    error_ = HolonomicError::search_exhausted("the search was stopped: " + e.message());
    return true;
  }
  std::optional<HolonomicError> error_;
};

UniRatFn rational(std::int64_t v) { return UniRatFn::from_rational(BigRat(BigInt::from_i64(v), BigInt(1))); }

// p at n = n0, when every coefficient is defined there and the leading one
// does not vanish.
std::optional<RatUniPoly> at_point(const Poly& p, long n0) {
  RatUniPoly out;
  for (const UniRatFn& c : p) {
    auto v = UniRatFn::eval(c, BigRat(BigInt(n0), BigInt(1)));
    if (!v) return std::nullopt;
    out.push_back(std::move(*v));
  }
  if (out.empty() || out.back().sign() == 0) return std::nullopt;
  return out;
}

// A and B at one point n0 where both keep their degree in k: a common factor
// of A(k) and B(k + j) over Q(n), primitive over Z[n], keeps a leading
// coefficient that does not vanish at n0, so a trivial gcd of the images
// proves the gcd over Q(n) trivial without computing it.
std::optional<std::pair<RatUniPoly, RatUniPoly>> images(const Poly& a, const Poly& b) {
  for (long n0 : {1009L, 2003L, 3001L, 4001L}) {
    auto sa = at_point(a, n0), sb = at_point(b, n0);
    if (sa && sb) return std::pair(std::move(*sa), std::move(*sb));
  }
  return std::nullopt;
}

// Gosper's reduction of Z·A0/B0 (both monic): A/B·H(k+1)/H(k) with
// gcd(A(k), B(k+j)) = 1 for 0 ≤ j ≤ S.
bool gosper_form(Poly a, Poly b, OrderData& out, Stops& stops) {
  const std::int64_t bound = std::max<std::int64_t>(a.degree() + b.degree(), 1) + 32;
  Poly h = Poly::one();
  auto img = images(a, b);
  std::int64_t j = 0;
  while (!stops.hit()) {
    const bool maybe = !img || RatUniPoly::gcd_shifted(img->first, img->second, j).degree() >= 1;
    const Poly g = maybe ? Poly::gcd(a, Poly::shift(b, j)) : Poly::one();
    if (g.degree() >= 1) {
      auto qa = Poly::exact_div(a, g);
      auto qb = Poly::exact_div(b, Poly::shift(g, -j));
      if (!qa || !qb) return false;
      a = std::move(*qa);
      b = std::move(*qb);
      for (std::int64_t i = 1; i <= j; ++i) h = Poly::mul(h, Poly::shift(g, -i));
      img = images(a, b);
      j = 0;
    } else if (j >= bound) {
      break;
    } else {
      ++j;
    }
  }
  out.A = std::move(a);
  out.Bp = Poly::shift(b, -1);
  out.H = std::move(h);
  return true;
}

// The data of order J from the quotients r_0..r_J and ρ.
OrderData build_order(std::vector<BiRatFn> r, const BiRatFn& rho, Stops& stops) {
  OrderData d;
  d.r = std::move(r);
  Poly L = Poly::one();
  // A stop between the steps: at order 5 and above one lcm over Q(n) takes
  // seconds, and the whole loop minutes.
  for (const BiRatFn& q : d.r) {
    if (stops.hit()) return d;
    L = Poly::lcm(L, q.den);
  }
  if (stops.hit()) return d;
  L = Poly::make_monic(L);
  if (L.is_zero()) return d;
  auto c = BiRatFn::mul_poly_exact(d.r, L);
  if (!c || stops.hit()) return d;
  Poly a0 = Poly::mul(rho.num, L), b0 = Poly::mul(rho.den, Poly::shift(L, 1));
  const UniRatFn la = Poly::leading_coeff(a0), lb = Poly::leading_coeff(b0);
  auto z = UniRatFn::div(la, lb);
  if (!z || la.is_zero()) return d;
  a0 = Poly::make_monic(a0);
  b0 = Poly::make_monic(b0);
  d.L = std::move(L);
  if (!gosper_form(std::move(a0), std::move(b0), d, stops) || stops.hit()) return d;
  d.A = Poly::scale(d.A, *z);
  for (const Poly& ci : *c) {
    if (stops.hit()) return d;
    d.P.push_back(Poly::mul(d.H, ci));
  }
  d.a_pow = d.A;
  d.b_pow = d.Bp;
  d.usable = true;
  return d;
}

const Poly& x_column(OrderData& d, std::size_t j) {
  static const Poly k_plus_1{{UniRatFn::one(), UniRatFn::one()}};
  while (d.xcols.size() <= j) {
    d.xcols.push_back(Poly::sub(d.a_pow, d.b_pow));
    d.a_pow = Poly::mul(d.a_pow, k_plus_1);
    d.b_pow = Poly::mul(d.b_pow, Poly::var());
  }
  return d.xcols[j];
}

// The guard disarmed for a scope and re-armed after it. The certificate of a
// consistent probe is built and verified with a fixed number of field
// operations; armed, their bivariate gcds run the step-by-step subresultant
// sequence, which on the large certificates of order 2 and above takes
// minutes where FLINT's gcd takes a fraction of a second.
class Disarmed {
 public:
  Disarmed() : saved_(qfield::current_guard()) { qfield::set_guard(qfield::work_guard{0, saved_.probes}); }
  Disarmed(const Disarmed&) = delete;
  Disarmed& operator=(const Disarmed&) = delete;
  ~Disarmed() { qfield::set_guard(saved_); }

 private:
  qfield::work_guard saved_;
};

struct Found {
  std::vector<RatUniPoly> p;
  BiRatFn R;
};

// One probe (J, d) on the data of order J; none when it has no solution or
// its certificate fails the identity.
std::optional<Found> run_probe(OrderData& od, std::uint64_t J, std::uint64_t deg, const BiRatFn& rho, Stops& stops) {
  x_column(od, deg);  // the cache grows first: the pointers below stay valid
  std::vector<const Poly*> columns;
  for (std::size_t j = 0; j <= deg; ++j) columns.push_back(&od.xcols[j]);
  std::vector<Poly> neg_p;
  for (std::size_t i = 0; i < J; ++i) neg_p.push_back(Poly::scale(od.P[i], rational(-1)));
  for (const Poly& q : neg_p) columns.push_back(&q);
  const Poly& rhs_poly = od.P[J];
  std::int64_t top = rhs_poly.degree();
  for (const Poly* c : columns) top = std::max(top, c->degree());
  for (const Poly& q : od.P) top = std::max(top, q.degree());
  const std::size_t rows_n = static_cast<std::size_t>(std::max<std::int64_t>(top, 0)) + 1;
  std::vector<std::vector<UniRatFn>> rows(rows_n, std::vector<UniRatFn>(columns.size(), UniRatFn::zero()));
  std::vector<UniRatFn> rhs(rows_n, UniRatFn::zero());
  for (std::size_t col = 0; col < columns.size(); ++col)
    for (std::size_t e = 0; e < columns[col]->size(); ++e) rows[e][col] = (*columns[col])[e];
  for (std::size_t e = 0; e < rhs_poly.size(); ++e) rhs[e] = rhs_poly[e];
  auto x = solve_probe(std::move(rows), std::move(rhs), [&] { return !stops.hit(); });
  if (!x || stops.hit()) return std::nullopt;
  const Disarmed plain;
  Poly X;
  for (std::size_t j = 0; j <= deg; ++j) X.push_back((*x)[j]);
  X = Poly::trim(std::move(X));
  BiRatFn R = BiRatFn::reduce(Poly::mul(od.Bp, X), Poly::mul(od.H, od.L));
  std::vector<UniRatFn> a(x->begin() + static_cast<std::ptrdiff_t>(deg + 1), x->end());
  a.push_back(UniRatFn::one());
  std::vector<RatUniPoly> p = qfield::clear_denominators(a);
  R = BiRatFn::mul(R, BiRatFn::from_uni(UniRatFn::from_poly(p[J])));
  // Σ p_i·r_i − (R(k+1)·ρ − R) must vanish.
  BiRatFn lhs = BiRatFn::zero();
  for (std::size_t i = 0; i <= J; ++i)
    lhs = BiRatFn::add(lhs, BiRatFn::mul(BiRatFn::from_uni(UniRatFn::from_poly(p[i])), od.r[i]));
  const BiRatFn delta = BiRatFn::sub(BiRatFn::mul(BiRatFn::shift(R, 1), rho), R);
  if (stops.hit() || !BiRatFn::sub(lhs, delta).is_zero()) return std::nullopt;
  return Found{std::move(p), std::move(R)};
}

}  // namespace

std::expected<CertificateRecord, HolonomicError> zeilberger(ExprId term, ExprId n, ExprId k, ExprPool& pool,
                                                           const ZeilbergerOpts& opts, bool minimal) {
  if (n == k)
    return std::unexpected(
        HolonomicError::invalid_input("the outer index n and the summation index k must be distinct symbols"));
  if (opts.max_order == 0 || opts.max_degree == 0)
    return std::unexpected(HolonomicError::invalid_input("max_order and max_degree must both be at least 1"));
  auto f = parse_term(term, n, k, pool);
  if (!f) return std::unexpected(f.error());
  auto rho = k_ratio(*f);
  if (!rho) return std::unexpected(rho.error());

  qfield::ArmedScope guard;
  Stops stops;
  std::vector<std::uint64_t> counters;
  std::vector<BiRatFn> ratios{BiRatFn::one()};  // r_0, r_1, … as far as built
  std::vector<OrderData> orders;                // orders 1, 2, … as far as built
  std::optional<HolonomicError> failure;
  std::optional<std::pair<std::uint64_t, Found>> found;
  for_each_probe(opts, minimal, [&](Probe pr) {
    if (counters.size() < pr.order) counters.resize(pr.order, 0);
    ++counters[pr.order - 1];
    if (stops.hit()) return false;
    while (orders.size() < pr.order) {
      const std::uint64_t J = orders.size() + 1;
      while (ratios.size() <= J) {
        auto r = n_ratio(*f, static_cast<std::int64_t>(ratios.size()));
        if (!r) {
          failure = r.error();
          return false;
        }
        ratios.push_back(std::move(*r));
      }
      orders.push_back(build_order(std::vector<BiRatFn>(ratios.begin(), ratios.begin() + J + 1), *rho, stops));
      if (stops.hit()) return false;
    }
    OrderData& od = orders[pr.order - 1];
    if (!od.usable) return true;
    auto got = run_probe(od, pr.order, pr.degree, *rho, stops);
    if (stops.hit()) return false;
    if (!got) return true;
    found.emplace(pr.order, std::move(*got));
    return false;
  });
  if (stops.hit()) return std::unexpected(stops.error());
  if (failure) return std::unexpected(*failure);
  if (!found)
    return std::unexpected(HolonomicError::search_exhausted(
        fmt::format("no verified P-recursive relation of order <= {} with certificate degree <= {} in k was found for {}",
                    opts.max_order, opts.max_degree, message_text(pool, term))));
  CertificateRecord out;
  out.order = found->first;
  for (const RatUniPoly& p : found->second.p) out.coeffs.push_back(to_expr(pool, n, p));
  out.certificate = to_expr(pool, n, k, found->second.R);
  out.order_is_minimal = order_is_minimal(out.order, counters, opts.max_order, opts.max_degree);
  out.steps.push_back(RewriteStep{"zeilberger_certificate", term, out.certificate, {}});
  return out;
}

ExprId telescoped_term(const CertificateRecord& cert, ExprId term, ExprPool& pool) {
  return rules::simplify(pool.mul({cert.certificate, term}), pool).value;
}

std::pair<ExprId, ExprId> default_limits(ExprId n, ExprPool& pool) { return {pool.integer(0), n}; }

}  // namespace vantorel::zeilberger
