// Radical and power normal forms for the by-parts chain. None of them fails:
// when a precondition does not hold the input comes back unchanged.
#include <cmath>

#include "core/integrate/by_parts/by_parts.hpp"
#include "core/jit/interp.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::by_parts {

// Rewrites expressions into equivalent or nearly equivalent shapes that the by-parts chain can
// offer to the driver. Most rewriters recurse through rebuild, treat the children first and then
// change the node at hand. Several return raw pool nodes, so callers pass the result through simp
// before comparing or measuring it. Radicals need care with signs: merging is guarded by an exact
// sign test on the radicands, and quotient splitting by numeric probes. Extracting square factors
// has no guard of its own and relies on the caller to compare the result with the input.
ExprId simp(ExprId e, ExprPool& pool) { return rules::simplify(e, pool).value; }

namespace {


// The radicand of a one-argument sqrt call.
std::optional<ExprId> sqrt_radicand(ExprId e, const ExprPool& pool) {
  const auto* call = pool.node(e).get_if<node::Func>();
  if (!call || call->name != fn::sqrt || call->args.size() != 1) return std::nullopt;
  return call->args[0];
}

std::optional<std::int64_t> int_exponent(ExprId e, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  if (!z || !z->value.fits_i64()) return std::nullopt;
  return z->value.to_i64();
}

// The sign of p at t, exactly.
int sign_at(const UniPoly& p, const BigRat& t) {
  // Horner's scheme from the highest coefficient down, in rationals so that no rounding can flip
  // the sign. For x² − 1 at 1/2 the values are 1, 1/2 and −3/4, giving a negative sign.
  BigRat acc(BigInt(0), BigInt(1));
  const std::vector<BigInt> c = p.coefficients();
  for (auto it = c.rbegin(); it != c.rend(); ++it) acc = acc * t + BigRat(*it, BigInt(1));
  return acc.sign();
}

// √a₁^k₁···√aₙ^kₙ = √(a₁^k₁···aₙ^kₙ) fails at a real x where a radicand with
// an even power is negative, or two with odd powers are: √(x − 1)·√(x + 1) is
// −√(x² − 1) for x < −1, where the product is real. Where one radicand of odd
// power is negative the product is not real and either form will do. The
// signs are read exactly at one rational point in each gap between the real
// roots of the radicands; a radicand that is not a polynomial is not merged.
bool merge_holds_on_reals(const std::vector<std::pair<ExprId, std::int64_t>>& radicands, ExprId x,
                          const ExprPool& pool) {
  std::vector<std::pair<UniPoly, bool>> polys;  // (radicand scaled by a positive integer, odd power)
  std::optional<UniPoly> product;
  for (const auto& [g, k] : radicands) {
    auto p = UniPoly::from_symbolic_rational(g, x, pool);
    // A radicand that is identically zero is refused too, as it would make the whole product zero
    // and hide the roots of the others.
    if (!p || p->is_zero()) return false;
    // The roots of the product include those of every radicand, so no radicand changes sign
    // between two neighbouring ones and a single sample decides each gap.
    product = product ? product->mul(*p) : *p;
    polys.emplace_back(std::move(*p), k % 2 != 0);
  }
  if (!product) return true;
  const auto roots = real_roots::isolate_real_roots(*product);
  if (!roots) return false;
  const BigRat one(BigInt(1), BigInt(1)), two(BigInt(2), BigInt(1));
  std::vector<BigRat> samples;
  // Without real roots the signs are constant, and 0 serves as well as any other point.
  if (roots->empty()) {
    samples.push_back(BigRat(BigInt(0), BigInt(1)));
  } else {
    // The samples are taken outside the isolating intervals: one below the first, one above the
    // last, and the midpoint between each upper end and the next lower end.
    samples.push_back(roots->front().lo - one);
    for (std::size_t i = 0; i + 1 < roots->size(); ++i) samples.push_back(((*roots)[i].hi + (*roots)[i + 1].lo) / two);
    samples.push_back(roots->back().hi + one);
  }
  for (const BigRat& t : samples) {
    int odd_negative = 0;
    for (const auto& [p, odd] : polys) {
      if (sign_at(p, t) >= 0) continue;
      // For √(x − 1)·√(x + 1) the sample below −1 finds both radicands negative with odd powers,
      // and the second one refuses the merge. An even power with a negative radicand refuses at
      // once.
      if (!odd || ++odd_negative > 1) return false;
    }
  }
  return true;
}

// Rebuilds Add, Mul, Pow and Func nodes from children rewritten by `f`;
// other kinds come back unchanged.
template <class F>
ExprId rebuild(ExprId e, ExprPool& pool, F&& f) {
  // Held by value, so the loops below read their own copy while f adds nodes to the pool.
  const ExprData node = pool.node(e);
  if (const auto* s = node.get_if<node::Add>()) {
    IdList out;
    for (ExprId c : s->terms) out.push_back(f(c));
    return pool.add(std::move(out));
  }
  if (const auto* m = node.get_if<node::Mul>()) {
    IdList out;
    for (ExprId c : m->factors) out.push_back(f(c));
    return pool.mul(std::move(out));
  }
  if (const auto* p = node.get_if<node::Pow>()) return pool.pow(f(p->base), f(p->exp));
  if (const auto* call = node.get_if<node::Func>()) {
    IdList out;
    for (ExprId c : call->args) out.push_back(f(c));
    return pool.func(call->name, std::move(out));
  }
  return e;
}

// With x null, each square root is collected and its radicand skipped. With x given, only roots
// whose radicand depends on x are collected, and the walk goes on past them so that nested roots
// can be found.
void walk_sqrts(ExprId e, const ExprPool& pool, IdList& out, const ExprId* x) {
  // In order of first appearance, each shared node once.
  kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    if (auto g = sqrt_radicand(id, pool)) {
      const bool dependent = !x || !by_parts::is_free_of_var(*g, *x, pool);
      if (dependent) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
        if (!x) return false;  // radicands are not searched
      }
    }
    kernel::enter_arith_children_in_order(n, enter);
    return false;
  });
}

}  // namespace

