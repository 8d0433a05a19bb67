// The derived half: χ, its roots, the verdict, ρ and α, and the driver.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>

#include "core/holonomic/asymptotics/asymptotics.hpp"
#include "core/holonomic/asymptotics/fitted.hpp"
#include "core/flint/complex_roots.hpp"
#include "core/flint/poly.hpp"
#include "core/poly/qpoly.hpp"

namespace vantorel::asymptotics {

namespace ac = asymptotic_common;

namespace {

constexpr std::uint64_t kSearchCap = std::uint64_t{1} << 34;
constexpr double kModulusTolerance = 1e-6;

const BigRat& coeff_at(const QxPoly& p, std::size_t i) {
  static const BigRat zero;
  return i < p.size() ? p[i] : zero;
}

// p times the lcm of its denominators: the integer numerators.
std::vector<BigInt> cleared(const QxPoly& p) {
  BigInt l(1);
  for (const BigRat& c : p) mpz_lcm(l.get(), l.get(), c.den().get());
  std::vector<BigInt> out;
  for (const BigRat& c : p) {
    BigInt v = c.num();
    BigInt d = c.den();
    mpz_divexact(d.get(), l.get(), d.get());
    mpz_mul(v.get(), v.get(), d.get());
    out.push_back(std::move(v));
  }
  return out;
}

// f exactly as a rational: its significand times a power of two. Zero
// first: MPFR gives it the least exponent, and 2^(−emin) is a 2^30-bit
// number (a zero radius cost seconds and 128 MB).
BigRat exact_rational(const BigFloat& f) {
  if (mpfr_zero_p(f.get())) return BigRat();
  BigInt m;
  const mpfr_exp_t e = mpfr_get_z_2exp(m.get(), f.get());
  BigInt two_e(1);
  if (e >= 0) {
    mpz_mul_2exp(m.get(), m.get(), static_cast<mp_bitcnt_t>(e));
    return BigRat(m, BigInt(1));
  }
  mpz_mul_2exp(two_e.get(), two_e.get(), static_cast<mp_bitcnt_t>(-e));
  return BigRat(m, two_e);
}

// The interval [mid − rad, mid + rad].
std::pair<BigRat, BigRat> ends(const BigFloat& mid, const BigFloat& rad) {
  const BigRat m = exact_rational(mid), r = exact_rational(rad);
  return {m - r, m + r};
}

// The least and the largest |x|² over x in [lo, hi].
std::pair<BigRat, BigRat> square_bounds(const std::pair<BigRat, BigRat>& x) {
  const BigRat a = x.first.sign() < 0 ? -x.first : x.first, b = x.second.sign() < 0 ? -x.second : x.second;
  const BigRat& big = a < b ? b : a;
  const BigRat& small = a < b ? a : b;
  const bool straddles = x.first.sign() <= 0 && x.second.sign() >= 0;
  return {straddles ? BigRat() : small * small, big * big};
}

struct CertifiedRoot {
  double value;
  std::uint64_t multiplicity;
  BigRat lo, hi;  // the root lies in [lo, hi]
};

// The root of largest modulus of χ when ball arithmetic proves that it is
// unique: its modulus interval lies above every other root's, so it is real
// (its conjugate would share it), with its enclosure; none when the balls
// at the precisions tried do not separate it.
std::optional<CertifiedRoot> certified_dominant_root(const QxPoly& chi) {
  const QPoly w = QPoly::monic(QPoly(chi));
  if (QPoly::degree(w) <= 0) return std::nullopt;
  auto factors = QPoly::squarefree_decomposition(w);
  if (!factors) return std::nullopt;
  for (std::uint32_t prec : {128u, 512u, 2048u}) {
    struct Ball {
      BigRat lo2, hi2;
      bool real;
      std::pair<BigRat, BigRat> re;
      BigFloat mid;
      std::uint64_t multiplicity;
    };
    std::vector<Ball> balls;
    bool ok = true;
    for (const SquarefreeFactor& f : *factors) {
      if (QPoly::degree(f.factor) < 1) continue;
      auto enclosures = flint::complex_root_enclosures(cleared(f.factor), prec);
      if (!enclosures) {
        ok = false;
        break;
      }
      for (const flint::RootEnclosure& e : *enclosures) {
        const auto re = ends(e.re_mid, e.re_rad), im = ends(e.im_mid, e.im_rad);
        const auto [re_lo, re_hi] = square_bounds(re);
        const auto [im_lo, im_hi] = square_bounds(im);
        const bool real = im.first.sign() == 0 && im.second.sign() == 0;
        balls.push_back({re_lo + im_lo, re_hi + im_hi, real, re, e.re_mid, f.multiplicity});
      }
    }
    if (!ok || balls.empty()) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < balls.size(); ++i)
      if (balls[best].lo2 < balls[i].lo2) best = i;
    bool separated = balls[best].real;
    for (std::size_t i = 0; i < balls.size() && separated; ++i)
      if (i != best && !(balls[i].hi2 < balls[best].lo2)) separated = false;
    if (separated)
      return CertifiedRoot{mpfr_get_d(balls[best].mid.get(), MPFR_RNDN), balls[best].multiplicity,
                           balls[best].re.first, balls[best].re.second};
  }
  return std::nullopt;
}

// |a| when it is in [1, 2^34], else none.
std::optional<std::uint64_t> searchable(const BigInt& a) {
  BigInt m = a;
  mpz_abs(m.get(), m.get());
  if (m.sign() == 0 || !m.fits_i64() || static_cast<std::uint64_t>(m.to_i64()) > kSearchCap) return std::nullopt;
  return static_cast<std::uint64_t>(m.to_i64());
}

std::optional<std::size_t> lowest_nonzero(const std::vector<BigInt>& c) {
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c[i].sign() != 0) return i;
  return std::nullopt;
}

