// Short Weierstrass models of y² = P (deg P = 3 or 4) with the map of places
// to points and the inverse substitution of lines, and Miller's
// construction of a function with a given principal divisor.
#include <algorithm>

#include "core/integrate/algebraic/curve.hpp"

namespace vantorel::elliptic {
namespace {

BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }
// Coefficients run from the constant term up, so with the top zeros gone the degree is size() − 1
// and the zero polynomial is empty.
std::vector<BigRat> trimmed(std::vector<BigRat> v) {
  while (!v.empty() && v.back().sign() == 0) v.pop_back();
  return v;
}

// The function is the product of the num lines over that of the den lines; sum is the point the
// addition reached. A LineFactor (λ, ν) stands for Y − λX − ν, and one without a second entry for
// the vertical X − first.
struct Step {
  std::vector<LineFactor> num, den;
  EcPoint sum;
};

Step point_double(const EllipticCurve& E, const EcPoint& P) {
  if (P.is_infinity()) return {{}, {}, P};
  // A point with y = 0 is its own inverse: the tangent is vertical, the sum is O, and the slope
  // below would divide by zero.
  if (P.y().sign() == 0) return {{LineFactor{P.x(), std::nullopt}}, {}, EcPoint::infinity()};
  const BigRat lambda = (rat(3) * P.x() * P.x() + E.a) / (rat(2) * P.y());
  const BigRat nu = P.y() - lambda * P.x();
  EcPoint R = find_order::ec_add(E, P, P);
  Step s{{LineFactor{lambda, nu}}, {}, R};
  // The tangent also vanishes at −2P; dividing by the vertical through 2P removes that zero and
  // leaves 2(P) − (2P) − (O).
  if (!R.is_infinity()) s.den.push_back(LineFactor{R.x(), std::nullopt});
  return s;
}

// The line through P and Q over the vertical through P + Q: its divisor is
// (P) + (Q) − (P + Q) − (O).
Step add_with_line(const EllipticCurve& E, const EcPoint& P, const EcPoint& Q) {
  // With O as a summand the divisor is zero, so the function is the constant 1 and both lists stay
  // empty.
  if (P.is_infinity() || Q.is_infinity()) return {{}, {}, find_order::ec_add(E, P, Q)};
  // Tested before the slope, whose denominator is Q.x − P.x. On the curve, equal x leaves two
  // cases: Q = −P, with a vertical line and sum O, or Q = P, which needs the tangent.
  if (P.x() == Q.x()) {
    if ((P.y() + Q.y()).sign() == 0) return {{LineFactor{P.x(), std::nullopt}}, {}, EcPoint::infinity()};
    return point_double(E, P);
  }
  const BigRat lambda = (Q.y() - P.y()) / (Q.x() - P.x());
  const BigRat nu = P.y() - lambda * P.x();
  EcPoint R = find_order::ec_add(E, P, Q);
  Step s{{LineFactor{lambda, nu}}, {}, R};
  if (!R.is_infinity()) s.den.push_back(LineFactor{R.x(), std::nullopt});
  return s;
}

ExprId num(const BigRat& c, ExprPool& pool) { return rational_to_expr(c, pool); }

}  // namespace

BigRat discriminant(const EllipticCurve& E) {
  return rat(-16) * (rat(4) * E.a * E.a * E.a + rat(27) * E.b * E.b);
}

std::vector<BigRat> poly_mul(const std::vector<BigRat>& u, const std::vector<BigRat>& v) {
  // An empty factor is the zero polynomial. Two of them would also make the unsigned length 0 + 0
  // − 1 wrap round.
  if (u.empty() || v.empty()) return {};
  std::vector<BigRat> r(u.size() + v.size() - 1);
  for (std::size_t i = 0; i < u.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j) r[i + j] = r[i + j] + u[i] * v[j];
  return r;
}

// Multiplying Y² = K(X) by k3² and setting x = k3·X + k2/3, y = k3·Y removes the square term. For
// 2X³ + 3X² + X this gives A = 2 − 3 = −1 and B = −2 + 2 = 0, so y² = x³ − x. The returned k3 and
// k2 let place() and line_expr() repeat the change of variables.
std::optional<CubicModel> weierstrass_from_cubic(const std::vector<BigRat>& K) {
  const std::vector<BigRat> k = trimmed(K);
  if (k.size() != 4) return std::nullopt;
  const BigRat &k0 = k[0], &k1 = k[1], &k2 = k[2], &k3 = k[3];
  const BigRat A = k3 * k1 - k2 * k2 / rat(3);
  const BigRat B = k3 * k3 * k0 - k1 * k2 * k3 / rat(3) + rat(2) * k2 * k2 * k2 / rat(27);
  const EllipticCurve E{A, B};
  if (discriminant(E).sign() == 0) return std::nullopt;
  return CubicModel{E, k3, k2};
}