// Avoids building a product node with no factor or just one.
ExprId product_of(const IdList& factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(factors);
}

ExprId negate(ExprId e, ExprPool& pool) { return simp(pool.mul({pool.integer(-1), e}), pool); }

bool is_one(ExprId e, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  return z && z->value.fits_i64() && z->value.to_i64() == 1;
}

// Recognises only a literal zero of one of the three number kinds. An unsimplified x − x is not
// seen as zero, so callers simplify first.
bool is_zero(ExprId e, const ExprPool& pool) {
  const ExprData& node = pool.node(e);
  if (const auto* z = node.get_if<node::Integer>()) return z->value.is_zero();
  if (const auto* q = node.get_if<node::Rational>()) return q->value.sign() == 0;
  if (const auto* fl = node.get_if<node::Float>()) return fl->value.is_zero();
  return false;
}

// Folds integer powers of roots, products and powers. Other exponents are not distributed, because
// √(a·b) = √a·√b fails when both are negative.
ExprId normalize_powers(ExprId e, ExprPool& pool) {
  const ExprData node = pool.node(e);
  if (const auto* p = node.get_if<node::Pow>()) {
    const ExprId o = normalize_powers(p->base, pool);
    const ExprId exp = p->exp;
    if (auto k = int_exponent(exp, pool)) {
      // (√g)^k becomes g^h·(√g)^r, with the division truncating toward zero. k = 5 gives g²·√g,
      // and k = −3 gives h = −1 and r = −1, so both parts stay in the denominator. For k = ±1
      // there is nothing to fold.
      if (auto g = sqrt_radicand(o, pool); g && (*k > 1 || *k < -1)) {
        const std::int64_t h = *k / 2, r = *k - 2 * h;
        IdList parts{pool.pow(*g, pool.integer_i64(h))};
        if (r != 0) parts.push_back(pool.pow(o, pool.integer_i64(r)));
        return product_of(parts, pool);
      }
      if (const auto* m = pool.node(o).get_if<node::Mul>()) {
        IdList parts;
        for (ExprId f : m->factors) parts.push_back(pool.pow(f, exp));
        // The new factors may themselves be powers or roots, so the product is normalised again:
        // (x²·√g)² passes through (x²)²·(√g)² before its parts are folded.
        return normalize_powers(pool.mul(std::move(parts)), pool);
      }
      if (const auto* inner = pool.node(o).get_if<node::Pow>()) {
        std::int64_t product = 0;
        // If the product of the exponents overflows 64 bits, the nested power is kept.
        if (auto m = int_exponent(inner->exp, pool); m && !__builtin_mul_overflow(*m, *k, &product))
          return normalize_powers(pool.pow(inner->base, pool.integer_i64(product)), pool);
      }
    }
    return pool.pow(o, normalize_powers(exp, pool));
  }
  if (node.is<node::Func>() || node.is<node::Add>() || node.is<node::Mul>())
    return rebuild(e, pool, [&](ExprId c) { return normalize_powers(c, pool); });
  return e;
}

