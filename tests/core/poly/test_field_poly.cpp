// The dense polynomial over a field and its fraction field, on random
// polynomials over each coefficient field: ℚ (the generic Euclid and the
// FLINT-backed routines against FLINT's fmpq_poly), F_p (against nmod_poly),
// a number field and ℚ(x) (the division identity, a gcd that divides both
// with a Bézout certificate that its cofactors are coprime, and the
// resultant against a Sylvester determinant).
#include <flint/fmpq_poly.h>
#include <flint/nmod_poly.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/common/panic.hpp"
#include "core/flint/qpoly.hpp"
#include "core/poly/field_poly.hpp"
#include "core/poly/frac_field.hpp"
#include "core/poly/number_field.hpp"

using namespace vantorel;

namespace {

namespace fp = field_poly;

// ℚ without the FLINT shortcuts: the generic routines at ℚ.
struct PlainQ : QField {};
using PlainQPoly = DensePoly<PlainQ>;

struct Gen {
  std::mt19937_64 rng{20261229};
  std::int64_t small(std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); }
  BigRat rat() { return BigRat(BigInt::from_i64(small(-9, 9)), BigInt::from_i64(small(1, 4))); }
  template <class P, class F, class C>
  P poly(std::size_t deg, const F& f, C coeff) {
    P p;
    for (std::size_t i = 0; i <= deg; ++i) p.push_back(coeff());
    if (f.is_zero(p.back())) p.back() = f.one();
    return p;
  }
};

// det of the Sylvester matrix of a and b by Gaussian elimination over F.
template <class P, class F>
typename F::Elem sylvester_det(const P& a, const P& b, const F& f) {
  const std::size_t m = a.size() - 1, n = b.size() - 1, N = m + n;
  using E = typename F::Elem;
  std::vector<std::vector<E>> M(N, std::vector<E>(N, f.zero()));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= m; ++j) M[i][i + j] = a[m - j];
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j <= n; ++j) M[n + i][i + j] = b[n - j];
  E det = f.one();
  for (std::size_t c = 0; c < N; ++c) {
    std::size_t r = c;
    while (r < N && f.is_zero(M[r][c])) ++r;
    if (r == N) return f.zero();
    if (r != c) {
      std::swap(M[r], M[c]);
      det = f.sub(f.zero(), det);
    }
    det = f.mul(det, M[c][c]);
    const E inv = *f.inv(M[c][c]);
    for (std::size_t i = c + 1; i < N; ++i) {
      if (f.is_zero(M[i][c])) continue;
      const E t = f.mul(M[i][c], inv);
      for (std::size_t j = c; j < N; ++j) M[i][j] = f.sub(M[i][j], f.mul(t, M[c][j]));
    }
  }
  return det;
}

// The field-independent laws on a = c·u, b = c·v: the division identity, a
// monic gcd that c divides and that divides a and b, cofactors with a
// Bézout identity equal to 1, the extended gcd's identity, and the
// resultant equal to the Sylvester determinant.
template <class P, class F>
void check_laws(const P& a, const P& b, const P& c, const F& f) {
  const auto [q, r] = fp::div_rem(a, b, f);
  EXPECT_TRUE(fp::eq(fp::add(fp::mul(q, b, f), r, f), a, f));
  EXPECT_LT(fp::degree(r, f), fp::degree(b, f));

  const auto [g, ca, cb] = fp::gcd_cofactors(a, b, f);
  EXPECT_EQ(g.back(), f.one());
  EXPECT_TRUE(fp::eq(fp::mul(g, ca, f), a, f));
  EXPECT_TRUE(fp::eq(fp::mul(g, cb, f), b, f));
  EXPECT_TRUE(fp::rem(g, c, f).empty()) << "the common factor divides the gcd";
  const auto [one, s, t] = fp::xgcd(ca, cb, f);
  EXPECT_TRUE(fp::eq(fp::add(fp::mul(s, ca, f), fp::mul(t, cb, f), f), P{f.one()}, f));
  EXPECT_TRUE(fp::eq(one, P{f.one()}, f)) << "the cofactors are coprime";

  const auto [g2, s2, t2] = fp::xgcd(a, b, f);
  EXPECT_EQ(g2, g);
  EXPECT_TRUE(fp::eq(fp::add(fp::mul(s2, a, f), fp::mul(t2, b, f), f), g, f));

  EXPECT_EQ(fp::resultant(a, b, f), sylvester_det(a, b, f));
  EXPECT_EQ(fp::resultant(ca, cb, f), sylvester_det(ca, cb, f));
  if (fp::degree(g, f) > 0) EXPECT_TRUE(f.is_zero(fp::resultant(a, b, f)));
}

