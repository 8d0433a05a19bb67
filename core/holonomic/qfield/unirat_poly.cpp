/*
 * Implements polynomial arithmetic in y over Q(x), handing the plain ring operations to field_poly
 * and doing the gcd over integers. For a gcd, clear turns each operand into integer rows,
 * ZxyPoly::gcd works on those, and from_zxy with make_monic brings the answer back; lcm builds on
 * mul, gcd and exact_div. Products and divisions consult the work guard and can end early, so
 * under an armed guard a caller has to check for a stop before using a result. Several methods
 * accept lists with trailing zero coefficients, but is_zero and the member degree look at the
 * stored length alone.
 */
#include "core/holonomic/qfield/unirat_poly.hpp"

#include "core/flint/poly.hpp"
#include "core/holonomic/qfield/guard.hpp"

namespace vantorel {
namespace {

// Swapping a coprime pair leaves it coprime, so rescaling to a monic denominator is enough and no
// gcd is run. c must be non-zero, or the new denominator would be zero.
UniRatFn inverse(const UniRatFn& c) { return UniRatFn::new_monic(c.den, c.num); }

}  // namespace

UniRatFnPoly UniRatFnPoly::one() { return UniRatFnPoly{UniRatFn::one()}; }
UniRatFnPoly UniRatFnPoly::var() { return monomial(1); }

UniRatFnPoly UniRatFnPoly::monomial(std::size_t i) {
  UniRatFnPoly p(i, UniRatFn::zero());
  p.push_back(UniRatFn::one());
  return p;
}

UniRatFnPoly UniRatFnPoly::constant(UniRatFn c) {
  if (c.is_zero()) return {};
  return UniRatFnPoly{std::move(c)};
}

UniRatFn UniRatFnPoly::coeff(const UniRatFnPoly& p, std::size_t i) { return i < p.size() ? p[i] : UniRatFn::zero(); }

UniRatFn UniRatFnPoly::leading_coeff(const UniRatFnPoly& p) {
  // field_poly's degree skips trailing zeros, whereas the member degree() is the stored length
  // minus one; the two differ on an untrimmed list.
  const std::int64_t d = field_poly::degree(p);
  return d < 0 ? UniRatFn::zero() : p[static_cast<std::size_t>(d)];
}

UniRatFnPoly UniRatFnPoly::trim(UniRatFnPoly p) { return field_poly::trim(std::move(p)); }

UniRatFnPoly UniRatFnPoly::add(const UniRatFnPoly& a, const UniRatFnPoly& b) { return field_poly::add(a, b); }

UniRatFnPoly UniRatFnPoly::sub(const UniRatFnPoly& a, const UniRatFnPoly& b) {
  // −b coefficient by coefficient: a subtraction from zero would reduce each.
  UniRatFnPoly nb;
  nb.reserve(b.size());
  for (const UniRatFn& x : b) nb.push_back(UniRatFn::neg(x));
  return add(a, nb);
}

UniRatFnPoly UniRatFnPoly::mul(const UniRatFnPoly& a, const UniRatFnPoly& b) {
  if (!qfield::is_armed()) return field_poly::mul(a, b);
  // One product of two swollen polynomials takes a tenth of a second and
  // more: a checkpoint before every coefficient product whose operands, with
  // those since the last one, pass 256 rationals lets a stop land inside it
  // (a budget check per small product costs the q-searches a percent).
  std::size_t work = 0;
  // With four lists of 20 rationals each product adds 80, so the count runs 80, 160, 240, 320 and
  // the budget is checked at the fourth product, after which counting restarts.
  const auto step = [&work](const UniRatFn& x, const UniRatFn& y) {
    work += x.num.size() + x.den.size() + y.num.size() +
            y.den.size();
    if (work < 256) return true;
    work = 0;
    return !qfield::budget_stopped();
  };
  auto r = field_poly::try_mul(a, b, CoeffField<UniRatFn>{}, step);
  // A stopped product comes back as the empty polynomial, which looks the same as a true zero.
  return r ? std::move(*r) : UniRatFnPoly{};
}

UniRatFnPoly UniRatFnPoly::scale(const UniRatFnPoly& p, const UniRatFn& s) { return field_poly::scale(p, s); }

UniRatFnPoly UniRatFnPoly::make_monic(const UniRatFnPoly& p) {
  const UniRatFn lc = leading_coeff(p);
  return lc.is_zero() ? p : scale(p, inverse(lc));
}

std::optional<std::pair<UniRatFnPoly, UniRatFnPoly>> UniRatFnPoly::divrem(const UniRatFnPoly& a,
                                                                          const UniRatFnPoly& b) {
  // A tripped guard ends the division before its next quotient term.
  return field_poly::try_div_rem(a, b, CoeffField<UniRatFn>{}, [] { return !qfield::stop_slot(); });
}

// A non-zero remainder, a zero divisor and a tripped guard all give none, so none alone does not
// prove that b fails to divide a.
std::optional<UniRatFnPoly> UniRatFnPoly::exact_div(const UniRatFnPoly& a, const UniRatFnPoly& b) {
  auto qr = divrem(a, b);
  if (!qr || !qr->second.is_zero()) return std::nullopt;
  return std::move(qr->first);
}

UniRatFn UniRatFnPoly::eval(const UniRatFnPoly& p, const UniRatFn& t) {
  return field_poly::eval(p, t, CoeffField<UniRatFn>{});
}

// Sums c_j·(y + b)^j, with power holding (y + b)^j when c_j is reached. For y² and b = 3 the first
// two terms vanish and the third adds 9 + 6y + y².
UniRatFnPoly UniRatFnPoly::shift(const UniRatFnPoly& p, std::int64_t b) {
  if (b == 0 || p.is_zero()) return trim(p);
  // Lowest power first, so this is b + y.
  const UniRatFnPoly lin{{UniRatFn::from_rational(BigRat(BigInt::from_i64(b), BigInt(1))), UniRatFn::one()}};
  UniRatFnPoly power = one(), sum;
  for (const UniRatFn& cj : p) {
    sum = add(sum, scale(power, cj));
    power = mul(power, lin);
  }
  return trim(std::move(sum));
}

UniRatFnPoly UniRatFnPoly::shift_coeffs(const UniRatFnPoly& p, std::int64_t a) {
  if (a == 0) return p;
  UniRatFnPoly r;
  r.reserve(p.size());
  for (const UniRatFn& x : p) r.push_back(UniRatFn::shift(x, a));
  return trim(std::move(r));
}

UniRatFnPoly UniRatFnPoly::gcd(const UniRatFnPoly& a0, const UniRatFnPoly& b0) {
  // Trimmed operands (the canonical ones) are used as they are, not copied.
  std::optional<UniRatFnPoly> ka, kb;
  const auto trimmed = [](const UniRatFnPoly& p, std::optional<UniRatFnPoly>& keep) -> const UniRatFnPoly& {
    if (p.is_zero() || !p.back().is_zero()) return p;
    return *(keep = trim(p));
  };
  const UniRatFnPoly& a = trimmed(a0, ka);
  const UniRatFnPoly& b = trimmed(b0, kb);
  if (a.is_zero() && b.is_zero()) return {};
  if (a.is_zero()) return make_monic(b);
  if (b.is_zero()) return make_monic(a);
  if (a.degree() == 0 || b.degree() == 0) return one();
  // The rows alone are kept: den and scale are units in Q(x) and cannot change a monic gcd. For y²
  // − 1/x² and y − 1/x the rows are x²y² − 1 and xy − 1, their gcd is xy − 1 up to sign, and
  // make_monic returns y − 1/x.
  const ZxyPoly g = ZxyPoly::gcd(clear(a).rows, clear(b).rows);
  // A gcd free of y is a polynomial in x alone, which is a unit in Q(x).
  if (g.degree() <= 0) return one();
  return make_monic(trim(from_zxy(g)));
}

// For y and y² + y the product y³ + y² over the gcd y gives y² + y. If the division yields
// nothing, the finished product is still a common multiple, just not the least.
UniRatFnPoly UniRatFnPoly::lcm(const UniRatFnPoly& a, const UniRatFnPoly& b) {
  if (field_poly::degree(a) < 0 || field_poly::degree(b) < 0) return {};
  UniRatFnPoly prod = mul(a, b);
  if (auto q = exact_div(prod, gcd(a, b))) return std::move(*q);
  return prod;
}

// Clears in three steps: the lcm l of the denominators in x, the lcm m of the integer denominators
// left, then the gcd g of all the integers. For 2/(3x) and 4/x, l = x leaves 2/3 and 4, m = 3
// gives 2 and 12, and g = 2 gives rows 1 and 6 with scale 2/3; back again, (2/3)·6/x = 4/x.
ClearedForm UniRatFnPoly::clear(const std::vector<UniRatFn>& cs) {
  const RatUniPoly one_poly = RatUniPoly::constant(BigRat(BigInt(1), BigInt(1)));
  auto den_of = [&](const UniRatFn& x) -> const RatUniPoly& { return x.den.is_zero() ? one_poly : x.den; };
  RatUniPoly l = one_poly;
  for (const UniRatFn& x : cs) {
    if (x.is_zero()) continue;
    const RatUniPoly& d = den_of(x);
    // A canonical constant denominator is 1 and adds nothing to the lcm.
    if (d.degree() <= 0) continue;
    const RatUniPoly g = RatUniPoly::gcd(l, d);
    l = RatUniPoly::mul(l, RatUniPoly::divrem(d, g).first);
  }
  std::vector<RatUniPoly> p;
  p.reserve(cs.size());
  for (const UniRatFn& x : cs) {
    if (x.is_zero())
      p.emplace_back();
    else if (den_of(x) == l)  // the usual case of integer coefficients: nothing to multiply
      p.push_back(RatUniPoly::trim(x.num));
    else
      p.push_back(RatUniPoly::trim(RatUniPoly::mul(x.num, RatUniPoly::divrem(l, den_of(x)).first)));
  }
  BigInt m(1);
  for (const RatUniPoly& row : p)
    for (const BigRat& v : row)
      if (!v.den_is_one()) mpz_lcm(m.get(), m.get(), mpq_denref(v.get()));
  ClearedForm out;
  out.rows.rows.reserve(p.size());
  flint::Fmpz g, content;
  for (const RatUniPoly& row : p) {
    out.rows.rows.push_back(qfield::scaled_to_zx(row, m));
    const ZxPoly& z = out.rows.rows.back();
    // Once the gcd is 1 it cannot shrink further, so later rows are converted but their contents
    // are not computed.
    if (fmpz_is_one(g.get())) continue;
    _fmpz_vec_content(content.get(), z.f.get()->coeffs, z.length());
    fmpz_gcd(g.get(), g.get(), content.get());
  }
  ZxyPoly::trim(out.rows);
  // With no non-zero row the gcd is still 0; setting it to 1 skips the division and keeps scale
  // non-zero.
  if (fmpz_is_zero(g.get())) fmpz_one(g.get());
  if (!fmpz_is_one(g.get()))
    for (ZxPoly& row : out.rows.rows) fmpz_poly_scalar_divexact_fmpz(row.f.get(), row.f.get(), g.get());
  ZxyPoly::trim(out.rows);
  out.den = std::move(l);
  out.scale = BigRat(flint::integer_from_fmpz(g), m);
  return out;
}

UniRatFnPoly UniRatFnPoly::from_zxy(const ZxyPoly& rows) {
  UniRatFnPoly r;
  r.reserve(rows.rows.size());
  for (const ZxPoly& row : rows.rows) r.push_back(UniRatFn::from_poly(qfield::from_zx(row)));
  return r;
}

}  // namespace vantorel
