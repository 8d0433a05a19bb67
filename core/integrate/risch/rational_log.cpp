// The logarithmic part of a rational integral, on the irreducible factors of
// its squarefree denominator: grouped logarithms when every residue is
// rational, else factor by factor (logarithms, arctangents, √Δ logarithms,
// root sums).
#include "core/flint/integer.hpp"
#include "core/flint/matrix.hpp"
#include "core/flint/qpoly.hpp"
#include "core/poly/number_field.hpp"
#include "core/integrate/risch/rational_integrate.hpp"
#include "core/poly/resultant.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel {

bool RootSumRule::allows(std::span<const BigRat> r, ExprPool& pool) const {
  if (mode == RootSums::Allowed) return true;
  if (mode == RootSums::None || !expressible) return false;
  std::vector<BigRat> c(r.begin(), r.end());
  const QPoly t = QPoly::trim(QPoly(std::move(c)));
  return expressible(std::span<const BigRat>(t), pool);
}

namespace rational_integrate {

namespace {

BigRat rat(long v) { return BigRat::raw(BigInt(v), BigInt(1)); }

QPoly from_fmpz_poly(const FmpzPoly& p) {
  QPoly out;
  for (slong i = 0; i < p.length(); ++i)
    out.push_back(BigRat::raw(flint::integer_from_fmpz(p.get()->coeffs + i), BigInt(1)));
  return QPoly::trim(std::move(out));
}

// The lcm of the denominators of the coefficients of the given polynomials.
BigRat common_denominator(std::initializer_list<const QPoly*> polys) {
  BigInt l(1);
  for (const QPoly* p : polys)
    for (const BigRat& c : *p)
      if (c.sign() != 0) mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
  return BigRat(std::move(l), BigInt(1));
}

ExprId log_of(const QPoly& v, ExprId var, ExprPool& pool) {
  return pool.func(fn::log, {QPoly::to_expr(v, var, pool)});
}

ExprId param_symbol(const char* name, ExprPool& pool) { return pool.symbol(name, Domain::Complex); }

// res_var(a − t·b, d) as a polynomial in t over Q, after scaling a and b by
// their common denominator and d by its own; none when it is constant or the
// budget runs out. It is an integer polynomial of degree at most deg d, so it
// is found exactly from its values at deg d + 1 integers t where a − t·b
// keeps its degree (each a resultant of two integer polynomials in var) by
// interpolation; a bivariate resultant would cost far more.
std::optional<QPoly> log_resultant(const QPoly& a, const QPoly& b, const QPoly& d) {
  const BigRat l1 = common_denominator({&a, &b}), l2 = common_denominator({&d});
  const FmpzPoly A = QPoly::to_fmpz_poly(QPoly::scale(a, l1));
  const FmpzPoly B = QPoly::to_fmpz_poly(QPoly::scale(b, l1));
  const FmpzPoly D = QPoly::to_fmpz_poly(QPoly::scale(d, l2));
  const slong m = std::max(A.degree(), B.degree());
  if (m < 0 || D.degree() < 1) return std::nullopt;
  flint::Fmpz am, bm, lead;
  fmpz_poly_get_coeff_fmpz(am.get(), A.get(), m);
  fmpz_poly_get_coeff_fmpz(bm.get(), B.get(), m);
  const std::size_t points = static_cast<std::size_t>(D.degree()) + 1;
  std::vector<BigRat> ts, values;
  FmpzPoly f;
  flint::Fmpz tj, r;
  // t = 0, 1, −1, 2, −2, …: small points keep the values small.
  for (slong k = 0; ts.size() < points; ++k) {
    const slong t = k % 2 == 0 ? -(k / 2) : (k + 1) / 2;
    fmpz_set_si(tj.get(), t);
    fmpz_set(lead.get(), am.get());
    fmpz_submul(lead.get(), tj.get(), bm.get());
    if (fmpz_is_zero(lead.get())) continue;  // the degree would drop here
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    fmpz_poly_scalar_mul_fmpz(f.get(), B.get(), tj.get());
    fmpz_poly_sub(f.get(), A.get(), f.get());
    fmpz_poly_resultant(r.get(), f.get(), D.get());
    ts.push_back(BigRat::raw(BigInt(static_cast<long>(t)), BigInt(1)));
    values.push_back(BigRat::raw(flint::integer_from_fmpz(r.get()), BigInt(1)));
  }
  // Newton's divided differences, then the nested form expanded.
  const QField Q;
  for (std::size_t j = 1; j < points; ++j)
    for (std::size_t i = points - 1; i >= j; --i)
      values[i] = Q.mul(Q.sub(values[i], values[i - 1]), *Q.inv(Q.sub(ts[i], ts[i - j])));
  QPoly R(std::vector<BigRat>{values[points - 1]});
  for (std::size_t i = points - 1; i-- > 0;) {
    BigRat minus_t;
    mpq_neg(minus_t.get(), ts[i].get());
    R = QPoly::add(QPoly::mul(R, QPoly(std::vector<BigRat>{minus_t, rat(1)})), QPoly(std::vector<BigRat>{values[i]}));
  }
  R = QPoly::trim(std::move(R));
  if (QPoly::degree(R) < 1) return std::nullopt;
  return R;
}

// c·log(monic gcd(a − c·b, d)) when that gcd is not constant.
std::optional<ExprId> log_term_at(const BigRat& c, const QPoly& a, const QPoly& b, const QPoly& d, ExprId var,
                                  ExprPool& pool) {
  const QPoly v = QPoly::gcd(QPoly::sub(a, QPoly::scale(b, c)), d);
  if (QPoly::degree(v) < 1) return std::nullopt;
  return coeff_times(c, log_of(v, var, pool), pool);
}

// ∫ (e1·x + e0)/(x² + p1·x + p0) for an irreducible quadratic.
void quadratic_terms(const QPoly& A, const QPoly& p, ExprId var, ExprPool& pool, IdList& terms) {
  const BigRat e0 = QPoly::coeff(A, 0), e1 = QPoly::coeff(A, 1), p0 = QPoly::coeff(p, 0), p1 = QPoly::coeff(p, 1);
  const QField Q;
  const BigRat kappa = Q.sub(Q.mul(rat(2), e0), Q.mul(e1, p1));
  const BigRat delta = Q.sub(Q.mul(p1, p1), Q.mul(rat(4), p0));
  const ExprId u = pool.add({pool.mul({pool.integer(2), var}), rational_to_expr(p1, pool)});
  if (e1.sign() != 0) terms.push_back(coeff_times(Q.mul(e1, *Q.inv(rat(2))), log_of(p, var, pool), pool));
  if (kappa.sign() == 0) return;
  if (delta.sign() < 0) {
    BigRat minus_delta;
    mpq_neg(minus_delta.get(), delta.get());
    const ExprId s = pool.pow(pool.func(fn::sqrt, {rational_to_expr(minus_delta, pool)}), pool.integer(-1));
    terms.push_back(pool.mul({pool.mul({rational_to_expr(kappa, pool), s}), pool.func(fn::atan, {pool.mul({u, s})})}));
    return;
  }
  const ExprId r = pool.func(fn::sqrt, {rational_to_expr(delta, pool)});
  const ExprId s = pool.pow(r, pool.integer(-1));
  const ExprId minus_r = pool.mul({pool.integer(-1), r});
  const ExprId logs = pool.add({pool.func(fn::log, {pool.add({u, minus_r})}),
                                pool.mul({pool.integer(-1), pool.func(fn::log, {pool.add({u, r})})})});
  terms.push_back(pool.mul({pool.mul({rational_to_expr(Q.mul(kappa, *Q.inv(rat(2))), pool), s}), logs}));
}

// v(α, x) written with α as the symbol t; none for the zero polynomial.
std::optional<ExprId> nf_poly_expr(const NfPoly& v, ExprId t, ExprId var, ExprPool& pool) {
  IdList parts;
  for (std::size_t j = 0; j < v.size(); ++j) {
    if (NfElem::is_zero(v[j])) continue;
    const ExprId c = QPoly::to_expr(v[j], t, pool);
    if (j == 0) {
      parts.push_back(c);
      continue;
    }
    const ExprId power = j == 1 ? var : pool.pow(var, pool.integer_i64(static_cast<std::int64_t>(j)));
    // The simplifier never enters a root sum: a unit coefficient (the
    // leading one of the monic gcd) is left out here.
    parts.push_back(QPoly::eq(v[j], QPoly::one()) ? power : pool.mul({c, power}));
  }
  if (parts.empty()) return std::nullopt;
  if (parts.size() == 1) return parts[0];
  return pool.add(std::move(parts));
}

// a·b mod p.
QPoly mul_mod(const QPoly& a, const QPoly& b, const QPoly& p) { return QPoly::div_rem(QPoly::mul(a, b), p).second; }

// Owns one fmpq_mat of fixed shape, zero when made.
struct RatMatrix {
  fmpq_mat_t m;
  RatMatrix(slong rows, slong cols) { fmpq_mat_init(m, rows, cols); }
  RatMatrix(const RatMatrix&) = delete;
  RatMatrix& operator=(const RatMatrix&) = delete;
  ~RatMatrix() { fmpq_mat_clear(m); }
};

// The monic gcd(A − α·p′, p) over K = Q(α) = Q[t]/(r), for p monic and
// irreducible over Q and r the minimal polynomial of the residue
// h = A/p′ mod p: the roots β of p whose residue h(β) is α. In L = Q[x]/(p),
// K is the subfield Q(h) and the gcd is the minimal polynomial of x over
// it, of degree m = deg p / deg r: x^m = Σ c_ij·h^i·x^j over the basis
// h^i·x^j (i < deg r, j < m) of L is one linear system over Q. Euclid over K
// would swell every coefficient through deg p steps; this costs one solve.
// None when the data do not fit (r(h) ≢ 0, a degree that does not divide,
// a singular system) or on a budget stop; the caller then takes Euclid.
// With r(h) ≡ 0 and v(h, x) ≡ 0 (mod p) checked exactly, every root β of p
// is a root of v(h(β), ·), and the m roots of a fibre fill the m roots of v:
// the answer is exact without a numeric check.
// FLINT's solve does not stop on a budget: above this size the budgeted
// Euclid takes over.
constexpr std::int64_t kMaxSolveDegree = 128;

std::optional<NfPoly> residue_fibre(const QPoly& r, const QPoly& A, const QPoly& dp, const QPoly& p) {
  const std::int64_t k = QPoly::degree(p), e = QPoly::degree(r);
  if (e < 1 || k < e || k % e != 0 || k > kMaxSolveDegree) return std::nullopt;
  const auto dp_inv = NumberField::inv(QPoly::div_rem(dp, p).second, p);
  if (!dp_inv) return std::nullopt;
  // FLINT's polynomials over one common denominator: the powers of h carry
  // large coefficients, and a gcd per rational coefficient would dominate.
  const FmpqPoly P(p);
  FmpqPoly h(A), product;
  auto mul_mod_p = [&](FmpqPoly& out, const FmpqPoly& a, const FmpqPoly& b) {
    fmpq_poly_mul(product.get(), a.get(), b.get());
    fmpq_poly_rem(out.get(), product.get(), P.get());
  };
  mul_mod_p(h, h, FmpqPoly(*dp_inv));
  // r(h) ≡ 0 (mod p), by Horner: α ↦ h must be a field embedding.
  FmpqPoly rh;
  for (std::size_t i = r.size(); i-- > 0;) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    mul_mod_p(rh, rh, h);
    fmpq_poly_add(rh.get(), rh.get(), FmpqPoly(std::vector<BigRat>{r[i]}).get());
  }
  if (!rh.is_zero()) return std::nullopt;
  const std::int64_t m = k / e;
  RatMatrix M(k, k), rhs(k, 1), sol(k, 1);
  FmpqPoly hi(std::vector<BigRat>{rat(1)}), column;
  for (std::int64_t i = 0; i < e; ++i) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    column = hi;
    for (std::int64_t j = 0; j < m; ++j) {
      const slong c = static_cast<slong>(j * e + i);
      for (slong row = 0; row < fmpq_poly_length(column.get()); ++row)
        fmpq_poly_get_coeff_fmpq(fmpq_mat_entry(M.m, row, c), column.get(), row);
      fmpq_poly_shift_left(product.get(), column.get(), 1);
      fmpq_poly_rem(column.get(), product.get(), P.get());
    }
    mul_mod_p(hi, hi, h);
  }
  fmpq_one(fmpq_mat_entry(rhs.m, m, 0));  // x^m, reduced already as m < k
  if (!qpoly::budget_checkpoint()) return std::nullopt;
  if (!fmpq_mat_solve(sol.m, M.m, rhs.m)) return std::nullopt;
  // The answer is exact by construction only if the solve is: M·sol = rhs.
  RatMatrix check(k, 1);
  fmpq_mat_mul(check.m, M.m, sol.m);
  if (!fmpq_mat_equal(check.m, rhs.m)) return std::nullopt;
  NfPoly v(static_cast<std::size_t>(m) + 1);
  for (std::int64_t j = 0; j < m; ++j) {
    QPoly c(static_cast<std::size_t>(e));
    for (std::int64_t i = 0; i < e; ++i) {
      fmpq_get_mpq(c[i].get(), fmpq_mat_entry(sol.m, static_cast<slong>(j * e + i), 0));
      mpq_neg(c[i].get(), c[i].get());
    }
    v[j] = NfElem(QPoly::trim(std::move(c)));
  }
  v[m] = NfElem(QPoly::one());
  return v;
}