// Puts the square roots of one product, with their integer powers, under a single root. The result
// is nullopt when e is not a product, has fewer than two such factors, fails the sign test or
// cannot be cancelled.
std::optional<ExprId> merge_sqrt_factors(ExprId e, ExprId x, ExprPool& pool) {
  const auto* m = pool.node(e).get_if<node::Mul>();
  if (!m) return std::nullopt;
  const IdList factors = m->factors;
  IdList radicand_powers, others;
  std::vector<std::pair<ExprId, std::int64_t>> radicands;
  for (ExprId f : factors) {
    if (auto g = sqrt_radicand(f, pool)) {
      radicand_powers.push_back(*g);
      radicands.emplace_back(*g, 1);
      continue;
    }
    if (const auto* p = pool.node(f).get_if<node::Pow>()) {
      auto g = sqrt_radicand(p->base, pool);
      // (√g)^k contributes g^k to the common radicand, and k is recorded because its parity
      // matters to the sign test.
      if (auto k = int_exponent(p->exp, pool); g && k) {
        radicand_powers.push_back(pool.pow(*g, p->exp));
        radicands.emplace_back(*g, *k);
        continue;
      }
    }
    others.push_back(f);
  }
  if (radicand_powers.size() < 2 || !merge_holds_on_reals(radicands, x, pool)) return std::nullopt;
  auto cancelled = cancel::cancel(pool.mul(radicand_powers), {x}, pool);
  if (!cancelled) return std::nullopt;
  ExprId R = simp(*cancelled, pool);
  ExprId outside = pool.integer(1);
  // Looks for a power of x shared by all terms of the radicand, which can then leave the root.
  if (const auto* sum = pool.node(R).get_if<node::Add>()) {
    const IdList terms = sum->terms;
    std::optional<std::int64_t> least;
    bool usable = true;
    for (ExprId t : terms) {
      const IdList fs = pool.node(t).is<node::Mul>() ? pool.node(t).as<node::Mul>().factors : IdList{t};
      std::int64_t n = 0;
      for (ExprId f : fs) {
        if (f == x) ++n;
        else if (const auto* p = pool.node(f).get_if<node::Pow>(); p && p->base == x && int_exponent(p->exp, pool))
          n += *int_exponent(p->exp, pool);
        else if (!by_parts::is_free_of_var(f, x, pool)) usable = false;
      }
      if (!usable) break;
      least = least ? std::min(*least, n) : n;
    }
    // √(x^(2M)·S) = |x|^M·√S: only an even M pulls x^M out as it stands.
    if (usable && least && *least >= 4) {
      // M is the largest even number with 2M ≤ least. For x⁶ + 4x⁵ the least power is 5, so M = 2:
      // each term is divided by x⁴, leaving x² + 4x under the root and x² outside.
      const std::int64_t M = *least / 4 * 2;
      IdList reduced;
      for (ExprId t : terms) reduced.push_back(simp(pool.mul({t, pool.pow(x, pool.integer_i64(-2 * M))}), pool));
      R = simp(pool.add(std::move(reduced)), pool);
      outside = M == 1 ? x : pool.pow(x, pool.integer_i64(M));
    }
  }
  IdList parts = others;
  if (!is_one(outside, pool)) parts.push_back(outside);
  parts.push_back(pool.func(fn::sqrt, {R}));
  return simp(product_of(parts, pool), pool);
}

