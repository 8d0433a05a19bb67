// Residues at Gaussian-rational points and the route choice of the
// whole-line integral of a rational function: reduction, convergence,
// normalisation to an even denominator, then one of the branches and the
// cross-check against a rigorous enclosure.
#include "core/integrate/driver/residue_theorem.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/eval/eval.hpp"
#include "core/kernel/display.hpp"
#include "core/integrate/driver/numbers.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel {

namespace residue_theorem {

using namespace ratops;

// Works on the reduced fraction, so a point where numerator and denominator both vanish may turn
// out to be no pole. (x − 1)/(x² − 1) at 1 reduces to 1/(x + 1), whose denominator is 2 there, and
// the residue is 0.
std::expected<ExprId, ResidueError> residue(ExprId f, ExprId x, const GaussRat& p, ExprPool& pool) {
  auto read = RatFn::from_expr(f, x, pool);
  if (!read) return std::unexpected(ResidueError::NotRational{});
  QPoly num = QPoly::trim(read->num), den = QPoly::trim(read->den);
  if (QPoly::degree(den) < 0) return std::unexpected(ResidueError::ZeroDenominator{});
  const QPoly g = QPoly::gcd(num, den);
  if (QPoly::degree(g) >= 1) {
    num = QPoly::quo(num, g);
    den = QPoly::quo(den, g);
  }
  if (!gauss::eval_at(den, p).is_zero()) return pool.integer(0);
  const std::uint32_t m = gauss::root_multiplicity(den, p);
  if (m == 0) return pool.integer(0);
  // The order is measured after cancelling, so common factors do not count towards the limit.
  if (m > kMaxPoleOrder) return std::unexpected(ResidueError::PoleOrderTooHigh{m});
  auto r = gauss::residue_at_pole(gauss::from_qpoly(num), gauss::from_qpoly(den), p, m);
  if (!r) return std::unexpected(ResidueError::DivisionByZero{});

  // The sum is put together without the simplifier, so zero parts are dropped and coefficients ±1
  // handled here. For 1/(x² + 1) at i the residue is −i/2, which yields one product and no sum.
  IdList terms;
  if (r->re.sign() != 0) terms.push_back(rational_to_expr(r->re, pool));
  if (r->im.sign() != 0) {
    const ExprId i = pool.imaginary_unit();
    if (r->im == rat(1))
      terms.push_back(i);
    else if (r->im == rat(-1))
      terms.push_back(pool.mul({pool.integer(-1), i}));
    else
      terms.push_back(pool.mul({rational_to_expr(r->im, pool), i}));
  }
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

ExprId times_pi(ExprId e, ExprPool& pool) { return rules::simplify(pool.mul({pool.pi(), e}), pool).value; }

namespace {

constexpr const char* kNoEnclosure =
    "the residue-theorem value could not be cross-checked against a rigorous numeric enclosure of the "
    "integral, so it is not returned";

// Reads roots[0], so the list must not be empty.
std::string real_root_message(const real_roots::Intervals& roots) {
  const std::string more = roots.size() >= 2 ? fmt::format(" and {} more", roots.size() - 1) : std::string();
  return fmt::format(
      "the denominator has a real root (isolated in [{}, {}]{}), so the integrand has a pole on the "
      "integration contour: the integral diverges, or exists only as a Cauchy principal value, which is not "
      "the same number",
      fmt_double(roots[0].lo.to_double()), fmt_double(roots[0].hi.to_double()), more);
}

}  // namespace

RealLineOutcome integrate_rational_real_line(ExprId f, ExprId x, ExprPool& pool) {
  auto read = RatFn::from_expr(f, x, pool);
  if (!read) {
    // Simplifying may cancel what keeps f from being read as a quotient of polynomials; a second
    // attempt is made only if it changed the expression.
    const ExprId s = rules::simplify(f, pool).value;
    if (s != f) read = RatFn::from_expr(s, x, pool);
  }
  if (!read) return NotApplicable{"the integrand is not a rational function of the integration variable"};
  QPoly num = QPoly::trim(read->num), den = QPoly::trim(read->den);
  if (QPoly::degree(den) < 0) return NotApplicable{"the denominator is identically zero"};
  if (QPoly::degree(num) < 0) return Value{pool.integer(0)};
  // Must come before the root test: x/(x³ + x) has a common factor x, and without the division its
  // removable point at 0 would be reported as a pole on the contour.
  const QPoly g = QPoly::gcd(num, den);
  if (QPoly::degree(g) >= 1) {
    num = QPoly::quo(num, g);
    den = QPoly::quo(den, g);
  }
  const std::int64_t dd = QPoly::degree(den), dn = QPoly::degree(num);
  if (dd > kMaxRealLineDegree)
    return NotApplicable{
        fmt::format("denominator degree {} exceeds the residue route's cap of {}", dd, kMaxRealLineDegree)};
  // This also disposes of constant denominators, so the root test below sees only polynomials of
  // degree at least 2.
  if (dd - dn < 2)
    return Divergent{fmt::format(
        "∫_{{-∞}}^{{∞}} of a rational function converges only when deg(denominator) ≥ deg(numerator) + 2, "
        "but here deg = {} and {}: the integrand decays like x^({}) at infinity, so the integral diverges (a "
        "Cauchy principal value may still exist, but it is not the integral)",
        dd, dn, dn - dd)};
  auto roots = real_roots::isolate_real_roots(UniPoly(QPoly::to_fmpz_poly(den), x));
  if (!roots) return NotApplicable{"real-root isolation of the denominator failed"};
  if (!roots->empty()) return Divergent{real_root_message(*roots)};

  // Without real roots the denominator keeps one sign, so a positive lead makes it positive
  // everywhere. The quadratic and quartic branches rely on that when they test signs; negating
  // both parts leaves the quotient unchanged.
  if (den.back().sign() < 0) {
    num = QPoly::scale(num, rat(-1));
    den = QPoly::scale(den, rat(-1));
  }
  // The enclosure is taken from this pair, before the steps below change it, so the cross-check
  // also covers the symmetrisation and the dropped odd part.
  const QPoly checked_num = num, checked_den = den;
  bool odd = false;
  for (std::size_t i = 1; i < den.size(); i += 2) odd = odd || den[i].sign() != 0;
  // den(x)·den(−x) is even, which the branches require, at the price of twice the degree. For
  // 1/(x² + x + 1) the denominator becomes x⁴ + x² + 1 and the numerator x² − x + 1. A quartic
  // with an odd term thus ends up in the spectral branch, with degree 8.
  if (odd) {
    const QPoly m = mirror(den);
    num = QPoly::mul(num, m);
    den = QPoly::mul(den, m);
  }
  // Over an even denominator the odd part of the numerator integrates to zero. In the example
  // above x² + 1 is left, and quartic_value gives 2π/√3.
  QPoly even(num.size());
  for (std::size_t i = 0; i < num.size(); i += 2) even[i] = num[i];
  even = QPoly::trim(std::move(even));

  const std::int64_t deg = QPoly::degree(den);
  if (deg < 0 || deg % 2 != 0) return NotApplicable{"internal: the normalised denominator is not of even degree"};
  if (QPoly::degree(even) > deg - 2)
    return NotApplicable{"internal: the normalised numerator degree exceeds deg(denominator) - 2"};
  if (deg / 2 == 0) return NotApplicable{"internal: normalised denominator is constant"};
  // Chosen by the degree after symmetrisation, so the quadratic branch is reached only when the
  // reduced denominator had no linear term.
  Reasoned value = deg == 2   ? quadratic_value(even, den, pool)
                   : deg == 4 ? quartic_value(even, den, pool)
                              : spectral_value(even, den, pool);
  if (!value) return NotApplicable{value.error()};

  auto box = enclosure(checked_num, checked_den, x, pool);
  if (!box) return NotApplicable{kNoEnclosure};
  auto v = eval::eval_f64(*value, pool, {});
  if (!v || !std::isfinite(*v))
    return NotApplicable{"the residue-theorem value could not be evaluated numerically for cross-checking"};
  // The margin combines an absolute and a relative part to absorb rounding in the double
  // evaluation of the value: for a value near 3.14 it is about 4.1e-9. A value outside the widened
  // interval is declined, never returned.
  const double t = (std::fabs(*v) + 1.0) * 1e-9;
  if (!(box->first - t <= *v && *v <= box->second + t))
    return NotApplicable{fmt::format(
        "the residue-theorem value {} ≈ {} disagrees with the rigorous enclosure [{}, {}] of the same integral. "
        "That is a bug in the residue route, not a rounding artefact; declining rather than returning either "
        "number",
        ExprDisplay{pool, *value}, fmt_double(*v), fmt_double(box->first), fmt_double(box->second))};
  return Value{*value};
}

}  // namespace residue_theorem
}  // namespace vantorel