// Synthetic division gives P = (x − r)·f. With u = 1/(x − r) and Y = y·u², Y² = Σ f[i]·(1 +
// r·u)^i·u^(3−i). For x⁴ − 1 at r = 1, f is 1, 1, 1, 1 and K = 4u³ + 6u² + 4u + 1.
std::optional<std::vector<BigRat>> quartic_to_cubic_at_root(const QPoly& P, const BigRat& r) {
  const QPoly p = QPoly::trim(P);
  if (QPoly::degree(p) != 4) return std::nullopt;
  std::vector<BigRat> f(4);
  f[3] = p[4];
  f[2] = p[3] + r * f[3];
  f[1] = p[2] + r * f[2];
  f[0] = p[1] + r * f[1];
  // The remainder of the division is P(r); unless it is zero, r is not a root and f is not a
  // factor.
  if ((p[0] + r * f[0]).sign() != 0) return std::nullopt;
  std::vector<BigRat> K(4);
  for (std::size_t i = 0; i < 4; ++i) {
    std::vector<BigRat> term{f[i]};
    for (std::size_t j = 0; j < i; ++j) term = poly_mul(term, {rat(1), r});
    for (std::size_t j = 0; j < 3 - i; ++j) term = poly_mul(term, {BigRat(), rat(1)});
    for (std::size_t j = 0; j < term.size() && j < 4; ++j) K[j] = K[j] + term[j];
  }
  return K;
}

// With t = x − x0 and h(t) = P(x0 + t), put y = q + s·t + β·t². The choice s = h1/(2q) cancels the
// terms below t², leaving a quadratic in t whose discriminant is the cubic D(β). For x⁴ + 1 at (0,
// 1), D = 8β − 8β³.
std::optional<PointData> quartic_to_cubic_at_point(const QPoly& P, const BigRat& x0, const BigRat& q) {
  const QPoly p = QPoly::trim(P);
  if (QPoly::degree(p) != 4 || q.sign() == 0) return std::nullopt;
  std::vector<BigRat> h(5), power{rat(1)};
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = 0; j < power.size() && j < 5; ++j) h[j] = h[j] + p[i] * power[j];
    power = poly_mul(power, {x0, rat(1)});
    if (power.size() > 5) power.resize(5);
  }
  if (h[0] != q * q) return std::nullopt;
  PointData d;
  d.a4 = h[4];
  d.b4 = h[3];
  const BigRat c = h[2];
  d.s = h[1] / (rat(2) * q);
  d.x0 = x0;
  d.q = q;
  d.D = {d.b4 * d.b4 - rat(4) * d.a4 * (c - d.s * d.s), rat(8) * q * d.a4 - rat(4) * d.s * d.b4, rat(4) * c,
         rat(-8) * q};
  return d;
}

// W = 2(β² − a4)·t + 2sβ − b4 is the square root of D(β) that belongs to this t, so the sign of y
// is kept and (β, W) lies on W² = D(β).
std::optional<std::pair<BigRat, BigRat>> transform_point(const PointData& d, const BigRat& x, const BigRat& y) {
  const BigRat t = x - d.x0;
  if (t.sign() == 0) return std::nullopt;
  const BigRat beta = (y - d.q - d.s * t) / (t * t);
  const BigRat W = rat(2) * t * (beta * beta - d.a4) + rat(2) * d.s * beta - d.b4;
  return std::pair{beta, W};
}

std::optional<EcPoint> Model::place(const residues::PlaceResidue& p) const {
  if (p.at_infinity) return std::nullopt;
  BigRat X, Y;
  switch (kind) {
    case Kind::Cubic:
      X = p.x;
      Y = p.y;
      break;
    case Kind::Root: {
      // u has a pole at the root, so this place has no affine image.
      if (p.x == r) return std::nullopt;
      const BigRat u = rat(1) / (p.x - r);
      X = u;
      Y = p.y * u * u;
      break;
    }
    case Kind::Point: {
      auto bw = transform_point(*point, p.x, p.y);
      if (!bw) return std::nullopt;
      X = bw->first;
      Y = bw->second;
      break;
    }
  }
  // The same change as in weierstrass_from_cubic; line_expr() must use it too, or the lines would
  // miss the points placed here.
  return EcPoint::affine(lead * X + c2 / rat(3), lead * Y);
}

ExprId Model::line_expr(const LineFactor& f, ExprId x, ExprId y, ExprPool& pool) const {
  // The model's coordinates (X, Y) before the cubic change, as expressions.
  ExprId X, Y;
  switch (kind) {
    case Kind::Cubic:
      X = x;
      Y = y;
      break;
    case Kind::Root: {
      const ExprId u = pool.add({x, num(-r, pool)});
      X = pool.pow(u, pool.integer(-1));
      Y = pool.mul({y, pool.pow(u, pool.integer(-2))});
      break;
    }
    case Kind::Point: {
      const PointData& d = *point;
      const ExprId t = pool.add({x, num(-d.x0, pool)});
      X = pool.mul({pool.add({y, num(-d.q, pool), pool.mul({num(-d.s, pool), t})}), pool.pow(t, pool.integer(-2))});
      Y = pool.add({pool.mul({pool.integer(2), pool.add({pool.pow(X, pool.integer(2)), num(-d.a4, pool)}), t}),
                    num(-d.b4, pool), pool.mul({num(rat(2) * d.s, pool), X})});
      break;
    }
  }
  // Puts x = lead·X + c2/3 and y = lead·Y into the line, gathering the constants into one rational
  // term.
  if (!f.second) return pool.add({pool.mul({num(lead, pool), X}), num(c2 / rat(3) - f.first, pool)});
  return pool.add({pool.mul({num(lead, pool), Y}), pool.mul({num(-(f.first * lead), pool), X}),
                   num(-(f.first * c2 / rat(3) + *f.second), pool)});
}

