// Component coefficients in one radical extension: c = A + B·√P, and c in
// Q(x)(y), y^n = P with n ≥ 3 and P squarefree. The basis elements y^j are
// eigenvectors of the derivation ((z·y^j)′ = (z′ + j·P′/(n·P)·z)·y^j), so
// the equation over the extension splits into independent equations over
// Q(x), one per power of the radical — as long as the powers are linearly
// independent, which is why a square radicand (√(x²) = ±x) is refused.
#include <fmt/format.h>

#include "core/integrate/risch/alg_rde.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::exp_case {
namespace {

const BigRat kOne(BigInt(1), BigInt(1));

// Constants are refused along with non-polynomials, as a generator needs a radicand that depends
// on x.
std::optional<QPoly> polynomial_radicand(ExprId e, ExprId x, const ExprPool& pool) {
  auto P = expanded_polynomial(e, x, pool);
  if (!P || QPoly::degree(*P) < 1) return std::nullopt;
  return P;
}

// Computes a/b + c/d as (a·d + c·b)/(b·d) without cancelling, so 1/x + 1/x comes out as 2x/x².
// Degrees therefore grow with each call; both denominators must be non-zero.
std::pair<QPoly, QPoly> frac_add(const QPoly& a, const QPoly& b, const QPoly& c, const QPoly& d) {
  return {QPoly::add(QPoly::mul(a, d), QPoly::mul(c, b)), QPoly::mul(b, d)};
}

// node keeps the expression as it was met: sqrt_decompose recognises the generator by this id, and
// the answer is written with it.
struct SqrtRecord {
  QPoly radicand;
  ExprId node;
};

// sqrt(P) and P^(1/2) with P a polynomial of degree ≥ 1; other powers are
// searched through their base only.
void collect_sqrt_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<SqrtRecord>& out) {
  visit_radicals(e, pool, [&](const RadicalSite& site) {
    if (site.index != 2) return false;
    // Only the exponent 1/2 can supply the generator. A coefficient holding P^(3/2) but no √P
    // records nothing, and sqrt_coeff then declines it.
    if (site.exponent && !(pool.node(*site.exponent).get_if<node::Rational>()->value == BigRat(BigInt(1), BigInt(2))))
      return false;
    auto P = polynomial_radicand(site.base, x, pool);
    if (!P) return false;
    out.push_back({std::move(*P), site.node});
    return true;
  });
}

std::string described(const RadicalCoeffInput& in, const ExprPool& pool) {
  return fmt::format("∫ {} · exp(η)^{} dx", ExprDisplay{pool, in.c_k}, in.k);
}

// This is the derivative of the exponent in exp(η)^k, and so the factor of y in y′ + k·η′·y = c.
QPoly k_eta(const RadicalCoeffInput& in) {
  return QPoly::scale(in.eta_prime, BigRat(BigInt::from_i64(in.k), BigInt(1)));
}

RischResult finish(ExprId S, const char* rule, const RadicalCoeffInput& in, ExprPool& pool,
                   std::vector<RewriteStep>& steps) {
  const ExprId term = mul_unless_one(in.kappa, mul_unless_one(S, in.theta_k, pool), pool);
  steps.push_back(RewriteStep{rule, in.c_k, term, {}});
  return term;
}

ExprId sum_or_single(const IdList& terms, ExprPool& pool) {
  return terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(terms);
}

}  // namespace

// The four fields are the numerator and denominator of A, then of B. Zero parts are stored as 0/1
// so that the denominators stay non-zero in later products.
SqrtElem SqrtElem::one() { return {QPoly::one(), QPoly::one(), QPoly{}, QPoly::one()}; }
SqrtElem SqrtElem::sqrt() { return {QPoly{}, QPoly::one(), QPoly::one(), QPoly::one()}; }