ExprId merge_sqrt_products(ExprId e, ExprId x, ExprPool& pool) {
  // Children come first, so that a product nested deeper is already merged when this level is
  // examined.
  const ExprId rebuilt = rebuild(e, pool, [&](ExprId c) { return merge_sqrt_products(c, x, pool); });
  if (auto merged = merge_sqrt_factors(rebuilt, x, pool)) return *merged;
  return rebuilt;
}

// Writes a polynomial a as outer²·inner. x³ + 2x² + x factors as x·(x + 1)², which gives outer x +
// 1 and inner x. The integer unit stays inside as a whole, even if it is a square.
std::optional<std::pair<ExprId, ExprId>> square_part(ExprId a, ExprId x, ExprPool& pool) {
  auto p = UniPoly::from_symbolic(a, x, pool);
  if (!p || p->degree() < 2) return std::nullopt;
  auto factored = p->factor_z();
  if (!factored) return std::nullopt;
  IdList outer, inner{pool.integer_big(factored->unit)};
  for (const auto& [q, m] : factored->factors) {
    const ExprId qe = q.to_expr(pool);
    // A factor of multiplicity 3 goes to both sides: once outside, and once under the root through
    // the odd remainder.
    if (m >= 2) outer.push_back(pool.pow(qe, pool.integer_i64(m / 2)));
    if (m % 2 == 1) inner.push_back(qe);
  }
  if (outer.empty()) return std::nullopt;
  return std::pair{simp(product_of(outer, pool), pool), simp(product_of(inner, pool), pool)};
}

// The outer part leaves the root without an absolute value, so √(q²) becomes q, which matches only
// where q ≥ 0. radical_forms therefore probes the outcome against its input.
ExprId extract_square_factors(ExprId e, ExprId x, ExprPool& pool) {
  if (auto a = sqrt_radicand(e, pool)) {
    const ExprId inner = extract_square_factors(*a, x, pool);
    if (auto sp = square_part(inner, x, pool)) return pool.mul({sp->first, pool.func(fn::sqrt, {sp->second})});
    return pool.func(fn::sqrt, {inner});
  }
  return rebuild(e, pool, [&](ExprId c) { return extract_square_factors(c, x, pool); });
}

// Compares a and b at the signed probe points and returns the verdict with the number of points
// used. {true, 0} means that nothing could be compared, so callers must look at the count as well.
// One mismatch ends the test with {false, 0}.
std::pair<bool, unsigned> probe_agreement(ExprId a, ExprId b, ExprId x, const ExprPool& pool) {
  unsigned compared = 0;
  for (double point : kSignedProbes) {
    const jit::Bindings bind{{x, point}};
    auto va = jit::eval_f64(a, bind, pool);
    auto vb = jit::eval_f64(b, bind, pool);
    // Points outside the real domain of either side are skipped, not counted as disagreement.
    if (!va || !vb || !std::isfinite(*va) || !std::isfinite(*vb)) continue;
    if (std::abs(*va - *vb) > 1e-9 * (1 + std::max(std::abs(*va), std::abs(*vb)))) return {false, 0};
    ++compared;
  }
  return {true, compared};
}

std::pair<bool, unsigned> sqrt_split_agreement(ExprId g, ExprId n, ExprId d, ExprId x, ExprPool& pool) {
  const ExprId B = pool.mul({pool.func(fn::sqrt, {n}), pool.pow(pool.func(fn::sqrt, {d}), pool.integer(-1))});
  return probe_agreement(pool.func(fn::sqrt, {g}), B, x, pool);
}