std::optional<Model> model_of(const QPoly& P, std::span<const residues::PlaceResidue> places) {
  const QPoly p = QPoly::trim(P);
  const std::int64_t d = QPoly::degree(p);
  auto with_cubic = [](Model m, const std::vector<BigRat>& K) -> std::optional<Model> {
    auto c = weierstrass_from_cubic(K);
    if (!c) return std::nullopt;
    m.curve = c->curve;
    m.lead = c->lead;
    m.c2 = c->c2;
    return m;
  };
  if (d == 3) return with_cubic(Model{Model::Kind::Cubic, {}, {}, {}, {}, {}}, std::vector<BigRat>(p.begin(), p.end()));
  if (d != 4) return std::nullopt;
  // place() has no image for a place at infinity, so a quartic with a nonzero residue there is
  // refused; a zero residue does no harm.
  for (const auto& pl : places)
    if (pl.at_infinity && pl.residue.sign() != 0) return std::nullopt;
  if (auto r = find_order::rational_root(p)) {
    auto K = quartic_to_cubic_at_root(p, *r);
    if (!K) return std::nullopt;
    return with_cubic(Model{Model::Kind::Root, {}, {}, {}, *r, {}}, *K);
  }
  // transform_point() fails over x0, so the base point must not share its x with a finite place.
  std::vector<BigRat> avoid;
  for (const auto& pl : places)
    if (!pl.at_infinity) avoid.push_back(pl.x);
  auto pt = find_order::rational_point_on_quartic(p, avoid);
  if (!pt) return std::nullopt;
  auto data = quartic_to_cubic_at_point(p, pt->first, pt->second);
  if (!data) return std::nullopt;
  // Copied first because with_cubic takes K by reference and runs after data has been moved into
  // the Model.
  const std::vector<BigRat> D = data->D;
  return with_cubic(Model{Model::Kind::Point, {}, {}, {}, {}, std::move(data)}, D);
}

// Each match removes one entry from both lists, so multiplicity counts: num {a, a} over den {a}
// leaves num {a}. After an erase i stays put, since the next line has slid into its place.
void cancel_common_lines(std::vector<LineFactor>& num, std::vector<LineFactor>& den) {
  for (std::size_t i = 0; i < num.size();) {
    auto it = std::find(den.begin(), den.end(), num[i]);
    if (it == den.end()) {
      ++i;
      continue;
    }
    den.erase(it);
    num.erase(num.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// After each step div F = Σ (pt) so far, with signs, − (acc) − (n − 1)(O), n being the signed
// count of points. For a point of order two with m = 2, the first step adds no line and the second
// adds the vertical X − x(pt) and brings acc back to O.
std::optional<Principal> principal_function(const EllipticCurve& E,
                                            std::span<const std::pair<EcPoint, std::int64_t>> items) {
  // One group-law step per unit of multiplicity: refuse what would run long.
  std::uint64_t steps = 0;
  for (const auto& [pt, m] : items) {
    // Adding 1 before negating keeps the smallest int64 value from overflowing; m = −3 gives 2 + 1
    // = 3.
    const std::uint64_t a = m < 0 ? static_cast<std::uint64_t>(-(m + 1)) + 1 : static_cast<std::uint64_t>(m);
    if (a > kMaxMillerSteps || (steps += a) > kMaxMillerSteps) return std::nullopt;
  }
  Principal F;
  EcPoint acc = EcPoint::infinity();
  for (const auto& [pt, m] : items) {
    for (std::int64_t j = 0; j < m; ++j) {
      Step s = add_with_line(E, acc, pt);
      F.num.insert(F.num.end(), s.num.begin(), s.num.end());
      F.den.insert(F.den.end(), s.den.begin(), s.den.end());
      acc = s.sum;
    }
    // To remove pt, step back to T = acc − pt and divide by the function that would add pt to T,
    // hence num and den swapped.
    for (std::int64_t j = 0; j > m; --j) {
      const EcPoint T = find_order::ec_add(E, acc, find_order::ec_neg(pt));
      Step s = add_with_line(E, T, pt);
      F.num.insert(F.num.end(), s.den.begin(), s.den.end());
      F.den.insert(F.den.end(), s.num.begin(), s.num.end());
      acc = T;
    }
  }
  cancel_common_lines(F.num, F.den);
  // If the points do not sum to O, a term −(acc) is left over and no function has the requested
  // divisor.
  if (!acc.is_infinity()) return std::nullopt;
  return F;
}

}  // namespace vantorel::elliptic