template <class P, class F, class C>
void check_random_family(Gen& gen, const F& f, C coeff, int cases, std::size_t max_deg) {
  for (int k = 0; k < cases; ++k) {
    const auto dc = static_cast<std::size_t>(gen.small(0, 2));
    const auto du = static_cast<std::size_t>(gen.small(1, static_cast<std::int64_t>(max_deg)));
    const auto dv = static_cast<std::size_t>(gen.small(0, static_cast<std::int64_t>(max_deg)));
    const P c = gen.poly<P>(dc, f, coeff), u = gen.poly<P>(du, f, coeff), v = gen.poly<P>(dv, f, coeff);
    check_laws(fp::mul(c, u, f), fp::mul(c, v, f), c, f);
  }
}

FmpqPoly to_flint(const std::vector<BigRat>& p) { return FmpqPoly(p); }

BigRat flint_eval(const std::vector<BigRat>& p, long n, unsigned long d) {
  BigRat y;
  fmpq_t x, out;
  fmpq_init(x);
  fmpq_init(out);
  fmpq_set_si(x, n, d);
  fmpq_poly_evaluate_fmpq(out, to_flint(p).get(), x);
  fmpq_get_mpq(y.get(), out);
  fmpq_clear(x);
  fmpq_clear(out);
  return y;
}

TEST(FieldPoly, RationalsAgreeWithFlint) {
  Gen gen;
  const PlainQ plain;
  for (int k = 0; k < 40; ++k) {
    const auto c = gen.poly<QPoly>(static_cast<std::size_t>(gen.small(0, 3)), QField{}, [&] { return gen.rat(); });
    const auto u = gen.poly<QPoly>(static_cast<std::size_t>(gen.small(1, 14)), QField{}, [&] { return gen.rat(); });
    const auto v = gen.poly<QPoly>(static_cast<std::size_t>(gen.small(0, 14)), QField{}, [&] { return gen.rat(); });
    const QPoly a = fp::mul(c, u), b = fp::mul(c, v);
    const PlainQPoly pa(a.begin(), a.end()), pb(b.begin(), b.end());

    FmpqPoly fq, fr;
    FmpqPoly::divrem(fq, fr, to_flint(a), to_flint(b));
    const auto [q, r] = fp::div_rem(a, b);
    const auto [pq, pr] = fp::div_rem(pa, pb, plain);
    EXPECT_EQ(q, QPoly(fq.coefficients()));
    EXPECT_EQ(r, QPoly(fr.coefficients()));
    EXPECT_EQ(std::vector<BigRat>(pq.begin(), pq.end()), fq.coefficients());
    EXPECT_EQ(std::vector<BigRat>(pr.begin(), pr.end()), fr.coefficients());

    const auto g = FmpqPoly::gcd(to_flint(a), to_flint(b)).coefficients();
    EXPECT_EQ(fp::gcd(a, b), QPoly(g));
    const auto pg = fp::gcd(pa, pb, plain);
    EXPECT_EQ(std::vector<BigRat>(pg.begin(), pg.end()), g);
    // The Euclidean cofactors are FLINT's (both are the ones of least degree).
    const auto [g1, s1, t1] = fp::xgcd(a, b);
    const auto [g2, s2, t2] = fp::xgcd(pa, pb, plain);
    EXPECT_EQ(std::vector<BigRat>(s2.begin(), s2.end()), std::vector<BigRat>(s1.begin(), s1.end()));
    EXPECT_EQ(std::vector<BigRat>(t2.begin(), t2.end()), std::vector<BigRat>(t1.begin(), t1.end()));

    const BigRat res = FmpqPoly::resultant(to_flint(a), to_flint(b));
    EXPECT_EQ(fp::resultant(a, b), res);
    EXPECT_EQ(fp::resultant(pa, pb, plain), res);
    EXPECT_EQ(fp::mul(a, b), QPoly(FmpqPoly::mul(to_flint(a), to_flint(b)).coefficients()));
    EXPECT_EQ(fp::eval(a, BigRat(BigInt(3), BigInt(2))), flint_eval(a, 3, 2));
  }
  check_random_family<PlainQPoly>(gen, plain, [&] { return gen.rat(); }, 20, 6);
  // Degenerate pairs: associates of equal degree, a divisor of the other,
  // a constant: FLINT's cofactors are still Euclid's.
  const QPoly u{BigRat(BigInt(1), BigInt(2)), BigRat(BigInt(-3), BigInt(1)), BigRat(BigInt(2), BigInt(1))};
  const QPoly two_u = fp::scale(u, BigRat(BigInt(-2), BigInt(3)));
  const QPoly u_times = fp::mul(u, QPoly{BigRat(BigInt(1), BigInt(1)), BigRat(BigInt(5), BigInt(1))});
  for (const auto& [a, b] : std::vector<std::pair<QPoly, QPoly>>{
           {u, two_u}, {two_u, u}, {u, u_times}, {u_times, u}, {u, QPoly{BigRat(BigInt(3), BigInt(1))}}}) {
    const PlainQPoly pa(a.begin(), a.end()), pb(b.begin(), b.end());
    const auto [g1, s1, t1] = fp::xgcd(a, b);
    const auto [g2, s2, t2] = fp::xgcd(pa, pb, plain);
    EXPECT_EQ(std::vector<BigRat>(s2.begin(), s2.end()), std::vector<BigRat>(s1.begin(), s1.end()));
    EXPECT_EQ(std::vector<BigRat>(t2.begin(), t2.end()), std::vector<BigRat>(t1.begin(), t1.end()));
  }
}

