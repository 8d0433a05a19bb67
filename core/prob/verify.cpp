// Admissible parameter points, the comparison rules, the verified step, and
// the preparation of expressions for the numeric checks.
#include "core/prob/verify.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"
#include "core/matrix/spectrum.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::verify {
namespace {

// Used for symbols that are no parameter of a law. The four values differ, so symbols at
// neighbouring positions do not coincide.
constexpr std::array<double, 4> DEFAULT_POINT_VALUES{0.6, 1.7, 1.2, 0.35};
// Four candidate rows per kind, one value per parameter.
constexpr std::array<std::array<std::array<double, 2>, 4>, 9> POINT_CANDIDATES{{
    {{{0, 1}, {2, 0.5}, {-1.5, 2}, {0.25, 3}}},           // Normal
    {{{0, 0.3}, {0.5, 1}, {-1, 0.75}, {0.2, 0.6}}},       // LogNormal
    {{{0, 1}, {-2, 3}, {1.5, 4.25}, {-0.5, 0.25}}},       // Uniform
    {{{1, 0}, {0.4, 0}, {2.5, 0}, {1.75, 0}}},            // Exponential
    {{{2, 1}, {0.5, 2}, {3.5, 0.7}, {1, 3}}},             // Gamma
    {{{2, 3}, {0.5, 0.5}, {1, 4}, {3.2, 1.4}}},           // Beta
    {{{0.3, 0}, {0.5, 0}, {0.8, 0}, {0.125, 0}}},         // Bernoulli
    {{{0, 0.3}, {0, 0.5}, {0, 0.8}, {0, 0.125}}},         // Binomial
    {{{1, 0}, {0.4, 0}, {2.5, 0}, {1.75, 0}}},            // Poisson
}};

// The table is indexed by the numeric value of the kind, so its rows must keep the order of that
// enumeration. One-parameter kinds carry a 0 as filler in the second column, which the test on the
// parameter count keeps out of the points.
double candidate(const Distribution& d, std::size_t row, std::size_t col) {
  if (col >= dists::param_count(d.kind)) return DEFAULT_POINT_VALUES[row % 4];
  return POINT_CANDIDATES[static_cast<std::size_t>(d.kind)][row][col];
}

// The parameter index of d that is exactly this symbol (the last one counts).
std::optional<std::size_t> param_of(const Distribution& d, ExprId sym) {
  // Only a parameter that is the bare symbol matches; one inside a compound such as 2·a does not.
  // For a Beta law with the same symbol twice, index 1 wins and row 0 gives it 3, not 2.
  std::optional<std::size_t> out;
  for (std::size_t i = 0; i < d.params.size(); ++i)
    if (d.params[i] == sym) out = i;
  return out;
}

BigFloat abs_of(const BigFloat& x) {
  BigFloat r(x.prec());
  mpfr_abs(r.get(), x.get(), MPFR_RNDN);
  return r;
}

// max(1, |q|) at 192 bits (|q| at its own precision).
BigFloat scale_of(const BigFloat& q) {
  // The floor of 1 keeps divisions by this scale away from zero and makes the comparisons absolute
  // for small values: q = 250 gives 250, q = 0.01 gives 1.
  BigFloat a = abs_of(q);
  BigFloat m(VERIFY_PREC);
  if (mpfr_cmp_ui(a.get(), 1) < 0) mpfr_set_ui(m.get(), 1, MPFR_RNDN);
  else mpfr_set(m.get(), a.get(), MPFR_RNDN);
  return m;
}

ProbError disagrees(std::string text) { return ProbError::withheld(WithheldReason::Disagrees, std::move(text)); }

}  // namespace

std::string fixed17(const BigFloat& x) { return fmt::format("{:.17f}", x.to_double()); }

bool point_is_admissible(const IdList& constraints, const AdmissiblePoint& point, ExprPool& pool) {
  for (ExprId c : constraints) {
    // A constraint that cannot be evaluated rejects the point just as a false one does; an empty
    // list admits every point.
    auto b = eval_ball(c, point, pool);
    if (!b || mpfr_cmp_d(b->mid().get(), 0.5) <= 0) return false;
  }
  return true;
}

