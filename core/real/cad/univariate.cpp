// The univariate building blocks: the combined polynomial, the root bound,
// exact evaluation and signs at rational points and at isolated roots.
#include "core/real/cad/univariate.hpp"

#include <gmp.h>

#include <utility>

namespace vantorel::cad {

UniPoly combined_poly(ExprId var, const std::vector<UniPoly>& polys) {
  std::optional<UniPoly> acc;
  for (const UniPoly& p : polys) {
    if (p.is_zero()) continue;
    UniPoly s = p.squarefree_part();
    acc = acc ? acc->lcm(s) : std::move(s);
  }
  if (!acc) return UniPoly::from_coefficients(std::vector<std::int64_t>{1}, var);
  return acc->squarefree_part();
}

BigRat root_bound(const UniPoly& p) {
  if (p.degree() < 1) return BigRat(BigInt(1), BigInt(1));
  const Coeffs c = p.coefficients();
  BigInt sum(0), magnitude;
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    mpz_abs(magnitude.get(), c[i].get());
    mpz_add(sum.get(), sum.get(), magnitude.get());
  }
  BigInt lead = c.back();
  mpz_abs(lead.get(), lead.get());
  return BigRat(std::move(sum), std::move(lead)) + BigRat(BigInt(2), BigInt(1));
}

BigRat midpoint(const BigRat& a, const BigRat& b) { return (a + b) / BigRat(BigInt(2), BigInt(1)); }

BigRat eval_at_rational(const UniPoly& p, const BigRat& q) {
  const Coeffs c = p.coefficients();
  BigRat acc;
  for (std::size_t i = c.size(); i-- > 0;) acc = acc * q + BigRat(c[i], BigInt(1));
  return acc;
}

int sign_at(const Coeffs& p, const BigRat& q) {
  if (p.empty()) return 0;
  const BigInt a = q.num(), b = q.den();
  BigInt acc = p.back(), bpow(1);
  for (std::size_t i = p.size() - 1; i-- > 0;) {
    mpz_mul(acc.get(), acc.get(), a.get());
    mpz_mul(bpow.get(), bpow.get(), b.get());
    mpz_addmul(acc.get(), p[i].get(), bpow.get());
  }
  return acc.sign();
}

std::expected<std::vector<RootInterval>, CadError> isolate(const UniPoly& p) {
  if (auto ok = charge(); !ok) return std::unexpected(std::move(ok.error()));
  auto roots = real_roots::isolate_real_roots(p.squarefree_part());
  if (!roots) {
    // The isolation gives up when the budget stops it, with the stop parked:
    // that is the stop, reported as charge() reports one.
    if (const auto& stop = budget::trip_slot();
        stop && roots.error().kind() == RealRootError::Kind::IsolationIncomplete)
      return std::unexpected(CadError::refusal(std::string(kStoppedPrefix) + stop->message()));
    return std::unexpected(CadError(std::move(roots.error())));
  }
  return std::move(*roots);
}

namespace {

// Halvings allowed while separating a root from the roots of another
// polynomial; distinct algebraic numbers of the degrees met here are far
// closer to each other than 2^-4000 only for inputs nobody decides this way.
constexpr int kMaxSeparationSteps = 4000;

bool meets(const RootInterval& r, const BigRat& lo, const BigRat& hi) { return r.lo <= hi && r.hi >= lo; }

// Halves [lo, hi] keeping the sign change of p (whose root inside is not at
// the midpoint: it is irrational, or p has no root there).
void halve(const Coeffs& p, BigRat& lo, BigRat& hi) {
  BigRat m = midpoint(lo, hi);
  const int sm = sign_at(p, m);
  if (sm == 0) {
    lo = m;
    hi = std::move(m);
  } else if (sm == sign_at(p, lo)) {
    lo = std::move(m);
  } else {
    hi = std::move(m);
  }
}

}  // namespace

std::expected<int, CadError> sign_at_root(const UniPoly& u, const RootSample& root) {
  const Coeffs uc = u.coefficients();
  if (root.lo == root.hi) return sign_at(uc, root.lo);
  // u vanishes at the root exactly when g = gcd(u, s) does; g divides the
  // squarefree s, so it has at most this one root in the interval, a simple
  // one, and none at the ends: a sign change of g decides.
  if (auto g = u.gcd(root.poly); g && g->degree() >= 1) {
    const Coeffs gc = g->coefficients();
    if (sign_at(gc, root.lo) * sign_at(gc, root.hi) < 0) return 0;
  }
  if (u.degree() < 1) return sign_at(uc, root.lo);
  auto others = isolate(u);
  if (!others) return std::unexpected(std::move(others.error()));
  const Coeffs sc = root.poly.coefficients();
  const Coeffs vc = u.squarefree_part().coefficients();
  BigRat lo = root.lo, hi = root.hi;
  for (int step = 0; step < kMaxSeparationSteps; ++step) {
    RootInterval* hit = nullptr;
    for (RootInterval& r : *others)
      if (meets(r, lo, hi)) hit = &r;
    if (!hit) return sign_at(uc, lo);
    // Narrow the wider of the two intervals.
    if (hit->lo != hit->hi && hit->hi - hit->lo > hi - lo)
      halve(vc, hit->lo, hit->hi);
    else
      halve(sc, lo, hi);
  }
  return std::unexpected(CadError::refusal("could not separate an irrational sample root from the roots of an atom"));
}

std::expected<void, CadError> charge() {
  auto ok = budget::check();
  if (ok) return {};
  budget::store_trip(ok.error());
  return std::unexpected(CadError::refusal(std::string(kStoppedPrefix) + ok.error().message()));
}

std::optional<std::size_t> CadError::wrapped_position() const {
  switch (kind()) {
    case Kind::PolyConversion: return static_cast<std::size_t>(as<PolyConversion>().inner.kind());
    case Kind::Diff: return static_cast<std::size_t>(as<Diff>().inner.kind());
    case Kind::Resultant: return static_cast<std::size_t>(as<Resultant>().inner.kind());
    case Kind::RealRoots: return static_cast<std::size_t>(as<RealRoots>().inner.kind());
    default: return std::nullopt;
  }
}

bool CadError::is_stop() const { return is<Cad>() && as<Cad>().text.starts_with(kStoppedPrefix); }

}  // namespace vantorel::cad