// Over F_p: every routine against nmod_poly, and the squarefree part (a
// p-th power factor included) against the product of the distinct factors.
TEST(FieldPoly, PrimeFieldAgreesWithNmodPoly) {
  Gen gen;
  for (const std::uint64_t p : {std::uint64_t{5}, std::uint64_t{1000003}, (std::uint64_t{1} << 61) - 1}) {
    const PrimeField f(p);
    using P = DensePoly<PrimeField>;
    auto coeff = [&] { return static_cast<std::uint64_t>(gen.small(0, 1 << 30)) % p; };
    auto to_nmod = [&](const P& a, nmod_poly_t out) {
      nmod_poly_init(out, p);
      for (std::size_t i = 0; i < a.size(); ++i) nmod_poly_set_coeff_ui(out, static_cast<slong>(i), a[i]);
    };
    auto from_nmod = [&](const nmod_poly_t a) {
      P out;
      for (slong i = 0; i < nmod_poly_length(a); ++i) out.push_back(nmod_poly_get_coeff_ui(a, i));
      return out;
    };
    for (int k = 0; k < 25; ++k) {
      const P c = gen.poly<P>(static_cast<std::size_t>(gen.small(0, 3)), f, coeff);
      const P a = fp::mul(c, gen.poly<P>(static_cast<std::size_t>(gen.small(1, 12)), f, coeff), f);
      const P b = fp::mul(c, gen.poly<P>(static_cast<std::size_t>(gen.small(0, 12)), f, coeff), f);
      check_laws(a, b, c, f);
      nmod_poly_t na, nb, nq, nr, ng;
      to_nmod(a, na);
      to_nmod(b, nb);
      nmod_poly_init(nq, p);
      nmod_poly_init(nr, p);
      nmod_poly_init(ng, p);
      nmod_poly_divrem(nq, nr, na, nb);
      const auto [q, r] = fp::div_rem(a, b, f);
      EXPECT_EQ(q, from_nmod(nq));
      EXPECT_EQ(r, from_nmod(nr));
      nmod_poly_gcd(ng, na, nb);
      EXPECT_EQ(fp::gcd(a, b, f), from_nmod(ng));
      nmod_poly_mul(nq, na, nb);
      EXPECT_EQ(*fp::try_mul(a, b, f), from_nmod(nq));
      EXPECT_EQ(fp::resultant(a, b, f), nmod_poly_resultant(na, nb));
      EXPECT_EQ(fp::eval(a, 7 % p, f), nmod_poly_evaluate_nmod(na, 7 % p));

      // sqfree(u²·w^p·c) against the product of the distinct factors.
      if (p < 100) {
        const P u = gen.poly<P>(static_cast<std::size_t>(gen.small(1, 3)), f, coeff);
        const P w = gen.poly<P>(1, f, coeff);
        const P h = fp::mul(fp::mul(fp::pow(u, 2, f), fp::pow(w, static_cast<std::uint32_t>(p), f), f), c, f);
        nmod_poly_t nh, prod;
        to_nmod(h, nh);
        nmod_poly_init(prod, p);
        nmod_poly_one(prod);
        nmod_poly_factor_t fac;
        nmod_poly_factor_init(fac);
        nmod_poly_factor(fac, nh);
        for (slong i = 0; i < fac->num; ++i) nmod_poly_mul(prod, prod, fac->p + i);
        const auto part = fp::squarefree_part(h, f);
        ASSERT_TRUE(part.has_value());
        EXPECT_EQ(*part, from_nmod(prod));
        nmod_poly_factor_clear(fac);
        nmod_poly_clear(nh);
        nmod_poly_clear(prod);
      }
      for (auto* x : {na, nb, nq, nr, ng}) nmod_poly_clear(x);
    }
  }
}

