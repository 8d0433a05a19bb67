// The entry of definite integration, the fundamental-theorem route, the
// exact pole check, F at the bounds and the checks on F(b) − F(a).
#include "core/integrate/driver/definite.hpp"
#include "core/kernel/subst.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_set>

#include <fmt/format.h>

#include "core/calculus/limits/limits.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/eval/eval.hpp"
#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/driver/numbers.hpp"
#include "core/integrate/driver/residue_theorem.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/side_conditions.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/special_values.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::engine {
namespace {

IntegrateError refusal(std::string message) { return IntegrateError::not_implemented(std::move(message)); }

bool is_infinity_symbol(ExprId e, const ExprPool& pool) {
  const auto* s = pool.node(e).get_if<node::Symbol>();
  return s && s->name == "∞";
}

bool is_minus_one(ExprId e, const ExprPool& pool) {
  const auto* n = pool.node(e).get_if<node::Integer>();
  return n && n->value == BigInt(-1);
}

}  // namespace

bool is_infinite(ExprId e, const ExprPool& pool) {
  if (is_infinity_symbol(e, pool)) return true;
  const auto* m = pool.node(e).get_if<node::Mul>();
  if (!m || m->factors.size() != 2) return false;
  const ExprId p = m->factors[0], q = m->factors[1];
  return (is_minus_one(p, pool) && is_infinity_symbol(q, pool)) || (is_minus_one(q, pool) && is_infinity_symbol(p, pool));
}

std::optional<double> bound_value_f64(ExprId e, ExprPool& pool) {
  const ExprId s = rules::simplify(e, pool).value;
  if (is_infinite(s, pool)) return is_infinity_symbol(s, pool) ? INFINITY : -INFINITY;
  auto v = eval::eval_f64(s, pool, {});
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

std::optional<double> finite_value_f64(ExprId e, ExprPool& pool) {
  auto v = bound_value_f64(e, pool);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool depends_on(ExprId e, ExprId x, const ExprPool& pool) {
  return occurs_free(pool, e, x);
}

bool has_infinity_or_pole(ExprId e, const ExprPool& pool) {
  std::unordered_map<ExprId, bool> memo;
  std::function<bool(ExprId)> walk = [&](ExprId id) -> bool {
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    const ExprData& n = pool.node(id);
    bool found = is_infinity_symbol(id, pool);
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto* base = pool.node(p->base).get_if<node::Integer>();
      const auto* exp = pool.node(p->exp).get_if<node::Integer>();
      found = found || (base && base->value.is_zero() && exp && exp->value.sign() < 0);
    }
    const bool walked = n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>() ||
                        n.is<node::Piecewise>() || n.is<node::RootSum>();
    if (walked) n.for_each_child([&](ExprId c) { found = found || walk(c); });
    memo[id] = found;
    return found;
  };
  return walk(e);
}

std::optional<std::string> difference_defect(ExprId d, const ExprPool& pool) {
  auto v = eval::eval_f64(d, pool, {});
  if (v) {
    if (std::isfinite(*v)) return std::nullopt;
    return "is not a finite real number";
  }
  const eval::EvalError& e = v.error();
  if (e.is<eval::fail::ZeroToNegativePower>()) return "contains a division by zero (an unresolved pole)";
  if (e.is<eval::fail::Unsupported>() && e.as<eval::fail::Unsupported>().tag == "branch_cut")
    return "leaves the real branch of a logarithm or root";
  if (e.is<eval::fail::NonFinite>()) return "is not a finite real number";
  return std::nullopt;
}

IdList collect_parameters(ExprId e, ExprId x, const ExprPool& pool) {
  IdList out;
  std::unordered_set<ExprId> seen;
  std::function<void(ExprId)> walk = [&](ExprId id) {
    if (!seen.insert(id).second) return;
    const ExprData& n = pool.node(id);
    if (const auto* s = n.get_if<node::Symbol>()) {
      const bool special = id == x || s->name == "∞" || s->name == "pi" || pool.is_imaginary_unit(id);
      if (!special) out.push_back(id);
      return;
    }
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>())
      n.for_each_child([&](ExprId c) { walk(c); });
  };
  walk(e);
  return out;
}

