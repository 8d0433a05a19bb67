// Component coefficients in a quartic extension whose basis the derivation
// does not keep apart: the compositum Q(x)(√p, √q) by its primitive element
// √p + √q, and the nested radical Q(x)(√(a + √b)). The equation over the
// extension is one coupled system, solved by the algebraic Risch equation;
// a quartic that may factor (a square among p, q, p·q, or among b, a² − b)
// is flagged, so that a failed search there stays undecided.
#include <fmt/format.h>

#include "core/integrate/risch/alg_rde.hpp"
#include "core/integrate/risch/cases/cases.hpp"
#include "core/integrate/risch/tower_field.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::exp_case {
namespace {

using Unexpected = std::unexpected<IntegrateError>;

RatFn ratfn(const QPoly& p) { return RatFn::make(p, QPoly::one()); }

QPoly scaled(const QPoly& p, std::int64_t k) { return QPoly::scale(p, BigRat(BigInt::from_i64(k), BigInt(1))); }

// Only the denominator is tested, so 1/2, 3/2 and −1/2 all pass, whereas match_nested_radicand
// insists on exactly 1/2 for the inner root.
bool is_half(const ExprData& exp) {
  const auto* r = exp.get_if<node::Rational>();
  return r && r->value.den() == BigInt(2);
}

// Equality is that of polynomials, not of expression nodes, so the same radicand written in two
// ways counts once towards the two that compositum_coeff requires.
void push_unique(std::vector<QPoly>& list, QPoly p) {
  for (const QPoly& q : list)
    if (QPoly::eq(q, p)) return;
  list.push_back(std::move(p));
}

// The radicands of degree ≥ 1 of sqrt(·) and of ·^(m/2), without repeats.
void collect_sqrt_radicands(ExprId e, ExprId x, const ExprPool& pool, std::vector<QPoly>& out) {
  visit_radicals(e, pool, [&](const RadicalSite& site) {
    if (site.index != 2) return false;
    // A base that is constant or not a polynomial in x is left out of the list, yet the site still
    // reports true.
    if (auto P = expanded_polynomial(site.base, x, pool); P && QPoly::degree(*P) >= 1) push_unique(out, std::move(*P));
    return true;
  });
}

// √a in Q(x)(√a + √b): from α = √a + √b and α³ = (a + 3b)·√a + (3a + b)·√b.
RatFnPoly sqrt_in_compositum(const QPoly& a, const QPoly& b) {
  // Subtracting (3a + b)·α from α³ leaves 2(b − a)·√a, so √a = (α³ − (3a + b)·α)/(2(b − a)). For a
  // = x, b = x + 1 this is (α³ − (4x + 1)·α)/2. The caller must rule out a = b, which would make
  // the denominator zero; swapping the arguments gives √b.
  const QPoly two_diff = scaled(QPoly::sub(b, a), 2);
  const RatFn zero = RatFn::from_i64(0);
  return RatFnPoly{zero, RatFn::neg(RatFn::make(QPoly::add(scaled(a, 3), b), two_diff)), zero,
                   RatFn::make(QPoly::one(), two_diff)};
}

// The coupled equation y′ + k·η′·y = g in K, its verdicts, and the answer.
std::optional<RischResult> solve_coupled(const AlgField& K, const RatFnPoly& g, bool flag, const char* field_text,
                                         ExprId generator, const char* rule, const RadicalCoeffInput& in,
                                         ExprPool& pool, std::vector<RewriteStep>& steps) {
  const alg_rde::Solution Y = alg_rde::solve_ratfn_coeff(K, ratfn(scaled(in.eta_prime, in.k)), g, flag);
  const std::string what =
      fmt::format("the coupled Risch DE over ℚ(x)({}) for ∫ {} · exp(η)^{} dx", field_text, ExprDisplay{pool, in.c_k}, in.k);
  // The outer layer of Y says whether the search reached a verdict, the inner one whether a
  // solution exists. An undecided search must not be reported as non-elementary, and **Y may be
  // read only after both tests.
  if (!Y) return RischResult(Unexpected(undecided_error(what, Y.error())));
  if (!*Y) return RischResult(Unexpected(IntegrateError::non_elementary(what + " has no rational solution")));
  // y is a polynomial in the primitive element, so generator must be the expression of the very
  // element K was built on; the answer is then κ·y·θ_k.
  const ExprId term = mul_unless_one(in.kappa, mul_unless_one(tower_field::poly_to_expr(**Y, in.x, generator, pool), in.theta_k, pool), pool);
  steps.push_back(RewriteStep{rule, in.c_k, term, {}});
  return RischResult(term);
}

// K is held by reference, so a Nested must not outlive its field. beta is √(a + √b) and sqrt_b is
// β² − a, both as elements of K.
struct Nested {
  QPoly a, b;
  const AlgField& K;
  RatFnPoly beta, sqrt_b;
};

// Finds √R by comparing R with the two known radicands: for a = x, b = x + 1, √(x + √(x + 1))
// becomes β and √(x + 1) becomes β² − x. Another radicand yields nothing, which makes the whole
// conversion decline.
std::optional<RatFnPoly> nested_sqrt_elem(ExprId R, const Nested& N, ExprId x, const ExprPool& pool) {
  if (auto ab = match_nested_radicand(R, x, pool); ab && QPoly::eq(ab->first, N.a) && QPoly::eq(ab->second, N.b))
    return N.beta;
  if (auto B = expanded_polynomial(R, x, pool); B && QPoly::eq(*B, N.b)) return N.sqrt_b;
  return std::nullopt;
}

// Works by recursion on the structure: a subtree rational in x is taken whole, and one child that
// cannot be converted fails the sum or product around it.
std::optional<RatFnPoly> nested_elem_from_expr(ExprId e, const Nested& N, ExprId x, const ExprPool& pool) {
  if (auto r = RatFn::from_expr_normal(e, x, pool)) return N.K.from_ratfn(std::move(*r));
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool sum = n.is<node::Add>();
    RatFnPoly acc = N.K.from_i64(sum ? 0 : 1);
    for (ExprId c : pool.arith_children(e)) {
      auto v = nested_elem_from_expr(c, N, x, pool);
      if (!v) return std::nullopt;
      acc = sum ? N.K.add(acc, *v) : N.K.mul(acc, *v);
    }
    return acc;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    std::optional<RatFnPoly> base;
    std::int64_t m = 0;
    // An integer exponent applies to any convertible base. A half-integer one is read as (√R)^m,
    // so its base must be a known radicand: (a + √b)^(3/2) gives m = 3 and β³. With other
    // exponents base stays empty and the power is declined below.
    if (const auto* z = pool.node(pw.exp).get_if<node::Integer>(); z && z->value.fits_i64()) {
      m = z->value.to_i64();
      base = nested_elem_from_expr(pw.base, N, x, pool);
    } else if (const auto* r = pool.node(pw.exp).get_if<node::Rational>();
               r && r->value.den() == BigInt(2) && r->value.num().fits_i64()) {
      m = r->value.num().to_i64();
      base = nested_sqrt_elem(pw.base, N, x, pool);
    }
    if (!base || m < -exp_algebraic::kMaxConvertedPower || m > exp_algebraic::kMaxConvertedPower) return std::nullopt;
    return N.K.pow(*base, m);
  }
  const auto* call = n.get_if<node::Func>();
  if (call && call->name == fn::sqrt && call->args.size() == 1) return nested_sqrt_elem(call->args[0], N, x, pool);
  return std::nullopt;
}