SqrtElem SqrtElem::mul(const SqrtElem& a, const SqrtElem& b, const QPoly& P) {
  // (A₁ + B₁√P)(A₂ + B₂√P) has the rational part A₁A₂ + B₁B₂·P and the radical part A₁B₂ + B₁A₂.
  // Squaring 1 + √x thus gives (1 + x) + 2·√x.
  auto [An, Ad] = frac_add(QPoly::mul(a.a_num, b.a_num), QPoly::mul(a.a_den, b.a_den),
                           QPoly::mul(QPoly::mul(a.b_num, b.b_num), P), QPoly::mul(a.b_den, b.b_den));
  auto [Bn, Bd] = frac_add(QPoly::mul(a.a_num, b.b_num), QPoly::mul(a.a_den, b.b_den),
                           QPoly::mul(a.b_num, b.a_num), QPoly::mul(a.b_den, b.a_den));
  return {std::move(An), std::move(Ad), std::move(Bn), std::move(Bd)};
}

std::optional<SqrtElem> SqrtElem::pow(const SqrtElem& a, std::int64_t m, const QPoly& P) {
  // Checked first so that the unreduced products below cannot grow without limit.
  if (m < -exp_algebraic::kMaxConvertedPower || m > exp_algebraic::kMaxConvertedPower) return std::nullopt;
  SqrtElem base = a;
  if (m < 0) {
    // 1/(A + B√P) = (A − B√P)/(A² − B²·P).
    const QPoly ad2 = QPoly::mul(a.a_den, a.a_den), bd2 = QPoly::mul(a.b_den, a.b_den);
    // Dn/Dd is the norm A² − B²·P over the common denominator. For 1/√x, with A = 0 and B = 1, it
    // is −x/1, and the inverse becomes (1/x)·√x.
    const QPoly Dn = QPoly::sub(QPoly::mul(QPoly::mul(a.a_num, a.a_num), bd2),
                                QPoly::mul(QPoly::mul(QPoly::mul(a.b_num, a.b_num), P), ad2));
    // A zero norm means the element has no inverse by this formula, so the power is declined
    // before Dn becomes a denominator.
    if (QPoly::trim(Dn).empty()) return std::nullopt;
    const QPoly Dd = QPoly::mul(ad2, bd2);
    base = {QPoly::mul(a.a_num, Dd), QPoly::mul(a.a_den, Dn), QPoly::scale(QPoly::mul(a.b_num, Dd), -kOne),
            QPoly::mul(a.b_den, Dn)};
  }
  // Square and multiply; the fractions stay unreduced as in every product.
  std::uint64_t e = m < 0 ? std::uint64_t(-m) : std::uint64_t(m);
  SqrtElem result = one();
  // The bits of e are read from the lowest up: e = 5 multiplies in a and a⁴. For m = 0 the loop
  // does not run and the result is one.
  while (e) {
    if (e & 1) result = mul(result, base, P);
    e >>= 1;
    // The squaring after the last bit is skipped, since it would double the degrees of unreduced
    // fractions for a value nobody reads.
    if (e) base = mul(base, base, P);
  }
  return result;
}

std::optional<SqrtElem> sqrt_decompose(ExprId e, ExprId node, const QPoly& P, ExprId x, const ExprPool& pool) {
  // The generator test comes before the structural cases, which would otherwise take a node of the
  // form P^(1/2) apart as an ordinary power.
  if (e == node) return SqrtElem::sqrt();
  if (auto r = RatFn::from_expr_normal(e, x, pool)) return SqrtElem{r->num, r->den, QPoly{}, QPoly::one()};
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool sum = n.is<node::Add>();
    // The accumulator starts at the neutral element, 0 for a sum and 1 for a product.
    SqrtElem acc = sum ? SqrtElem{QPoly{}, QPoly::one(), QPoly{}, QPoly::one()} : SqrtElem::one();
    for (ExprId c : pool.arith_children(e)) {
      auto v = sqrt_decompose(c, node, P, x, pool);
      if (!v) return std::nullopt;
      if (sum) {
        auto [An, Ad] = frac_add(acc.a_num, acc.a_den, v->a_num, v->a_den);
        auto [Bn, Bd] = frac_add(acc.b_num, acc.b_den, v->b_num, v->b_den);
        acc = {std::move(An), std::move(Ad), std::move(Bn), std::move(Bd)};
      } else {
        acc = SqrtElem::mul(acc, *v, P);
      }
    }
    return acc;
  }
  const auto* p = n.get_if<node::Pow>();
  if (!p) return std::nullopt;
  const node::Pow pw = *p;
  if (const auto* z = pool.node(pw.exp).get_if<node::Integer>()) {
    if (!z->value.fits_i64()) return std::nullopt;
    const std::int64_t m = z->value.to_i64();
    auto b = sqrt_decompose(pw.base, node, P, x, pool);
    if (!b) return std::nullopt;
    return SqrtElem::pow(*b, m, P);
  }
  // P^(m/2) of the same radicand, written another way than the generator.
  if (const auto* r = pool.node(pw.exp).get_if<node::Rational>()) {
    // P^(m/2) is computed as (√P)^m, so P^(3/2) gives A = 0, B = P. The bases are compared as
    // expanded polynomials, and a different radicand is declined because it lies outside this
    // extension.
    if (r->value.den() != BigInt(2) || !r->value.num().fits_i64()) return std::nullopt;
    auto B = expanded_polynomial(pw.base, x, pool);
    if (!B || !QPoly::eq(*B, P)) return std::nullopt;
    return SqrtElem::pow(SqrtElem::sqrt(), r->value.num().to_i64(), P);
  }
  return std::nullopt;
}