namespace {

// The sign of the integer polynomial c (constant term first) at t.
int sign_at(const std::vector<BigInt>& c, const BigRat& t) {
  BigRat v;
  for (std::size_t k = c.size(); k-- > 0;) v = v * t + BigRat(c[k], BigInt(1));
  return v.sign();
}

BigRat from_double(double d) {
  BigRat r;
  mpq_set_d(r.get(), d);
  return r;
}

// Where the root of the square-free q isolated in [rl, rh] lies relative to
// [L, H] (an absent end is infinite): bisected exactly until its interval
// is inside, outside or within the margins (m_lo, m_hi) of an end. A root
// that stays within the margins, or that the bisections do not place,
// counts as on the interval. [rl, rh] is left at the narrowed interval.
enum class RootPlace : std::uint8_t { Outside, Inside };
RootPlace place_root(const std::vector<BigInt>& q, BigRat& rl, BigRat& rh, const std::optional<BigRat>& L,
                     const std::optional<BigRat>& H, const BigRat& m_lo, const BigRat& m_hi) {
  const BigRat half(BigInt(1), BigInt(2));
  // An infinite end is passed by every t; a finite one is compared as
  // L + d (H + d) for the offset d.
  const auto at_least = [&](const BigRat& t, const BigRat& d) { return !L || *L + d <= t; };
  const auto at_most = [&](const BigRat& t, const BigRat& d) { return !H || t <= *H + d; };
  const BigRat minus_lo = -m_lo, minus_hi = -m_hi;
  int s_lo = sign_at(q, rl);
  for (int k = 0; k < 400; ++k) {
    if (rl == rh) return at_least(rl, minus_lo) && at_most(rl, m_hi) ? RootPlace::Inside : RootPlace::Outside;
    if (!at_least(rh, minus_lo) || !at_most(rl, m_hi)) return RootPlace::Outside;
    if (at_least(rl, m_lo) && at_most(rh, minus_hi)) return RootPlace::Inside;
    // Within the rounding of an end.
    if (L && at_least(rl, minus_lo) && rh <= *L + m_lo) return RootPlace::Inside;
    if (H && *H - m_hi <= rl && at_most(rh, m_hi)) return RootPlace::Inside;
    BigRat m = (rl + rh) * half;
    const int s_m = sign_at(q, m);
    if (s_m == 0) {
      rl = m;
      rh = std::move(m);
    } else if (s_m == s_lo) {
      rl = std::move(m);
    } else {
      rh = std::move(m);
    }
    s_lo = sign_at(q, rl);
  }
  return RootPlace::Inside;
}

}  // namespace