BigRat rat(std::int64_t num, std::uint64_t den = 1) {
  return BigRat(BigInt::from_i64(num), BigInt::from_u64(den));
}

std::string rational_text(const BigRat& q) { return q.to_string(); }

// χ and χ₁: the coefficients of n^D and n^(D−1) of each p_i.
QxPoly top_coefficients(const std::vector<QxPoly>& polys, std::size_t power) {
  QxPoly out;
  for (const QxPoly& p : polys) out.push_back(coeff_at(p, power));
  return out;
}

std::complex<double> horner(const std::vector<double>& c, std::complex<double> z) {
  std::complex<double> acc = 0;
  for (std::size_t i = c.size(); i-- > 0;) acc = acc * z + c[i];
  return acc;
}

double horner(const std::vector<double>& c, double x) {
  double acc = 0;
  for (std::size_t i = c.size(); i-- > 0;) acc = acc * x + c[i];
  return acc;
}

std::vector<double> to_doubles(const QxPoly& p) {
  std::vector<double> out;
  for (const BigRat& c : p) out.push_back(c.to_double());
  return out;
}

QxPoly derivative(const QxPoly& p) {
  QxPoly d = QPoly::derivative(QPoly(p));
  return d.empty() ? QxPoly{BigRat()} : d;
}

// With constant coefficients c_i and χ(0) ≠ 0, the generating function of
// u(start), u(start + 1), … is P/Q with Q(z) = z^J·χ(1/z) and P of degree
// < J read off the first J terms; the roots of χ whose factor cancels
// from P/Q are exactly those along which u has no component. The
// characteristic polynomial of the recurrence u satisfies, monic: t^J'·Q'(1/t)
// with Q' = Q/gcd(P, Q) (χ itself, up to a factor, when the gcd is 1), when
// every further supplied term satisfies it; none when the terms are zero or
// the input's extra terms contradict it.
std::optional<QxPoly> minimal_characteristic(const std::vector<QxPoly>& polys, const std::vector<BigRat>& terms) {
  const std::size_t J = polys.size() - 1;
  if (terms.size() < J || coeff_at(polys[0], 0).sign() == 0) return std::nullopt;
  QxPoly Q(J + 1), P(J);
  for (std::size_t k = 0; k <= J; ++k) Q[k] = coeff_at(polys[J - k], 0);
  for (std::size_t k = 0; k < J; ++k)
    for (std::size_t j = 0; j <= k; ++j) P[k] = P[k] + Q[j] * terms[k - j];
  P = ac::trim_trailing_zeros(std::move(P));
  if (ac::is_zero_poly(P)) return std::nullopt;
  const QPoly g = QPoly::gcd(QPoly::trim(P), QPoly::trim(Q));
  const QPoly reduced = QPoly::quo(QPoly::trim(Q), g);
  const std::int64_t d = QPoly::degree(reduced);
  if (d < 1) return std::nullopt;
  QxPoly chi(static_cast<std::size_t>(d) + 1);
  const BigRat lead = QPoly::coeff(reduced, 0);  // Q′(0), nonzero as Q(0) = c_J is
  for (std::int64_t i = 0; i <= d; ++i) chi[static_cast<std::size_t>(i)] = QPoly::coeff(reduced, d - i) / lead;
  // Σ χ_i·u(m + i) = 0 on every supplied window.
  for (std::size_t m = 0; m + static_cast<std::size_t>(d) < terms.size(); ++m) {
    BigRat sum;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(d); ++i) sum = sum + chi[i] * terms[m + i];
    if (sum.sign() != 0) return std::nullopt;
  }
  return chi;
}

}  // namespace

