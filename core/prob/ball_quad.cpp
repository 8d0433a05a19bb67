// Rigorous panel quadrature with power majorants at singular ends and
// closed-form majorants of unbounded tails.
#include "core/prob/ball_quad.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/common/function.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/kernel/pool.hpp"
#include "core/prob/expect.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel::ballquad {
namespace {

// Whether var occurs anywhere in e, conditions of piecewise nodes included.
bool depends(ExprId e, ExprId var, const ExprPool& pool, int depth = 0) {
  // The node itself is tested before the depth cap and the child walk, so a bare occurrence of var
  // is found at whatever depth it sits.
  if (e == var) return true;
  // Beyond 200 levels the answer is a cautious true: callers then treat the expression as varying,
  // which can cost a result but never lets a varying factor be pulled out as a constant.
  if (depth > 200) return true;
  const ExprData& n = pool.node(e);
  auto any = [&](const IdList& kids) {
    return std::any_of(kids.begin(), kids.end(), [&](ExprId c) { return depends(c, var, pool, depth + 1); });
  };
  if (const auto* a = n.get_if<node::Add>()) return any(a->terms);
  if (const auto* m = n.get_if<node::Mul>()) return any(m->factors);
  if (const auto* p = n.get_if<node::Pow>())
    return depends(p->base, var, pool, depth + 1) || depends(p->exp, var, pool, depth + 1);
  if (const auto* f = n.get_if<node::Func>()) return any(f->args);
  if (const auto* q = n.get_if<node::Predicate>()) return any(q->args);
  if (const auto* w = n.get_if<node::Piecewise>()) {
    for (const auto& [c, v] : w->branches)
      if (depends(c, var, pool, depth + 1) || depends(v, var, pool, depth + 1)) return true;
    return depends(w->default_value, var, pool, depth + 1);
  }
  return false;
}

// `clean` holds the nodes already searched in full and found free of
// piecewise nodes: a shared DAG is searched at its node count.
bool has_piecewise_in(ExprId e, const ExprPool& pool, int depth, std::unordered_set<ExprId>& clean) {
  // Giving up counts as "found", so no ancestor of a node cut off here enters `clean`, and
  // has_piecewise errs towards the slower piecewise path.
  if (depth > 200) return true;
  if (clean.contains(e)) return false;
  const ExprData& n = pool.node(e);
  auto any = [&](const IdList& kids) {
    return std::any_of(kids.begin(), kids.end(), [&](ExprId c) { return has_piecewise_in(c, pool, depth + 1, clean); });
  };
  bool found = false;
  if (n.is<node::Piecewise>()) found = true;
  else if (const auto* a = n.get_if<node::Add>()) found = any(a->terms);
  else if (const auto* m = n.get_if<node::Mul>()) found = any(m->factors);
  else if (const auto* p = n.get_if<node::Pow>())
    found = has_piecewise_in(p->base, pool, depth + 1, clean) || has_piecewise_in(p->exp, pool, depth + 1, clean);
  else if (const auto* f = n.get_if<node::Func>()) found = any(f->args);
  // Only a search that ended without a hit is recorded. The any_of above stops at the first hit,
  // so a node with a hit may still have unsearched children.
  if (!found) clean.insert(e);
  return found;
}

bool has_piecewise(ExprId e, const ExprPool& pool) {
  std::unordered_set<ExprId> clean;
  return has_piecewise_in(e, pool, 0, clean);
}

// Evaluates e with nothing bound, so e must be free of the integration variable. A ball that is
// the whole real line carries no information and is reported as a failure, which lets callers test
// one condition only.
std::optional<ArbBall> constant_ball(ExprId e, ExprPool& pool, std::uint32_t prec) {
  BallEnv env(prec);
  auto b = env.eval(e, pool);
  if (!b || b->is_whole_line()) return std::nullopt;
  return b;
}

ArbBall point(const BigFloat& x, std::uint32_t prec) { return ArbBall::from_float(x, prec); }
ArbBall span(const BigFloat& lo, const BigFloat& hi, std::uint32_t prec) { return ArbBall::from_endpoints(lo, hi, prec); }

// Encloses e for every value of var in the ball x at once. As in constant_ball, a whole-line
// result counts as none, so a factor that blows up inside x does not pass as bounded.
std::optional<ArbBall> eval_over(ExprId e, ExprId var, const ArbBall& x, ExprPool& pool, std::uint32_t prec) {
  BallEnv env(prec);
  env.bind(var, x);
  auto b = env.eval(e, pool);
  if (!b || b->is_whole_line()) return std::nullopt;
  return b;
}

BigFloat upper_of(const ArbBall& b) { return b.upper(); }

// ---- piecewise nodes over a panel ----------------------------------------------------
}  // namespace

namespace {

// choose_branches with the images of the nodes already rebuilt kept in
// `done`: a shared DAG is rebuilt at its node count. (A failure anywhere
// ends the whole call, so only images are kept.)
std::optional<ExprId> choose_in(ExprId e, ExprPool& pool, const BranchTest& holds, int depth,
                                std::unordered_map<ExprId, ExprId>& done) {
  if (depth > 200) return std::nullopt;
  // The memo is keyed by node alone. That works because one call uses a single `holds`, so a node
  // has the same image wherever it is met.
  if (auto it = done.find(e); it != done.end()) return it->second;
  auto r = [&]() -> std::optional<ExprId> {
    // A copy, not a reference: the recursive calls below add nodes to the pool while n is still
    // being read.
    const ExprData n = pool.node(e);
    auto kids = [&](const IdList& in) -> std::optional<IdList> {
      IdList out;
      for (ExprId c : in) {
        auto r = choose_in(c, pool, holds, depth + 1, done);
        if (!r) return std::nullopt;
        out.push_back(*r);
      }
      return out;
    };
    if (const auto* w = n.get_if<node::Piecewise>()) {
      // Branches are tried in order and the first one that holds wins. An undecided condition ends
      // the call even if a later one is surely true, because the earlier branch might apply at
      // some of the points.
      for (const auto& [c, v] : w->branches) {
        auto t = holds(c);
        if (!t) return std::nullopt;
        if (*t) return choose_in(v, pool, holds, depth + 1, done);
      }
      return choose_in(w->default_value, pool, holds, depth + 1, done);
    }
    if (const auto* a = n.get_if<node::Add>()) {
      auto k = kids(a->terms);
      if (!k) return std::nullopt;
      return pool.add(std::move(*k));
    }
    if (const auto* m = n.get_if<node::Mul>()) {
      auto k = kids(m->factors);
      if (!k) return std::nullopt;
      return pool.mul(std::move(*k));
    }
    if (const auto* p = n.get_if<node::Pow>()) {
      auto b = choose_in(p->base, pool, holds, depth + 1, done), q = choose_in(p->exp, pool, holds, depth + 1, done);
      if (!b || !q) return std::nullopt;
      return pool.pow(*b, *q);
    }
    if (const auto* f = n.get_if<node::Func>()) {
      auto k = kids(f->args);
      if (!k) return std::nullopt;
      return pool.func(f->name, std::move(*k));
    }
    // Leaves, and node kinds not listed above, stand for themselves.
    return e;
  }();
  if (r) done.emplace(e, *r);
  return r;
}

}  // namespace

// The memo lives for one call only, since the images depend on what `holds` answers; the same node
// can resolve differently on another panel.
std::optional<ExprId> choose_branches(ExprId e, ExprPool& pool, const BranchTest& holds, int depth) {
  std::unordered_map<ExprId, ExprId> done;
  return choose_in(e, pool, holds, depth, done);
}