Finding exact_pole_check(ExprId f, ExprId x, double lo, double hi, ExprPool& pool,
                         const std::optional<BigRat>& lo_exact, const std::optional<BigRat>& hi_exact) {
  const ExprId s = rules::simplify(f, pool).value;
  IdList top, bottom;
  for (ExprId factor : pool.factors_of(s)) {
    const auto* p = pool.node(factor).get_if<node::Pow>();
    const auto* e = p ? pool.node(p->exp).get_if<node::Integer>() : nullptr;
    if (e && e->value.sign() < 0) {
      const ExprId minus = rules::simplify(pool.mul({pool.integer(-1), p->exp}), pool).value;
      bottom.push_back(pool.pow(p->base, minus));
    } else {
      top.push_back(factor);
    }
  }
  auto product = [&](IdList& list) {
    return list.empty() ? pool.integer(1) : rules::simplify(pool.mul(std::move(list)), pool).value;
  };
  const ExprId N = product(top), D = product(bottom);
  // Too deep to convert: the check does not apply (the conversion would refuse).
  if (!pool.check_depth(N) || !pool.check_depth(D)) return std::nullopt;
  auto den = UniPoly::from_symbolic(D, x, pool);
  if (!den || den->degree() <= 0) return std::nullopt;
  UniPoly reduced = *den;
  auto numer = UniPoly::from_symbolic(N, x, pool);
  const bool polynomial_numerator = numer && numer->var == den->var;
  if (polynomial_numerator) {
    if (auto g = den->gcd(*numer); g && g->degree() >= 1) {
      if (auto qr = den->pseudo_divrem(*g); qr && qr->second.is_zero()) reduced = qr->first;
    }
  }
  if (reduced.degree() <= 0) return std::nullopt;
  auto roots = real_roots::isolate_real_roots(reduced);
  if (!roots) return std::nullopt;
  const std::vector<BigInt> q = reduced.squarefree_part().coefficients();
  // Rational ends are compared exactly; an end known only as a double keeps
  // a margin of its rounding, and a root within it counts as on the end.
  const auto end = [](const std::optional<BigRat>& exact, double v) -> std::optional<BigRat> {
    if (exact) return exact;
    if (!std::isfinite(v)) return std::nullopt;
    return from_double(v);
  };
  const auto margin = [](bool exact, double v) {
    return exact || !std::isfinite(v) ? BigRat() : from_double(std::ldexp(std::fabs(v), -48) + 1e-300);
  };
  const std::optional<BigRat> L = end(lo_exact, lo), H = end(hi_exact, hi);
  const BigRat m_lo = margin(lo_exact.has_value(), lo), m_hi = margin(hi_exact.has_value(), hi);
  for (const RootInterval& r : *roots) {
    RootInterval at = r;
    if (place_root(q, at.lo, at.hi, L, H, m_lo, m_hi) == RootPlace::Outside) continue;
    const double rlo = at.lo_f64(), rhi = at.hi_f64();
    // A root of the denominator where the integrand has a finite limit
    // (sin(x)/x at 0, sin(2x − 1)/(2x − 1) at 1/2) is a removable
    // singularity, not a pole.
    // With a polynomial numerator the shared roots are gone and this one is a
    // pole; otherwise it is one where the numerator is not zero at the root
    // (its ball there excludes 0) or the limit is infinite.
    bool unresolved = false;
    if (!polynomial_numerator) {
      if (at.is_exact()) {
        auto Lim = core_limit(f, x, pool.rational_big(at.lo.num(), at.lo.den()), std::nullopt, pool);
        if (Lim && !has_infinity_or_pole(*Lim, pool) && !rules::has_undefined_part(*Lim, pool) &&
            !depends_on(*Lim, x, pool))
          continue;
        unresolved = !(Lim && has_infinity_or_pole(*Lim, pool));
      } else {
        unresolved = true;
      }
      if (unresolved) {
        BallEnv env(256);
        env.bind(x, real_roots::refine_root(reduced.squarefree_part(), at, 256));
        const auto n = env.eval(N, pool);
        unresolved = !(n && !n->is_whole_line() && !n->contains_zero());
      }
    }
    const std::string where =
        rlo == rhi ? fmt_double(rlo) : fmt::format("in [{}, {}]", fmt_double(rlo), fmt_double(rhi));
    if (unresolved)
      return fmt::format(
          "improper integral: the denominator of the integrand vanishes at {} = {}, inside the interval of "
          "integration [{}, {}], and no finite limit of the integrand there was established, so the singularity "
          "was not shown removable and the fundamental-theorem difference F(b) - F(a) is not known to be the "
          "integral's value",
          ExprDisplay{pool, x}, where, fmt_double(lo), fmt_double(hi));
    return fmt::format(
        "improper integral: the integrand has a pole at {} = {}, inside the interval of integration [{}, {}]. The "
        "integral does not converge (or converges only as a principal value), so the fundamental-theorem difference "
        "F(b) - F(a) is not its value",
        ExprDisplay{pool, x}, where, fmt_double(lo), fmt_double(hi));
  }
  return std::nullopt;
}

// The text of a budget stop, to end a route before it renders a refusal:
// the expressions such a message shows can be large enough to take longer
// than the work the budget stopped.
std::optional<std::string> stop_text() {
  if (auto stop = budget_gate()) return stop->text();
  return std::nullopt;
}

