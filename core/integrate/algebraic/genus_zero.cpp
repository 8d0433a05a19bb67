// ∫ B·√P: the degree dispatch, the closed forms for radicands of degree 0,
// 1 and 2, and the algebraic part for higher degrees.
#include <fmt/format.h>

#include <algorithm>

#include "core/integrate/algebraic/algebraic.hpp"
#include "core/integrate/algebraic/curve.hpp"
#include "core/integrate/algebraic/jacobian.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::genus_zero {
namespace {

// Integrates B·√P by the degree of P. integrate_b_sqrt_p sends degrees 0 to 2 to closed forms; for
// higher degrees it seeks a rational y with (y·√P)′ = B·√P, and failing that log_part judges the
// residues. The node g stands for √P and is multiplied into the answers, while L collects the
// rewrite steps. A refusal leaves the question open, whereas a non-elementary error is returned
// only after a criterion has decided it, so the two must not be interchanged.
std::unexpected<IntegrateError> refuse(std::string text) {
  return std::unexpected(IntegrateError::not_implemented(std::move(text)));
}

// The polynomial weights the linear closed form expands: x^i costs i + 1
// terms, so weights of higher degree are left to the refusal.
constexpr std::uint32_t kMaxLinearWeightDegree = 256;

ExprId int_node(const BigInt& v, ExprPool& pool) { return pool.integer_big(v); }
ExprId inv(ExprId e, ExprPool& pool) { return pool.pow(e, pool.integer(-1)); }

// The integer k of an exponent node, as eval_const_i64 reads it.
std::optional<std::int64_t> integer_exponent(ExprId e, const ExprPool& pool) { return eval_const_i64(e, pool, 8); }

// The base is P: the same node, or the same polynomial (the simplifier may
// have rebuilt the weight's copy of P).
bool is_radicand(ExprId base, ExprId P, ExprId x, const ExprPool& pool) {
  if (base == P) return true;
  auto a = expanded_polynomial(base, x, pool);
  auto b = expanded_polynomial(P, x, pool);
  // The degree test keeps constants out: a constant base matches only when it is the very same
  // node as P.
  return a && b && QPoly::degree(*b) >= 1 && QPoly::eq(*a, *b);
}

// B = K·P^k with K free of x (K absent when B is the power itself).
struct RadicandPower {
  std::optional<ExprId> K;
  std::int64_t k;
};
// Without allow_factors, B itself must be P or a power of it. With it, B must be a product in
// which exactly one factor depends on x, and that factor must be the power: 5·P^(−2) gives K = 5,
// k = −2, while x·P is rejected.
std::optional<RadicandPower> radicand_power(ExprId B, ExprId P, ExprId x, ExprPool& pool, bool allow_factors) {
  auto as_power = [&](ExprId e) -> std::optional<std::int64_t> {
    const auto* p = pool.node(e).get_if<node::Pow>();
    // P itself is P¹ (the simplifier drops an exponent 1).
    if (!p) return is_radicand(e, P, x, pool) ? std::optional<std::int64_t>(1) : std::nullopt;
    if (!is_radicand(p->base, P, x, pool)) return std::nullopt;
    return integer_exponent(p->exp, pool);
  };
  if (!allow_factors) {
    if (auto k = as_power(B)) return RadicandPower{std::nullopt, *k};
    return std::nullopt;
  }
  if (!pool.node(B).is<node::Mul>()) return std::nullopt;
  auto [free, dependent] = split_free_factors(pool.arith_children(B), x, pool);
  if (dependent.size() != 1) return std::nullopt;
  auto k = as_power(dependent[0]);
  if (!k) return std::nullopt;
  const ExprId K = free.empty() ? pool.integer(1) : free.size() == 1 ? free[0] : pool.mul(std::move(free));
  return RadicandPower{K, *k};
}

void step(Steps& L, const char* rule, ExprId before, ExprId after) { L.push_back(RewriteStep{rule, before, after, {}}); }

}  // namespace

// Factors keep their relative order within each list, and symbols other than x count as free.
std::pair<IdList, IdList> split_free_factors(const IdList& factors, ExprId x, const ExprPool& pool) {
  IdList free, dependent;
  for (ExprId f : factors) (genus_zero::is_free_of_var(f, x, pool) ? free : dependent).push_back(f);
  return {std::move(free), std::move(dependent)};
}

