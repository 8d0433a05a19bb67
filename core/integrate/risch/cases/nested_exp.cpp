// The exponential case when η′ is transcendental: the trivial component
// c = k·η′, and for an inner exponential φ = η′ with φ′ = φ (η = eˣ + c) the
// Risch equation D(v) + k·φ·v = c solved over Laurent polynomials in φ, or
// refuted by a simple pole of c in φ.
#include <fmt/format.h>

#include <map>

#include "core/diff/diff.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/kernel/display.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::exp_case {

namespace {

ExprId simplified(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

bool is_int(ExprId e, std::int64_t v, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  return z && z->value.fits_i64() && z->value.to_i64() == v;
}

// An empty list gives the integer 0 and a single term is returned as it is, so an Add node is
// built only for two or more terms.
ExprId sum_of(const IdList& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(terms);
}

using DegreeMap = std::map<std::int64_t, ExprId>;

// Several components can land on the same degree, so their coefficients are summed. The simplified
// sum may be 0 and stays in the map; nested_exp erases such entries afterwards.
void add_to_degree(ExprPool& pool, std::int64_t j, ExprId c, DegreeMap& map) {
  auto it = map.find(j);
  if (it == map.end())
    map.emplace(j, simplified(c, pool));
  else
    it->second = simplified(pool.add({it->second, c}), pool);
}

// φ when η′ simplifies to an exponential with φ′ = φ.
std::optional<ExprId> inner_generator(ExprId s, ExprId x, ExprPool& pool) {
  const auto* call = pool.node(s).get_if<node::Func>();
  if (!call || call->name != fn::exp || call->args.size() != 1) return std::nullopt;
  auto d = diff::diff(s, x, pool);
  // Ids are compared directly, so s must already be simplified when it is passed in. With s = e^x
  // the derivative simplifies back to s; with s = e^(2x) it is 2·e^(2x), and no generator is
  // returned.
  if (!d || simplified(d->value, pool) != s) return std::nullopt;
  return s;
}

// Σ v_j·φ^j in ascending degree.
ExprId laurent_to_expr(const DegreeMap& v, ExprId phi, ExprPool& pool) {
  IdList terms;
  for (const auto& [j, value0] : v) {
    const ExprId value = simplified(value0, pool);
    // Zero coefficients are dropped and a coefficient 1 is left out of its product. The map {−1:
    // 1, 0: 0, 1: x} thus becomes φ^(−1) + x·φ, and a map with no non-zero entry becomes 0.
    if (is_int(value, 0, pool)) continue;
    if (j == 0) {
      terms.push_back(value);
      continue;
    }
    const ExprId power = j == 1 ? phi : pool.pow(phi, pool.integer_i64(j));
    terms.push_back(is_int(value, 1, pool) ? power : pool.mul({value, power}));
  }
  return sum_of(terms, pool);
}

// rational_cascade sets exactly one of the two fields.
struct CascadeResult {
  std::optional<DegreeMap> solution;  // solved
  std::optional<ExprId> residual;     // proved non-zero residual at degree lo − 1
};

// Over Q(x): v_{j−1} = (c_j − v_j′ − j·v_j)/k from the top down; exact, so a
// non-zero residual is a proof.
CascadeResult rational_cascade(const std::map<std::int64_t, RatFn>& c, std::int64_t hi, std::int64_t lo,
                               std::int64_t k, ExprId x, ExprPool& pool) {
  // Requires k ≠ 0 and hi ≥ lo. The recursion comes from comparing coefficients of φ^j: since φ′ =
  // φ, the term v_j·φ^j differentiates to (v_j′ + j·v_j)·φ^j, while k·φ·v shifts v_{j−1} up to
  // degree j.
  const RatFn inv_k = RatFn::inv(RatFn::from_i64(k));
  // Multiplying by φ raises the degree by one, so v ends at degree hi − 1 and v_hi is 0. Example
  // with k = 1 and c = x·φ² + (x + 1)·φ: degree 2 gives v_1 = x, degree 1 gives v_0 = (x + 1) − 1
  // − x = 0, degree 0 leaves 0, hence v = x·φ.
  RatFn v = RatFn::from_i64(0);
  DegreeMap out;
  for (std::int64_t j = hi; j >= lo; --j) {
    auto it = c.find(j);
    RatFn r = it == c.end() ? RatFn::from_i64(0) : it->second;
    r = RatFn::sub(RatFn::sub(r, RatFn::derivative(v)), RatFn::mul(RatFn::from_i64(j), v));
    const RatFn w = RatFn::mul(r, inv_k);
    // At the lowest degree w would be v_{lo−1}, which must vanish. A non-zero value there has a
    // negative degree because lo ≤ 0, and v′ + j·v = 0 has no non-zero rational solution for j ≠
    // 0, so the recursion would go down forever without closing.
    if (j == lo) {
      if (!w.is_zero()) return {std::nullopt, RatFn::to_expr(w.num, w.den, x, pool)};
      break;
    }
    out[j - 1] = RatFn::to_expr(w.num, w.den, x, pool);
    v = w;
  }
  return {std::move(out), std::nullopt};
}

// The same recursion on expressions, for coefficients outside Q(x): only a
// residual that simplifies to 0 decides (solved); anything else decides
// nothing, since a coefficient free of φ need not lie in Q(x).
std::optional<DegreeMap> expression_cascade(const DegreeMap& c, std::int64_t hi, std::int64_t lo, std::int64_t k,
                                            ExprId x, ExprPool& pool) {
  const ExprId minus_one = pool.integer(-1), inv_k = pool.pow(pool.integer_i64(k), pool.integer(-1));
  ExprId v = pool.integer(0);
  DegreeMap out;
  for (std::int64_t j = hi; j >= lo; --j) {
    // v holds the coefficient found in the previous round, starting from 0 above the top degree.
    // If it cannot be differentiated the component stays undecided, which is not a refutation.
    auto dv = diff::diff(v, x, pool);
    if (!dv) return std::nullopt;
    auto it = c.find(j);
    const ExprId cj = it == c.end() ? pool.integer(0) : it->second;
    const ExprId r = simplified(pool.add({cj, pool.mul({minus_one, simplified(dv->value, pool)}),
                                          pool.mul({minus_one, simplified(pool.mul({pool.integer_i64(j), v}), pool)})}),
                                pool);
    const ExprId w = k == 1 ? r : simplified(pool.mul({r, inv_k}), pool);
    if (j == lo) {
      if (!is_int(w, 0, pool)) return std::nullopt;
      break;
    }
    out[j - 1] = w;
    v = w;
  }
  return out;
}

// e as N/D with N, D polynomials in φ over Q(x); none when it is not one.
std::optional<std::pair<RatFnPoly, RatFnPoly>> phi_fraction(ExprId e, ExprId phi, ExprId x, ExprPool& pool) {
  using Frac = std::pair<RatFnPoly, RatFnPoly>;
  const RatFnPoly one{RatFn::from_i64(1)};
  // Polynomials are coefficient lists in ascending degree, so φ itself is {0, 1} over the
  // denominator {1}.
  if (e == phi) return Frac{RatFnPoly{RatFn::from_i64(0), RatFn::from_i64(1)}, one};
  // A part without φ must normalise to a rational function of x; something like log(x) makes the
  // whole conversion fail. Trimming keeps zero as the empty list, the form that later empty()
  // tests look for.
  if (tower::is_free_of_var(e, phi, pool)) {
    auto r = RatFn::from_expr_normal(e, x, pool);
    if (!r) return std::nullopt;
    return Frac{field_poly::trim(RatFnPoly{*r}), one};
  }
  const ExprData& d = pool.node(e);
  if (const auto* sum = d.get_if<node::Add>()) {
    // The list is copied because the recursion works on the mutable pool; the loop then does not
    // depend on the node reference staying valid.
    const IdList terms = sum->terms;
    Frac acc{RatFnPoly{}, one};
    for (ExprId t : terms) {
      auto f = phi_fraction(t, phi, x, pool);
      if (!f) return std::nullopt;
      // Fractions are added by cross-multiplication and common factors are not cancelled here.
      // has_only_simple_poles divides them out before it looks at the denominator.
      acc = Frac{field_poly::add(field_poly::mul(acc.first, f->second), field_poly::mul(f->first, acc.second)),
                 field_poly::mul(acc.second, f->second)};
    }
    return acc;
  }
  if (const auto* product = d.get_if<node::Mul>()) {
    const IdList factors = product->factors;
    Frac acc{one, one};
    for (ExprId t : factors) {
      auto f = phi_fraction(t, phi, x, pool);
      if (!f) return std::nullopt;
      acc = Frac{field_poly::mul(acc.first, f->first), field_poly::mul(acc.second, f->second)};
    }
    return acc;
  }
  if (const auto* pw = d.get_if<node::Pow>()) {
    const node::Pow p = *pw;
    const auto* z = pool.node(p.exp).get_if<node::Integer>();
    if (!z || !z->value.fits_i64()) return std::nullopt;
    const std::int64_t n = z->value.to_i64();
    // The bound limits the repeated multiplication below, and it also makes the later negation of
    // n free of overflow.
    if (n > kMaxCascadeSpan || n < -kMaxCascadeSpan) return std::nullopt;
    auto b = phi_fraction(p.base, phi, x, pool);
    if (!b) return std::nullopt;
    // A negative power is the positive power of the inverted fraction, so (φ + 1)^(−2) becomes
    // 1/(φ + 1)². A zero numerator cannot be inverted and ends the conversion.
    if (n < 0) {
      if (b->first.empty()) return std::nullopt;
      std::swap(b->first, b->second);
    }
    Frac acc{one, one};
    for (std::int64_t i = 0; i < (n < 0 ? -n : n); ++i)
      acc = Frac{field_poly::mul(acc.first, b->first), field_poly::mul(acc.second, b->second)};
    return acc;
  }
  return std::nullopt;
}

// e with every exp(m·ψ) for an integer m written φ^m, φ = exp(ψ), ψ linear
// in x: e^(3x) is φ³ to the cascade, which reads powers of the node φ only.
ExprId as_powers_of(ExprId e, ExprId phi, ExprId x, ExprPool& pool) {
  // phi must be a one-argument exp node, which inner_generator guarantees for the value it
  // returns.
  const ExprId psi = pool.node(phi).as<node::Func>().args[0];
  const auto P = QPoly::from_expr(psi, x, pool);
  if (!P || QPoly::degree(*P) != 1) return e;
  const auto rewrite = [&](const auto& self, ExprId t) -> ExprId {
    const ExprData& d = pool.node(t);
    if (const auto* call = d.get_if<node::Func>(); call && call->name == fn::exp && call->args.size() == 1 && t != phi) {
      const auto W = QPoly::from_expr(call->args[0], x, pool);
      if (!W || QPoly::degree(*W) != 1) return t;
      // Index 1 is the coefficient of x, non-zero on both sides because both degrees are 1. The
      // ratio alone is not enough: for ψ = x the argument 3x gives m = 3 and passes, while 3x + 1
      // also gives m = 3 but differs from 3·ψ, so that exponential is kept unchanged.
      const BigRat m = (*W)[1] / (*P)[1];
      if (!m.den_is_one() || !m.num().fits_i64() || !QPoly::eq(*W, QPoly::scale(*P, m))) return t;
      const std::int64_t k = m.num().to_i64();
      if (k > kMaxCascadeSpan || k < -kMaxCascadeSpan) return t;
      return k == 1 ? phi : pool.pow(phi, pool.integer_i64(k));
    }
    if (d.is<node::Add>() || d.is<node::Mul>()) {
      const bool sum = d.is<node::Add>();
      IdList parts = pool.arith_children(t);
      bool changed = false;
      for (ExprId& c : parts) {
        const ExprId r = self(self, c);
        changed = changed || r != c;
        c = r;
      }
      // A node whose children did not change is returned with its own id, so nothing is rebuilt
      // when there is nothing to rewrite.
      return !changed ? t : sum ? pool.add(parts) : pool.mul(parts);
    }
    if (const auto* p = d.get_if<node::Pow>()) {
      const node::Pow pw = *p;
      // Only the base is rewritten; the exponent is carried over as it stands. Arguments of other
      // functions are not entered either.
      const ExprId b = self(self, pw.base);
      return b == pw.base ? t : pool.pow(b, pw.exp);
    }
    return t;
  };
  return rewrite(rewrite, e);
}

// Every pole of dep in φ (other than φ = 0) is simple and there is one.
bool has_only_simple_poles(ExprId dep, ExprId phi, ExprId x, ExprPool& pool) {
  auto f = phi_fraction(dep, phi, x, pool);
  if (!f || f->first.empty() || f->second.empty()) return false;
  // Dividing the denominator by the gcd leaves the actual poles: (φ + 1)/(φ + 1)² has the reduced
  // denominator φ + 1.
  const RatFnPoly g = std::get<0>(field_poly::xgcd<RatFnPoly>(f->first, f->second));
  RatFnPoly Q = field_poly::div_rem<RatFnPoly>(f->second, g).first;
  while (!Q.empty() && Q.front().is_zero()) Q.erase(Q.begin());
  // Leading zero coefficients, the factors of φ, have been stripped, so φ³ + φ² with the list {0,
  // 0, 1, 1} becomes {1, 1}. If a constant is left, φ = 0 was the only possible pole, and Laurent
  // polynomials already cover that one.
  if (Q.size() <= 1) return false;
  RatFnPoly dQ;
  // This is the derivative with respect to φ, with the coefficients in x treated as constants. A
  // constant gcd with it means there is no repeated factor: φ + 1 passes, whereas (φ + 1)² shares
  // the factor φ + 1 with its derivative and fails.
  for (std::size_t i = 1; i < Q.size(); ++i) dQ.push_back(RatFn::mul(RatFn::from_i64(static_cast<std::int64_t>(i)), Q[i]));
  return std::get<0>(field_poly::xgcd<RatFnPoly>(Q, field_poly::trim(dQ))).size() == 1;
}

}  // namespace

// Each pair (c, k) stands for the term c·θ^k and is settled on its own, passing through the stages
// in order. k0 is added to the result unchanged. The first component that cannot be integrated
// ends the call with an error, while steps recorded for earlier components remain in the caller's
// vector.
RischResult nested_exp(ExprId k0, const std::vector<std::pair<ExprId, std::int64_t>>& components, ExprId eta,
                       ExprId theta, ExprId eta_prime, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps) {
  const ExprId s = simplified(eta_prime, pool);
  const std::optional<ExprId> phi = inner_generator(s, x, pool);
  IdList terms;
  if (!is_int(k0, 0, pool)) terms.push_back(k0);
  for (const auto& [c, k] : components) {
    // The stages work on dep alone, and cst is multiplied back into the antiderivative.
    const auto [cst, dep] = split_var_factors(c, x, pool);
    const ExprId E = exp_power(k, eta, theta, pool);
    // Stage 1: c = k·η′ integrates to θ^k.
    const ExprId sd = simplified(dep, pool);
    // Since θ^k has the derivative k·η′·θ^k, a match needs no further work and no φ. Both sides
    // are simplified first because ids are compared.
    const ExprId kd = k == 1 ? s : simplified(pool.mul({pool.integer_i64(k), eta_prime}), pool);
    if (sd == kd) {
      const ExprId A = mul_unless_one(cst, E, pool);
      steps.push_back(RewriteStep{"risch_exp_nested_v1", c, A, {}});
      terms.push_back(A);
      continue;
    }
    // Stage 2: the Laurent cascade.
    const ExprId dep_phi = phi ? as_powers_of(dep, *phi, x, pool) : dep;
    // The cascade divides by k, and its equation describes a factor θ^k that is really present, so
    // k = 0 is kept out.
    if (k != 0 && phi) {
      const tower::ExpLaurentSplit split = tower::exp_laurent_coeffs(dep_phi, *phi, pool);
      // The split is usable only if the rest and every coefficient are free of φ. Otherwise, as
      // with 1/(φ + 1), cmap stays empty and control reaches the pole test.
      bool free = tower::is_free_of_var(split.rest, *phi, pool);
      for (const auto& [b, j] : split.components) free = free && tower::is_free_of_var(b, *phi, pool);
      DegreeMap cmap;
      if (free) {
        if (!is_int(split.rest, 0, pool)) add_to_degree(pool, 0, split.rest, cmap);
        for (const auto& [b, j] : split.components) add_to_degree(pool, j, b, cmap);
        // Entries that cancelled to 0 must go before hi and lo are read, or they would widen the
        // range of degrees.
        std::erase_if(cmap, [&](const auto& entry) { return is_int(entry.second, 0, pool); });
      }
      if (!cmap.empty()) {
        // lo is held at 0 or below so that a constant term of v is found. For c = φ and k = 2,
        // degree 1 gives v_0 = 1/2 and degree 0 leaves 0, which solves it; stopping at degree 1
        // would report 1/2 as a residual.
        const std::int64_t hi = cmap.rbegin()->first, lo = std::min<std::int64_t>(cmap.begin()->first, 0);
        if (hi - lo <= kMaxCascadeSpan) {
          std::map<std::int64_t, RatFn> rational;
          for (const auto& [j, cj] : cmap) {
            auto r = RatFn::from_expr_normal(cj, x, pool);
            if (!r) break;
            rational.emplace(j, std::move(*r));
          }
          std::optional<DegreeMap> solution;
          // The loop stops at the first coefficient that does not convert, so equal sizes mean
          // that all of them are in Q(x). The refutation below is reached only on this exact path.
          if (rational.size() == cmap.size()) {
            CascadeResult r = rational_cascade(rational, hi, lo, k, x, pool);
            if (r.residual)
              return std::unexpected(IntegrateError::non_elementary(fmt::format(
                  "∫ {} · exp(kη) dx: the Risch DE D(v) + {}·θ·v = c over ℚ(x)(θ), θ = {}, has no Laurent solution "
                  "— the forced coefficient recursion leaves the non-zero residual {} at degree {}; with k ≠ 0 no "
                  "new logarithm can arise either, so the integral is not elementary (Bronstein 2005, §5.3, §6.1)",
                  ExprDisplay{pool, c}, k, ExprDisplay{pool, *phi}, ExprDisplay{pool, *r.residual}, lo - 1)));
            solution = std::move(r.solution);
          } else {
            solution = expression_cascade(cmap, hi, lo, k, x, pool);
          }
          if (solution) {
            // With η′ = φ the derivative of v·θ^k is (D(v) + k·φ·v)·θ^k, so the solution v times
            // θ^k integrates dep·θ^k.
            const ExprId A = mul_unless_one(cst, mul_unless_one(laurent_to_expr(*solution, *phi, pool), E, pool), pool);
            steps.push_back(RewriteStep{"risch_exp_lower_tower", c, A, {}});
            terms.push_back(A);
            continue;
          }
        }
      }
    }
    // Stage 3: a simple pole in φ cannot be matched by D(v) + k·φ·v.
    if (k != 0 && phi && has_only_simple_poles(dep_phi, *phi, x, pool))
      return std::unexpected(IntegrateError::non_elementary(fmt::format(
          "∫ {} · exp(kη) dx: the coefficient has a simple pole in the inner exp generator {}, so the Risch DE "
          "D(v)+k·θ·v = c has no solution in ℚ(x)(θ) (a solution would have to be regular there, but then the "
          "left-hand side is regular and c is not); with k ≠ 0 no new logarithm can arise either, so the integral "
          "is not elementary (Bronstein 2005, §5.3, §6.1)",
          ExprDisplay{pool, c}, ExprDisplay{pool, *phi})));
    // Components with no suitable φ, with too wide a range of degrees or with an undecided
    // expression cascade end here unless the pole test refutes them. The error claims nothing
    // about whether the integral is elementary.
    return std::unexpected(IntegrateError::not_implemented(fmt::format(
        "exponent derivative η'(x) = {} is transcendental and neither the lower-tower Laurent cascade nor the "
        "simple-pole criterion applies to {}; the integral is undecided — Hermite reduction and Rothstein–Trager "
        "over the tower (Bronstein 2005, §5.6) would be needed to settle it",
        ExprDisplay{pool, eta_prime}, ExprDisplay{pool, c})));
  }
  // The partial results are simplified together, so terms from different components can still
  // combine.
  SimplifyResult total = rules::simplify(sum_of(terms, pool), pool);
  steps.insert(steps.end(), std::make_move_iterator(total.steps.begin()), std::make_move_iterator(total.steps.end()));
  steps.push_back(RewriteStep{"risch_exp_transcendental_eta", pool.integer(0), total.value, {}});
  return total.value;
}

}  // namespace vantorel::exp_case
