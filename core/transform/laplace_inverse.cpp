// The inverse Laplace table: delays, constant factors, partial fractions,
// and the closed forms of linear poles and irreducible quadratic poles.
#include <fmt/format.h>

#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/logic/sign.hpp"
#include "core/poly/apart_param.hpp"
#include "core/poly/qpoly.hpp"
#include "core/transform/laplace.hpp"

namespace vantorel::laplace {

namespace {


Result<ExprId> cannot(std::string detail) { return std::unexpected(TransformError::cannot_invert(std::move(detail))); }

// A non-product counts as a single factor, so callers can loop without a special case; terms_of
// does the same for sums.
IdList factors_of(ExprId e, const ExprPool& pool) {
  if (const auto* m = pool.node(e).get_if<node::Mul>()) return m->factors;
  return {e};
}

IdList terms_of(ExprId e, const ExprPool& pool) {
  if (const auto* a = pool.node(e).get_if<node::Add>()) return a->terms;
  return {e};
}

// An empty list sums to 0, and one term is returned as it is rather than wrapped in an Add, which
// keeps comparisons by id meaningful.
ExprId sum_of(const IdList& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms.front() : pool.add(terms);
}

// The degree in s of a pole base: its monomial degree, or the largest one of
// the terms of a sum.
std::optional<std::uint64_t> base_degree(ExprId d, ExprId s, const ExprPool& pool) {
  if (d == s) return 1;
  const ExprData& n = pool.node(d);
  // Products are not expanded: s·(s + 1) has a factor that is no monomial, so it has no degree
  // here and invert_term refuses it.
  if (n.get_if<node::Mul>() || n.get_if<node::Pow>()) return monomial_degree(d, s, pool);
  if (const auto* a = n.get_if<node::Add>())
    return kernel::fold_children(a->terms, std::uint64_t{0},
                                 [&](ExprId term) { return monomial_degree(term, s, pool); }, [](auto a, auto b) { return std::max(a, b); });
  if (is_free_of_var(d, s, pool)) return 0;
  return std::nullopt;
}

// Inverts num/(s − p)^n as num·t^(n−1)·e^(p·t)/(n−1)!, for n ≥ 1. With 3/(s + 2)³ the offset 2
// gives p = −2, and the result is 3·e^(−2·t)·t²/2.
Result<ExprId> linear_pole(ExprId num, ExprId d, std::uint64_t n, ExprId s, ExprId t, ExprPool& pool) {
  if (!is_free_of_var(num, s, pool)) return cannot(fmt::format("linear-pole numerator depends on s: {}", text(pool, num)));
  auto kc = affine_parts(d, s, pool);
  if (!kc) return cannot(text(pool, d));
  // The formula assumes a leading coefficient of 1. A base such as 2·s + 6 is refused here, not
  // rescaled.
  if (kc->first != pool.integer(1)) return cannot("non-monic linear denominator");
  const ExprId p = simplified(neg(kc->second, pool), pool);
  const ExprId e = pool.func(fn::exp, {pool.mul({p, t})});
  if (n == 1) return pool.mul({num, e});
  return pool.mul({num, e, pool.pow(t, pool.integer_big(bigint_from_u64(n - 1))), recip(factorial(n - 1, pool), pool)});
}

Result<ExprId> quadratic_pole(ExprId num, ExprId d, std::uint64_t n, ExprId s, ExprId t, ExprPool& pool,
                              Collector& c) {
  // Only the closed forms for n = 1 and n = 2 are written out below.
  if (n > 2) return cannot("repeated irreducible quadratic pole (n ≥ 3) not in table");
  ExprId a = pool.integer(0), b = pool.integer(0);
  IdList constants;
  // Sorts the terms of d into a·s² + b·s + constants. A term of another degree, or one from which
  // divide_power cannot take the power of s as a single factor, ends the attempt.
  for (ExprId term : terms_of(d, pool)) {
    const auto k = monomial_degree(term, s, pool);
    if (k == 0u) {
      constants.push_back(term);
      continue;
    }
    std::optional<ExprId> cof;
    if (k == 1u || k == 2u) cof = divide_power(term, s, *k, pool);
    if (!cof) return cannot(text(pool, d));
    (*k == 1 ? b : a) = *cof;
  }
  if (a != pool.integer(1)) return cannot("non-monic quadratic denominator");
  const ExprId c0 = sum_of(constants, pool);
  // Completes the square, d = (s − α)² + ω² with α = −b/2 and ω² = c0 − b²/4. For s² + 2·s + 5
  // this gives α = −1 and ω² = 4.
  const ExprId alpha = simplified(pool.mul({neg(b, pool), pool.rational(1, 2)}), pool);
  ExprId w2 = simplified(pool.add({c0, neg(pool.mul({pool.pow(b, pool.integer(2)), pool.rational(1, 4)}), pool)}), pool);
  bool hyperbolic = false;
  // The sign of ω² picks the function pair: negative means sinh and cosh, everything else sin and
  // cos. A rational is decided exactly; the later branches use what is known about symbols and,
  // where ω² might vanish, record that it must not, since the formulas divide by ω.
  if (auto q = rational_value(w2, pool)) {
    // s² + 2·s + 1 ends here: it is the square of s + 1, a repeated linear pole.
    if (q->sign() == 0) return cannot("degenerate quadratic pole (ω² = 0)");
    hyperbolic = q->sign() < 0;
  } else if (transform::known_negative(c, w2, pool)) {
    hyperbolic = true;
  } else if (transform::non_real_real_part_sign(w2, pool)) {
    // ω² = i: the formula holds for every ω² ≠ 0 (cos(ω·t) and sin(ω·t)/ω
    // are even in ω), and a non-real ω² is proved non-zero; "i > 0" would
    // be a false condition.
  } else if (const auto parts = transform::real_imaginary_parts(w2, pool)) {
    // ω² = i·b with b real: as for ω² = i the formula holds wherever ω² ≠ 0,
    // and "i·b > 0" never holds.
    const auto re = rational_value(parts->first, pool);
    if (re && re->sign() == 0) transform::require_nonzero(c, parts->second, pool);
    else if (!re) transform::require_nonzero(c, w2, pool);
  } else {
    // A symbolic ω² of unknown sign: cos(ω·t), sin(ω·t)/ω and the n = 2
    // combinations are even in ω, so with ω = √(ω²) they give the inverse for
    // either sign (a negative ω² reads them as cosh and sinh); only ω² = 0,
    // a double real pole, is outside the formula.
    transform::require_nonzero(c, w2, pool);
  }
  // From here on w2 is the positive magnitude in the hyperbolic case: s² − 9 has ω² = −9, so w = 3
  // and the functions take 3·t.
  if (hyperbolic) w2 = simplified(neg(w2, pool), pool);
  // An exact root keeps results readable, 2·t instead of 4^(1/2)·t. Which of the two roots comes
  // out is irrelevant, because the formulas are even in ω.
  const ExprId w = exact_sqrt(w2, pool).value_or(simplified(pool.pow(w2, pool.rational(1, 2)), pool));
  auto kc = affine_parts(num, s, pool);
  if (!kc) return cannot(text(pool, num));
  const auto [k, cn] = *kc;
  const ExprId e = pool.func(fn::exp, {pool.mul({alpha, t})});
  const ExprId theta = pool.mul({w, t});
  const ExprId si = pool.func(hyperbolic ? fn::sinh : fn::sin, {theta});
  const ExprId co = pool.func(hyperbolic ? fn::cosh : fn::cos, {theta});
  // Rewrites the numerator k·s + cn around the pole as k·(s − α) + (cn + k·α). The first part
  // belongs to the cosine, the second to the sine. For (3·s + 7)/(s² + 2·s + 5), k = 3 and shifted
  // = 7 − 3 = 4, so the result is e^(−t)·(3·cos(2·t) + 2·sin(2·t)).
  const ExprId shifted = pool.add({cn, pool.mul({k, alpha})});
  if (n == 1)
    return pool.mul({e, pool.add({pool.mul({k, co}), pool.mul({pool.mul({shifted, recip(w, pool)}), si})})});
  const ExprId wtc = pool.mul({w, t, co});
  // The n = 2 form for the constant part swaps sign between the two cases: sin(ω·t) −
  // ω·t·cos(ω·t), but ω·t·cosh(ω·t) − sinh(ω·t). For 1/(s² + 1)², k = 0 and ω = 1 leave (sin(t) −
  // t·cos(t))/2.
  const ExprId phi = hyperbolic ? pool.add({wtc, neg(si, pool)}) : pool.add({si, neg(wtc, pool)});
  const ExprId two = pool.integer(2);
  return pool.mul({e, pool.add({pool.mul({k, t, recip(pool.mul({two, w}), pool), si}),
                                pool.mul({shifted, recip(pool.mul({two, pool.mul({w, w, w})}), pool), phi})})});
}

}  // namespace

// Splits one partial-fraction term into a numerator and a single pole base^(−order), then picks
// the closed form by the degree of the base. Terms with two different pole bases are refused, so
// the splitting has to happen before this call.
Result<ExprId> invert_term(ExprId term, ExprId s, ExprId t, ExprPool& pool, Collector& c) {
  std::optional<ExprId> base;
  std::uint64_t order = 0;
  IdList numerator;
  for (ExprId f : factors_of(term, pool)) {
    const auto* p = pool.node(f).get_if<node::Pow>();
    const auto e = p ? pool.as_integer(p->exp) : std::nullopt;
    // Whatever is not a negative integer power of something holding s goes to the numerator,
    // including constant denominators such as 1/a. The pole functions check later whether that
    // numerator is simple enough.
    if (!e || e->sign() >= 0 || is_free_of_var(p->base, s, pool)) {
      numerator.push_back(f);
      continue;
    }
    BigInt magnitude = *e;
    // Negates a copy, leaving the exponent in the expression unchanged. The range test in the next
    // statement must precede mpz_get_ui, which would otherwise cut a large value short.
    mpz_neg(magnitude.get(), magnitude.get());
    if ((base && *base != p->base) || !mpz_fits_ulong_p(magnitude.get())) return cannot(text(pool, term));
    if (base) {
      // The order is not added up here. The extra power still holds s, so the numerator check of
      // the pole function refuses the term.
      numerator.push_back(f);  // the same base again: read as part of the term
      continue;
    }
    base = p->base;
    order = mpz_get_ui(magnitude.get());
  }
  if (!base) return cannot(fmt::format("polynomial part {} (δ / derivatives of δ — improper rational)", text(pool, term)));
  // Bounds the factorial and the power of t that linear_pole builds from the order.
  if (order > kMaxOrder)
    return cannot(fmt::format("pole of order {} above the table's limit of {}: {}", order, kMaxOrder,
                              text(pool, term)));
  const ExprId num = product_of(numerator, pool);
  const auto degree = base_degree(*base, s, pool);
  if (degree == 1u) return linear_pole(num, *base, order, s, t, pool);
  if (degree == 2u) return quadratic_pole(num, *base, order, s, t, pool, c);
  return cannot(fmt::format("denominator factor of degree > 2: {}", text(pool, *base)));
}

// Peels big_f in a fixed order: delay factors, then constants, then partial fractions on what is
// left. The first two steps recurse on a product with at least one factor fewer, so the recursion
// ends. Conditions from every level gather in the same collector.
Result<ExprId> inverse_partial_fractions(ExprId big_f, ExprId s, ExprId t, ExprPool& pool, Collector& c) {
  if (s == t) return std::unexpected(TransformError::same_variable());
  const IdList factors = factors_of(big_f, pool);
  // Delay e^(−a·s): θ(t − a)·g(t − a).
  for (std::size_t i = 0; i < factors.size(); ++i) {
    const auto* f = pool.node(factors[i]).get_if<node::Func>();
    if (!f || f->name != fn::exp || f->args.size() != 1) continue;
    auto kc = affine_parts(f->args[0], s, pool);
    // Only a pure multiple of s counts as a delay; an exponent with an added constant is passed
    // over.
    if (!kc || kc->first == pool.integer(0) || kc->second != pool.integer(0)) continue;
    const ExprId a = simplified(neg(kc->first, pool), pool);
    if (transform::non_real_real_part_sign(a, pool))
      return cannot(fmt::format("{}delay factor e^{{{}·s}} with a delay that is not real — no causal f has this "
                                "transform",
                                kRefutedPrefix, text(pool, simplified(neg(a, pool), pool))));
    if (const auto parts = transform::real_imaginary_parts(a, pool))
      return cannot(fmt::format("{}delay factor e^{{{}·s}} with a delay whose imaginary part is {}: where that is "
                                "non-zero no causal f has this transform, and the rule is not applied on a guess "
                                "that it vanishes",
                                kRefutedPrefix, text(pool, simplified(neg(a, pool), pool)),
                                text(pool, parts->second)));
    // The non-real cases have been refused above with messages of their own, so a failure here
    // means a is negative. On success a symbolic a may have left the condition a ≥ 0 in the
    // collector.
    if (!check_shift(a, pool, c))
      return cannot(fmt::format("{}advance factor e^{{{}·s}} — the unilateral inverse needs a delay, not an advance, "
                                "and no causal f has this transform",
                                kRefutedPrefix, text(pool, simplified(neg(a, pool), pool))));
    auto g = inverse_partial_fractions(product_except(factors, i, pool), s, t, pool, c);
    if (!g) return g;
    // The rest is inverted as if undelayed, then moved by t → t − a and switched on at a. For
    // e^(−2·s)/s², g = t becomes θ(t − 2)·(t − 2).
    const ExprId u = simplified(pool.add({t, neg(a, pool)}), pool);
    return simplified(pool.mul({pool.func(fn::heaviside, {u}), subs_one(*g, t, u, pool)}), pool);
  }
  // Constant factors.
  if (pool.node(big_f).get_if<node::Mul>()) {
    IdList free, dependent;
    for (ExprId f : factors) (is_free_of_var(f, s, pool) ? free : dependent).push_back(f);
    // Both lists must be non-empty: without a constant to remove, the recursion would get the same
    // product again.
    if (!free.empty() && !dependent.empty()) {
      auto r = inverse_partial_fractions(product_of(dependent, pool), s, t, pool, c);
      if (!r) return r;
      return simplified(pool.mul({product_of(free, pool), *r}), pool);
    }
  }
  // Partial fractions.
  auto parts = apart_param::apart_entry(pool, big_f, s);
  if (!parts) return cannot(fmt::format("apart failed: {}", parts.error().message()));
  // The decomposition may hold only under conditions on the parameters, and these have to reach
  // the caller with the conditions of the table formulas.
  for (const SideCondition& h : parts->side_conditions) transform::require(c, h, pool);
  IdList inverses;
  for (ExprId term : terms_of(parts->value, pool)) {
    // One term that cannot be inverted fails the whole, even if the others succeeded.
    auto r = invert_term(term, s, t, pool, c);
    if (!r) return r;
    inverses.push_back(*r);
  }
  return simplified(sum_of(inverses, pool), pool);
}

// Takes s before t, the reverse of laplace_transform. The clash test runs only on a successful
// result and turns one whose conditions contradict each other into an error.
Result<ExprId> inverse_laplace_transform(ExprPool& pool, ExprId big_f, ExprId s, ExprId t) {
  return transform::run_recording([&](Collector& c) {
    auto r = inverse_partial_fractions(big_f, s, t, pool, c);
    if (const auto clash = r ? transform::clash_text(c.conditions, pool) : std::nullopt)
      return cannot(fmt::format("as a whole: the terms' formulas need {}, so no value of the parameters is covered",
                                *clash));
    return r;
  });
}

}  // namespace vantorel::laplace