// Folding exponents 0 and 1 keeps P^0 and P^1 nodes out of the closed forms, for instance when k =
// −1 makes the exponent k + 1 vanish.
ExprId pow_node(ExprId P, std::int64_t n, ExprPool& pool) {
  if (n == 0) return pool.integer(1);
  if (n == 1) return P;
  return pool.pow(P, pool.integer_i64(n));
}

// Reads the degree from the tree without expanding, so it is an upper bound: x² + (−1)·x² reports
// 2 because cancellation is not seen. A degree of 0 means free of x, not numeric. Powers of
// anything but x itself, such as (x + 1)², give none, as do negative or symbolic exponents.
std::optional<std::uint32_t> degree_in_var(ExprId e, ExprId x, const ExprPool& pool) {
  if (e == x) return 1;
  if (genus_zero::is_free_of_var(e, x, pool)) return 0;
  const ExprData& n = pool.node(e);
  if (const auto* p = n.get_if<node::Pow>()) {
    if (p->base != x) return std::nullopt;
    const auto* k = pool.node(p->exp).get_if<node::Integer>();
    if (!k || k->value.sign() < 0 || !k->value.fits_i64() || k->value.to_i64() > 0xFFFFFFFFll) return std::nullopt;
    return std::uint32_t(k->value.to_i64());
  }
  const bool product = n.is<node::Mul>();
  if (!product && !n.is<node::Add>()) return std::nullopt;
  std::uint64_t acc = 0;
  for (ExprId c : pool.arith_children(e)) {
    auto d = degree_in_var(c, x, pool);
    if (!d) return std::nullopt;
    // A product adds the degrees of its children and a sum takes the largest, so x·(x + 1) gives 1
    // + 1 = 2. The 64-bit accumulator cannot wrap before the range check below.
    acc = product ? acc + *d : std::max<std::uint64_t>(acc, *d);
    if (acc > 0xFFFFFFFFull) return std::nullopt;
  }
  return std::uint32_t(acc);
}

// Entry i belongs to x^i. A single fractional coefficient rejects the whole polynomial, so x/2 + 1
// gives none, and the closed forms that depend on this list then refuse such a radicand.
std::optional<std::vector<BigInt>> integer_coeffs(ExprId e, ExprId x, const ExprPool& pool) {
  auto p = expanded_polynomial(e, x, pool);
  if (!p) return std::nullopt;
  std::vector<BigInt> out;
  for (const BigRat& c : *p) {
    if (!c.den_is_one()) return std::nullopt;
    out.push_back(c.num());
  }
  return out;
}

ExprId ratfn_expr(const QPoly& num, const QPoly& den, ExprId x, ExprPool& pool) {
  // Trimming first lets a denominator of 1 stored with trailing zero coefficients still be
  // recognised as 1.
  const QPoly d = QPoly::trim(den);
  if (d.size() == 1 && d[0] == BigRat(BigInt(1), BigInt(1))) return QPoly::to_expr(num, x, pool);
  return pool.mul({QPoly::to_expr(num, x, pool), inv(QPoly::to_expr(d, x, pool), pool)});
}

// ---- closed forms ---------------------------------------------------------------------

Result sqrt_const(ExprId B, ExprId g, ExprId x, ExprPool& pool, Steps& L, const Integrator& integrator) {
  // √P is constant here, so only B is integrated, and an error from that nested integration is
  // passed on unchanged.
  auto I = engine::integrate_by_rules(B, x, pool, L, integrator);
  if (!I) return std::unexpected(std::move(I.error()));
  const ExprId F = pool.mul({g, *I});
  step(L, "alg_sqrt_const", B, F);
  return F;
}