void push_unique_pair(std::vector<std::pair<QPoly, QPoly>>& list, std::pair<QPoly, QPoly> ab) {
  // A repeated pair must not be stored twice, because nested_radical_coeff gives up unless exactly
  // one pair is found.
  for (const auto& [a, b] : list)
    if (QPoly::eq(a, ab.first) && QPoly::eq(b, ab.second)) return;
  list.push_back(std::move(ab));
}

void collect_nested_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<std::pair<QPoly, QPoly>>& out) {
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    for (ExprId c : pool.arith_children(e)) collect_nested_radicals(c, x, pool, out);
    return;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    if (is_half(pool.node(pw.exp)))
      if (auto ab = match_nested_radicand(pw.base, x, pool)) push_unique_pair(out, std::move(*ab));
    // The search goes on inside the base, so a further nested radical below this one is also
    // recorded and shows up as a second pair.
    collect_nested_radicals(pw.base, x, pool, out);
    return;
  }
  const auto* call = n.get_if<node::Func>();
  if (call && call->name == fn::sqrt && call->args.size() == 1) {
    const ExprId A = call->args[0];
    if (auto ab = match_nested_radicand(A, x, pool)) push_unique_pair(out, std::move(*ab));
    collect_nested_radicals(A, x, pool, out);
  }
}

}  // namespace