// Σ_{α: r(α)=0} α·log(gcd(A − α·p′, p)) over Q(α); none when `roots`
// forbids it or the gcd over the number field fails.
// *by_solve tells whether residue_fibre found the gcd.
std::optional<ExprId> root_sum_term(const QPoly& r, const QPoly& A, const QPoly& dp, const QPoly& p, ExprId t,
                                    ExprId var, ExprPool& pool, RootSumRule roots, bool* by_solve) {
  if (!roots.allows(r, pool)) return std::nullopt;
  auto v = residue_fibre(r, A, dp, p);
  *by_solve = v.has_value();
  if (!v) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    const NumberField K(r);
    const auto top = static_cast<std::size_t>(std::max(QPoly::degree(A), QPoly::degree(dp)) + 1);
    const NfPoly W = NfPoly::trim(NfPoly::a_minus_alpha_b(K, A, dp, 0, top));
    const NfPoly P = NfPoly::trim(NfPoly::from_qpoly(K, p));
    v = NfPoly::gcd(K, W, P);
  }
  if (!v || NfPoly::degree(*v).value_or(0) < 1) return std::nullopt;
  const auto ve = nf_poly_expr(*v, t, var, pool);
  if (!ve) return std::nullopt;
  const ExprId body = pool.mul({t, pool.func(fn::log, {*ve})});
  return pool.intern(node::RootSum{QPoly::to_expr(r, t, pool), t, body});
}