ExprId radical_sum_expr(const RatFnPoly& v, std::uint64_t n, const QPoly& P, ExprId x, ExprPool& pool) {
  const ExprId Pe = QPoly::to_expr(P, x, pool);
  IdList terms;
  // v[j] is the coefficient of P^(j/n): with n = 3, v = {0, x, 1} becomes x·P^(1/3) + P^(2/3).
  // Zero entries are left out, and if none remain the sum is 0.
  for (std::size_t j = 0; j < v.size() && j < n; ++j) {
    if (v[j].is_zero()) continue;
    const ExprId c = RatFn::to_expr(v[j].num, v[j].den, x, pool);
    terms.push_back(j == 0 ? c : pool.mul({c, pool.pow(Pe, pool.rational(std::int32_t(j), std::int32_t(n)))}));
  }
  return sum_or_single(terms, pool);
}

std::optional<RischResult> sqrt_coeff(const RadicalCoeffInput& in, ExprPool& pool, std::vector<RewriteStep>& steps) {
  std::vector<SqrtRecord> found;
  collect_sqrt_radicals(in.c, in.x, pool, found);
  if (found.empty()) return std::nullopt;
  // One basis {1, √P} can only hold a single radicand, so a coefficient mixing two is left to
  // other cases.
  for (const SqrtRecord& r : found)
    if (!QPoly::eq(r.radicand, found[0].radicand)) return std::nullopt;
  const QPoly& P = found[0].radicand;
  const ExprId R = found[0].node;
  // √(s²) = ±s is no new generator: 1 and √P are dependent, and splitting
  // the equation in two would "prove" parts that cancel non-elementary.
  if (alg_rde::is_square(P)) return std::nullopt;
  auto e = sqrt_decompose(in.c, R, P, in.x, pool);
  if (!e) return std::nullopt;
  auto no_solution = [&] {
    return RischResult(std::unexpected(IntegrateError::non_elementary(
        fmt::format("the Risch DE over ℚ(x)(√({})) for ∫ {} · exp(η)^{} dx has no rational solution",
                    ExprDisplay{pool, QPoly::to_expr(P, in.x, pool)}, ExprDisplay{pool, in.c_k}, in.k))));
  };
  const QPoly f = k_eta(in);
  // The rational part A gives its own equation y′ + k·η′·y = A. As 1 and √P are independent, the
  // lack of a solution here settles the whole integral without looking at B.
  const RdeOutcome y = rational_rde::solve_poly_f(f, e->a_num, e->a_den);
  if (y.is_no_solution()) return no_solution();
  if (auto err = y.error()) return RischResult(std::unexpected(undecided_error(described(in, pool), *err)));
  const QPoly dP = QPoly::derivative(P);
  const QPoly two_P = QPoly::scale(P, BigRat(BigInt(2), BigInt(1)));
  // Differentiating z·√P adds P′/(2P)·z, so the equation for B has the coefficient (2f·P +
  // P′)/(2P). For c = √x + 1/(2√x) and η = x, B and this coefficient are both (2x + 1)/(2x), so z
  // = 1 and the integral is √x·exp(x).
  const RdeOutcome z = rational_rde::solve(QPoly::add(QPoly::mul(QPoly::scale(f, BigRat(BigInt(2), BigInt(1))), P), dP),
                                           two_P, e->b_num, e->b_den);
  if (z.is_no_solution()) return no_solution();
  if (auto err = z.error()) return RischResult(std::unexpected(undecided_error(described(in, pool), *err)));
  IdList terms;
  // Both solutions exist at this point, because the no-solution and error verdicts have returned
  // above.
  const RatFn& Y = *y.solution();
  const RatFn& Z = *z.solution();
  if (!Y.is_zero()) terms.push_back(RatFn::to_expr(Y.num, Y.den, in.x, pool));
  if (!Z.is_zero()) terms.push_back(pool.mul({RatFn::to_expr(Z.num, Z.den, in.x, pool), R}));
  return finish(sum_or_single(terms, pool), "risch_exp_sqrt_poly", in, pool, steps);
}