namespace {

// Whether e holds 0^u with an exponent u that is no number: its value
// depends on the sign of u, which the substitution does not know.
bool has_symbolic_zero_power(ExprId e, const ExprPool& pool) {
  if (const auto* p = pool.node(e).get_if<node::Pow>()) {
    const auto base = pool.as_rational(p->base);
    if (base && base->sign() == 0 && !pool.as_rational(p->exp)) return true;
  }
  bool found = false;
  pool.node(e).for_each_child([&](ExprId c) { found = found || has_symbolic_zero_power(c, pool); });
  return found;
}

// A convergence condition: the parameter exponent u must have the sign.
struct Need {
  ExprId exponent;
  int sign;  // +1: u > 0, −1: u < 0
  bool impossible = false;  // the domains and facts give u the other sign (or 0)
  bool operator==(const Need&) const = default;
};

// The power whose exponent the facts keep on the divergent side, if any.
std::optional<std::string> divergent_power(ExprId F, ExprId x, ExprId c, const std::vector<Need>& need,
                                           const ExprPool& pool) {
  for (const Need& n : need)
    if (n.impossible)
      return fmt::format(
          "divergent integral: the antiderivative {} holds a power with exponent {}, which the domains and "
          "assumptions in force never make {} 0, so it has no finite limit at {} = {}",
          ExprDisplay{pool, F}, ExprDisplay{pool, n.exponent}, n.sign > 0 ? ">" : "<", ExprDisplay{pool, x},
          ExprDisplay{pool, c});
  return std::nullopt;
}

// The convergence conditions of F at the bound c: for each power b^u in F
// with u free of x and holding a parameter, and b tending to 0 at a finite
// c (to +∞ at an infinite one), the term has a finite limit there only when
// u > 0 (u < 0). Those whose sign is already known are left out.
std::vector<Need> convergence_exponents(ExprId F, ExprId x, ExprId c, ExprPool& pool) {
  std::vector<Need> out;
  std::unordered_set<ExprId> seen;
  const bool infinite = is_infinite(c, pool);
  std::function<void(ExprId)> walk = [&](ExprId id) {
    if (!seen.insert(id).second || !depends_on(id, x, pool)) return;
    if (const auto* p = pool.node(id).get_if<node::Pow>();
        p && depends_on(p->base, x, pool) && !depends_on(p->exp, x, pool) && !collect_parameters(p->exp, x, pool).empty()) {
      std::optional<Need> need;
      if (!infinite) {
        const auto at = pool.as_rational(rules::simplify(pool.subs(p->base, SubstMap{{x, c}}), pool).value);
        if (at && at->sign() == 0) need = Need{p->exp, +1};
      } else if (auto L = core_limit(p->base, x, c, std::nullopt, pool); L && limits::is_pos_infinity(*L, pool)) {
        need = Need{p->exp, -1};
      }
      const auto known = need ? assumptions::known_sign(need->exponent, pool) : assumptions::SignClass::Unknown;
      const bool settled = need && known == (need->sign > 0 ? assumptions::SignClass::Positive
                                                             : assumptions::SignClass::Negative);
      // A sign the facts fix the other way: the condition can never hold.
      if (need && !settled && known != assumptions::SignClass::Unknown) need->impossible = true;
      if (need && !settled && std::find(out.begin(), out.end(), *need) == out.end()) out.push_back(*need);
    }
    pool.node(id).for_each_child([&](ExprId ch) { walk(ch); });
  };
  walk(F);
  return out;
}

// The limit of F at c with the convergence conditions assumed; on success
// they (as u > 0, or −1·u > 0) and the limit's own side conditions go to
// `conditions`.
limits::LimitResult limit_under(ExprId F, ExprId x, ExprId c, OptDirection dir, const std::vector<Need>& need,
                                ExprPool& pool, std::vector<SideCondition>* conditions) {
  IdList facts;
  for (const Need& n : need)
    facts.push_back(n.sign > 0 ? pool.gt(n.exponent, pool.integer(0)) : pool.lt(n.exponent, pool.integer(0)));
  std::optional<assumptions::AssumptionScope> scope;
  if (!facts.empty()) scope.emplace(std::move(facts), pool);
  auto L = core_limit(F, x, c, dir, pool);
  if (L && conditions) {
    for (const Need& n : need)
      conditions->push_back(
          SideCondition::positive(n.sign > 0 ? n.exponent : pool.mul({pool.integer(-1), n.exponent})));
    for (const SideCondition& s : limits::last_side_conditions()) conditions->push_back(s);
  }
  return L;
}

std::string conditions_text(const std::vector<Need>& need, const ExprPool& pool) {
  std::string out;
  for (const Need& n : need)
    out += fmt::format("{}{} {} 0", out.empty() ? " under " : ", ", ExprDisplay{pool, n.exponent}, n.sign > 0 ? ">" : "<");
  return out;
}

}  // namespace