// K = ℚ(α), α³ = α + 1.
TEST(FieldPoly, NumberFieldLaws) {
  Gen gen;
  const NumberField K(QPoly{BigRat(BigInt(-1), BigInt(1)), BigRat(BigInt(-1), BigInt(1)), BigRat(), QField{}.one()});
  auto coeff = [&] {
    return K.reduce(QPoly{BigRat(BigInt::from_i64(gen.small(-3, 3)), BigInt(1)),
                          BigRat(BigInt::from_i64(gen.small(-3, 3)), BigInt(1)),
                          BigRat(BigInt::from_i64(gen.small(-1, 1)), BigInt::from_i64(gen.small(1, 2)))});
  };
  check_random_family<NfPoly>(gen, K, coeff, 15, 4);
  // x² − 2 over ℚ(α) is squarefree; (x − α)²·(x + 1) has part (x − α)(x + 1).
  const NfPoly lin{K.neg(QPoly{BigRat(), QField{}.one()}), K.one()};
  const NfPoly xp1{K.one(), K.one()};
  const auto part = fp::squarefree_part(fp::mul(fp::pow(lin, 2, K), xp1, K), K);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(*part, fp::mul(lin, xp1, K));
}

// ℚ(x)[y] and F_7(x)[y]: the laws above, the fraction field's normal form,
// and the squarefree part over the imperfect F_7(x).
TEST(FieldPoly, RationalFunctionFields) {
  Gen gen;
  const RatFnField Qx;
  auto qx_coeff = [&] {
    auto p = gen.poly<QPoly>(static_cast<std::size_t>(gen.small(0, 1)), QField{}, [&] { return gen.rat(); });
    auto d = gen.poly<QPoly>(static_cast<std::size_t>(gen.small(0, 1)), QField{}, [&] { return gen.rat(); });
    return gen.small(0, 3) == 0 ? Qx.zero() : Qx.make(std::move(p), std::move(d));
  };
  check_random_family<DensePoly<RatFnField>>(gen, Qx, qx_coeff, 10, 3);

  const FracField<PrimeField> F7x{PrimeField(7)};
  using E = FracField<PrimeField>::Elem;
  auto fx_coeff = [&] {
    DensePoly<PrimeField> n, d;
    for (int i = 0; i < 2; ++i) n.push_back(static_cast<std::uint64_t>(gen.small(0, 6)));
    d = {static_cast<std::uint64_t>(gen.small(1, 6)), static_cast<std::uint64_t>(gen.small(0, 6))};
    return F7x.make(n, d);
  };
  check_random_family<DensePoly<FracField<PrimeField>>>(gen, F7x, fx_coeff, 10, 3);

  // Normal form: a common factor is divided out and the denominator is monic,
  // so a·(1/a) is exactly one.
  const E x = F7x.generator();
  const E a = F7x.make(DensePoly<PrimeField>{3, 3}, DensePoly<PrimeField>{3, 5, 2});  // 3(x+1)/((x+1)(2x+3))
  EXPECT_EQ(a.num.size(), 1u);
  EXPECT_EQ(a.den.back(), 1u);
  EXPECT_EQ(fp::degree(fp::gcd(a.num, a.den, F7x.base()), F7x.base()), 0);
  EXPECT_EQ(F7x.mul(a, *F7x.inv(a)), F7x.one());
  EXPECT_EQ(F7x.sub(F7x.add(a, x), x), a);

  // y^7 − x is irreducible and inseparable over F_7(x): no 7th root of x.
  using P = DensePoly<FracField<PrimeField>>;
  P insep(8, F7x.zero());
  insep[0] = F7x.sub(F7x.zero(), x);
  insep[7] = F7x.one();
  EXPECT_FALSE(fp::squarefree_part(insep, F7x).has_value());
  // (y^7 − x^7)·(y + x)² = (y − x)^7·(y + x)²: part (y − x)(y + x).
  P sev(8, F7x.zero());
  sev[0] = F7x.sub(F7x.zero(), F7x.make(DensePoly<PrimeField>{0, 0, 0, 0, 0, 0, 0, 1}, DensePoly<PrimeField>{1}));
  sev[7] = F7x.one();
  const P ypx{x, F7x.one()}, ymx{F7x.sub(F7x.zero(), x), F7x.one()};
  const auto part = fp::squarefree_part(fp::mul(sev, fp::pow(ypx, 2, F7x), F7x), F7x);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(*part, fp::mul(ymx, ypx, F7x));
}