Result sqrt_linear(ExprId B, ExprId P, ExprId g, ExprId x, ExprPool& pool, Steps& L) {
  auto c = integer_coeffs(P, x, pool);
  // The caller's degree may be only an upper bound, so the coefficient of x is checked again
  // before the formulas divide by it.
  if (!c || c->size() < 2 || (*c)[1].is_zero()) return refuse("linear radicand extraction failed");
  const BigInt a = (*c)[1], b = (*c)[0];
  const ExprId a_node = int_node(a, pool);

  // ∫ x^i·√u dx = Σ_k 2·C(i,k)·(−b)^(i−k)·u^(k+1)·√u / ((2k + 3)·a^(i+1)), u = a·x + b.
  if (auto d = degree_in_var(B, x, pool); d && *d <= kMaxLinearWeightDegree && a.fits_i64()) {
    if (auto w = integer_coeffs(B, x, pool)) {
      IdList terms;
      const BigRat A(a, BigInt(1));
      const BigRat nb = -BigRat(b, BigInt(1));
      for (std::size_t i = 0; i < w->size(); ++i) {
        if ((*w)[i].is_zero()) continue;
        BigRat binom(BigInt(1), BigInt(1)), a_pow(BigInt(1), BigInt(1));
        for (std::size_t j = 0; j <= i; ++j) a_pow = a_pow * A;  // a^(i+1)
        for (std::size_t k = 0; k <= i; ++k) {
          // Steps from C(i, k−1) to C(i, k): for i = 4 the values run 1, 4, 6. It relies on k
          // rising by one each time, so it must stay ahead of the zero-term skip.
          if (k > 0) binom = binom * BigRat(BigInt(long(i - k + 1)), BigInt(long(k)));
          BigRat nb_pow(BigInt(1), BigInt(1));
          // For k = i the loop does not run and the power is 1, even when b = 0; in that case the
          // other terms vanish and are dropped.
          for (std::size_t j = 0; j < i - k; ++j) nb_pow = nb_pow * nb;
          const BigRat q = BigRat(BigInt(2), BigInt(1)) * BigRat((*w)[i], BigInt(1)) * binom * nb_pow /
                           (BigRat(BigInt(long(2 * k + 3)), BigInt(1)) * a_pow);
          if (q.sign() == 0) continue;
          terms.push_back(pool.mul({rational_to_expr(q, pool), pow_node(P, std::int64_t(k) + 1, pool)}));
        }
      }
      const ExprId S = terms.empty() ? pool.integer(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
      const ExprId F = pool.mul({S, g});
      step(L, "alg_poly_linear", B, F);
      return F;
    }
  }
  // ∫ K·u^k·√u dx = 2·K·u^(k+1)·√u / (a·(2k + 3)).
  for (bool with_factors : {false, true}) {
    auto rp = radicand_power(B, P, x, pool, with_factors);
    // The bounds keep 2k + 3 and k + 1 well inside int64. Since 2k + 3 is odd, it is never zero,
    // so no integer k needs a logarithm.
    if (!rp || rp->k < -(std::int64_t(1) << 40) || rp->k > (std::int64_t(1) << 40)) continue;
    IdList factors{pool.integer(2)};
    if (rp->K) factors.push_back(*rp->K);
    factors.push_back(inv(pool.mul({a_node, pool.integer_i64(2 * rp->k + 3)}), pool));
    factors.push_back(pow_node(P, rp->k + 1, pool));
    factors.push_back(g);
    const ExprId F = pool.mul(std::move(factors));
    step(L, with_factors ? "alg_rational_linear" : "alg_p_power_linear", B, F);
    return F;
  }
  return refuse(fmt::format("∫ B(x)·sqrt(P(x)) with P linear: B = {} not handled", ExprDisplay{pool, B}));
}

// An antiderivative of 1/√P for P = a·x² + b·x + c, with G = √P. The derivative of the argument is
// √a/G times the argument itself, which leaves 1/G after dividing by √a. For P = x² + 1 it is
// log(2√P + 2x).
ExprId log_quadratic_term(ExprId G, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  const ExprId two = pool.integer(2), sqrt_a = pool.func(fn::sqrt, {a});
  const ExprId arg = pool.add({pool.mul({two, sqrt_a, G}), pool.mul({two, a, x}), b});
  return pool.mul({inv(sqrt_a, pool), pool.func(fn::log, {arg})});
}

// An antiderivative of √P itself: (2ax + b)·G/(4a) + (4ac − b²)/(8a)·I0, where I0 integrates 1/√P.
// For P = x² + 1 this is x·G/2 + I0/2.
ExprId sqrt_quad_terms(ExprId G, ExprId x, ExprId a, ExprId b, ExprId c, ExprPool& pool) {
  const ExprId I0 = log_quadratic_term(G, x, a, b, pool);
  const ExprId disc = pool.add({pool.mul({pool.integer(4), a, c}), pool.mul({pool.integer(-1), pool.pow(b, pool.integer(2))})});
  return pool.add({pool.mul({inv(pool.mul({pool.integer(4), a}), pool), pool.add({pool.mul({pool.integer(2), a, x}), b}), G}),
                   pool.mul({inv(pool.mul({pool.integer(8), a}), pool), disc, I0})});
}

// Integrates P^k·√P for k from −1 to 1. The case k = 1 is reduced to the integral of √P by one
// reduction step. Other exponents return none before a step is logged, so a failed try leaves no
// trace in L.
std::optional<ExprId> sqrt_quad_power(std::int64_t k, ExprId P, ExprId G, ExprId x, ExprId a, ExprId b, ExprId c,
                                      ExprPool& pool, Steps& L) {
  ExprId v;
  const char* rule;
  if (k == -1) {
    v = log_quadratic_term(G, x, a, b, pool);
    rule = "alg_j0_quad";
  } else if (k == 0) {
    v = sqrt_quad_terms(G, x, a, b, c, pool);
    rule = "alg_sqrt_quad_base";
  } else if (k == 1) {
    const ExprId J = sqrt_quad_terms(G, x, a, b, c, pool);
    const ExprId disc =
        pool.add({pool.mul({pool.integer(4), a, c}), pool.mul({pool.integer(-1), pool.pow(b, pool.integer(2))})});
    v = pool.add({pool.mul({inv(pool.mul({pool.integer(8), a}), pool),
                            pool.add({pool.mul({pool.integer(2), a, x}), b}), P, G}),
                  pool.mul({inv(pool.mul({pool.integer(16), a}), pool), pool.mul({pool.integer(3), disc}), J})});
    rule = "alg_p_3_2_quad";
  } else {
    return std::nullopt;
  }
  step(L, rule, P, v);
  return v;
}

Result sqrt_quadratic(ExprId B, ExprId P, ExprId g, ExprId x, ExprPool& pool, Steps& L) {
  auto co = integer_coeffs(P, x, pool);
  // Guards the divisions by a below, since terms of the tree may cancel and leave a lower true
  // degree.
  if (!co || co->size() < 3 || (*co)[2].is_zero()) return refuse("quadratic radicand extraction failed");
  // The logarithmic forms below take √a; for a < 0 they would be written
  // with imaginary constants. Such radicands belong to the arcsine form,
  // which later tiers produce.
  if ((*co)[2].sign() < 0)
    return refuse("∫ B(x)·sqrt(quadratic) with a negative leading coefficient is left to the arcsine form");
  const ExprId a = int_node((*co)[2], pool), b = int_node((*co)[1], pool), c = int_node((*co)[0], pool);
  const auto d = degree_in_var(B, x, pool);
  // B may be symbolic here, because degree 0 only says that it does not contain x.
  if (d && *d == 0) {
    const ExprId F = pool.mul({B, sqrt_quad_terms(g, x, a, b, c, pool)});
    step(L, "alg_const_sqrt_quad", B, F);
    return F;
  }
  if (d && *d == 1) {
    if (auto w = integer_coeffs(B, x, pool); w && w->size() <= 2) {
      const ExprId B0 = int_node(w->empty() ? BigInt(0) : (*w)[0], pool);
      const ExprId B1 = int_node(w->size() < 2 ? BigInt(0) : (*w)[1], pool);
      const ExprId J = sqrt_quad_terms(g, x, a, b, c, pool);
      // I1 integrates x·√P: since P′ = 2ax + b, P·√P/(3a) overshoots by b/(2a)·√P, which the J
      // term removes. For P = x² + 2x + 5 and B = 3x + 1 the total is P·√P − 2J.
      const ExprId I1 = pool.add({pool.mul({inv(pool.mul({pool.integer(3), a}), pool), pool.mul({P, g})}),
                                  pool.mul({pool.integer(-1), b, inv(pool.mul({pool.integer(2), a}), pool), J})});
      const ExprId F = pool.add({pool.mul({B1, I1}), pool.mul({B0, J})});
      step(L, "alg_linear_sqrt_quad", B, F);
      return F;
    }
  }
  for (bool with_factors : {false, true}) {
    auto rp = radicand_power(B, P, x, pool, with_factors);
    if (!rp) continue;
    auto v = sqrt_quad_power(rp->k, P, g, x, a, b, c, pool, L);
    // A power was recognised but its exponent has no closed form here, so the search ends in the
    // refusal below.
    if (!v) break;
    return rp->K ? pool.mul({*rp->K, *v}) : *v;
  }
  return refuse(fmt::format("∫ B(x)·sqrt(quadratic): B = {} not handled", ExprDisplay{pool, B}));
}

// ---- the logarithmic part ------------------------------------------------------------

namespace {

// The verdicts drawn from the certified residue divisor of B·√P dx on the
// squarefree curve y² = P (deg P ≥ 3); s is the square-root Risch equation's
// outcome for the algebraic part.
Result log_part(const QPoly& Pq, const RatFn& Bq, const sqrt_rde::Outcome& s, ExprId x, ExprPool& pool, Steps& L) {
  // The integrand as an element of the curve's function field: no rational part, and B as the
  // coefficient of y.
  const std::vector<RatFn> coeffs{RatFn::from_i64(0), Bq};
  auto D = residues::residue_divisor(2, Pq, coeffs);
  if (!D)
    return refuse(
        "residue divisor completeness could not be certified (a place over ∞ or an algebraic branch place is "
        "outside the enumerated scope) — no verdict is safe on a partial divisor");
  const std::string G = find_order::genus_note(Pq);
  const auto genus = find_order::squarefree_check(2, Pq);
  // N changes only the wording of some refusals; the genus does not steer the decisions below.
  const std::string N = genus && *genus < 2
                            ? ".  This is not the genus-≥2 Coates gap: a genus-1 curve reaches this deg P ≥ 3 fallback "
                              "only when the genus-0/1 routes upstream (rational parametrisation, the genus-1 "
                              "elliptic capstone) have already declined"
                            : "";
  // Algebraic residues must be handled before the test for empty places: D->places can be empty
  // while residues remain in this list, and a verdict of no logarithmic part would then be
  // unfounded.
  if (!D->algebraic.empty()) {
    const bool degree_one = std::all_of(D->algebraic.begin(), D->algebraic.end(),
                                        [](const residues::AlgebraicResidue& a) { return a.degree == 1; });
    // Both criteria are read the same way: status 1 alone proves the integral non-elementary, and
    // any other value ends in a refusal.
    const int status = degree_one ? trager_qbasis_criterion(Pq, D->places, D->algebraic)
                                  : residue_log_part(Pq, D->places, D->algebraic).status;
    if (status == 1)
      return std::unexpected(IntegrateError::non_elementary(
          "Trager ℚ-basis criterion: a residue component is non-torsion ⇒ no elementary logarithmic part"));
    return refuse(fmt::format(
        "logarithmic part with algebraic residues {}: not decided (a torsion log part is not yet emittable on this "
        "route, or the residue tower is out of the handled scope — non-Galois tower / base degree ≥ 3){}",
        G, N));
  }
  if (D->places.empty()) {
    // Without residues an elementary answer would have to be purely algebraic, so the verdict
    // rests on s. Only its proof that no rational solution exists is enough.
    if (std::holds_alternative<sqrt_rde::NoRationalSolution>(s))
      return std::unexpected(IntegrateError::non_elementary(
          "∫ B·√P over a genus ≥ 1 curve with no logarithmic part (certified-complete empty residue divisor) and no "
          "algebraic primitive (the Risch DE b' + (P'/2P)b = B provably has no rational solution): non-elementary"));
    return refuse(
        "no logarithmic part, but the Risch DE b' + (P'/2P)b = B was not decided — an unsolved DE is not a proof "
        "that no algebraic primitive exists");
  }
  const find_order::TorsionVerdict v = find_order::torsion_order(2, Pq, D->places);
  if (std::holds_alternative<find_order::NonTorsion>(v))
    return std::unexpected(
        IntegrateError::non_elementary("residue divisor is non-torsion (FIND-ORDER): no elementary log part"));
  if (const auto* t = std::get_if<find_order::Torsion>(&v)) {
    // A torsion verdict alone gives no antiderivative; the order is handed on so that the function
    // behind the logarithm can be constructed.
    if (auto F = coates::genus2_torsion_log(Pq, D->places, t->order, coeffs, x, pool, L)) return *F;
    return refuse(fmt::format(
        "NotDecided: torsion logarithmic part {}: the residue divisor is torsion (FIND-ORDER order {}), but the "
        "Coates construction did not yield a gate-verified antiderivative in the handled scope (odd-degree/imaginary "
        "model only, or the constructed argument failed the d/dx F = B·√P check){}",
        G, t->order, N));
  }
  return refuse(fmt::format(
      "NotDecided: residue divisor {}: FIND-ORDER could not decide whether the divisor is torsion, so elementarity "
      "is unknown{}",
      G, N));
}

}  // namespace

// ---- the route ----------------------------------------------------------------------

Result integrate_b_sqrt_p(ExprId B, ExprId P, ExprId g, ExprId x, ExprPool& pool, Steps& L,
                          const Integrator& integrator) {
  // Returns none for degree 3 and above, which tells the caller to go on. Once a closed form has
  // been chosen its result is final, even if it is a refusal.
  auto by_degree = [&](std::uint64_t d) -> std::optional<Result> {
    if (d == 0) return sqrt_const(B, g, x, pool, L, integrator);
    if (d == 1) return sqrt_linear(B, P, g, x, pool, L);
    if (d == 2) return sqrt_quadratic(B, P, g, x, pool, L);
    return std::nullopt;
  };
  if (auto d = degree_in_var(P, x, pool))
    if (auto r = by_degree(*d)) return std::move(*r);
  // Second attempt, on expanded coefficients: it catches (x + 1)², which the tree reading cannot
  // handle, and x³ + (−1)·x³ + x, which it overestimates as 3 although the degree is 1.
  if (auto c = integer_coeffs(P, x, pool))
    if (auto r = by_degree(c->empty() ? 0 : c->size() - 1)) return std::move(*r);

  auto Pq = expanded_polynomial(P, x, pool);
  if (!Pq) return refuse("radicand P is not a polynomial in the variable");
  auto Bq = RatFn::from_expr_normal(B, x, pool);
  if (!Bq) return refuse("weight B is not a rational function");
  // Lower degrees can still arrive here when the coefficients are not integers, for example (x +
  // 1)²/2.
  if (QPoly::degree(*Pq) < 3) return refuse("expected deg P ≥ 3 here");

  // The algebraic part y·√P: (y·√P)′ = (y′ + P′/(2P)·y)·√P.
  const QPoly dP = QPoly::derivative(*Pq);
  auto found = [&](const QPoly& num, const QPoly& den) -> ExprId {
    const ExprId F = pool.mul({ratfn_expr(num, den, x, pool), g});
    step(L, "alg_integral_part_sqrt", B, F);
    return F;
  };
  // Dividing B·√P by √P leaves y′ + P′/(2P)·y = B, passed as the fractions P′ over 2P and B.num
  // over B.den. For P = x³ + 1 and B = (5x³ + 2)/(2x³ + 2) the solution is y = x, so F = x·√P.
  const RdeOutcome rde = rational_rde::solve(dP, QPoly::scale(*Pq, BigRat(BigInt(2), BigInt(1))), Bq->num, Bq->den);
  if (const RatFn* y = rde.solution()) return found(y->num, y->den);
  // The square-root equation's solution is checked by exact substitution
  // inside the solver, so it needs no probe.
  const sqrt_rde::Outcome s = sqrt_rde::solve(*Pq, Bq->num, Bq->den);
  if (const auto* y = std::get_if<sqrt_rde::Solved>(&s)) return found(y->p, y->q);

  // A common factor of P and P′ means a repeated root, and log_part needs a squarefree P. The test
  // comes after both solvers, so such radicands can still receive an algebraic answer.
  if (QPoly::degree(QPoly::gcd(*Pq, dP)) > 0) return refuse("non-squarefree radicand at deg ≥ 3");
  return log_part(*Pq, *Bq, s, x, pool, L);
}

}  // namespace vantorel::genus_zero