// Collects the symbols to bind, then tries rows of candidate values in a fixed order and keeps
// those that satisfy the constraints. An empty result means too many symbols or no admissible row.
std::vector<AdmissiblePoint> admissible_points(ExprId closed, ExprId integrand, ExprId var, const Distribution& dist,
                                               const Distribution* other, const IdList& extra, ExprPool& pool) {
  IdList syms;
  matrix::collect_free_symbols(pool, closed, syms);
  matrix::collect_free_symbols(pool, integrand, syms);
  for (ExprId p : dist.params) matrix::collect_free_symbols(pool, p, syms);
  if (other)
    for (ExprId p : other->params) matrix::collect_free_symbols(pool, p, syms);
  ExprId inf = pool.pos_infinity();
  std::erase_if(syms, [&](ExprId s) { return s == var || s == inf; });
  // The limit equals the number of default values, so (r + j) % 4 below never gives two symbols of
  // one point the same default.
  if (syms.size() > MAX_POINT_SYMBOLS) return {};
  // Only the constraints of dist are fetched here; conditions on the parameters of other take part
  // only if the caller passes them in extra.
  IdList constraints = dists::constraints(dist, pool);
  constraints.insert(constraints.end(), extra.begin(), extra.end());
  // With nothing to bind, one empty point stands for the single case there is, provided the
  // constraints hold as they are.
  if (syms.empty()) {
    if (point_is_admissible(constraints, {}, pool)) return {AdmissiblePoint{}};
    return {};
  }
  // One law has four rows to try. Two laws have twelve pairs with r ≠ s, so that two laws of the
  // same kind do not receive identical parameters; the pairs start (0, 1), (0, 2), (0, 3), (1, 0).
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t r = 0; r < 4; ++r)
    if (!other) pairs.emplace_back(r, 0);
    else
      for (std::size_t s = 0; s < 4; ++s)
        if (s != r) pairs.emplace_back(r, s);
  std::vector<AdmissiblePoint> out;
  for (auto [r, s] : pairs) {
    AdmissiblePoint point;
    for (std::size_t j = 0; j < syms.size(); ++j) {
      // A symbol shared by both laws takes its value from dist. For a Normal law in row 1, the
      // mean symbol gets 2, the deviation symbol 0.5, and an unrelated symbol at position j = 2
      // gets the default at (1 + 2) % 4, which is 0.35.
      double v;
      if (auto i = param_of(dist, syms[j])) v = candidate(dist, r, *i);
      else if (auto k = other ? param_of(*other, syms[j]) : std::nullopt) v = candidate(*other, s, *k);
      else v = DEFAULT_POINT_VALUES[(r + j) % 4];
      point.emplace_back(syms[j], BigFloat::from_double(v, VERIFY_PREC));
    }
    if (!point_is_admissible(constraints, point, pool)) continue;
    out.push_back(std::move(point));
    if (out.size() == MAX_ADMISSIBLE_POINTS) break;
  }
  return out;
}