// F_p[x] whose gcd can be switched off (it then answers 1, as a tripped
// work guard's does): the polynomial type of a guarded fraction field.
bool g_gcd_off = false;
struct SwitchPoly : DensePoly<PrimeField> {
  using DensePoly::DensePoly;
  static const PrimeField& field() {
    static const PrimeField f(101);
    return f;
  }
  static SwitchPoly gcd(const SwitchPoly& a, const SwitchPoly& b) {
    if (g_gcd_off) return SwitchPoly{1};
    return SwitchPoly(fp::gcd(a, b, field()));
  }
  static std::optional<SwitchPoly> div_exact(const SwitchPoly& a, const SwitchPoly& b) {
    auto q = fp::exact_div(a, b, field());
    if (!q) return std::nullopt;
    return SwitchPoly(std::move(*q));
  }
};
struct SwitchFrac {
  SwitchPoly num, den;
  bool operator==(const SwitchFrac&) const = default;
};

// The guarded normal form: with its gcd working it is the reduced one (each
// operation on random fractions against FracField<F_p>); with the gcd off
// every result is still the same value (cross products agree), the
// denominator monic, and a zero denominator kept instead of refused.
TEST(FieldPoly, GuardedFractionField) {
  Gen gen;
  const PrimeField& f = SwitchPoly::field();
  const FracField<PrimeField> reduced{f};
  const FracField<PrimeField, frac_form::GuardedReduced, SwitchFrac> guarded{f};
  auto poly = [&](std::size_t deg) {
    return gen.poly<DensePoly<PrimeField>>(deg, f, [&] { return static_cast<std::uint64_t>(gen.small(0, 100)); });
  };
  // The same representation, and the same value, as the reduced field's.
  auto plain = [](const SwitchFrac& a) {
    using D = DensePoly<PrimeField>;
    return FracField<PrimeField>::Elem{D(static_cast<const D&>(a.num)), D(static_cast<const D&>(a.den))};
  };
  auto as_reduced = [&](const SwitchFrac& a) { return reduced.make(a.num, a.den); };
  for (int k = 0; k < 40; ++k) {
    const DensePoly<PrimeField> c = poly(static_cast<std::size_t>(gen.small(0, 2)));
    const auto pair = [&] {
      return std::pair(SwitchPoly(fp::mul(c, poly(static_cast<std::size_t>(gen.small(0, 3))), f)),
                       SwitchPoly(fp::mul(c, poly(static_cast<std::size_t>(gen.small(0, 3))), f)));
    };
    auto [an, ad] = pair();
    auto [bn, bd] = pair();
    g_gcd_off = false;
    const SwitchFrac a = guarded.make(an, ad), b = guarded.make(bn, bd);
    const auto ra = reduced.make(an, ad), rb = reduced.make(bn, bd);
    EXPECT_EQ(plain(a), ra);
    EXPECT_EQ(plain(guarded.add(a, b)), reduced.add(ra, rb));
    EXPECT_EQ(plain(guarded.sub(a, b)), reduced.sub(ra, rb));
    EXPECT_EQ(plain(guarded.mul(a, b)), reduced.mul(ra, rb));
    g_gcd_off = true;
    for (const SwitchFrac& r : {guarded.add(a, b), guarded.sub(a, b), guarded.mul(a, b)}) {
      ASSERT_FALSE(r.den.empty());
      EXPECT_EQ(r.den.back(), 1u);
    }
    EXPECT_EQ(as_reduced(guarded.add(a, b)), reduced.add(ra, rb));
    EXPECT_EQ(as_reduced(guarded.sub(a, b)), reduced.sub(ra, rb));
    EXPECT_EQ(as_reduced(guarded.mul(a, b)), reduced.mul(ra, rb));
    if (!guarded.is_zero(b)) EXPECT_EQ(as_reduced(*guarded.inv(b)), *reduced.inv(rb));
  }
  g_gcd_off = true;
  const SwitchFrac x1{SwitchPoly{1, 1}, SwitchPoly{1}};
  const SwitchFrac sq = guarded.mul(x1, guarded.make(SwitchPoly{1, 1}, SwitchPoly{1, 2, 1}));  // (x+1)²/(x+1)²
  EXPECT_EQ(sq.num.size(), 3u) << "left unreduced while the gcd is off";
  EXPECT_TRUE(guarded.is_zero(guarded.sub(sq, guarded.make(SwitchPoly{1}, SwitchPoly{1}))));
  g_gcd_off = false;
  EXPECT_EQ(guarded.make(SwitchPoly{2}, SwitchPoly{}).den, SwitchPoly{});
  EXPECT_EQ(guarded.add(guarded.zero(), x1), x1);
}