std::expected<ExprId, std::string> antiderivative_at_bound(ExprId F, ExprId x, ExprId c, ExprPool& pool,
                                                           LimitDirection inside,
                                                           std::vector<SideCondition>* conditions) {
  if (auto stop = stop_text()) return std::unexpected(std::move(*stop));
  if (is_infinite(c, pool)) {
    auto L = limit_under(F, x, c, std::nullopt, {}, pool, conditions);
    // x^(a+1)/(a+1) has a limit at ∞ only for a + 1 < 0: the integral's
    // convergence condition there, under which the limit is taken again.
    if (!L)
      if (const std::vector<Need> need = convergence_exponents(F, x, c, pool); !need.empty()) {
        if (auto why = divergent_power(F, x, c, need, pool)) return std::unexpected(*why);
        if (auto under = limit_under(F, x, c, std::nullopt, need, pool, conditions)) L = under;
      }
    if (auto stop = stop_text()) return std::unexpected(std::move(*stop));
    const auto head = [&] {
      return fmt::format("improper integral with an infinite bound: lim_{{{}→{}}} {}", ExprDisplay{pool, x},
                         ExprDisplay{pool, c}, ExprDisplay{pool, F});
    };
    if (!L) {
      std::string suffix;
      if (auto sign = limits::last_sign_dependence()) suffix = fmt::format(" — {}", sign->message());
      return std::unexpected(fmt::format("{} : {}{}", head(), L.error().message(), suffix));
    }
    if (depends_on(*L, x, pool))
      return std::unexpected(fmt::format(
          "{} could not be established — it reduced to {}, which still depends on {}. An unevaluated limit must not "
          "be substituted into the fundamental-theorem difference (both ends would cancel to a finite-looking but "
          "meaningless value)",
          head(), ExprDisplay{pool, *L}, ExprDisplay{pool, x}));
    if (has_infinity_or_pole(*L, pool))
      return std::unexpected(fmt::format("{} = {} is not finite (the improper integral may diverge)", head(),
                                         ExprDisplay{pool, *L}));
    return *L;
  }
  // A root sum's body holds x too: its value at the bound is the sum of the
  // body there (the difference of two such sums is the integral as long as
  // no log in them crosses its cut on the way, which the pole scan settles).
  const ExprId v = kernel::subs_entering_root_sums(pool, F, SubstMap{{x, c}});
  const std::vector<Need> need = convergence_exponents(F, x, c, pool);
  if (auto why = divergent_power(F, x, c, need, pool)) return std::unexpected(*why);
  if (!need.empty() || rules::has_singular_head_at(F, x, c, pool) || rules::has_undefined_part(v, pool) ||
      has_symbolic_zero_power(v, pool) || rules::has_undefined_part(rules::simplify(v, pool).value, pool)) {
    // F has no value at the bound, or one that depends on the sign of a
    // parameter exponent (0^(a+1)): its one-sided limit from inside the
    // interval is the value the fundamental theorem needs, under the
    // convergence conditions of the integral at this end.
    auto L = limit_under(F, x, c, inside, need, pool, conditions);
    if (auto stop = stop_text()) return std::unexpected(std::move(*stop));
    const auto head = [&] {
      return fmt::format("the antiderivative {} has no value at {} = {}; its one-sided limit there{}",
                         ExprDisplay{pool, F}, ExprDisplay{pool, x}, ExprDisplay{pool, c}, conditions_text(need, pool));
    };
    if (!L) return std::unexpected(fmt::format("{} could not be established: {}", head(), L.error().message()));
    if (has_infinity_or_pole(*L, pool) || rules::has_undefined_part(*L, pool))
      return std::unexpected(
          fmt::format("divergent integral: {} is {}, so the integral diverges", head(), ExprDisplay{pool, *L}));
    return *L;
  }
  if (auto stop = stop_text()) return std::unexpected(std::move(*stop));
  if (!depends_on(c, x, pool) && depends_on(v, x, pool))
    return std::unexpected(fmt::format(
        "the antiderivative {} could not be evaluated at {} = {}: the substituted value {} still depends on {}, so "
        "F(b) - F(a) would cancel to a finite-looking but meaningless number",
        ExprDisplay{pool, F}, ExprDisplay{pool, x}, ExprDisplay{pool, c}, ExprDisplay{pool, v}, ExprDisplay{pool, x}));
  return v;
}