// The logarithmic part of A/p for one irreducible factor p of degree >= 3.
bool higher_factor_terms(const QPoly& A, const QPoly& p, ExprId var, ExprPool& pool, RootSumRule roots,
                         IdList& terms, ExactRootSums* exact) {
  const QPoly dp = QPoly::derivative(p);
  const ExprId t = param_symbol("$root$", pool);
  const auto R = log_resultant(A, dp, p);
  if (!R) return false;
  const QPoly Rs = QPoly::monic(QPoly::quo(*R, QPoly::gcd(*R, QPoly::derivative(*R))));
  const auto G = irreducible_factors(Rs, t, pool);
  if (!G) return false;
  for (const QPoly& r : *G) {
    const std::int64_t deg = QPoly::degree(r);
    if (deg < 1) continue;
    if (deg == 1) {
      BigRat c;
      mpq_neg(c.get(), r[0].get());
      if (auto term = log_term_at(c, A, dp, p, var, pool)) terms.push_back(*term);
      continue;
    }
    bool by_solve = false;
    const auto term = root_sum_term(r, A, dp, p, t, var, pool, roots, &by_solve);
    if (!term) return false;
    terms.push_back(*term);
    if (exact && by_solve) {
      // Its derivative is the part of A/p at the roots of r: all of it when
      // r is the only factor of the resultant.
      if (G->size() != 1) continue;
      exact->root_sums.push_back(*term);
      exact->derivatives.push_back(pool.mul({QPoly::to_expr(A, var, pool),
                                             pool.pow(QPoly::to_expr(p, var, pool), pool.integer(-1))}));
    }
  }
  return true;
}