// Henrici's small gcds, answering 1 while the switch above is off.
struct SwitchGcd {
  template <class P, class F>
  P operator()(const P& a, const P& b, const F& f) const {
    if (g_gcd_off) return P{f.one()};
    return fp::gcd(a, b, f);
  }
};

// Henrici's sums, products and reciprocals against the reduced field's
// normal form of the plain cross products (over ℚ its gcd is FLINT's), on
// random reduced fractions whose denominators share a planted factor, on
// sums built to cancel it (a + (t − a) = t has none of it) and on zero; with
// its gcd off every result is still the same value, the denominator monic.
template <class F, class C>
void check_henrici(Gen& gen, const F& f, C coeff) {
  using P = DensePoly<F>;
  using E = Frac<F>;
  const FracField<F, frac_form::Henrici<SwitchGcd>, E> h{f};
  const FracField<F, frac_form::Reduced, E> reduced{f};
  auto poly = [&](std::int64_t lo, std::int64_t hi) {
    return gen.poly<P>(static_cast<std::size_t>(gen.small(lo, hi)), f, coeff);
  };
  for (int k = 0; k < 40; ++k) {
    const P c = poly(1, 2);
    const E a = reduced.make(poly(0, 3), fp::mul(c, poly(0, 2), f));
    const E b = reduced.make(poly(0, 3), fp::mul(c, poly(0, 2), f));
    const E t = reduced.make(poly(0, 2), poly(0, 2));
    const E cancels = reduced.sub(t, a);
    const std::vector<std::pair<E, E>> pairs{{a, b}, {a, cancels}, {b, t}, {t, reduced.zero()}, {reduced.zero(), a}};
    g_gcd_off = false;
    for (const auto& [x, y] : pairs) {
      EXPECT_EQ(h.add(x, y), reduced.add(x, y));
      EXPECT_EQ(h.sub(x, y), reduced.sub(x, y));
      EXPECT_EQ(h.mul(x, y), reduced.mul(x, y));
      if (!reduced.is_zero(y)) EXPECT_EQ(*h.inv(y), *reduced.inv(y));
    }
    EXPECT_EQ(h.add(a, cancels), t);
    EXPECT_EQ(h.make(fp::mul(a.num, c, f), fp::mul(a.den, c, f)), a);
    g_gcd_off = true;
    for (const auto& [x, y] : pairs) {
      for (const E& r : {h.add(x, y), h.sub(x, y), h.mul(x, y)}) {
        ASSERT_FALSE(r.den.empty());
        EXPECT_EQ(r.den.back(), f.one());
      }
      EXPECT_EQ(reduced.make(h.add(x, y).num, h.add(x, y).den), reduced.add(x, y));
      EXPECT_EQ(reduced.make(h.mul(x, y).num, h.mul(x, y).den), reduced.mul(x, y));
    }
  }
  g_gcd_off = false;
  EXPECT_TRUE(h.make(P{f.one()}, P{}).den.empty()) << "a zero denominator is kept for the caller";
  EXPECT_EQ(h.make(P{}, P{}), h.zero());
}