namespace {

// e with every piecewise node whose branch is decided over x replaced by that
// branch; none when some condition stays undecided.
std::optional<ExprId> resolve(ExprId e, ExprId var, const ArbBall& x, ExprPool& pool, std::uint32_t prec) {
  BallEnv env(prec);
  env.bind(var, x);
  // The predicate must be true, or false, for the whole ball x to count as decided. With the
  // condition y < 1, the panel [0, 0.5] takes the branch and [2, 3] skips it, while [0.5, 2] gives
  // none and makes panels() cut further.
  return choose_branches(e, pool, [&](ExprId c) -> std::optional<bool> {
    auto t = ball::eval_predicate(env, c, pool);
    if (t == ball::kTrue) return true;
    if (t == ball::kFalse) return false;
    return std::nullopt;
  });
}

// A ball holding f over x when its piecewise nodes are undecided there: the
// hull of every choice of branches (at most 2^6 choices).
std::optional<ArbBall> hull_over(ExprId e, ExprId var, const ArbBall& x, ExprPool& pool, std::uint32_t prec) {
  std::vector<ExprId> nodes;
  std::function<void(ExprId, int)> collect = [&](ExprId id, int depth) {
    // The walk stops once a seventh node is listed. That is enough for the size test after it to
    // refuse the expression.
    if (depth > 200 || nodes.size() > 6) return;
    const ExprData& n = pool.node(id);
    if (const auto* w = n.get_if<node::Piecewise>()) {
      nodes.push_back(id);
      // Values are searched for nested piecewise nodes but conditions are not, since the choice
      // made below replaces the whole node and drops its conditions.
      for (const auto& [c, v] : w->branches) collect(v, depth + 1);
      collect(w->default_value, depth + 1);
      return;
    }
    if (const auto* a = n.get_if<node::Add>()) for (ExprId c : a->terms) collect(c, depth + 1);
    if (const auto* m = n.get_if<node::Mul>()) for (ExprId c : m->factors) collect(c, depth + 1);
    if (const auto* p = n.get_if<node::Pow>()) { collect(p->base, depth + 1); collect(p->exp, depth + 1); }
    if (const auto* f = n.get_if<node::Func>()) for (ExprId c : f->args) collect(c, depth + 1);
  };
  collect(e, 0);
  if (nodes.empty() || nodes.size() > 6) return std::nullopt;
  std::vector<std::vector<ExprId>> options;
  for (ExprId id : nodes) {
    const auto& w = pool.node(id).as<node::Piecewise>();
    std::vector<ExprId> o;
    for (const auto& [c, v] : w.branches) o.push_back(v);
    o.push_back(w.default_value);
    options.push_back(std::move(o));
  }
  std::optional<ArbBall> out;
  std::vector<std::size_t> pick(nodes.size(), 0);
  // Each round fixes one value per node and encloses the resulting expression over x. At each
  // point f equals one of these choices, so the hull of them all holds f without deciding a
  // condition.
  for (;;) {
    SubstMap map;
    for (std::size_t i = 0; i < nodes.size(); ++i) map.emplace(nodes[i], options[i][pick[i]]);
    ExprId g = pool.subs(e, map);
    // A choice that still contains a piecewise node has no plain enclosure here, and leaving it
    // out of the hull would lose values f may take, so the whole attempt is given up.
    if (has_piecewise(g, pool)) return std::nullopt;
    auto b = eval_over(g, var, x, pool, prec);
    if (!b) return std::nullopt;
    out = out ? ArbBall::hull(*out, *b) : *b;
    // Counts through `pick` like an odometer with the first wheel fastest. Two nodes with two
    // values each give (0,0), (1,0), (0,1), (1,1); when the carry runs off the end, all choices
    // are done.
    std::size_t i = 0;
    while (i < pick.size() && ++pick[i] == options[i].size()) pick[i++] = 0;
    if (i == pick.size()) break;
  }
  return out;
}

// ---- one panel ----------------------------------------------------------------------
// ∫_lo^hi f by the Taylor model of f on [lo, hi]: the model's variable is
// x = m + r·t with [m − r, m + r] ⊇ [lo, hi], so t runs from (lo − m)/r to
// (hi − m)/r.
std::optional<ArbBall> model_integral(ExprId f, ExprId var, const BigFloat& lo, const BigFloat& hi, ExprPool& pool,
                                      const Options& o) {
  // The result is r·(Σ c_e·(t_hi^(e+1) − t_lo^(e+1))/(e+1) + R·(t_hi − t_lo)), with R the
  // remainder ball. For f = x on [0, 1] with m = r = 1/2, t runs from −1 to 1 and f = 1/2 + t/2;
  // the terms give 1 and 0, and the factor r makes it 1/2.
  const taylor::BoxEntry entry{var, lo, hi};
  auto box = taylor::setup_box(pool, std::span(&entry, 1), o.order, o.prec);
  if (!box) return std::nullopt;
  auto M = taylor::from_expr(*box, f);
  if (!M) return std::nullopt;
  // From here on the arithmetic uses the box's precision, which need not be o.prec, so lo and hi
  // are lifted to it as well.
  const std::uint32_t p = box->prec;
  const ArbBall m = ArbBall::enclose_float(box->mids[0], p), r = ArbBall::enclose_float(box->rads[0], p);
  // The limits are computed as balls instead of being taken as −1 and 1, because the box may reach
  // slightly beyond [lo, hi] and the integral must cover exactly the panel.
  auto t_lo = ArbBall::div(ArbBall::sub(ArbBall::enclose_float(lo, p), m), r);
  auto t_hi = ArbBall::div(ArbBall::sub(ArbBall::enclose_float(hi, p), m), r);
  if (!t_lo || !t_hi) return std::nullopt;
  // The remainder bounds the model's error at every t of the panel, so its integral lies in the
  // remainder times the length in t.
  ArbBall acc = ArbBall::mul(M->remainder, ArbBall::sub(*t_hi, *t_lo));
  // The powers t^(e+1) by one product each: the exponents come in
  // increasing order.
  std::int64_t have = 1;
  ArbBall hi_n = *t_hi, lo_n = *t_lo;
  for (const auto& [e, c] : M->coeffs) {
    const auto n = static_cast<std::int64_t>(e[0]) + 1;
    // The running powers can only move up. An exponent out of order would pair a coefficient with
    // the wrong power, so the model is refused instead.
    if (n < have) return std::nullopt;
    for (; have < n; ++have) hi_n = ArbBall::mul(hi_n, *t_hi), lo_n = ArbBall::mul(lo_n, *t_lo);
    auto term = ArbBall::div(ArbBall::mul(c, ArbBall::sub(hi_n, lo_n)), ArbBall::exact_si(static_cast<long>(n), p));
    if (!term) return std::nullopt;
    acc = ArbBall::add(acc, *term);
  }
  // The factor r is dx/dt and turns the integral over t back into one over x.
  ArbBall I = ArbBall::mul(acc, r);
  if (I.is_whole_line()) return std::nullopt;
  return I;
}

// ---- power majorant at a singular end -----------------------------------------------
void flatten(ExprId e, const ExprPool& pool, IdList& out, int depth = 0) {
  // Whatever lands in `out`, its product equals e: a node that is no product, or one nested past
  // 50 levels, goes in whole as a single factor.
  const auto* m = pool.node(e).get_if<node::Mul>();
  if (!m || depth > 50) {
    out.push_back(e);
    return;
  }
  for (ExprId c : m->factors) flatten(c, pool, out, depth + 1);
}

// |∫ over the panel between the end s and s ± w| ≤ M·w^(α+1)/(α+1) with
// |f| ≤ M·|x − s|^α on the panel; none when f is not of that shape there.
std::optional<ArbBall> end_majorant(ExprId f, ExprId var, const BigFloat& s, const BigFloat& lo, const BigFloat& hi,
                                    ExprPool& pool, const Options& o) {
  IdList factors;
  flatten(f, pool, factors);
  const ArbBall panel = span(lo, hi, o.prec), at = point(s, o.prec);
  // These start as the bound 1·|x − s|^0. Each factor then either raises alpha or multiplies M, so
  // after the loop |f| ≤ M·|x − s|^alpha on the panel.
  ArbBall alpha = ArbBall::exact_si(0, o.prec), M = ArbBall::exact_si(1, o.prec);
  for (ExprId g : factors) {
    if (!depends(g, var, pool)) {
      auto b = constant_ball(g, pool, o.prec);
      if (!b) return std::nullopt;
      M = ArbBall::mul(M, ArbBall::abs(*b));
      continue;
    }
    ExprId base = g, expo{};
    bool powered = false;
    if (const auto* p = pool.node(g).get_if<node::Pow>(); p && !depends(p->exp, var, pool)) {
      base = p->base;
      expo = p->exp;
      powered = true;
    }
    // A base c0 + c1·x that vanishes at s exactly.
    if (powered) {
      auto coeffs = expect::poly_coeffs(base, var, pool);
      if (coeffs && coeffs->size() == 2) {
        auto c0 = constant_ball((*coeffs)[0], pool, o.prec), c1 = constant_ball((*coeffs)[1], pool, o.prec);
        if (c0 && c1) {
          // A base counts only if it is exactly zero at s. A ball that merely contains zero could
          // belong to a root beside s, and the power of |x − s| would then be the wrong majorant.
          ArbBall at_s = ArbBall::add(*c0, ArbBall::mul(*c1, at));
          if (at_s.is_exact() && mpfr_zero_p(at_s.mid().get())) {
            auto c = constant_ball(expo, pool, o.prec);
            // The slope has to stay away from zero, since |c1|^c enters M and has no bound for a
            // negative c if c1 may vanish.
            if (!c || ArbBall::abs(*c1).contains_zero()) return std::nullopt;
            alpha = ArbBall::add(alpha, *c);
            M = ArbBall::mul(M, ArbBall::pow(ArbBall::abs(*c1), *c));
            continue;
          }
        }
      }
    }
    // Any other factor has to be bounded over the whole panel. One that is itself singular there
    // has no usable ball, so no majorant results.
    auto b = eval_over(g, var, panel, pool, o.prec);
    if (!b) return std::nullopt;
    M = ArbBall::mul(M, ArbBall::abs(*b));
  }
  // The lower end of alpha, with the sum rounded down, gives the slowest decay towards s and
  // therefore the largest bound. The exponent alpha + 1 must stay positive or the power is not
  // integrable at s.
  BigFloat a_lo = alpha.lower();
  BigFloat a1(o.prec);
  mpfr_add_ui(a1.get(), a_lo.get(), 1, MPFR_RNDD);
  if (mpfr_sgn(a1.get()) <= 0) return std::nullopt;
  BigFloat w(o.prec);
  // Rounded up, so that the bound covers at least the real panel width.
  mpfr_sub(w.get(), hi.get(), lo.get(), MPFR_RNDU);
  // Replacing alpha by its lower end enlarges t^alpha only for t ≤ 1; a wider panel gets no
  // majorant and is cut first. For cos(x)·x^(−1/2) on [0, 0.01], M = 1 and alpha = −1/2, so the
  // bound is 0.01^(1/2)/(1/2) = 0.2.
  if (mpfr_cmp_ui(w.get(), 1) > 0) return std::nullopt;
  // t^α ≤ t^α_lo for 0 < t ≤ w ≤ 1.
  ArbBall e1 = ArbBall::from_float(a1, o.prec);
  ArbBall bound = ArbBall::mul(M, ArbBall::pow(ArbBall::from_float(w, o.prec), e1));
  auto q = ArbBall::div(bound, e1);
  if (!q || q->is_whole_line()) return std::nullopt;
  // Only the size of the integral is known, not its sign, so the ball is centred at zero with the
  // bound as its radius.
  return ArbBall::centered(q->upper(), o.prec);
}

// ---- algebraic singularity at an end, taken out by substitution -----------------------
// f = Π (c0 + c1·x)^c_j · h(x) with every c0 + c1·s = 0 exactly and the c_j
// exact rationals, α = Σ c_j > −1: with x = s + σ·t^q (σ = +1 at a lower
// end, −1 at an upper one) and q the denominator of α + 1,
//   ∫ f dx over the end piece = ∫_0^τ q·Π (σ c1)^c_j · t^(q(α+1)−1) · h(s + σ t^q) dt,
// whose power of t is a non-negative integer: the singularity is gone.
struct EndForm {
  ExprId g;  // the integrand in var, now playing t
  long q;
};

std::optional<EndForm> end_form(ExprId f, ExprId var, const BigFloat& s, int sigma, ExprPool& pool) {
  // The end is turned into a rational without rounding, so that c0 + c1·s = 0 can be tested
  // exactly below. A rounded test could cancel a singularity that is not quite at s.
  BigRat at;
  mpfr_get_q(at.get(), s.get());
  IdList factors, rest, consts;
  flatten(f, pool, factors);
  BigRat alpha;
  bool singular = false;
  for (ExprId g : factors) {
    const auto* p = pool.node(g).get_if<node::Pow>();
    if (p && depends(p->base, var, pool) && !depends(p->exp, var, pool)) {
      // The exponent and both coefficients need exact rational values. A factor without them stays
      // in `rest`, where it is carried along as part of h.
      auto c = prob::exact_value(p->exp, {}, pool);
      auto coeffs = c ? expect::poly_coeffs(p->base, var, pool) : std::nullopt;
      if (coeffs && coeffs->size() == 2) {
        auto c0 = prob::exact_value((*coeffs)[0], {}, pool), c1 = prob::exact_value((*coeffs)[1], {}, pool);
        if (c0 && c1) {
          BigRat v;
          mpq_mul(v.get(), c1->get(), at.get());
          mpq_add(v.get(), v.get(), c0->get());
          BigRat slope;
          mpq_set(slope.get(), c1->get());
          // With x = s + σ·t^q a base that vanishes at s becomes (σ·c1)·t^q, so `slope` is the
          // base's growth going inward from the end.
          if (sigma < 0) mpq_neg(slope.get(), slope.get());
          // The positive slope keeps the base positive inside the range, so that the power splits
          // into slope^c·t^(q·c) with both parts real.
          if (mpq_sgn(v.get()) == 0 && mpq_sgn(slope.get()) > 0) {
            mpq_add(alpha.get(), alpha.get(), c->get());
            BigInt num, den;
            mpz_set(num.get(), mpq_numref(slope.get()));
            mpz_set(den.get(), mpq_denref(slope.get()));
            consts.push_back(pool.pow(pool.rational_big(std::move(num), std::move(den)), p->exp));
            singular = true;
            continue;
          }
        }
      }
    }
    rest.push_back(g);
  }
  // With no factor vanishing at s there is nothing to take out, and the caller leaves the end to
  // the ordinary panels.
  if (!singular) return std::nullopt;
  BigRat a1;
  mpq_set_ui(a1.get(), 1, 1);
  mpq_add(a1.get(), a1.get(), alpha.get());
  // Alpha + 1 ≤ 0 means the power is not integrable at the end, so no substitution can help.
  if (mpq_sgn(a1.get()) <= 0 || !mpz_fits_slong_p(mpq_denref(a1.get()))) return std::nullopt;
  const long q = mpz_get_si(mpq_denref(a1.get()));
  // Bounds the degree that t^q brings into the integrand; a larger q leaves the end to the
  // majorant in panels().
  if (q > 64) return std::nullopt;
  BigInt n;
  // For x^(−1/2) at 0, α + 1 = 1/2 gives q = 2 and the exponent 1 − 1 = 0, so the new integrand is
  // 2·h(t²). For x^(−1/3), α + 1 = 2/3 gives q = 3 and 2 − 1 = 1, so it is 3·t·h(t³).
  mpz_sub_ui(n.get(), mpq_numref(a1.get()), 1);  // q(α+1) − 1 with q the denominator of α + 1
  ExprId tq = pool.pow(var, pool.integer_i64(q));
  BigInt snum, sden;
  mpz_set(snum.get(), mpq_numref(at.get()));
  mpz_set(sden.get(), mpq_denref(at.get()));
  ExprId x_of_t = pool.add({pool.rational_big(std::move(snum), std::move(sden)), pool.mul({pool.integer(sigma), tq})});
  // Only the remaining factors are substituted. The vanishing ones are already replaced by their
  // constant slope^c and the single power of t, which is what removes the singularity.
  ExprId h = rest.empty() ? pool.integer(1) : pool.subs(rest.size() == 1 ? rest[0] : pool.mul(std::move(rest)), {{var, x_of_t}});
  IdList parts = std::move(consts);
  // The factor q comes from dx = σ·q·t^(q−1) dt. The sign σ is absorbed by the direction of
  // integration, since at an upper end x falls as t grows.
  parts.push_back(pool.integer_i64(q));
  parts.push_back(pool.pow(var, pool.integer_big(std::move(n))));
  parts.push_back(h);
  return EndForm{pool.mul(std::move(parts)), q};
}

// ---- the panels of a finite range ---------------------------------------------------
struct PanelRun {
  ArbBall total;
  BigFloat l1;  // Σ |mid| of the panels: the scale of the integral
  BigFloat scale{64};  // the size of the integrand's parts (rough_scale)
};

// |f| at x with sums taken term by term in absolute value: the size of the
// parts, which a sum that cancels (log p − log p) does not lose.
std::optional<BigFloat> magnitude(ExprId f, ExprId var, const ArbBall& x, ExprPool& pool, std::uint32_t prec,
                                  int depth = 0) {
  const ExprData& n = pool.node(f);
  const IdList* kids = nullptr;
  if (const auto* a = n.get_if<node::Add>()) kids = &a->terms;
  if (const auto* m = n.get_if<node::Mul>()) kids = &m->factors;
  // Past eight levels a sum or product is evaluated as one piece, which limits the recursion but
  // may let deeper terms cancel. Above that, x − 3 at x = 3 gives 3 + 3 = 6, not 0.
  if (kids && depth < 8) {
    const bool sum = n.is<node::Add>();
    BigFloat acc(prec);
    mpfr_set_ui(acc.get(), sum ? 0 : 1, MPFR_RNDN);
    for (ExprId c : *kids) {
      auto m = magnitude(c, var, x, pool, prec, depth + 1);
      if (!m) return std::nullopt;
      if (sum) mpfr_add(acc.get(), acc.get(), m->get(), MPFR_RNDU);
      else mpfr_mul(acc.get(), acc.get(), m->get(), MPFR_RNDU);
    }
    return acc;
  }
  auto v = eval_over(f, var, x, pool, prec);
  if (!v) return std::nullopt;
  return v->mag_upper();
}

// The size of ∫_a^b |f|, roughly: (b − a) times the largest |f| at nine
// interior points; the absolute tolerances are taken relative to it, so an
// integrand scaled by 10^-17 is integrated as carefully as one of size 1.
BigFloat rough_scale(ExprId f, ExprId var, const BigFloat& a, const BigFloat& b, ExprPool& pool, const Options& o) {
  BigFloat W(o.prec), best(o.prec), at(o.prec);
  mpfr_sub(W.get(), b.get(), a.get(), MPFR_RNDN);
  mpfr_set_zero(best.get(), 1);
  for (int i = 1; i <= 9; ++i) {
    // The samples sit at 1/18, 3/18, up to 17/18 of the width, so neither end, where the integrand
    // may be singular, is evaluated.
    mpfr_mul_d(at.get(), W.get(), (i - 0.5) / 9.0, MPFR_RNDN);
    mpfr_add(at.get(), at.get(), a.get(), MPFR_RNDN);
    auto r = resolve(f, var, point(at, o.prec), pool, o.prec);
    auto m = r ? magnitude(*r, var, point(at, o.prec), pool, o.prec) : std::nullopt;
    // A point where a condition is undecided or the value fails is skipped. The estimate only sets
    // tolerances, so a poor one changes the work and the final radius, not whether the result
    // encloses the integral.
    if (!m) continue;
    if (mpfr_cmp(m->get(), best.get()) > 0) mpfr_set(best.get(), m->get(), MPFR_RNDN);
  }
  mpfr_mul(best.get(), best.get(), W.get(), MPFR_RNDN);
  // A zero scale would make the absolute tolerance zero, so a tiny positive one takes its place
  // when each sample gave zero or failed.
  if (mpfr_zero_p(best.get())) mpfr_set_ui_2exp(best.get(), 1, -1000, MPFR_RNDN);
  return best;
}

// Adaptive subdivision over [a, b] with a stack of panels still to do. A panel adds its
// Taylor-model integral to the total if that is tight enough, or its power majorant at a singular
// end, and is otherwise cut up. On failure `why` is set and nothing is returned. A given_scale
// replaces the sampled one, so that a stretch added later is held to the tolerance of the whole
// integral.
std::optional<PanelRun> panels(ExprId f, ExprId var, const BigFloat& a, const BigFloat& b, bool singular_a,
                               bool singular_b, ExprPool& pool, const Options& o, std::string& why,
                               const BigFloat* given_scale = nullptr) {
  const bool piecewise = has_piecewise(f, pool);
  BigFloat W(o.prec);
  mpfr_sub(W.get(), b.get(), a.get(), MPFR_RNDN);
  const BigFloat scale = given_scale ? *given_scale : rough_scale(f, var, a, b, pool, o);
  BigFloat end_tol(o.prec);
  mpfr_mul_d(end_tol.get(), scale.get(), o.abs_tol, MPFR_RNDN);
  PanelRun run{ArbBall::exact_si(0, o.prec), BigFloat(o.prec), scale};
  mpfr_set_zero(run.l1.get(), 1);
  if (mpfr_sgn(W.get()) <= 0) return run;
  std::vector<std::pair<BigFloat, BigFloat>> stack{{a, b}};
  std::size_t count = 0;
  BigFloat w(o.prec), share(o.prec), rad(o.prec), lim(o.prec), min_w(o.prec);
  // The floor for panel width is 2^−80 of the range. Below it, cutting stops except at singular
  // ends.
  mpfr_mul_2si(min_w.get(), W.get(), -80, MPFR_RNDN);
  while (!stack.empty()) {
    if (++count > o.max_panels) {
      why = "the panels of the quadrature ran past their ceiling";
      return std::nullopt;
    }
    // The budget is polled at panels 1, 17, 33 and so on, which keeps the check cheap while a long
    // run can still be stopped.
    if (count % 16 == 1)
      if (auto st = budget::check(); !st) {
        why = "the step budget ran out";
        return std::nullopt;
      }
    auto [lo, hi] = std::move(stack.back());
    stack.pop_back();
    mpfr_sub(w.get(), hi.get(), lo.get(), MPFR_RNDN);
    // Each panel may use the part of end_tol that matches its width, so the shares of all panels
    // add up to about end_tol. A panel a quarter of the range wide gets a quarter of it.
    mpfr_div(share.get(), w.get(), W.get(), MPFR_RNDN);
    mpfr_mul(share.get(), share.get(), end_tol.get(), MPFR_RNDN);
    ExprId g = f;
    std::optional<ArbBall> I;
    if (piecewise) {
      auto r = resolve(f, var, span(lo, hi, o.prec), pool, o.prec);
      if (r) g = *r;
      else if (mpfr_cmp(w.get(), min_w.get()) <= 0) {
        auto h = hull_over(f, var, span(lo, hi, o.prec), pool, o.prec);
        if (h) I = ArbBall::mul(*h, ArbBall::from_float(w, o.prec));
        if (!I) {
          why = "a piecewise condition stays undecided on a panel";
          return std::nullopt;
        }
      } else {
        // An empty id marks the panel as undecided: no model is tried and it is cut, which closes
        // in on the point where the condition switches.
        g = ExprId{};
      }
    }
    if (!I && g != ExprId{}) I = model_integral(g, var, lo, hi, pool, o);
    // Exact comparison works because the first panel is {a, b} itself and the cuts below reuse lo
    // and hi unchanged as outer points, so the end panels keep the very values of a and b.
    bool at_a = mpfr_equal_p(lo.get(), a.get()) != 0, at_b = mpfr_equal_p(hi.get(), b.get()) != 0;
    // A panel passes if its radius is within the larger of rel_tol·|midpoint| and its share of
    // end_tol. The call leaves that limit in `lim`, which the choice of the number of pieces reads
    // later.
    auto accept = [&](const ArbBall& J) {
      mpfr_set(rad.get(), J.rad().get(), MPFR_RNDU);
      mpfr_abs(lim.get(), J.mid().get(), MPFR_RNDN);
      mpfr_mul_d(lim.get(), lim.get(), o.rel_tol, MPFR_RNDN);
      if (mpfr_cmp(lim.get(), share.get()) < 0) mpfr_set(lim.get(), share.get(), MPFR_RNDN);
      return mpfr_cmp(rad.get(), lim.get()) <= 0;
    };
    if (I && accept(*I)) {
      run.total = ArbBall::add(run.total, *I);
      mpfr_abs(rad.get(), I->mid().get(), MPFR_RNDN);
      mpfr_add(run.l1.get(), run.l1.get(), rad.get(), MPFR_RNDN);
      continue;
    }
    // A panel at a singular end: its power majorant once it is small enough.
    if ((at_a && singular_a) || (at_b && singular_b)) {
      // An undecided panel passes f itself, so the majorant then needs an enclosure of the
      // piecewise factor over the whole panel.
      auto J = end_majorant(g == ExprId{} ? f : g, var, at_a ? a : b, lo, hi, pool, o);
      if (J) {
        mpfr_set(rad.get(), J->rad().get(), MPFR_RNDU);
        // Compared with the whole end_tol and not with the panel's share. The majorant shrinks
        // like w^(α+1), and for α < 0 that is slower than the share, which shrinks like w, so a
        // test against the share would get harder with each cut.
        if (mpfr_cmp(rad.get(), end_tol.get()) <= 0) {
          run.total = ArbBall::add(run.total, *J);
          continue;
        }
      }
    }
    // Singular ends are exempt from the floor, since their majorant may need a far narrower panel.
    // They go on until it fits, the panel ceiling is reached or the cuts coincide.
    if (mpfr_cmp(w.get(), min_w.get()) <= 0 && !((at_a && singular_a) || (at_b && singular_b))) {
      if (I) {  // as tight as this precision allows
        run.total = ArbBall::add(run.total, *I);
        continue;
      }
      why = "the integrand has no Taylor model on a panel inside the range";
      return std::nullopt;
    }
    // A model's remainder shrinks like w^(order+1): a panel whose radius
    // is q times too wide is cut into about q^(1/(order+1)) pieces at once
    // (2 to 16) rather than halved again and again, each halving a model
    // thrown away.
    std::size_t pieces = 2;
    if (I && mpfr_sgn(lim.get()) > 0 && mpfr_number_p(rad.get())) {
      BigFloat q(53);
      mpfr_div(q.get(), rad.get(), lim.get(), MPFR_RNDU);
      // With order 9 and a radius 1024 times too wide, 1024^(1/10) = 2, and the margin of 1.25
      // makes it 2.5, hence 3 pieces. The cap of 16 keeps one bad model from flooding the stack.
      const double need = std::pow(mpfr_get_d(q.get(), MPFR_RNDU), 1.0 / static_cast<double>(o.order + 1));
      if (std::isfinite(need)) pieces = static_cast<std::size_t>(std::clamp(std::ceil(need * 1.25), 2.0, 16.0));
      else pieces = 16;
    }
    std::vector<BigFloat> cuts{lo};
    for (std::size_t i = 1; i < pieces; ++i) {
      BigFloat c(o.prec);
      mpfr_mul_ui(c.get(), w.get(), static_cast<unsigned long>(i), MPFR_RNDN);
      mpfr_div_ui(c.get(), c.get(), static_cast<unsigned long>(pieces), MPFR_RNDN);
      mpfr_add(c.get(), c.get(), lo.get(), MPFR_RNDN);
      cuts.push_back(std::move(c));
    }
    cuts.push_back(hi);
    // Rounding can make neighbouring cuts coincide on a very narrow panel. Such a panel would have
    // no width and be cut again without progress, so the run ends here.
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
      if (mpfr_cmp(cuts[i].get(), cuts[i + 1].get()) >= 0) {
        why = "a panel shrank to the working precision";
        return std::nullopt;
      }
    // Pushed from right to left so that the leftmost piece is popped first and the range is worked
    // through in order.
    for (std::size_t i = cuts.size() - 1; i > 0; --i) stack.emplace_back(cuts[i - 1], cuts[i]);
  }
  return run;
}

// ---- majorants at +∞ ------------------------------------------------------------------
// Coefficient-wise upper bounds of a polynomial in var, or none.
std::optional<std::vector<BigFloat>> upper_poly(ExprId u, ExprId var, ExprPool& pool, std::uint32_t prec) {
  // The entry at index i belongs to var^i. Raising each coefficient to its upper end raises the
  // polynomial only where var ≥ 0, which is the case in the tails.
  auto coeffs = expect::poly_coeffs(u, var, pool);
  if (!coeffs) return std::nullopt;
  std::vector<BigFloat> out;
  for (ExprId c : *coeffs) {
    auto b = constant_ball(c, pool, prec);
    if (!b) return std::nullopt;
    out.push_back(b->upper());
  }
  return out;
}

// A majorant says |f(y)| ≤ A·y^B·exp(Σ E_i·y^i) for y ≥ 1. A constant is the case B = 0 with no E,
// and the other rules start from it and fill in B or E.
Majorant constant_majorant(ArbBall a, std::uint32_t prec) {
  BigFloat zero(prec);
  mpfr_set_zero(zero.get(), 1);
  return Majorant{std::move(a), std::move(zero), {}};
}

// Coefficient-wise maximum (a missing coefficient is 0): for y ≥ 0 it bounds
// both polynomials from above.
std::vector<BigFloat> max_poly(const std::vector<BigFloat>& a, const std::vector<BigFloat>& b, std::uint32_t prec) {
  // For example {1, −2} and {0, −1, −3} give {1, −1, 0}: the missing third coefficient counts as
  // 0, which beats −3, so decay that only one side has is lost.
  std::vector<BigFloat> out;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    BigFloat v(prec);
    if (i < a.size() && i < b.size()) {
      mpfr_max(v.get(), a[i].get(), b[i].get(), MPFR_RNDU);
    } else {
      mpfr_set_zero(v.get(), 1);
      mpfr_max(v.get(), v.get(), (i < a.size() ? a[i] : b[i]).get(), MPFR_RNDU);
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Exponents add when two majorants are multiplied. Rounding up keeps each sum an upper bound.
std::vector<BigFloat> add_poly(const std::vector<BigFloat>& a, const std::vector<BigFloat>& b, std::uint32_t prec) {
  std::vector<BigFloat> out;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    BigFloat v(prec);
    mpfr_set_zero(v.get(), 1);
    if (i < a.size()) mpfr_add(v.get(), v.get(), a[i].get(), MPFR_RNDU);
    if (i < b.size()) mpfr_add(v.get(), v.get(), b[i].get(), MPFR_RNDU);
    out.push_back(std::move(v));
  }
  return out;
}

// |f|^c for c ≥ 0 given |f| ≤ m: A^c, c·B, c·E (each an upper bound).
Majorant power_of(const Majorant& m, const ArbBall& c, std::uint32_t prec) {
  // A = 4, B = 2 and E = {0, −2} with c = 1/2 become A = 2, B = 1 and E = {0, −1}. A negative c
  // would turn the upper bound into a lower one, so callers rule it out first.
  Majorant out{ArbBall::centered(ArbBall::pow(ArbBall::abs(m.A), c).upper(), prec), BigFloat(prec), {}};
  out.B = ArbBall::mul(ArbBall::from_float(m.B, prec), c).upper();
  for (const BigFloat& e : m.E) out.E.push_back(ArbBall::mul(ArbBall::from_float(e, prec), c).upper());
  return out;
}

// log u = P(y) + l·log y exactly, with P's coefficients as balls.
struct LogForm {
  std::vector<ArbBall> P;
  ArbBall l;
};

// Works by the log rules: products add their forms, a constant power scales the form, and exp of a
// polynomial contributes its coefficients. For 3·y²·e^(−y) this gives P = {log 3, −1} and l = 2.
// Sums have no such form and yield none.
std::optional<LogForm> log_form(ExprId u, ExprId var, ExprPool& pool, std::uint32_t prec, int depth = 0) {
  if (depth > 60) return std::nullopt;
  auto zero = ArbBall::exact_si(0, prec);
  if (u == var) return LogForm{{}, ArbBall::exact_si(1, prec)};
  if (!depends(u, var, pool)) {
    auto b = constant_ball(u, pool, prec);
    if (!b) return std::nullopt;
    auto l = ArbBall::log(*b);
    if (!l) return std::nullopt;
    return LogForm{{*l}, zero};
  }
  const ExprData n = pool.node(u);
  if (const auto* m = n.get_if<node::Mul>()) {
    LogForm out{{}, zero};
    for (ExprId c : m->factors) {
      auto part = log_form(c, var, pool, prec, depth + 1);
      if (!part) return std::nullopt;
      // The shorter polynomial is padded with zeros before the addition, so factors of different
      // degree can come in any order.
      if (out.P.size() < part->P.size()) out.P.resize(part->P.size(), zero);
      for (std::size_t i = 0; i < part->P.size(); ++i) out.P[i] = ArbBall::add(out.P[i], part->P[i]);
      out.l = ArbBall::add(out.l, part->l);
    }
    return out;
  }
  if (const auto* p = n.get_if<node::Pow>(); p && !depends(p->exp, var, pool)) {
    auto c = constant_ball(p->exp, pool, prec);
    auto part = log_form(p->base, var, pool, prec, depth + 1);
    if (!c || !part) return std::nullopt;
    for (ArbBall& x : part->P) x = ArbBall::mul(x, *c);
    part->l = ArbBall::mul(part->l, *c);
    return part;
  }
  if (const auto* f = n.get_if<node::Func>(); f && f->name == fn::exp && f->args.size() == 1) {
    auto coeffs = expect::poly_coeffs(f->args[0], var, pool);
    if (!coeffs) return std::nullopt;
    LogForm out{{}, zero};
    for (ExprId c : *coeffs) {
      auto b = constant_ball(c, pool, prec);
      if (!b) return std::nullopt;
      out.P.push_back(*b);
    }
    return out;
  }
  return std::nullopt;
}

// Builds the bound from the leaves up, one rule per node kind, and gives none as soon as one part
// has no rule. Each rule relies on y ≥ 1, where y^B grows with B and a larger E_i gives a larger
// exponential.
std::optional<Majorant> majorant_rec(ExprId f, ExprId var, ExprPool& pool, std::uint32_t prec, int depth) {
  if (depth > 80) return std::nullopt;
  if (!depends(f, var, pool)) {
    auto b = constant_ball(f, pool, prec);
    if (!b) return std::nullopt;
    return constant_majorant(ArbBall::centered(ArbBall::abs(*b).upper(), prec), prec);
  }
  if (f == var) {
    Majorant m = constant_majorant(ArbBall::exact_si(1, prec), prec);
    mpfr_set_ui(m.B.get(), 1, MPFR_RNDN);
    return m;
  }
  const ExprData n = pool.node(f);
  // For y ≥ 1 each term is at most its own A times the larger power and the larger exponential, so
  // the A's add up. From 3y and 2y²·e^(−y) comes 5·y², with the decay of the second term lost.
  auto sum_of = [&](const std::vector<ExprId>& kids) -> std::optional<Majorant> {
    std::optional<Majorant> acc;
    for (ExprId c : kids) {
      auto m = majorant_rec(c, var, pool, prec, depth + 1);
      if (!m) return std::nullopt;
      if (!acc) {
        acc = std::move(*m);
        continue;
      }
      acc->A = ArbBall::add(acc->A, m->A);
      mpfr_max(acc->B.get(), acc->B.get(), m->B.get(), MPFR_RNDU);
      acc->E = max_poly(acc->E, m->E, prec);
    }
    return acc;
  };
  if (const auto* a = n.get_if<node::Add>()) return sum_of(a->terms);
  // Conditions are ignored. The sum of the bounds of all values covers whichever one applies,
  // since each bound is non-negative.
  if (const auto* w = n.get_if<node::Piecewise>()) {
    std::vector<ExprId> kids;
    for (const auto& [c, v] : w->branches) kids.push_back(v);
    kids.push_back(w->default_value);
    return sum_of(kids);
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    Majorant acc = constant_majorant(ArbBall::exact_si(1, prec), prec);
    for (ExprId c : m->factors) {
      auto part = majorant_rec(c, var, pool, prec, depth + 1);
      if (!part) return std::nullopt;
      acc.A = ArbBall::mul(acc.A, part->A);
      mpfr_add(acc.B.get(), acc.B.get(), part->B.get(), MPFR_RNDU);
      acc.E = add_poly(acc.E, part->E, prec);
    }
    return acc;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    if (!depends(p->exp, var, pool)) {
      auto c = constant_ball(p->exp, pool, prec);
      if (!c) return std::nullopt;
      if (p->base == var) {
        Majorant m = constant_majorant(ArbBall::exact_si(1, prec), prec);
        // The upper end of the exponent is a valid choice because y ≥ 1; this also covers negative
        // powers such as y^(−2), which give the decay tail_bound needs.
        m.B = c->upper();
        return m;
      }
      const auto* e = pool.node(p->base).get_if<node::Func>();
      if (e && e->name == fn::exp && e->args.size() == 1) {
        // The exponent is multiplied into the argument before the upper bounds are taken. Scaling
        // finished bounds by a negative exponent would flip them.
        auto E = upper_poly(pool.mul({p->exp, e->args[0]}), var, pool, prec);
        if (!E) return std::nullopt;
        Majorant m = constant_majorant(ArbBall::exact_si(1, prec), prec);
        m.E = std::move(*E);
        return m;
      }
      // |Π a_i|^c = Π |a_i|^c.
      if (const auto* prod = pool.node(p->base).get_if<node::Mul>()) {
        // Giving each factor the exponent lets it meet its own rule, which matters for negative
        // exponents: (y·e^y)^(−1) becomes B = −1 with −1 as the coefficient of y, while the
        // general rule below refuses it.
        IdList parts;
        for (ExprId a : prod->factors) parts.push_back(pool.pow(a, p->exp));
        return majorant_rec(pool.mul(std::move(parts)), var, pool, prec, depth + 1);
      }
      // An upper bound of the base says nothing about a negative power, which is largest where the
      // base is smallest.
      if (mpfr_sgn(c->lower().get()) < 0) return std::nullopt;
      auto base = majorant_rec(p->base, var, pool, prec, depth + 1);
      if (!base) return std::nullopt;
      return power_of(*base, *c, prec);
    }
    // b^u(y) = exp(u·log b) for a constant b > 0.
    if (!depends(p->base, var, pool)) {
      auto b = constant_ball(p->base, pool, prec);
      // The base must be surely positive for its logarithm to exist. With b = 2 and u = −y the
      // coefficient of y is −log 2, rounded up.
      if (!b || mpfr_sgn(b->lower().get()) <= 0) return std::nullopt;
      auto E = upper_poly(pool.mul({p->exp, pool.func(fn::log, {p->base})}), var, pool, prec);
      if (!E) return std::nullopt;
      Majorant m = constant_majorant(ArbBall::exact_si(1, prec), prec);
      m.E = std::move(*E);
      return m;
    }
    return std::nullopt;
  }
  if (const auto* call = n.get_if<node::Func>(); call && call->args.size() == 1) {
    std::string_view name = call->name;
    if (name == fn::exp) {
      auto E = upper_poly(call->args[0], var, pool, prec);
      if (!E) return std::nullopt;
      Majorant m = constant_majorant(ArbBall::exact_si(1, prec), prec);
      m.E = std::move(*E);
      return m;
    }
    // For real arguments these are at most 1 in absolute value, so the argument needs no majorant
    // of its own.
    if (name == fn::cos || name == fn::sin || name == fn::erf || name == fn::tanh)
      return constant_majorant(ArbBall::exact_si(1, prec), prec);
    if (name == fn::erfc) return constant_majorant(ArbBall::exact_si(2, prec), prec);
    // |atan| stays below π/2, about 1.571, and 2 is a simple bound above it.
    if (name == fn::atan) return constant_majorant(ArbBall::exact_si(2, prec), prec);
    if (name == fn::sqrt) {
      auto base = majorant_rec(call->args[0], var, pool, prec, depth + 1);
      if (!base) return std::nullopt;
      return power_of(*base, ArbBall::from_rational(BigRat(1, 2), prec), prec);
    }
    if (name == fn::log) {
      // |P(y) + l·log y| ≤ (Σ|P_i| + |l|)·y^max(deg P, 1) for y ≥ 1.
      auto form = log_form(call->args[0], var, pool, prec);
      if (!form) return std::nullopt;
      // Uses log y ≤ y and y^i ≤ y^deg for y ≥ 1. For log(3·y²·e^(−y)) the sum is log 3 + 1 + 2,
      // about 4.10, with B = 1.
      ArbBall A = ArbBall::abs(form->l);
      for (const ArbBall& c : form->P) A = ArbBall::add(A, ArbBall::abs(c));
      Majorant m = constant_majorant(ArbBall::centered(A.upper(), prec), prec);
      mpfr_set_ui(m.B.get(), std::max<std::size_t>(form->P.size() > 1 ? form->P.size() - 1 : 0, 1), MPFR_RNDN);
      return m;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Majorant> majorant(ExprId f, ExprId var, ExprPool& pool, std::uint32_t prec) {
  return majorant_rec(f, var, pool, prec, 0);
}

std::optional<BigFloat> tail_bound(ExprId f, ExprId var, const BigFloat& T, ExprPool& pool, std::uint32_t prec) {
  // The majorants hold only for y ≥ 1, so an earlier start of the tail has no bound.
  if (mpfr_cmp_ui(T.get(), 1) < 0) return std::nullopt;
  auto m = majorant(f, var, pool, prec);
  if (!m) return std::nullopt;
  // Zero coefficients at the top are dropped, so that E[d − 1] is the true leading one. max_poly
  // can leave such zeros, and with them k would point at a term without decay.
  std::size_t d = m->E.size();
  while (d > 0 && mpfr_zero_p(m->E[d - 1].get())) --d;
  const ArbBall t = ArbBall::from_float(T, prec), B = ArbBall::from_float(m->B, prec);
  ArbBall e0 = d > 0 ? ArbBall::from_float(m->E[0], prec) : ArbBall::exact_si(0, prec);
  // The constant term of the exponent is moved into A as e^(e0), which is why the loop over the
  // lower coefficients starts at 1.
  ArbBall A = ArbBall::mul(ArbBall::abs(m->A), ArbBall::exp(e0));
  std::optional<ArbBall> bound;
  if (d <= 1) {
    // ∫_T^∞ A·y^B = A·T^(B+1)/(−B − 1) for B < −1.
    ArbBall nb1 = ArbBall::neg(ArbBall::add(B, ArbBall::exact_si(1, prec)));
    // A power tail converges only for B < −1. With A = 1, B = −2 and T = 8 the bound is 8^(−1)/1 =
    // 1/8.
    if (mpfr_sgn(nb1.lower().get()) <= 0) return std::nullopt;
    bound = ArbBall::div(ArbBall::mul(A, ArbBall::pow(t, ArbBall::neg(nb1))), nb1);
  } else {
    // E(y) − e0 ≤ −c·y^k for y ≥ T, c = −(e_k + Σ_{0<i<k} max(e_i, 0)/T^(k−i)).
    const std::size_t k = d - 1;
    // Each positive lower term is charged to the leading one, as y^i ≤ y^k/T^(k−i) for y ≥ T;
    // negative ones are dropped, which only weakens the bound. With E = {0, 3, −1} and T = 8, s =
    // −1 + 3/8 = −0.625, so c = 0.625 and k = 2.
    ArbBall s = ArbBall::from_float(m->E[k], prec);
    for (std::size_t i = 1; i < k; ++i) {
      if (mpfr_sgn(m->E[i].get()) <= 0) continue;
      auto q = ArbBall::div(ArbBall::from_float(m->E[i], prec), ArbBall::powi(t, static_cast<std::int64_t>(k - i)));
      if (!q) return std::nullopt;
      s = ArbBall::add(s, *q);
    }
    ArbBall c = ArbBall::neg(s);
    // Without a surely positive c the exponential does not decay from T on. A larger T shrinks the
    // charged terms, so the caller may succeed on a later try.
    if (mpfr_sgn(c.lower().get()) <= 0) return std::nullopt;
    // y^B·e^(−c y^k / 2) decreases on [T, ∞) when B ≤ (c/2)·k·T^k.
    ArbBall half_c = ArbBall::mul(c, ArbBall::from_rational(BigRat(1, 2), prec));
    ArbBall tk = ArbBall::powi(t, static_cast<std::int64_t>(k));
    ArbBall slope = ArbBall::mul(ArbBall::mul(half_c, ArbBall::exact_si(static_cast<long>(k), prec)), tk);
    if (mpfr_cmp(B.upper().get(), slope.lower().get()) > 0) return std::nullopt;
    // ∫_T^∞ y^B e^(−c y^k) ≤ T^B e^(−c T^k) / ((c/2)·k·T^(k−1)).
    ArbBall num = ArbBall::mul(ArbBall::mul(A, ArbBall::pow(t, B)), ArbBall::exp(ArbBall::neg(ArbBall::mul(c, tk))));
    ArbBall den = ArbBall::mul(ArbBall::mul(half_c, ArbBall::exact_si(static_cast<long>(k), prec)),
                               ArbBall::powi(t, static_cast<std::int64_t>(k - 1)));
    bound = ArbBall::div(num, den);
  }
  if (!bound || bound->is_whole_line()) return std::nullopt;
  return bound->upper();
}

Result integrate(ExprId f, ExprId var, const End& lo, const End& hi, ExprPool& pool, const Options& o) {
  Result out;
  std::string why;
  if (!depends(f, var, pool)) {
    auto c = constant_ball(f, pool, o.prec);
    // Zero is the one constant with an integral over an unbounded range, and it must be known
    // exactly: a ball that only contains zero is not enough.
    if (c && c->is_exact() && mpfr_zero_p(c->mid().get())) {
      out.value = *c;
    } else if (!c) {
      out.why = "the constant integrand could not be evaluated";
    } else if (lo.infinite || hi.infinite) {
      out.why = "a non-zero constant over an unbounded range";
    } else {
      out.value = ArbBall::mul(*c, ArbBall::sub(ArbBall::from_float(hi.at, o.prec), ArbBall::from_float(lo.at, o.prec)));
    }
    return out;
  }
  // Constant factors are taken out once instead of once per panel model.
  {
    // The recursion goes one level deep at most here, because the factors kept all depend on var
    // and the inner call finds no constant to take out. If none are kept, the inner call gets the
    // integrand 1 and ends in the constant case above.
    IdList factors, kept;
    flatten(f, pool, factors);
    ArbBall C = ArbBall::exact_si(1, o.prec);
    bool any = false;
    for (ExprId g : factors) {
      if (depends(g, var, pool)) {
        kept.push_back(g);
        continue;
      }
      auto b = constant_ball(g, pool, o.prec);
      if (!b) {
        out.why = "a constant factor of the integrand could not be evaluated";
        return out;
      }
      // The constant multiplies the finished enclosure, so its own radius enters the result once
      // and does not widen the panel models or trigger extra cuts.
      C = ArbBall::mul(C, *b);
      any = true;
    }
    if (any) {
      ExprId g = kept.empty() ? pool.integer(1) : kept.size() == 1 ? kept[0] : pool.mul(std::move(kept));
      Result inner = integrate(g, var, lo, hi, pool, o);
      if (inner.value) inner.value = ArbBall::mul(*inner.value, C);
      return inner;
    }
  }
  // The core range [a, b] and its unbounded tails.
  auto fl = [&](long v) {
    BigFloat x(o.prec);
    mpfr_set_si(x.get(), v, MPFR_RNDN);
    return x;
  };
  const bool left_tail = lo.infinite != 0, right_tail = hi.infinite != 0;
  // An unbounded side starts with a core reaching 8 from zero. If the finite end lies near or
  // beyond that point, the core becomes 16 wide from that end instead: from 10 to +∞ it is [10,
  // 26], from −3 it is [−3, 8].
  BigFloat a = left_tail ? fl(-8) : lo.at, b = right_tail ? fl(8) : hi.at;
  if (left_tail && !right_tail && mpfr_cmp_si(b.get(), -7) < 0) {
    mpfr_sub_ui(a.get(), b.get(), 16, MPFR_RNDN);
  }
  if (right_tail && !left_tail && mpfr_cmp_si(a.get(), 7) > 0) {
    mpfr_add_ui(b.get(), a.get(), 16, MPFR_RNDN);
  }
  if (right_tail && mpfr_cmp(b.get(), a.get()) <= 0) mpfr_add_ui(b.get(), a.get(), 16, MPFR_RNDN);
  if (left_tail && mpfr_cmp(a.get(), b.get()) >= 0) mpfr_sub_ui(a.get(), b.get(), 16, MPFR_RNDN);
  // Singular finite ends go by their substitution over t ∈ [0, τ], the
  // end piece being of length τ^q.
  ArbBall ends = ArbBall::exact_si(0, o.prec);
  // Each finite end is first assumed singular. That costs nothing on a smooth end, because
  // panels() tries the majorant only after the Taylor model has missed its tolerance.
  bool sing_a = !left_tail, sing_b = !right_tail;
  // Integrates a piece at one end in the variable t and moves a or b past it. Without a
  // substitution it returns true and leaves the singular flag set, so panels() falls back on the
  // majorant; false means the piece itself failed and `why` is set.
  auto cut_end = [&](bool lower) -> bool {
    const BigFloat& s = lower ? a : b;
    auto form = end_form(f, var, s, lower ? 1 : -1, pool);
    if (!form) return true;
    BigFloat W(o.prec), tau(o.prec), len(o.prec);
    mpfr_sub(W.get(), b.get(), a.get(), MPFR_RNDN);
    mpfr_set_d(tau.get(), 0.5, MPFR_RNDN);
    // Halves τ until the piece takes at most a third of the range, which leaves a middle part even
    // when both ends are cut. With q = 2 and a range of length 1, τ = 1/2 gives τ² = 1/4 ≤ 1/3 at
    // once.
    for (;;) {
      mpfr_pow_ui(len.get(), tau.get(), static_cast<unsigned long>(form->q), MPFR_RNDN);  // exact: a power of 2
      BigFloat third(o.prec);
      mpfr_div_ui(third.get(), W.get(), 3, MPFR_RNDN);
      if (mpfr_cmp(len.get(), third.get()) <= 0) break;
      mpfr_mul_2si(tau.get(), tau.get(), -1, MPFR_RNDN);
    }
    BigFloat zero(o.prec);
    mpfr_set_zero(zero.get(), 1);
    // After the substitution the power of t is a non-negative integer, so t = 0 is passed as an
    // ordinary end.
    auto piece = panels(form->g, var, zero, tau, false, false, pool, o, why);
    if (!piece) return false;
    ends = ArbBall::add(ends, piece->total);
    if (lower) {
      mpfr_add(a.get(), a.get(), len.get(), MPFR_RNDN);
      // The new end lies inside the range, away from the singular point, so it no longer needs the
      // majorant.
      sing_a = false;
    } else {
      mpfr_sub(b.get(), b.get(), len.get(), MPFR_RNDN);
      sing_b = false;
    }
    return true;
  };
  // The lower end goes first and changes a, so the upper end measures its third on the range that
  // is left. A flag already false, as on an unbounded side, skips its end.
  if ((sing_a && !cut_end(true)) || (sing_b && !cut_end(false))) {
    out.why = why;
    return out;
  }
  auto core = panels(f, var, a, b, sing_a, sing_b, pool, o, why);
  if (!core) {
    out.why = why;
    return out;
  }
  ArbBall total = ArbBall::add(core->total, ends);
  BigFloat scale(o.prec);
  // The tails are held to a tolerance relative to the larger of the summed panel sizes and the
  // sampled scale, so a core whose parts cancel does not make the demand needlessly strict.
  mpfr_max(scale.get(), core->l1.get(), core->scale.get(), MPFR_RNDN);
  BigFloat tol(o.prec);
  mpfr_mul_d(tol.get(), scale.get(), o.abs_tol, MPFR_RNDN);
  // One tail: g(y) for y ≥ T, with the core already reaching `edge`.
  auto tail = [&](ExprId g, BigFloat edge) -> bool {
    // y runs outward from edge; the majorant needs y ≥ 1.
    BigFloat T(o.prec);
    mpfr_set(T.get(), edge.get(), MPFR_RNDN);
    if (mpfr_cmp_ui(T.get(), 1) < 0) mpfr_set_ui(T.get(), 1, MPFR_RNDN);
    // Looks for a start T whose tail bound is within tolerance, growing T by a quarter per try.
    // Forty tries from 8 reach about 48,000, after which the tail counts as having no usable
    // majorant.
    for (int i = 0; i < 40; ++i) {
      auto bound = tail_bound(g, var, T, pool, o.prec);
      if (bound && mpfr_cmp(bound->get(), tol.get()) <= 0) {
        if (mpfr_cmp(T.get(), edge.get()) > 0) {
          // The gap between the core and T is integrated by panels before the closed-form bound
          // takes over, so no stretch is left out. Passing `scale` keeps its tolerance that of the
          // whole integral, though the integrand may be tiny there.
          auto extra = panels(g, var, edge, T, false, false, pool, o, why, &scale);
          if (!extra) return false;
          total = ArbBall::add(total, extra->total);
        }
        // The tail's value is unknown, only its size, so it widens the radius and does not move
        // the midpoint.
        total = ArbBall::add(total, ArbBall::centered(*bound, o.prec));
        return true;
      }
      mpfr_mul_d(T.get(), T.get(), 1.25, MPFR_RNDN);
    }
    why = "no majorant of the integrand's tail was found";
    return false;
  };
  if (right_tail && !tail(f, b)) {
    out.why = why;
    return out;
  }
  if (left_tail) {
    // The left tail is reflected by y = −x: the integral of f from −∞ to a equals that of f(−y)
    // from −a to +∞, so the same `tail` serves both sides.
    ExprId g = pool.subs(f, {{var, pool.mul({pool.integer(-1), var})}});
    BigFloat edge(o.prec);
    mpfr_neg(edge.get(), a.get(), MPFR_RNDN);
    if (!tail(g, edge)) {
      out.why = why;
      return out;
    }
  }
  out.value = total;
  return out;
}

}  // namespace vantorel::ballquad