namespace {

// The pieces F(r⁻) − F(l⁺) of the interval cut at F's jumps and at the
// window's points, each scanned for poles first (with numeric bounds); the
// reason of a refusal otherwise.
std::expected<IdList, std::string> ftc_pieces(ExprId F, ExprId f, ExprId x, ExprId lo_e, ExprId hi_e,
                                              const IdList& window, bool numeric, ExprPool& pool,
                                              std::vector<SideCondition>& conditions) {
  // Without cuts the pieces are the whole interval.
  IdList points{lo_e, hi_e};
  if (numeric) {
    auto cuts = antiderivative_cuts(F, x, lo_e, hi_e, pool);
    if (cuts) points.insert(points.begin() + 1, cuts->begin(), cuts->end());
  }
  if (!window.empty()) {
    points.insert(points.end() - 1, window.begin(), window.end());
    const auto at = [&](ExprId e) { return bound_value_f64(e, pool).value_or(0); };
    std::stable_sort(points.begin() + 1, points.end() - 1, [&](ExprId p, ExprId q) { return at(p) < at(q); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
  }
  IdList pieces;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (numeric) {
      const double l = *finite_value_f64(points[i], pool), r = *finite_value_f64(points[i + 1], pool);
      // The scans stop short of a cut, where F's jump is the one the
      // one-sided limits below account for.
      const double in = points.size() > 2 ? 1e-7 * (r - l) : 0.0;
      const double sl = i > 0 ? l + in : l, sr = i + 2 < points.size() ? r - in : r;
      if (auto m = antiderivative_scans(F, f, x, sl, sr, pool)) return std::unexpected(*m);
    }
    auto Fr = antiderivative_at_bound(F, x, points[i + 1], pool, LimitDirection::Minus, &conditions);
    if (!Fr) return std::unexpected(Fr.error());
    auto Fl = antiderivative_at_bound(F, x, points[i], pool, LimitDirection::Plus, &conditions);
    if (!Fl) return std::unexpected(Fl.error());
    pieces.push_back(*Fr);
    pieces.push_back(pool.mul({pool.integer(-1), *Fl}));
  }
  return pieces;
}

// Why the difference d = F(b) − F(a) is no value of the integral: it still
// depends on x, it is not finite, or (numeric bounds) it is not real.
std::optional<std::string> difference_refusal(ExprId d, ExprId x, ExprId a, ExprId b, bool numeric_bounds,
                                              ExprPool& pool) {
  if (depends_on(d, x, pool))
    return fmt::format(
        "the fundamental-theorem difference F(b) - F(a) = {} still depends on {}, so the endpoint values were not "
        "established; declining rather than returning it",
        ExprDisplay{pool, d}, ExprDisplay{pool, x});
  if (has_infinity_or_pole(d, pool))
    return fmt::format(
        "the fundamental-theorem difference F(b) - F(a) = {} is not finite (it contains ∞ or an unresolved pole), so "
        "the integral diverges or converges only as a principal value over [{}, {}]",
        ExprDisplay{pool, d}, ExprDisplay{pool, a}, ExprDisplay{pool, b});
  if (numeric_bounds)
    if (auto reason = difference_defect(d, pool))
      return fmt::format(
          "improper integral: the fundamental-theorem difference F(b) - F(a) = {} {}, so the antiderivative is not "
          "real and finite across [{}, {}] and the FTC does not apply (the integral diverges, or converges only as a "
          "principal value)",
          ExprDisplay{pool, d}, *reason, ExprDisplay{pool, a}, ExprDisplay{pool, b});
  return std::nullopt;
}

// Two convergence conditions that cannot hold together (x^a on [0, ∞) needs
// a + 1 > 0 at 0 and a + 1 < 0 at ∞): the integral diverges for every
// value of the parameters.
std::optional<std::string> contradictory_conditions(const std::vector<SideCondition>& cs, ExprPool& pool) {
  const auto clash = poly::clashing_conditions(cs, pool);
  if (!clash) return std::nullopt;
  return fmt::format(
      "divergent integral: the antiderivative has finite limits at the ends only under {}, so the integral "
      "diverges for every value of the parameters",
      poly::clash_text(*clash, pool));
}

// Whether e holds a negative power of an expression in x.
bool has_x_denominator(ExprId e, ExprId x, const ExprPool& pool) {
  bool found = false;
  kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (found) return false;
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto q = pool.as_rational(p->exp);
      if (q && q->sign() < 0 && depends_on(p->base, x, pool)) found = true;
    }
    if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>()) n.for_each_child(enter);
    return false;
  });
  return found;
}

// With an end that is no number the numeric scans for poles and jumps do
// not run: a tan of x in f or F has poles on the real line, and an
// arctangent of a quotient in F jumps where the quotient's denominator
// vanishes (atan(1/(x − 1)) at 1), either of which may lie between the ends.
std::optional<std::string> symbolic_end_hazard(ExprId f, ExprId F, ExprId x, ExprPool& pool) {
  std::optional<std::string> found;
  const auto scan = [&](ExprId e, bool antiderivative) {
    kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
      if (found) return false;
      if (const auto* c = n.get_if<node::Func>(); c && c->args.size() == 1 && depends_on(c->args[0], x, pool)) {
        if (c->name == fn::tan)
          found = fmt::format("{} holds {}, which has poles on the real line", antiderivative ? "the antiderivative" : "the integrand",
                              ExprDisplay{pool, id});
        else if (antiderivative && c->name == fn::atan && has_x_denominator(c->args[0], x, pool))
          found = fmt::format("the antiderivative holds {}, which jumps where the denominator of its argument vanishes",
                              ExprDisplay{pool, id});
      }
      if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>()) n.for_each_child(enter);
      return false;
    });
  };
  scan(f, false);
  if (!found) scan(F, true);
  return found;
}

}  // namespace