TEST(FieldPoly, HenriciFractionField) {
  Gen gen;
  check_henrici(gen, QField{}, [&] { return gen.rat(); });
  check_henrici(gen, PrimeField(101), [&] { return static_cast<std::uint64_t>(gen.small(0, 100)); });
}

// Errors: a zero divisor stops the plain routines with "division by zero"
// and makes the try_ ones answer none, as does a step callback that says stop;
// a zero denominator and a composite modulus stop their constructors.
TEST(FieldPoly, RefusalsAndStops) {
  const PrimeField f(11);
  using P = DensePoly<PrimeField>;
  const P a{1, 2, 3};
  for (const P& zero : {P{}, P{0, 0}}) {
    try {
      fp::div_rem(a, zero, f);
      ADD_FAILURE() << "no panic";
    } catch (const Panic& e) {
      EXPECT_EQ(std::string(e.message()), "division by zero");
    }
    EXPECT_FALSE(fp::try_div_rem(a, zero, f).has_value());
  }
  int steps = 0;
  auto two_steps = [&] { return ++steps <= 2; };
  EXPECT_FALSE(fp::try_div_rem(P{1, 2, 3, 4, 5}, P{1, 1}, f, two_steps).has_value());
  EXPECT_EQ(steps, 3);
  // A step that takes the remainder sees it before each quotient term.
  std::vector<std::int64_t> seen;
  auto below_two = [&](const P& r) {
    seen.push_back(fp::degree(r, f));
    return seen.back() > 2;
  };
  EXPECT_FALSE(fp::try_div_rem(P{1, 2, 3, 4, 5}, P{1, 1}, f, below_two).has_value());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 3, 2}));
  // try_mul asks before each product of two nonzero coefficients (six here).
  steps = 0;
  auto five_steps = [&] { return ++steps <= 5; };
  EXPECT_FALSE(fp::try_mul(P{1, 0, 2, 3}, P{4, 0, 5}, f, five_steps).has_value());
  EXPECT_EQ(steps, 6);
  steps = 0;
  EXPECT_EQ(*fp::try_mul(P{1, 0, 2, 3}, P{4, 0, 5}, f, [&] { return ++steps <= 6; }),
            fp::mul(P{1, 0, 2, 3}, P{4, 0, 5}, f));
  EXPECT_THROW(RatFnField{}.make(QPoly{QField{}.one()}, QPoly{}), Panic);
  EXPECT_THROW(PrimeField{91}, Panic);
  EXPECT_EQ(f.from_i64(-3), 8u);
  EXPECT_EQ(f.from_i64(INT64_MIN), 3u);  // −2^63 mod 11
}

}  // namespace