std::optional<RischResult> radical_coeff(const RadicalCoeffInput& in, ExprPool& pool,
                                         std::vector<RewriteStep>& steps) {
  auto rec = collect_radicals(in.c, in.x, pool);
  if (!rec || rec->index < 3 || rec->index > exp_algebraic::kMaxRadicalIndex) return std::nullopt;
  const QPoly P = QPoly::trim(rec->radicand);
  if (QPoly::degree(P) < 1) return std::nullopt;
  const QPoly dP = QPoly::derivative(P);
  // A common factor of P and P′ is a repeated factor of P. With P squarefree and not constant, y^n
  // − P is irreducible and the powers of y are independent; P = x³ with n = 3 would give y = x and
  // break the splitting.
  if (QPoly::degree(QPoly::gcd(P, dP)) >= 1) return std::nullopt;
  const std::uint64_t n = std::uint64_t(rec->index);
  const AlgField K = AlgField::make(n, P);
  auto e = exp_algebraic::alg_elem_from_expr(in.c, n, P, K, in.x, pool);
  if (!e) return std::nullopt;
  const QPoly f0 = k_eta(in);
  const BigRat n_rat(BigInt::from_i64(rec->index), BigInt(1));
  // Entries start at zero, so a component absent from c keeps the solution 0 of its homogeneous
  // equation.
  RatFnPoly z(n, RatFn::from_i64(0));
  for (std::size_t j = 0; j < n; ++j) {
    if (j >= e->size() || (*e)[j].is_zero()) continue;
    const RatFn& cj = (*e)[j];
    // For j ≥ 1 the coefficient k·η′ + j·P′/(n·P) is put over n·P. With n = 3, j = 2, P = x and
    // k·η′ = 1 it is (3x + 2)/(3x). For j = 0 it is a polynomial and goes to the simpler solver.
    const RdeOutcome out =
        j == 0 ? rational_rde::solve_poly_f(f0, cj.num, cj.den)
               : rational_rde::solve(QPoly::add(QPoly::scale(QPoly::mul(f0, P), n_rat),
                                                QPoly::scale(dP, BigRat(BigInt::from_i64(std::int64_t(j)), BigInt(1)))),
                                     QPoly::scale(P, n_rat), cj.num, cj.den);
    // One unsolvable component proves the result for the whole coefficient, since the others
    // cannot compensate for it.
    if (out.is_no_solution())
      return RischResult(std::unexpected(IntegrateError::non_elementary(fmt::format(
          "the Risch DE over ℚ(x)({}^(1/{})) for ∫ {} · exp(η)^{} dx has no rational solution",
          ExprDisplay{pool, QPoly::to_expr(P, in.x, pool)}, n, ExprDisplay{pool, in.c_k}, in.k))));
    if (auto err = out.error())
      return RischResult(std::unexpected(undecided_error(
          fmt::format("the y^{} component of ∫ {} · exp(η)^{} dx", j, ExprDisplay{pool, in.c_k}, in.k), *err)));
    z[j] = *out.solution();
  }
  return finish(radical_sum_expr(z, n, P, in.x, pool), "risch_exp_radical_poly", in, pool, steps);
}

}  // namespace vantorel::exp_case
