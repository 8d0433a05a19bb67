// Newton–Puiseux expansion of plane curves over Q, with the rational-root
// search and the irreducible factors it rests on.
#include "core/poly/puiseux.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/flint/integer.hpp"
#include "core/flint/poly.hpp"

namespace vantorel {

namespace residues {

// Builds the divisor list one prime at a time and then sorts it, so the order in which the
// factorisation lists the primes does not matter. For 12 the list grows from 1 to 1, 2, 4 and then
// to 1, 2, 4, 3, 6, 12.
std::optional<std::vector<BigInt>> trial_factor(const BigInt& n) {
  BigInt a = n;
  mpz_abs(a.get(), a.get());
  if (a.is_zero()) return std::vector<BigInt>{BigInt(1)};
  if (mpz_sizeinbase(a.get(), 2) > kMaxTrialFactorBits) return std::nullopt;
  // The order of trial division (each d ≤ √|n| ascending, then |n|/d), from
  // the prime factorisation: the divisions up to √|n| cost seconds at 40
  // bits, the factorisation microseconds.
  std::vector<BigInt> all{BigInt(1)};
  for (const auto& [p, e] : flint::factor_integer(flint::fmpz_from_integer(a)).factors) {
    const BigInt prime = flint::integer_from_fmpz(p);
    // The size is fixed before the powers of this prime are added, so each new power multiplies
    // only divisors free of it. Reading the growing size instead would produce powers beyond p^e.
    const std::size_t before = all.size();
    BigInt power(1);
    for (std::uint64_t k = 1; k <= e; ++k) {
      mpz_mul(power.get(), power.get(), prime.get());
      for (std::size_t i = 0; i < before; ++i) {
        if (!qpoly::budget_checkpoint()) return std::nullopt;
        BigInt d;
        mpz_mul(d.get(), all[i].get(), power.get());
        all.push_back(std::move(d));
      }
    }
  }
  // Pairing needs ascending order: the loop below stops at the first d with d² > a, since its
  // cofactor has already been emitted.
  std::sort(all.begin(), all.end());
  std::vector<BigInt> out;
  BigInt sq, q;
  for (const BigInt& d : all) {
    mpz_mul(sq.get(), d.get(), d.get());
    if (sq > a) break;
    out.push_back(d);
    mpz_divexact(q.get(), a.get(), d.get());
    // For a perfect square the root is its own cofactor and is listed once: 9 gives 1, 9, 3.
    if (q != d) out.push_back(q);
  }
  return out;
}

}  // namespace residues

namespace puiseux {
namespace {

// Key: (x exponent, y exponent); coefficients never zero.
using PPoly = std::map<std::pair<BigRat, std::uint32_t>, BigRat>;

// The tail of a branch as seen from one level of the recursion: exponents are relative to that
// level's y, and the caller adds its own γ. `exact` is false when the expansion was cut off by the
// order or the depth.
struct Partial {
  std::vector<std::pair<BigRat, BigRat>> terms;
  bool exact;
};

constexpr std::uint32_t kMaxDepth = 64;
// Trial division of the end coefficients beyond this size would take longer
// than factoring; such polynomials take their rational roots from FLINT.
constexpr std::size_t kTrialDivisionBits = 40;

BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }
BigRat rpow(const BigRat& c, std::uint32_t e) {
  BigRat r = rat(1);
  for (std::uint32_t i = 0; i < e; ++i) r = (r * c);
  return r;
}
BigRat from_int(const BigInt& v) { return BigRat(v, BigInt(1)); }

// Keeps the rule that no stored coefficient is zero. A cancelled entry left in the map would act
// as a false point of the Newton polygon or a false lowest exponent.
void add_term(PPoly& p, std::pair<BigRat, std::uint32_t> key, const BigRat& c) {
  if (c.sign() == 0) return;
  auto [it, fresh] = p.emplace(std::move(key), c);
  if (!fresh) {
    it->second = (it->second + c);
    if (it->second.sign() == 0) p.erase(it);
  }
}

// Shifts the x exponents so that the smallest is 0. Subtracting the same amount from each key
// cannot make two keys collide.
void divide_x_power(PPoly& p) {
  if (p.empty()) return;
  BigRat m = p.begin()->first.first;  // keys sort by x exponent first
  if (m.sign() == 0) return;
  PPoly out;
  for (auto& [key, c] : p) {
    BigRat x;
    mpq_sub(x.get(), key.first.get(), m.get());
    out.emplace(std::make_pair(std::move(x), key.second), c);
  }
  p = std::move(out);
}

std::vector<BigRat> dense_in_y(const std::map<std::uint32_t, BigRat>& by_y) {
  if (by_y.empty()) return {};
  std::vector<BigRat> out(static_cast<std::size_t>(by_y.rbegin()->first) + 1);
  for (const auto& [j, c] : by_y) out[j] = c;
  return out;
}

// P(x, c + y) by the binomial theorem: a·y^j contributes binom(j, v)·c^(j−v)·a to y^v. It moves a
// branch starting at y = c to one starting at 0.
PPoly shift_y(const PPoly& p, const BigRat& c) {
  if (c.sign() == 0) return p;
  PPoly out;
  for (const auto& [key, a] : p)
    for (std::uint32_t v = 0; v <= key.second; ++v)
      add_term(out, {key.first, v}, ((from_int(binomial(key.second, v)) * rpow(c, key.second - v)) * a));
  return out;
}

// P(x, x^γ·(c + y1)) divided by the largest power of x dividing it.
PPoly edge_substitute(const PPoly& p, const BigRat& gamma, const BigRat& c) {
  PPoly out;
  for (const auto& [key, a] : p) {
    const BigRat x = (key.first + (gamma * rat(key.second)));
    for (std::uint32_t v = 0; v <= key.second; ++v)
      add_term(out, {x, v}, ((from_int(binomial(key.second, v)) * rpow(c, key.second - v)) * a));
  }
  // With P = y² − x, γ = 1/2 and c = 1 the sum is x·(1 + 2y + y²) − x = x·(2y + y²), and the
  // division leaves 2y + y². The cancelled constant term reflects that c is a root of the edge
  // polynomial.
  divide_x_power(out);
  return out;
}

// `gamma` is the exponent of the next term of y. `keys` holds the monomials on the edge's line,
// interior points included, whose coefficients form the edge polynomial.
struct Edge {
  BigRat gamma;
  std::vector<std::pair<BigRat, std::uint32_t>> keys;
};

// The edges of the lower convex hull with positive slope γ, from the
// smallest y exponent to the largest.
std::vector<Edge> newton_polygon(const PPoly& p) {
  std::map<std::uint32_t, BigRat> lowest;
  for (const auto& [key, c] : p) {
    auto it = lowest.find(key.second);
    if (it == lowest.end()) lowest.emplace(key.second, key.first);
    else if (key.first < it->second) it->second = key.first;
  }
  if (lowest.size() < 2) return {};
  struct Pt {
    BigRat j, x;
  };
  std::vector<Pt> hull;
  for (const auto& [j, x] : lowest) {
    Pt q{rat(j), x};
    while (hull.size() >= 2) {
      const Pt& a = hull[hull.size() - 2];
      const Pt& b = hull.back();
      BigRat l, r, t;
      mpq_sub(t.get(), b.j.get(), a.j.get());
      mpq_sub(l.get(), q.x.get(), b.x.get());
      l = (t * l);
      mpq_sub(t.get(), q.j.get(), b.j.get());
      mpq_sub(r.get(), b.x.get(), a.x.get());
      r = (t * r);
      // Both sides are slopes multiplied by positive differences of j, so no division is needed.
      // Equality also pops, which merges collinear points into one edge; the scan of p below
      // collects the interior points again.
      if (l <= r) hull.pop_back();
      else break;
    }
    hull.push_back(std::move(q));
  }
  std::vector<Edge> edges;
  for (std::size_t i = 0; i + 1 < hull.size(); ++i) {
    const Pt& a = hull[i];
    const Pt& b = hull[i + 1];
    BigRat num, den, gamma;
    mpq_sub(num.get(), a.x.get(), b.x.get());
    mpq_sub(den.get(), b.j.get(), a.j.get());
    mpq_div(gamma.get(), num.get(), den.get());
    // γ is the negated slope of the edge. A γ of zero or less would not give a term vanishing at x
    // = 0, and the constant term has already been split off by newton_puiseux.
    if (gamma.sign() <= 0) continue;
    // On the edge x + γ·j has the constant value β. For y² − x the hull points (j, x) are (0, 1)
    // and (2, 0), so γ = 1/2, β = 1, and both monomials are collected.
    const BigRat beta = (a.x + (gamma * a.j));
    Edge e{gamma, {}};
    for (const auto& [key, c] : p)
      if ((key.first + (gamma * rat(key.second))) == beta) e.keys.push_back(key);
    edges.push_back(std::move(e));
  }
  return edges;
}

// Finds the tails with positive exponents of the solutions y(x) of p0 = 0, taking one term per
// level. `order` is what remains of the truncation order after the exponents already used. Edge
// roots that are not rational add no branch, so the result can be empty.
std::vector<Partial> step(const PPoly& p0, const BigRat& order, std::uint32_t depth) {
  PPoly p = p0;
  if (p.empty()) return {{{}, true}};
  if (depth > kMaxDepth) return {{{}, false}};
  std::vector<Partial> branches;
  std::uint32_t e = UINT32_MAX;
  for (const auto& [key, c] : p) e = std::min(e, key.second);
  // When y^e divides p, y = 0 solves it, so the series ends here exactly. One branch is recorded
  // whatever e is, and the quotient by y^e holds the remaining solutions.
  if (e >= 1) {
    branches.push_back({{}, true});
    PPoly shifted;
    for (auto& [key, c] : p) shifted.emplace(std::make_pair(key.first, key.second - e), c);
    p = std::move(shifted);
  }
  for (const Edge& edge : newton_polygon(p)) {
    std::map<std::uint32_t, BigRat> phi;
    for (const auto& key : edge.keys) {
      auto [it, fresh] = phi.emplace(key.second, p.at(key));
      if (!fresh) it->second = (it->second + p.at(key));
    }
    BigRat rest;
    mpq_sub(rest.get(), order.get(), edge.gamma.get());
    for (const BigRat& c : rational_roots(dense_in_y(phi))) {
      // A root 0 would give no leading term.
      if (c.sign() == 0) continue;
      // The term is kept although its exponent reaches or passes the remaining order. The branch
      // is marked inexact, and newton_puiseux drops such terms at the end.
      if (rest.sign() <= 0) {
        branches.push_back({{{edge.gamma, c}}, false});
        continue;
      }
      for (Partial& sub : step(edge_substitute(p, edge.gamma, c), rest, depth + 1)) {
        Partial out{{{edge.gamma, c}}, sub.exact};
        // Since y = x^γ·(c + y1), a term of y1 with exponent ex has exponent γ + ex in y.
        for (auto& [ex, a] : sub.terms) out.terms.emplace_back((edge.gamma + ex), std::move(a));
        branches.push_back(std::move(out));
      }
    }
  }
  return branches;
}

// Drops the trailing zeros of c and gives the index of its lowest nonzero
// coefficient; none when c is zero.
std::optional<std::size_t> trim_to_lowest(std::vector<BigRat>& c) {
  while (!c.empty() && c.back().sign() == 0) c.pop_back();
  if (c.empty()) return std::nullopt;
  std::size_t j0 = 0;
  while (c[j0].sign() == 0) ++j0;
  return j0;
}

// L·c_i for the lcm L of the denominators of c[from..].
std::vector<BigInt> cleared(const std::vector<BigRat>& c, std::size_t from) {
  BigInt l(1);
  for (std::size_t i = from; i < c.size(); ++i) mpz_lcm(l.get(), l.get(), mpq_denref(c[i].get()));
  std::vector<BigInt> out;
  const BigRat lq = from_int(l);
  // L is a multiple of each denominator here, so the product is an integer and its numerator is
  // the whole value.
  for (std::size_t i = from; i < c.size(); ++i) out.push_back((c[i] * lq).num());
  return out;
}

// Horner evaluation in exact rationals, from the highest coefficient down, so the zero test
// involves no rounding.
bool is_root(const std::vector<BigInt>& a, const BigRat& r) {
  BigRat acc;
  for (std::size_t i = a.size(); i-- > 0;) acc = ((acc * r) + from_int(a[i]));
  return acc.sign() == 0;
}

}  // namespace

BigInt binomial(std::uint32_t n, std::uint32_t k) {
  BigInt r;
  if (k > n) return r;
  mpz_bin_uiui(r.get(), n, k);
  return r;
}

// Uses the rational root theorem: a root p/q in lowest terms has p dividing the lowest nonzero
// coefficient and q the leading one. For 1 − 3t + 2t² the candidates are ±1 and ±1/2, and the
// roots found are 1 and 1/2.
std::vector<BigRat> rational_roots(std::vector<BigRat> c) {
  const auto low = trim_to_lowest(c);
  if (!low) return {};
  const std::size_t j0 = *low;
  std::vector<BigRat> roots;
  if (j0 > 0) roots.push_back(BigRat());
  if (c.size() - 1 <= j0) return roots;
  const std::vector<BigInt> a = cleared(c, j0);
  if (mpz_sizeinbase(a.front().get(), 2) > kTrialDivisionBits || mpz_sizeinbase(a.back().get(), 2) > kTrialDivisionBits) {
    // The roots are those of the linear factors.
    for (const QPoly& f : edge_factors(c))
      if (f.size() == 2) {
        // The factors are monic, so a linear one is t + f0 with root −f0.
        BigRat r;
        mpq_neg(r.get(), f[0].get());
        roots.push_back(std::move(r));
      }
    return roots;
  }
  const std::size_t found_before = roots.size();
  // A stopped divisor search ends the search; the stop stays in the budget
  // for the caller's next check.
  const auto ps = residues::trial_factor(a.front()), qs = residues::trial_factor(a.back());
  // Both numbers passed the 40-bit test, which is below trial_factor's own 48-bit limit, so a
  // missing list here means a budget stop or cancellation.
  if (!ps || !qs) return roots;
  for (const BigInt& p : *ps)
    for (const BigInt& q : *qs)
      for (int sign : {1, -1}) {
        BigRat r(p, q);
        if (sign < 0) mpq_neg(r.get(), r.get());
        // Several pairs can give the same value, such as 1/1 and 2/2. The search skips the root 0
        // stored earlier, because the candidates are nonzero.
        if (std::find(roots.begin() + static_cast<std::ptrdiff_t>(found_before), roots.end(), r) != roots.end()) continue;
        if (is_root(a, r)) roots.push_back(std::move(r));
      }
  return roots;
}

// Powers of t are stripped before factoring, so t itself is not among the results. An empty list
// stands for a zero polynomial, a single monomial or a failed factorisation alike.
std::vector<QPoly> edge_factors(std::vector<BigRat> c) {
  const auto low = trim_to_lowest(c);
  if (!low) return {};
  const std::size_t j0 = *low;
  if (c.size() - 1 <= j0) return {};
  const std::vector<BigInt> a = cleared(c, j0);
  auto factored = FmpzPoly::from_integers(a).factor();
  std::vector<QPoly> out;
  if (!factored) return out;
  for (const auto& [f, m] : factored->factors) {
    if (f.degree() < 1) continue;
    QPoly q;
    for (std::int64_t i = 0; i < f.length(); ++i) q.push_back(from_int(flint::integer_from_fmpz(f.coeff(static_cast<std::uint64_t>(i)))));
    // Integer factors may have another leading coefficient: 2t − 1 becomes t − 1/2.
    out.push_back(QPoly::monic(q));
  }
  return out;
}

// Starts a branch at each rational root c of P(0, y), then lets step find the terms of positive
// exponent. For y² = 1 + x and n = 2, c = 1 leads to x/2 and −x²/8; the latter has exponent 2 and
// is dropped, giving 1 + x/2 with order 2. Branches unbounded at x = 0 are not produced: x·y − 1
// gives none.
std::vector<PuiseuxBranch> newton_puiseux(const std::vector<BiTerm>& terms, std::uint32_t n) {
  PPoly p;
  for (const BiTerm& t : terms) add_term(p, {rat(t.x_exp), t.y_exp}, t.coeff);
  if (p.empty()) return {};
  // Needed before reading P(0, y): a common power of x would make it zero and hide all the
  // branches.
  divide_x_power(p);
  std::map<std::uint32_t, BigRat> p0;
  for (const auto& [key, c] : p)
    if (key.first.sign() == 0) p0.emplace(key.second, c);
  const BigRat order = rat(n);
  std::vector<PuiseuxBranch> out;
  for (const BigRat& c : rational_roots(dense_in_y(p0))) {
    for (Partial& part : step(shift_y(p, c), order, 0)) {
      PuiseuxBranch b;
      if (c.sign() != 0) b.terms.emplace_back(BigRat(), c);
      for (auto& t : part.terms)
        if (part.exact || t.first < order) b.terms.push_back(std::move(t));
      std::stable_sort(b.terms.begin(), b.terms.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      BigInt l(1);
      // Runs after truncation, so the denominators of dropped exponents do not count.
      for (const auto& t : b.terms) mpz_lcm(l.get(), l.get(), mpq_denref(t.first.get()));
      b.ramification = static_cast<std::uint64_t>(mpz_get_ui(l.get()));
      if (!part.exact) b.order = order;
      out.push_back(std::move(b));
    }
  }
  return out;
}

// Substitutes x = b + x' and expands at x' = 0, so the exponents returned belong to x − b.
std::vector<PuiseuxBranch> expansions_at(const std::vector<BiTerm>& terms, const BigRat& b, std::uint32_t n) {
  if (b.sign() == 0) return newton_puiseux(terms, n);
  std::map<std::pair<std::uint32_t, std::uint32_t>, BigRat> shifted;
  for (const BiTerm& t : terms)
    for (std::uint32_t i = 0; i <= t.x_exp; ++i) {
      const BigRat c = ((t.coeff * from_int(binomial(t.x_exp, i))) * rpow(b, t.x_exp - i));
      if (c.sign() == 0) continue;
      auto [it, fresh] = shifted.emplace(std::make_pair(i, t.y_exp), c);
      // A sum may cancel to zero and stay in the map, as the constant term does for x² − 1 at b =
      // 1. add_term discards it when newton_puiseux reads the moved terms.
      if (!fresh) it->second = (it->second + c);
    }
  std::vector<BiTerm> moved;
  for (const auto& [key, c] : shifted) moved.push_back({key.first, key.second, c});
  return newton_puiseux(moved, n);
}

}  // namespace puiseux
}  // namespace vantorel
