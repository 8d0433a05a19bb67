// The small QPoly helpers of the integrators: coefficient access, calculus,
// the budgeted gcd, Yun's squarefree decomposition and exact square roots.
#include "core/budget/budget.hpp"
#include "core/flint/qpoly_gcd.hpp"
#include "core/poly/field_poly.hpp"

namespace vantorel {

namespace {
BigRat from_long(long v) { return BigRat::raw(BigInt(v), BigInt(1)); }

// The gcd with budget checkpoints between the primes of its modular route;
// a small gcd runs in FLINT at once and charges nothing.
std::optional<QPoly> stoppable_gcd(const QPoly& a, const QPoly& b) {
  auto g = flint::gcd_checked(FmpqPoly(a), FmpqPoly(b), &qpoly::budget_checkpoint);
  if (!g) return std::nullopt;
  return QPoly(g->coefficients());
}
}  // namespace

bool qpoly::budget_checkpoint() { return !budget::is_cancelled() && budget::check_step().has_value(); }

QPoly QPoly::one() { return QPoly{from_long(1)}; }

bool QPoly::eq(const QPoly& a, const QPoly& b) {
  const std::int64_t da = degree(a);
  if (da != degree(b)) return false;
  for (std::int64_t i = 0; i <= da; ++i)
    if (!(a[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(i)])) return false;
  return true;
}

BigRat QPoly::coeff(const QPoly& p, std::int64_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= p.size()) return BigRat();
  return p[static_cast<std::size_t>(i)];
}

std::vector<BigRat> QPoly::coeffs_range(const QPoly& p, std::int64_t start, std::int64_t end) {
  std::vector<BigRat> out;
  for (std::int64_t i = start; i < end; ++i) out.push_back(coeff(p, i));
  return out;
}

QPoly QPoly::quo(const QPoly& a, const QPoly& b) { return div_rem(a, b).first; }

QPoly QPoly::derivative(const QPoly& p) { return field_poly::derivative(p); }

QPoly QPoly::integrate(const QPoly& p) {
  const QPoly t = trim(p);
  if (t.empty()) return {};
  QPoly out(t.size() + 1);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const BigRat k = from_long(static_cast<long>(i + 1));
    mpq_div(out[i + 1].get(), t[i].get(), k.get());
  }
  return trim(std::move(out));
}

std::optional<QPoly> QPoly::gcd_budgeted(const QPoly& a, const QPoly& b) {
  if (!qpoly::budget_checkpoint()) return std::nullopt;
  return stoppable_gcd(a, b);
}

std::optional<std::vector<SquarefreeFactor>> QPoly::squarefree_decomposition(const QPoly& p) {
  const QPoly f = monic(p);
  std::vector<SquarefreeFactor> out;
  if (degree(f) < 1) return out;
  const QPoly df = derivative(f);
  // The first gcd has the degree of p itself: for a product of hundreds of
  // powers, seconds in one FLINT call.
  const auto g0 = stoppable_gcd(f, df);
  if (!g0) return std::nullopt;
  const QPoly& g = *g0;
  if (degree(g) < 1) {
    out.push_back({f, 1});
    return out;
  }
  // The divisions at degree 2,400 take a tenth of a second each: large
  // ones pass a checkpoint first (small ones charge nothing).
  const bool large = degree(f) >= 64;
  const auto go_on = [&] { return !large || qpoly::budget_checkpoint(); };
  if (!go_on()) return std::nullopt;
  QPoly c = quo(f, g);
  if (!go_on()) return std::nullopt;
  QPoly w = sub(quo(df, g), derivative(c));
  const std::size_t cap = static_cast<std::size_t>(degree(f)) + 3;
  for (std::size_t i = 1; degree(c) >= 1; ++i) {
    if (i == cap || !go_on()) return std::nullopt;
    const auto h0 = stoppable_gcd(c, w);
    if (!h0) return std::nullopt;
    const QPoly& h = *h0;
    if (degree(h) >= 1) out.push_back({monic(h), i});
    c = quo(c, h);
    if (!go_on()) return std::nullopt;
    w = sub(quo(w, h), derivative(c));
  }
  return out;
}

std::optional<BigRat> rational_sqrt(const BigRat& r) {
  if (r.sign() < 0) return std::nullopt;
  const BigInt n = r.num(), d = r.den();
  if (!mpz_perfect_square_p(n.get()) || !mpz_perfect_square_p(d.get())) return std::nullopt;
  BigInt sn, sd;
  mpz_sqrt(sn.get(), n.get());
  mpz_sqrt(sd.get(), d.get());
  return BigRat(std::move(sn), std::move(sd));
}

}  // namespace vantorel