BigRat poly_eval(const QxPoly& p, const BigRat& x) {
  BigRat acc;
  for (std::size_t i = p.size(); i-- > 0;) acc = acc * x + p[i];
  return acc;
}

std::vector<std::uint64_t> integer_divisors(std::uint64_t a) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t d = 1; d * d <= a; ++d) {
    if (a % d != 0) continue;
    out.push_back(d);
    if (d != a / d) out.push_back(a / d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::pair<std::vector<std::int64_t>, bool> integer_zeros(const QxPoly& p, std::int64_t start) {
  const QxPoly lead = ac::trim_trailing_zeros(p);
  if (ac::poly_degree(lead) == 0) return {{}, true};
  const std::vector<BigInt> c = cleared(lead);
  std::vector<std::int64_t> found;
  if (c[0].sign() == 0 && start <= 0) found.push_back(0);
  const auto low = lowest_nonzero(c);
  const auto a = low ? searchable(c[*low]) : std::nullopt;
  if (!a) {
    // Too many divisors to try: the integer zeros are the roots of the
    // linear factors over Z. A zero past the 64-bit range at or above start
    // cannot be listed, and the list is then not complete.
    const auto factored = FmpzPoly::from_integers(c).factor();
    if (!factored) return {found, false};
    bool complete = true;
    for (const auto& [f, mult] : factored->factors) {
      if (f.degree() != 1) continue;
      const BigInt a1 = flint::integer_from_fmpz(f.coeff(1)), a0 = flint::integer_from_fmpz(f.coeff(0));
      if (mpz_divisible_p(a0.get(), a1.get()) == 0) continue;
      BigInt root;
      mpz_divexact(root.get(), a0.get(), a1.get());
      mpz_neg(root.get(), root.get());
      if (!root.fits_i64()) {
        if (root.sign() > 0) complete = false;
        continue;
      }
      const std::int64_t d = root.to_i64();
      if (d >= start && std::find(found.begin(), found.end(), d) == found.end()) found.push_back(d);
    }
    std::sort(found.begin(), found.end());
    return {found, complete};
  }
  auto record = [&](std::int64_t d) {
    if (d < start || std::find(found.begin(), found.end(), d) != found.end()) return;
    if (poly_eval(lead, rat(d)).sign() == 0) found.push_back(d);
  };
  for (std::uint64_t d : integer_divisors(*a)) {
    record(static_cast<std::int64_t>(d));
    record(-static_cast<std::int64_t>(d));
  }
  std::sort(found.begin(), found.end());
  return {found, true};
}

std::optional<std::vector<CharRoot>> characteristic_roots(const QxPoly& chi) {
  const QPoly w = QPoly::monic(QPoly(chi));
  std::vector<CharRoot> roots;
  if (QPoly::degree(w) <= 0) return roots;
  auto factors = QPoly::squarefree_decomposition(w);
  if (!factors) return std::nullopt;
  for (const SquarefreeFactor& f : *factors) {
    if (QPoly::degree(f.factor) < 1) continue;
    // Arb isolates the roots of the squarefree factor and refines each to
    // 80 bits, so the midpoints are correct in every double digit. Doubles
    // alone are not: on a cluster such as (t − 2)·((t − 2)² − 10⁻¹⁴) the
    // coefficients' rounding moves the roots by 10⁻², and the Newton polish,
    // evaluating in doubles, cannot recover them.
    if (auto balls = flint::complex_root_enclosures(cleared(f.factor), 64)) {
      for (const flint::RootEnclosure& e : *balls) {
        const double re = mpfr_get_d(e.re_mid.get(), MPFR_RNDN), im = mpfr_get_d(e.im_mid.get(), MPFR_RNDN);
        roots.push_back({re, im, std::hypot(re, im), f.multiplicity});
      }
      continue;
    }
    const std::vector<double> c = to_doubles(f.factor);
    const std::vector<double> dc = to_doubles(derivative(f.factor));
    auto zs = ac::poly_roots_f64(c);
    if (!zs) return std::nullopt;
    for (std::complex<double> z : *zs) {
      for (int step = 0; step < 8; ++step) {  // Newton polish on the squarefree factor
        const std::complex<double> fz = horner(c, z), dfz = horner(dc, z);
        if (std::abs(dfz) < 1e-300) break;
        const std::complex<double> delta = fz / dfz;
        z -= delta;
        if (std::abs(delta) < (std::abs(z) + 1) * 1e-18) break;
      }
      roots.push_back({z.real(), z.imag(), std::hypot(z.real(), z.imag()), f.multiplicity});
    }
  }
  std::stable_sort(roots.begin(), roots.end(), [](const CharRoot& a, const CharRoot& b) { return a.modulus > b.modulus; });
  return roots;
}

std::optional<BigRat> rational_dominant_root(const QxPoly& chi, double x) {
  const QxPoly t = ac::trim_trailing_zeros(chi);
  if (ac::poly_degree(t) == 0) return std::nullopt;
  const std::vector<BigInt> c = cleared(t);
  const auto a = searchable(c[*lowest_nonzero(c)]);
  const auto b = searchable(c.back());
  if (!a || !b) return std::nullopt;
  const double tol = std::max(std::fabs(x), 1.0) * 1e-6;
  std::optional<BigRat> best;
  double best_distance = 0;
  const std::vector<std::uint64_t> qs = integer_divisors(*b);
  for (std::uint64_t p : integer_divisors(*a))
    for (std::uint64_t q : qs)
      for (int sign : {1, -1}) {
        const BigRat cand = rat(sign * static_cast<std::int64_t>(p), q);
        const double distance = std::fabs(cand.to_double() - x);
        if (distance > tol || poly_eval(t, cand).sign() != 0) continue;
        if (!best || distance < best_distance) best = cand, best_distance = distance;
      }
  return best;
}

std::optional<Exponent> polynomial_exponent(const QxPoly& chi, const QxPoly& chi1, const std::optional<BigRat>& rho,
                                            double x) {
  const QxPoly dchi = derivative(chi);
  if (rho) {
    const BigRat den = *rho * poly_eval(dchi, *rho);
    if (den.sign() != 0) {
      const BigRat num = chi1.empty() ? BigRat() : poly_eval(chi1, *rho);
      const BigRat alpha = -num / den;
      return Exponent{alpha.to_double(), alpha};
    }
  }
  const double r = x * horner(to_doubles(dchi), x);
  if (r == 0 || !std::isfinite(r)) return std::nullopt;
  const double s = chi1.empty() ? 0.0 : horner(to_doubles(chi1), x);
  const double alpha = -s / r;
  if (!std::isfinite(alpha)) return std::nullopt;
  return Exponent{alpha, std::nullopt};
}

std::string format_roots(const std::vector<CharRoot>& roots) {
  std::vector<std::string> texts;
  for (const CharRoot& r : roots) {
    std::string t = std::fabs(r.im) < 1e-12 ? fmt::format("{:.12f}", r.re) : fmt::format("{:.12f}{:+.12f}i", r.re, r.im);
    if (r.multiplicity >= 2) t = fmt::format("{} (multiplicity {})", t, r.multiplicity);
    texts.push_back(std::move(t));
  }
  return fmt::format("{}", fmt::join(texts, ", "));
}

std::string chi_text(const QxPoly& chi) {
  std::string out;
  for (std::size_t k = chi.size(); k-- > 0;) {
    const BigRat& c = chi[k];
    if (c.sign() == 0) continue;
    const BigRat a = c.sign() < 0 ? -c : c;
    const bool unit = a == rat(1);
    std::string term;
    if (k == 0) term = rational_text(a);
    else if (k == 1) term = unit ? "t" : rational_text(a) + "·t";
    else term = unit ? fmt::format("t^{}", k) : fmt::format("{}·t^{}", rational_text(a), k);
    if (out.empty()) out = (c.sign() < 0 ? "-" : "") + term;
    else out += (c.sign() < 0 ? " - " : " + ") + term;
  }
  return out.empty() ? "0" : out;
}

const char* verdict_name(const RecurrenceVerdict& v) {
  static constexpr const char* kNames[] = {"single_dominant_root", "equal_modulus_roots", "repeated_dominant_root",
                                           "degenerate_leading_coefficient", "eventually_zero"};
  return kNames[v.index()];
}

std::string verdict_reason(const RecurrenceVerdict& v) {
  struct Reason {
    std::string operator()(const verdict::SingleDominantRoot&) const {
      return "the characteristic polynomial has a unique root of largest modulus and it is simple and real, so by "
             "Poincaré–Perron the generic solution grows like it; particular initial values may give a solution "
             "that follows a smaller root";
    }
    std::string operator()(const verdict::EqualModulusRoots& e) const {
      return fmt::format("{} distinct characteristic roots lie at the largest modulus {} (conjugate roots share it "
                         "exactly; other roots within a relative 1e-6 of it count when ball arithmetic at up to 2048 "
                         "bits does not separate them); the solutions may then carry an oscillating factor and no "
                         "single power law is established, so no growth rate is claimed",
                         e.count, ac::plain_decimal(e.modulus));
    }
    std::string operator()(const verdict::RepeatedDominantRoot& e) const {
      return fmt::format("the dominant characteristic root has multiplicity {}, so χ'(ρ) = 0 and the polynomial "
                         "exponent is not given by the simple formula; the true behaviour carries extra powers of n "
                         "that are not computed here",
                         e.multiplicity);
    }
    std::string operator()(const verdict::DegenerateLeadingCoefficient& e) const {
      return fmt::format("the leading coefficient p_{0}(n) has degree below the maximum over the coefficients, so "
                         "the characteristic polynomial has degree {1} < {0} and a root has escaped to infinity; "
                         "this is outside Poincaré's theorem and needs the full Birkhoff–Trjitzinsky theory",
                         e.order, e.chi_degree);
    }
    std::string operator()(const verdict::EventuallyZero& e) const {
      return fmt::format("the sequence is zero for every index from {} on, so it has no growth rate", e.from);
    }
  };
  return std::visit(Reason{}, v);
}

namespace {
// "1.250e-04" → "1.250e-4": no plus sign, no leading zeros in the exponent.
std::string rust_exponent(const char* begin, const char* end) {
  std::string s(begin, end);
  const std::size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string exp = s.substr(e + 1);
  const bool neg = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
  exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
  return s.substr(0, e) + "e" + (neg ? "-" : "") + exp;
}
}  // namespace

std::string sci_digits(double x, int digits) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, digits);
  return rust_exponent(buf, res.ptr);
}