// Where n and d are both negative, √n and √d are not real although √(n/d) is, and such points drop
// out of the count. The pair with the most compared points therefore has the signs that suit the
// probes best.
std::optional<std::pair<ExprId, ExprId>> best_sqrt_split(ExprId g, const std::vector<std::pair<ExprId, ExprId>>& pairs,
                                                         ExprId x, ExprPool& pool) {
  std::optional<std::pair<ExprId, ExprId>> best;
  unsigned best_points = 0;
  for (const auto& [n, d] : pairs) {
    auto [agrees, points] = sqrt_split_agreement(g, n, d, x, pool);
    if (!agrees || points == 0 || points < best_points) continue;
    best = std::pair{n, d};  // on equal counts the later pair wins
    best_points = points;
  }
  return best;
}

ExprId split_sqrt_quotients(ExprId e, ExprId x, ExprPool& pool) {
  auto a = sqrt_radicand(e, pool);
  if (!a) return rebuild(e, pool, [&](ExprId c) { return split_sqrt_quotients(c, x, pool); });
  // Quotients inside the radicand are split first, and root keeps that work even when this level
  // stays whole.
  const ExprId g = simp(normalize_powers(split_sqrt_quotients(*a, x, pool), pool), pool);
  const ExprId root = pool.func(fn::sqrt, {g});
  auto nd = numer_denom(g, {x}, pool);
  if (!nd) return root;
  const ExprId d = simp(nd->second, pool);
  if (is_one(d, pool) || is_zero(d, pool)) return root;
  const ExprId n = simp(nd->first, pool);
  // Both sign choices are tried. For n = −x and d = −1 − x the first pair fails to be real at
  // positive x, while x and 1 + x work there.
  auto best = best_sqrt_split(g, {{n, d}, {negate(n, pool), negate(d, pool)}}, x, pool);
  if (!best) return root;
  return pool.mul({pool.func(fn::sqrt, {best->first}), pool.pow(pool.func(fn::sqrt, {best->second}), pool.integer(-1))});
}

// Removes a square root s = √g from a denominator by 1/(P + O·s) = (P − O·s)/(P² − O²·g). For (1 +
// √x)^−2, P = O = 1 and D = 1 − x, which yields ((1 − √x)·(1 − x)^−1)².
ExprId rationalize_denominators(ExprId e, ExprPool& pool) {
  const ExprData node = pool.node(e);
  const auto* p = node.get_if<node::Pow>();
  if (!p) {
    if (node.is<node::Func>() || node.is<node::Add>() || node.is<node::Mul>())
      return rebuild(e, pool, [&](ExprId c) { return rationalize_denominators(c, pool); });
    return e;
  }
  const ExprId base = rationalize_denominators(p->base, pool);
  const ExprId exp = p->exp;
  auto k = int_exponent(exp, pool);
  // Even when this power keeps its shape, the rewriting done in its base and exponent is retained.
  auto unchanged = [&] { return pool.pow(base, rationalize_denominators(exp, pool)); };
  if (!k || *k >= 0) return unchanged();
  const IdList roots = collect_sqrts(base, pool);
  // With two different roots one conjugate would not clear the denominator.
  if (roots.size() != 1) return unchanged();
  const ExprId s = roots[0];
  const ExprId g = *sqrt_radicand(s, pool);
  IdList P, O;
  const IdList terms = pool.node(base).is<node::Add>() ? pool.node(base).as<node::Add>().terms : IdList{base};
  for (ExprId t : terms) {
    if (!contains(t, s, pool)) {
      P.push_back(t);
      continue;
    }
    const IdList fs = pool.node(t).is<node::Mul>() ? pool.node(t).as<node::Mul>().factors : IdList{t};
    IdList rest;
    int hits = 0;
    for (ExprId f : fs) {
      if (f == s) ++hits;
      else if (contains(f, s, pool)) return unchanged();
      else rest.push_back(f);
    }
    // Each term holding s must be s times factors free of it, or the base is not linear in s and
    // the formula does not apply.
    if (hits != 1) return unchanged();
    O.push_back(product_of(rest, pool));
  }
  if (O.empty()) return unchanged();
  // Without a root-free term P is 0: for 1/√x, D = −x and the conjugate is −√x, so the quotient is
  // √x/x.
  const ExprId pe = P.empty() ? pool.integer(0) : P.size() == 1 ? P[0] : pool.add(P);
  const ExprId oe = O.size() == 1 ? O[0] : pool.add(O);
  const ExprId D = simp(normalize_powers(pool.add({pool.pow(pe, pool.integer(2)),
                                                   pool.mul({pool.integer(-1), pool.pow(oe, pool.integer(2)), g})}),
                                         pool),
                        pool);
  // A zero D would introduce a division by zero, and a D that still contains s would leave the
  // root in the denominator.
  if (is_zero(D, pool) || contains(D, s, pool)) return unchanged();
  const ExprId conj = pool.add({pe, pool.mul({pool.integer(-1), oe, s})});
  return pool.pow(pool.mul({conj, pool.pow(D, pool.integer(-1))}), pool.integer_i64(-*k));
}