std::optional<std::pair<QPoly, QPoly>> match_nested_radicand(ExprId R, ExprId x, const ExprPool& pool) {
  const auto* sum = pool.node(R).get_if<node::Add>();
  if (!sum) return std::nullopt;
  QPoly a;
  std::optional<QPoly> b;
  // Polynomial terms add up to a, and a single remaining term must be the square root of a
  // polynomial b: x + 1 + √(x² + 1) gives a = x + 1, b = x² + 1.
  for (ExprId t : pool.arith_children(R)) {
    if (auto P = expanded_polynomial(t, x, pool)) {
      a = QPoly::add(a, *P);
      continue;
    }
    const ExprData& n = pool.node(t);
    std::optional<ExprId> arg;
    if (const auto* call = n.get_if<node::Func>(); call && call->name == fn::sqrt && call->args.size() == 1)
      arg = call->args[0];
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto* r = pool.node(p->exp).get_if<node::Rational>();
      if (r && r->value == BigRat(BigInt(1), BigInt(2))) arg = p->base;
    }
    // Refuses a term that is neither polynomial nor a plain square root, and also a second square
    // root. A root with a factor in front, as in 2·√b, is a product and fails here too.
    if (!arg || b) return std::nullopt;
    b = expanded_polynomial(*arg, x, pool);
    if (!b) return std::nullopt;
  }
  // If b is zero or a square, √b already lies in Q(x), and adjoining √(a + √b) would give degree
  // two at most instead of four.
  if (!b || QPoly::trim(*b).empty() || alg_rde::is_square(*b)) return std::nullopt;
  return std::pair{QPoly::trim(std::move(a)), QPoly::trim(std::move(*b))};
}

std::optional<RischResult> compositum_coeff(const RadicalCoeffInput& in, ExprPool& pool,
                                            std::vector<RewriteStep>& steps) {
  std::vector<QPoly> radicands;
  collect_sqrt_radicands(in.c, in.x, pool, radicands);
  if (radicands.size() != 2) return std::nullopt;
  const QPoly &p = radicands[0], &q = radicands[1];
  // sqrt_in_compositum divides by 2(q − p), so equal radicands must be gone before it is called.
  if (QPoly::trim(QPoly::sub(q, p)).empty()) return std::nullopt;
  const QPoly diff = QPoly::sub(p, q);
  // Coefficients run from the constant term up. Squaring α² − (p + q) = 2√(p·q) gives α⁴ − 2(p +
  // q)·α² + (p − q)² = 0; for p = x, q = x + 1 that is α⁴ − (4x + 2)·α² + 1.
  const AlgField K = AlgField::from_minpoly({QPoly::mul(diff, diff), QPoly{}, scaled(QPoly::add(p, q), -2), QPoly{},
                                             QPoly::one()});
  const RatFnPoly sp = sqrt_in_compositum(p, q), sq = sqrt_in_compositum(q, p);
  auto g = alg_field::alg_elem_from_expr_compositum(in.c, p, q, sp, sq, K, in.x, pool);
  if (!g) return std::nullopt;
  // This sum must denote the same α as the generator of K, since solve_coupled writes its solution
  // in powers of it.
  const ExprId alpha = pool.add({pool.func(fn::sqrt, {QPoly::to_expr(p, in.x, pool)}),
                                 pool.func(fn::sqrt, {QPoly::to_expr(q, in.x, pool)})});
  return solve_coupled(K, *g, alg_rde::compositum_irreducibility_unproved(p, q), "√p+√q", alpha,
                       "risch_exp_compositum_poly", in, pool, steps);
}

std::optional<RischResult> nested_radical_coeff(const RadicalCoeffInput& in, ExprPool& pool,
                                                std::vector<RewriteStep>& steps) {
  std::vector<std::pair<QPoly, QPoly>> pairs;
  collect_nested_radicals(in.c, in.x, pool, pairs);
  if (pairs.size() != 1) return std::nullopt;
  const auto& [a, b] = pairs[0];
  // From β² − a = √b, squaring gives β⁴ − 2a·β² + (a² − b) = 0. With a = x, b = x + 1 the constant
  // term is x² − x − 1.
  const AlgField K = AlgField::from_minpoly({QPoly::sub(QPoly::mul(a, a), b), QPoly{}, scaled(a, -2), QPoly{},
                                             QPoly::one()});
  const Nested N{a, b, K, AlgField::generator(), K.reduce(RatFnPoly{RatFn::neg(ratfn(a)), RatFn::from_i64(0),
                                                                    RatFn::from_i64(1)})};
  auto g = nested_elem_from_expr(in.c, N, in.x, pool);
  if (!g) return std::nullopt;
  const ExprId beta = pool.func(
      fn::sqrt, {pool.add({QPoly::to_expr(a, in.x, pool), pool.func(fn::sqrt, {QPoly::to_expr(b, in.x, pool)})})});
  return solve_coupled(K, *g, alg_rde::nested_irreducibility_unproved(a, b), "√(a+√b)", beta,
                       "risch_exp_nested_radical_poly", in, pool, steps);
}

}  // namespace vantorel::exp_case