std::string sci(double x) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return rust_exponent(buf, res.ptr);
}

Outcome asymptotics_from_recurrence(const IdList& coeffs, ExprId n, const std::optional<std::vector<BigRat>>& terms,
                                    std::int64_t start, ExprPool& pool) {
  auto refuse = [](AsymptoticError e) { return std::unexpected(AsymptoticFailure(std::move(e))); };
  if (coeffs.size() < 2) return refuse(AsymptoticError::invalid_argument());
  std::vector<QxPoly> polys;
  for (ExprId c : coeffs) {
    auto f = ac::expr_to_ratfn(c, n, pool);
    if (!f) return refuse(AsymptoticError::unsupported_scale());
    const QxPoly den = ac::trim_trailing_zeros(f->den);
    if (ac::poly_degree(den) >= 1 || den[0].sign() == 0) return refuse(AsymptoticError::unsupported_scale());
    QxPoly num = f->num;
    const BigRat inv = rat(1) / den[0];
    for (BigRat& x : num) x = x * inv;
    polys.push_back(ac::trim_trailing_zeros(std::move(num)));
  }
  while (polys.size() > 2 && ac::is_zero_poly(polys.back())) polys.pop_back();
  if (ac::is_zero_poly(polys.back())) return refuse(AsymptoticError::invalid_argument());

  RecurrenceAsymptotics out;
  out.index_symbol = n;
  auto& log = out.derivation;
  const std::size_t J = polys.size() - 1;
  std::size_t D = 0;
  for (const QxPoly& p : polys) D = std::max(D, ac::poly_degree(p));
  out.order = J;
  out.coefficient_degree = D;
  log.push_back(fmt::format("recurrence of order {} with coefficient polynomials of degree at most {}", J, D));
  out.chi = top_coefficients(polys, D);
  if (D > 0) out.chi1 = top_coefficients(polys, D - 1);
  log.push_back(fmt::format("characteristic polynomial χ(t) = {}", chi_text(out.chi)));

  std::tie(out.singular_indices, out.singular_indices_complete) = integer_zeros(polys[J], start);
  if (!out.singular_indices.empty())
    log.push_back(fmt::format(
        "the leading coefficient p_{}(n) vanishes at n ∈ {}; Poincaré–Perron is applied beyond the largest of them",
        J, list_text(out.singular_indices)));

  // p_J(n)·u(n + J) = 0 alone: u(m) = 0 wherever p_J(m − J) ≠ 0, so from
  // J past the last integer zero of p_J on, whatever the terms (χ = t^J then,
  // and every root is 0). Without the complete list of those zeros the first
  // index is not known, and the general path below refuses.
  const bool lower_vanish =
      std::all_of(polys.begin(), polys.end() - 1, [](const QxPoly& p) { return ac::is_zero_poly(p); });
  if (lower_vanish && out.singular_indices_complete) {
    const std::int64_t past = out.singular_indices.empty() ? start : out.singular_indices.back() + 1;
    const RecurrenceVerdict v = verdict::EventuallyZero{std::max(past, start) + static_cast<std::int64_t>(J)};
    log.push_back(verdict_reason(v));
    return verdict_only_result(std::move(out), v, start);
  }

  if (coeff_at(polys[J], D).sign() == 0) {
    out.roots = characteristic_roots(out.chi).value_or(std::vector<CharRoot>{});
    const std::size_t chi_degree = ac::poly_degree(ac::trim_trailing_zeros(out.chi));
    log.push_back(fmt::format("deg p_{0} = {1} < {2}, so deg χ = {3} < {0}", J, ac::poly_degree(polys[J]), D,
                              chi_degree));
    return verdict_only_result(std::move(out), verdict::DegenerateLeadingCoefficient{J, chi_degree}, start);
  }
  // Constant coefficients: which roots the terms follow is decided exactly,
  // and the growth is the terms' own, not the generic solution's.
  std::optional<std::vector<BigRat>> tail_terms = terms;
  if (D == 0) {
    // A root 0 of multiplicity k: u(start), …, u(start + k − 1) enter no later
    // term, and from start + k on u solves the recurrence of order J − k.
    std::size_t k = 0;
    while (k < J && coeff_at(polys[k], 0).sign() == 0) ++k;
    if (k > 0 && terms && terms->size() >= J) {
      polys.erase(polys.begin(), polys.begin() + static_cast<std::ptrdiff_t>(k));
      tail_terms->erase(tail_terms->begin(), tail_terms->begin() + static_cast<std::ptrdiff_t>(k));
      start += static_cast<std::int64_t>(k);
      out.chi = top_coefficients(polys, 0);
      log.push_back(fmt::format("χ has the root 0 with multiplicity {}: from n = {} on the terms solve the recurrence "
                                "with characteristic polynomial {}",
                                k, start, chi_text(out.chi)));
    }
  }
  if (D == 0 && tail_terms && tail_terms->size() >= polys.size() - 1 && coeff_at(polys[0], 0).sign() != 0) {
    auto chi = minimal_characteristic(polys, *tail_terms);
    if (chi) out.exact_component = true;
    if (chi && chi->size() < polys.size()) {
      log.push_back(fmt::format("the generating function of the supplied terms cancels against part of χ: they "
                                "solve the recurrence with characteristic polynomial {} exactly, and have no "
                                "component along the other roots of χ",
                                chi_text(*chi)));
      polys.clear();
      for (const BigRat& c : *chi) polys.push_back(QxPoly{c});
      out.chi = std::move(*chi);
    }
  }
  auto roots = characteristic_roots(out.chi);
  if (!roots || roots->empty() || !(roots->front().modulus > 0)) return refuse(AsymptoticError::unsupported_scale());
  out.roots = std::move(*roots);
  log.push_back(fmt::format("roots of χ, modulus-descending: {}", format_roots(out.roots)));

  const double tol = out.roots.front().modulus * kModulusTolerance;
  std::uint64_t k = 0;
  for (const CharRoot& r : out.roots)
    if (std::fabs(r.modulus - out.roots.front().modulus) <= tol) ++k;
  // Moduli within the tolerance may still differ (10^7 and −10^7 − 1): balls
  // decide. A separated dominant root is real and goes first, at its
  // enclosure's midpoint.
  std::optional<CertifiedRoot> certified;
  if (k >= 2 && (certified = certified_dominant_root(out.chi))) {
    auto nearest = std::min_element(out.roots.begin(), out.roots.end(), [&](const CharRoot& a, const CharRoot& b) {
      return std::hypot(a.re - certified->value, a.im) < std::hypot(b.re - certified->value, b.im);
    });
    std::rotate(out.roots.begin(), nearest, nearest + 1);
    out.roots.front() = CharRoot{certified->value, 0.0, std::fabs(certified->value), certified->multiplicity};
    log.push_back(fmt::format("ball arithmetic separates the root {} from the others of nearly the same modulus",
                              certified->value));
    k = 1;
  }
  const CharRoot& top = out.roots.front();
  std::optional<RecurrenceVerdict> degenerate;
  if (k >= 2) degenerate = verdict::EqualModulusRoots{k, top.modulus};
  else if (top.multiplicity >= 2) degenerate = verdict::RepeatedDominantRoot{top.multiplicity};
  else if (std::fabs(top.im) > tol) degenerate = verdict::EqualModulusRoots{2, top.modulus};
  if (degenerate) {
    log.push_back(verdict_reason(*degenerate));
    return verdict_only_result(std::move(out), *degenerate, start);
  }

  const double x = top.re;
  std::optional<BigRat> rho = rational_dominant_root(out.chi, x);
  // Only the dominant root itself: another rational root may lie as close.
  if (rho && certified && (*rho < certified->lo || certified->hi < *rho)) rho.reset();
  // A rational neighbour inside the tolerance is not the dominant root (1/2
  // beside the irrational 0.500000675…): the located roots are accurate to
  // double precision, so the dominant root itself lies far nearer to x than
  // any other root of χ does.
  if (rho) {
    const double d = std::fabs(rho->to_double() - x);
    for (std::size_t i = 1; i < out.roots.size() && rho; ++i)
      if (std::hypot(out.roots[i].re - x, out.roots[i].im) <= 2 * d) rho.reset();
  }
  const auto alpha = polynomial_exponent(out.chi, out.chi1, rho, x);
  if (!alpha) return refuse(AsymptoticError::unsupported_scale());
  log.push_back(rho ? fmt::format("dominant root ρ = {} (exact), simple", rational_text(*rho))
                    : fmt::format("dominant root ρ ≈ {:.15f} , simple", x));
  log.push_back(alpha->exact ? fmt::format("polynomial exponent α = −χ₁(ρ)/(ρ·χ'(ρ)) = {} (exact)",
                                           rational_text(*alpha->exact))
                             : fmt::format("polynomial exponent α = −χ₁(ρ)/(ρ·χ'(ρ)) ≈ {:.15f}", alpha->value));
  out.verdict = verdict::SingleDominantRoot{};
  out.growth_rate = x;
  out.growth_rate_exact = rho;
  out.polynomial_exponent = alpha->value;
  out.polynomial_exponent_exact = alpha->exact;
  return fitted_half(std::move(out), polys, tail_terms, start, pool);
}

}  // namespace vantorel::asymptotics