BigRat value_at(const QPoly& p, const BigRat& x) {
  BigRat v;
  for (std::size_t i = p.size(); i-- > 0;) {
    mpq_mul(v.get(), v.get(), x.get());
    mpq_add(v.get(), v.get(), p[i].get());
  }
  return v;
}

}  // namespace

ExprId coeff_times(const BigRat& c, ExprId e, ExprPool& pool) {
  if (c == rat(1)) return e;
  return pool.mul({rational_to_expr(c, pool), e});
}

std::optional<std::vector<QPoly>> irreducible_factors(const QPoly& p, ExprId var, ExprPool&) {
  const UniPoly u(QPoly::to_fmpz_poly(QPoly::trim(p)), var);
  auto f = u.factor_z();
  if (!f) return std::nullopt;
  std::vector<QPoly> out;
  for (const auto& [factor, multiplicity] : f->factors) {
    const QPoly m = QPoly::monic(from_fmpz_poly(factor.poly));
    for (std::uint32_t k = 0; k < multiplicity; ++k) out.push_back(m);
  }
  return out;
}

std::optional<IdList> log_part(const QPoly& a, const QPoly& d, ExprId var, ExprPool& pool, RootSumRule roots,
                               ExactRootSums* exact) {
  const auto F = irreducible_factors(d, var, pool);
  if (!F || F->empty()) return std::nullopt;
  const QPoly d_prime = QPoly::derivative(d);
  // u = a/d′ mod p for each factor p: the residue at the roots of p. Its
  // partial fraction is A_p/p with A_p = u·p′ mod p, since d′ ≡ p′·(d/p).
  std::vector<QPoly> residues;
  bool all_rational = true;
  for (const QPoly& p : *F) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    if (QPoly::degree(p) == 1) {
      BigRat root, c;
      mpq_neg(root.get(), p[0].get());  // p is monic: x − root
      const BigRat slope = value_at(d_prime, root);
      if (slope.sign() == 0) return std::nullopt;  // not squarefree after all
      mpq_div(c.get(), value_at(a, root).get(), slope.get());
      residues.push_back(QPoly::trim(QPoly{std::move(c)}));
      continue;
    }
    const auto inv = NumberField::inv(QPoly::div_rem(d_prime, p).second, p);
    if (!inv) return std::nullopt;
    residues.push_back(mul_mod(QPoly::div_rem(a, p).second, *inv, p));
    if (QPoly::degree(residues.back()) > 0) all_rational = false;
  }
  IdList terms;
  if (all_rational) {
    // Every residue is rational: c·log of the product of the factors whose
    // residue is c, one term per residue, as Rothstein–Trager gives it.
    std::vector<std::pair<BigRat, QPoly>> groups;
    for (std::size_t i = 0; i < F->size(); ++i) {
      const BigRat c = QPoly::coeff(residues[i], 0);
      if (c.sign() == 0) continue;
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == c; });
      if (it == groups.end()) groups.emplace_back(c, (*F)[i]);
      else it->second = QPoly::mul(it->second, (*F)[i]);
    }
    for (const auto& [c, v] : groups) terms.push_back(coeff_times(c, log_of(v, var, pool), pool));
    return terms;
  }
  for (std::size_t i = 0; i < F->size(); ++i) {
    if (!qpoly::budget_checkpoint()) return std::nullopt;
    const QPoly& p = (*F)[i];
    const QPoly A = QPoly::trim(mul_mod(residues[i], QPoly::derivative(p), p));
    if (A.empty()) continue;
    switch (QPoly::degree(p)) {
      case 1: terms.push_back(coeff_times(QPoly::coeff(A, 0), log_of(p, var, pool), pool)); break;
      case 2: quadratic_terms(A, p, var, pool, terms); break;
      default:
        if (!higher_factor_terms(A, p, var, pool, roots, terms, exact)) return std::nullopt;
    }
  }
  return terms;
}

}  // namespace rational_integrate
}  // namespace vantorel