// Splits e into a rational coefficient and the rest, so 3·x·(1/2) gives 3/2 and x. A plain number
// has the rest 1, and Float factors stay in the rest.
std::pair<BigRat, ExprId> split_coefficient(ExprId e, ExprPool& pool) {
  const ExprData& node = pool.node(e);
  if (node.is<node::Integer>() || node.is<node::Rational>()) return {*pool.as_rational(e), pool.integer(1)};
  if (const auto* m = node.get_if<node::Mul>()) {
    const IdList factors = m->factors;
    BigRat c(BigInt(1), BigInt(1));
    IdList rest;
    for (ExprId f : factors) {
      const ExprKind kind = pool.kind(f);
      if (kind == ExprKind::Integer || kind == ExprKind::Rational) {
        const BigRat v = *pool.as_rational(f);
        mpq_mul(c.get(), c.get(), v.get());
      } else {
        rest.push_back(f);
      }
    }
    return {c, product_of(rest, pool)};
  }
  return {BigRat(BigInt(1), BigInt(1)), e};
}

// Adds the coefficients of terms whose rest has the same id. For 2x + 3 − 2x the groups are x with
// 0 and 1 with 3; the first is dropped and the bare 3 is returned. Groups keep the order of first
// appearance.
ExprId combine_like_terms(ExprId e, ExprPool& pool) {
  const ExprId rebuilt = rebuild(e, pool, [&](ExprId c) { return combine_like_terms(c, pool); });
  const auto* sum = pool.node(rebuilt).get_if<node::Add>();
  if (!sum) return rebuilt;
  const IdList terms = sum->terms;
  std::vector<std::pair<ExprId, BigRat>> groups;
  for (ExprId t : terms) {
    auto [c, r] = split_coefficient(t, pool);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == r; });
    if (it == groups.end()) groups.emplace_back(r, std::move(c));
    else mpq_add(it->second.get(), it->second.get(), c.get());
  }
  IdList emitted;
  const BigRat one(BigInt(1), BigInt(1));
  for (auto& [r, c] : groups) {
    if (c.sign() == 0) continue;
    if (is_one(r, pool)) emitted.push_back(pool.from_big_rational(c));
    else if (c == one) emitted.push_back(r);
    else emitted.push_back(pool.mul({pool.from_big_rational(c), r}));
  }
  if (emitted.empty()) return pool.integer(0);
  if (emitted.size() == 1) return emitted[0];
  return pool.add(std::move(emitted));
}

IdList collect_sqrts(ExprId e, const ExprPool& pool) {
  IdList out;
  walk_sqrts(e, pool, out, nullptr);
  return out;
}

IdList collect_dependent_sqrts(ExprId e, ExprId x, const ExprPool& pool) {
  IdList out;
  walk_sqrts(e, pool, out, &x);
  return out;
}

}  // namespace vantorel::by_parts