IntegrateOutcome definite_ftc(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                              const Integrator& integrator) {
  const auto va = bound_value_f64(a, pool), vb = bound_value_f64(b, pool);
  const auto fa = finite_value_f64(a, pool), fb = finite_value_f64(b, pool);
  if (va && vb) {
    auto ra = pool.as_rational(a), rb = pool.as_rational(b);
    const bool swap = *vb < *va;
    if (auto m = exact_pole_check(f, x, std::min(*va, *vb), std::max(*va, *vb), pool, swap ? rb : ra, swap ? ra : rb))
      return std::unexpected(refusal(*m));
  }
  if (fa && fb) {
    const double lo = std::min(*fa, *fb), hi = std::max(*fa, *fb);
    if (auto m = blow_up_scan(f, x, lo, hi, {}, pool)) return std::unexpected(refusal(*m));
    if (auto m = parameter_probe(f, x, lo, hi, pool)) return std::unexpected(refusal(*m));
  }
  auto F = core_integrate(f, x, pool, integrator);
  // x^a·(1 + 2x) is integrated term by term once multiplied out.
  if (!F && !F.error().is_budget_exhaustion())
    if (const ExprId expanded = rules::simplify_expanded(f, pool).value; expanded != f)
      if (auto G = core_integrate(expanded, x, pool, integrator)) F = std::move(G);
  if (!F) {
    // An elliptic formula exists only for the components its reduction
    // covers; another one is reached through a root of P.
    if (!F.error().is_budget_exhaustion())
      if (auto other = through_a_root(f, x, a, b, pool, integrator)) return std::move(*other);
    return std::unexpected(F.error());
  }
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  // The interval lies below b and above a (the other way round when b < a).
  const bool reversed = va && vb && *vb < *va;
  const ExprId lo_e = reversed ? b : a, hi_e = reversed ? a : b;
  // An F the scans below cannot evaluate (an elliptic integral) is not
  // checked by them: its window must hold the interval, and without one
  // the value must be confirmed another way.
  const bool evaluable =
      !(fa && fb) || antiderivative_evaluable(F->value, f, x, std::min(*fa, *fb), std::max(*fa, *fb), pool);
  auto window = discharge_window(F->steps, x, lo_e, hi_e, !evaluable, pool);
  if (!window) {
    // The formula for the interval's own component, through a root of P.
    if (auto other = through_a_root(f, x, a, b, pool, integrator)) return std::move(*other);
    return std::unexpected(refusal(window.error()));
  }
  std::vector<SideCondition> convergence;
  auto pieces = ftc_pieces(F->value, f, x, lo_e, hi_e, *window, fa && fb, pool, convergence);
  if (!pieces) return std::unexpected(refusal(pieces.error()));
  if (auto clash = contradictory_conditions(convergence, pool)) return std::unexpected(refusal(*clash));
  const ExprId total = pool.add(std::move(*pieces));
  SimplifyResult diff = rules::simplify(reversed ? pool.mul({pool.integer(-1), total}) : total, pool);
  if (const ExprId folded = limits::fold_unit_powers(diff.value, pool); folded != diff.value) {
    SimplifyResult again = rules::simplify(folded, pool);
    for (RewriteStep& st : again.steps) diff.steps.push_back(std::move(st));
    diff.value = again.value;
  }
  if (auto stop = budget_gate()) return std::unexpected(std::move(*stop));
  const ExprId d = diff.value;
  if (auto why = difference_refusal(d, x, a, b, va && vb, pool)) return std::unexpected(refusal(*why));
  // Over an infinite interval the finite limits at the ends say nothing of
  // a pole between them where the denominator is no polynomial (eˣ/(eˣ − 2)²
  // on [0, ∞) has one at log 2).
  if (va && vb && !(fa && fb)) {
    const double lo = std::min(*va, *vb), hi = std::max(*va, *vb);
    if (auto m = blow_up_scan(f, x, lo, hi, {}, pool)) return std::unexpected(refusal(*m));
    if (auto m = parameter_probe(f, x, lo, hi, pool)) return std::unexpected(refusal(*m));
  }
  const bool windowed = std::any_of(F->steps.begin(), F->steps.end(), [&](const RewriteStep& s) {
    return std::any_of(s.side_conditions.begin(), s.side_conditions.end(), [&](const SideCondition& c) {
      return c.kind == SideCondition::Positive && depends_on(c.expr, x, pool);
    });
  });
  if (!evaluable && !windowed && !definite_confirmed(f, x, a, b, d, pool))
    return std::unexpected(refusal(fmt::format(
        "the antiderivative {} cannot be evaluated on [{}, {}], so the checks for poles and jumps of F there could "
        "not run, and F(b) - F(a) = {} could not be confirmed otherwise; declining rather than returning it",
        ExprDisplay{pool, F->value}, ExprDisplay{pool, a}, ExprDisplay{pool, b}, ExprDisplay{pool, d})));
  std::vector<RewriteStep> steps = std::move(F->steps);
  // (1 − cos(a·π))/a holds for a ≠ 0 only: the difference says where.
  steps.push_back(RewriteStep{"fundamental_theorem_of_calculus", f, d, {}});
  // The conditions under which F has its limits at the ends (x^a on [0, 1]
  // converges for a + 1 > 0 only).
  for (const SideCondition& c : convergence) {
    const bool stated = std::any_of(steps.begin(), steps.end(), [&](const RewriteStep& st) {
      return std::find(st.side_conditions.begin(), st.side_conditions.end(), c) != st.side_conditions.end();
    });
    if (!stated) steps.back().side_conditions.push_back(c);
  }
  if (!(va && vb))
    if (auto why = symbolic_end_hazard(f, F->value, x, pool))
      return std::unexpected(refusal(fmt::format(
          "improper integral: an end of [{}, {}] is no number, and {}: whether such a point lies between the ends "
          "depends on them, so F(b) - F(a) is not returned",
          ExprDisplay{pool, a}, ExprDisplay{pool, b}, *why)));
  // A pole whose place depends on the parameters (x = log(−a) for
  // eˣ/(eˣ + a)²) is outside the interval only under a condition; the
  // numeric probe alone cannot see every such place.
  auto poles = parameter_pole_conditions(f, x, lo_e, hi_e, pool);
  if (!poles) return std::unexpected(refusal("improper integral: " + poles.error()));
  for (const SideCondition& c : *poles) steps.back().side_conditions.push_back(c);
  // With u(a)·u(b) > 0, F = log u gives log u(b) − log u(a) = log(u(b)/u(a))
  // for either sign of u: real where the pair's own terms are not.
  const auto combined = combine_same_sign_logs(d, *poles, pool);
  const ExprId value = combined.value_or(d);
  add_parameter_conditions(steps, value, x, pool);
  for (RewriteStep& s : diff.steps) steps.push_back(std::move(s));
  if (combined) steps.push_back(RewriteStep{"log_quotient_same_sign", d, value, {}});
  // Conditions joined from the convergence, the poles and the value's own
  // parameters may exclude each other: a value under them states nothing.
  std::vector<SideCondition> all;
  for (const RewriteStep& st : steps) all.insert(all.end(), st.side_conditions.begin(), st.side_conditions.end());
  if (auto clash = poly::clashing_conditions(all, pool))
    return std::unexpected(refusal(fmt::format(
        "the value {} was found under {}, so it holds nowhere; declining rather than returning it",
        ExprDisplay{pool, value}, poly::clash_text(*clash, pool))));
  return Derivation{std::move(steps), value};
}

IntegrateOutcome integrate_definite(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                    const Integrator& integrator) {
  const ExprId sa = rules::simplify(a, pool).value, sb = rules::simplify(b, pool).value;
  if (is_infinite(sa, pool) && !is_infinity_symbol(sa, pool) && is_infinity_symbol(sb, pool)) {
    auto route = residue_theorem::integrate_rational_real_line(f, x, pool);
    if (auto* v = std::get_if<residue_theorem::Value>(&route))
      return Derivation{{RewriteStep{"residue_theorem", f, v->value, {}}}, v->value};
    if (auto* d = std::get_if<residue_theorem::Divergent>(&route))
      return std::unexpected(refusal(fmt::format("divergent integral: {}", d->message)));
    const std::string& reason = std::get<residue_theorem::NotApplicable>(route).reason;
    auto out = definite_ftc(f, x, sa, sb, pool, integrator);
    if (!out && out.error().kind() == IntegrateError::Kind::NotImplemented)
      return std::unexpected(refusal(
          fmt::format("{} (the residue-theorem route did not apply: {})", out.error().text(), reason)));
    return out;
  }
  return definite_ftc(f, x, sa, sb, pool, integrator);
}

}  // namespace vantorel::engine