std::expected<double, ProbError> compare_with_quadrature(const ArbBall& closed, const BigFloat& q, const BigFloat& e) {
  BigFloat d(VERIFY_PREC), m = scale_of(q), r(VERIFY_PREC), err(VERIFY_PREC);
  mpfr_sub(d.get(), closed.mid().get(), q.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  mpfr_mul_d(r.get(), m.get(), 1e-12, MPFR_RNDN);
  mpfr_add(err.get(), e.get(), closed.rad().get(), MPFR_RNDN);
  mpfr_mul_ui(err.get(), err.get(), 16, MPFR_RNDN);
  // The larger allowance wins. At q = 250 the floor is 2.5e-10; if e and the radius sum to 1e-20,
  // their share is only 1.6e-19 and the floor decides.
  const BigFloat& allowed = mpfr_cmp(err.get(), r.get()) > 0 ? err : r;
  if (mpfr_cmp(d.get(), allowed.get()) > 0)
    return std::unexpected(disagrees(fmt::format("closed form {} vs quadrature {} (allowed {})",
                                                 fixed17(closed.mid()), fixed17(q), fixed17(allowed))));
  // The test above used the absolute difference; only now is it scaled, so a difference of 1e-10
  // at q = 250 is returned as 4e-13.
  mpfr_div(d.get(), d.get(), m.get(), MPFR_RNDN);
  return d.to_double();
}

// Not symmetric, since q alone sets the scale: p = 3 against q = 2 gives 0.5, the reverse gives
// 1/3.
double relative_difference(const BigFloat& p, const BigFloat& q) {
  BigFloat d(VERIFY_PREC);
  mpfr_sub(d.get(), p.get(), q.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  mpfr_div(d.get(), d.get(), scale_of(q).get(), MPFR_RNDN);
  return d.to_double();
}

std::expected<void, ProbError> check_relative(const BigFloat& p, const BigFloat& q, std::string_view label) {
  if (relative_difference(p, q) > 1e-12)
    return std::unexpected(disagrees(fmt::format("{}: closed form {} vs quadrature {}", label, fixed17(p), fixed17(q))));
  return {};
}

std::expected<void, ProbError> check_absolute(const BigFloat& p, const BigFloat& q, const BigFloat& tail,
                                              std::string_view label) {
  BigFloat d(VERIFY_PREC), allowed(VERIFY_PREC);
  mpfr_sub(d.get(), p.get(), q.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  // The tail bound is weighted by 4 and never allows less than 1e-12, with no scaling by q: a tail
  // of 1e-13 gives 1e-12, a tail of 1e-9 gives 4e-9.
  mpfr_mul_ui(allowed.get(), tail.get(), 4, MPFR_RNDN);
  if (mpfr_cmp_d(allowed.get(), 1e-12) <= 0) mpfr_set_d(allowed.get(), 1e-12, MPFR_RNDN);
  if (mpfr_cmp(d.get(), allowed.get()) > 0)
    return std::unexpected(disagrees(fmt::format("{}: closed form {} vs quadrature {}", label, fixed17(p), fixed17(q))));
  return {};
}

// Turns a comparison into a sign condition on one difference, larger side minus smaller: a < b
// becomes b − a positive, a ≤ b becomes b − a non-negative. Other predicates give none.
std::optional<SideCondition> constraint_side_condition(ExprId constraint, ExprPool& pool) {
  const auto* p = pool.node(constraint).get_if<node::Predicate>();
  if (!p || p->args.size() != 2) return std::nullopt;
  bool strict = p->kind == PredicateKind::Lt || p->kind == PredicateKind::Gt;
  ExprId diff;
  if (p->kind == PredicateKind::Lt || p->kind == PredicateKind::Le) diff = prob::sub(p->args[1], p->args[0], pool);
  else if (p->kind == PredicateKind::Gt || p->kind == PredicateKind::Ge) diff = prob::sub(p->args[0], p->args[1], pool);
  else return std::nullopt;
  ExprId simplified = rules::simplify(diff, pool).value;
  // A sign already decided, either way, needs no condition; only one that hangs on the parameters
  // is passed on.
  if (prob::decide_sign(simplified, pool) != BallSign::Undecided) return std::nullopt;
  return strict ? SideCondition::positive(simplified) : SideCondition::in_domain(simplified, Domain::NonNegative);
}

RewriteStep verified_step(ExprId value, const Distribution& dist, ExprPool& pool) {
  // The same value stands on both sides, because the step records a check and rewrites nothing.
  RewriteStep step{"prob_verified_against_quadrature", value, value, {}};
  for (ExprId c : dists::constraints(dist, pool))
    if (auto sc = constraint_side_condition(c, pool)) step.side_conditions.push_back(*sc);
  return step;
}

ExprId rewrite_max_min(ExprId e, ExprPool& pool,
                       const std::function<std::optional<ExprId>(bool, ExprId, ExprId)>& pick) {
  return kernel::MemoRewrite(pool, [&pick](auto& walk, ExprId id) -> ExprId {
    ExprPool& pool = walk.pool();
    const ExprData n = pool.node(id);
    if (n.template is<node::Add>() || n.template is<node::Mul>() || n.template is<node::Pow>())
      return walk.children(id);
    const auto* f = n.template get_if<node::Func>();
    // Symbols, numbers and other kinds such as piecewise end the walk here and are kept whole.
    if (!f) return id;
    IdList args;
    // Arguments go first, so for max(a, min(b, c)) pick sees the inner call already replaced.
    for (ExprId c : f->args) args.push_back(walk(c));
    if ((f->name == fn::max || f->name == fn::min) && args.size() == 2)
      if (auto r = pick(f->name == fn::max, args[0], args[1])) return *r;
    return pool.func(f->name, std::move(args));
  })(e);
}

ExprId max_min_to_piecewise(ExprId e, ExprPool& pool) {
  return rewrite_max_min(e, pool, [&pool](bool is_max, ExprId a, ExprId b) -> std::optional<ExprId> {
    // One condition serves both cases, with the branches swapped for min. On a tie both branches
    // are equal, so it does not matter that a ≥ b includes it.
    ExprId cond = pool.ge(a, b);
    return is_max ? pool.piecewise({{cond, a}}, b) : pool.piecewise({{cond, b}}, a);
  });
}

// Descends only where var occurs and replaces each largest part free of it in one go, so that part
// is evaluated once per point and not at every quadrature node.
ExprId freeze_constants(ExprId e, ExprId var, const AdmissiblePoint& point, ExprPool& pool, FrozenList& list,
                        int depth) {
  // Beyond this depth the part stays unfrozen, which keeps its meaning and only leaves more to
  // evaluate.
  if (depth > 32) return e;
  const ExprData n = pool.node(e);
  if (dists::occurs(e, var, pool)) {
    auto rec = [&](ExprId c) { return freeze_constants(c, var, point, pool, list, depth + 1); };
    if (const auto* a = n.get_if<node::Add>()) {
      IdList kids;
      for (ExprId c : a->terms) kids.push_back(rec(c));
      return pool.add(std::move(kids));
    }
    if (const auto* m = n.get_if<node::Mul>()) {
      IdList kids;
      for (ExprId c : m->factors) kids.push_back(rec(c));
      return pool.mul(std::move(kids));
    }
    if (const auto* p = n.get_if<node::Pow>()) {
      // Done as its own statement to fix the order: the numbers of the frozen symbols follow the
      // order of the walk, and the evaluation order of two call arguments is unspecified.
      ExprId b = rec(p->base);
      return pool.pow(b, rec(p->exp));
    }
    if (const auto* f = n.get_if<node::Func>()) {
      IdList args;
      for (ExprId c : f->args) args.push_back(rec(c));
      return pool.func(f->name, std::move(args));
    }
    // Other kinds that contain var are not entered, so their constants stay in symbolic form.
    return e;
  }
  ExprKind k = n.kind();
  // Bare symbols stay in the result, so the caller must still bind the point's values beside the
  // frozen list.
  if (k == ExprKind::Symbol || k == ExprKind::Integer || k == ExprKind::Rational || k == ExprKind::Float) return e;
  // An exact value (a shifted exponent such as k − 1 at k = 2) becomes the
  // number itself: an integer exponent then takes the cheap power route, where
  // a frozen ball would pay a general power at every node.
  if (auto q = prob::exact_value(e, point, pool)) return pool.from_big_rational(std::move(*q));
  auto b = eval_ball(e, point, pool);
  // A part that has no ball at this point is left as it was, for the later evaluation to deal
  // with.
  if (!b) return e;
  // The number is the list's length before the append, so one list must serve the whole
  // expression; a second list would start again at _prob_k0. A part that occurs twice gets two
  // symbols.
  ExprId sym = pool.symbol("_prob_k" + std::to_string(list.size()), Domain::Real);
  list.emplace_back(sym, std::move(*b));
  return sym;
}

}  // namespace vantorel::verify
