// The exp/log limit at +∞: collect the exponentials whose arguments tend to
// ±∞, keep the most rapidly varying ones, write each as a power of one
// small exponential ω times a slower cofactor, and read the limit off the
// leading term in ω. Every nested limit goes through core_limit, so the
// whole computation shares one baseline, one budget and one set of slots.
#include <numeric>
#include <unordered_map>

#include "core/calculus/limits/limits.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/special_values.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::gruntz {
namespace {

using limits::LimitError;
using limits::simp;
using limits::Tried;
using assumptions::SignClass;

struct Candidate {
  ExprId exp_node, arg;
};

// Restores the nesting counter on every exit.
class DepthScope {
 public:
  DepthScope() : saved_(DEPTH()++) {}
  ~DepthScope() { DEPTH() = saved_; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;

 private:
  std::uint32_t saved_;
};

// Cancellation, one budget step, the work allowance.
std::optional<LimitError> guards(const ExprPool& pool) {
  if (budget::is_cancelled()) {
    limits::BUDGET_STOP() = BudgetExceeded(BudgetExceeded::Cancelled{});
    return LimitError::refinement_depth();
  }
  if (auto st = budget::check_step(); !st) {
    limits::BUDGET_STOP() = st.error();
    return LimitError::refinement_depth();
  }
  if (limits::allowance_exhausted(pool)) return LimitError::refinement_depth();
  return std::nullopt;
}

limits::LimitResult lim_inf(ExprId e, ExprId var, ExprPool& pool) {
  return core_limit(e, var, pool.pos_infinity(), std::nullopt, pool);
}

bool is_exp(ExprId e, const ExprPool& pool) {
  const auto* f = pool.node(e).get_if<node::Func>();
  return f && f->name == fn::exp && f->args.size() == 1;
}

bool contains(ExprId expr, ExprId target, const ExprPool& pool) { return occurs_in(pool, expr, target); }

bool has_exponential(ExprId e, const ExprPool& pool) {
  return kernel::any_arith_node(pool, e, [&](ExprId id, const ExprData&) { return is_exp(id, pool); });
}

// `undecided` is set when the limit of an exponential's argument failed: the
// growth of that exponential is unknown, and comparing the others without it
// could give a wrong leading term.
void collect_exponentials(ExprId e, ExprId var, std::vector<Candidate>& out, bool& undecided,
                          ExprPool& pool) {
  const ExprData n = pool.node(e);
  if (auto* p = n.get_if<node::Pow>()) {
    collect_exponentials(p->base, var, out, undecided, pool);
    collect_exponentials(p->exp, var, out, undecided, pool);
  } else if (auto* a = n.get_if<node::Add>()) {
    for (ExprId c : a->terms) collect_exponentials(c, var, out, undecided, pool);
  } else if (auto* m = n.get_if<node::Mul>()) {
    for (ExprId c : m->factors) collect_exponentials(c, var, out, undecided, pool);
  } else if (auto* f = n.get_if<node::Func>()) {
    if (is_exp(e, pool)) {
      const ExprId u = f->args[0];
      if (contains(u, var, pool)) {
        auto L = lim_inf(u, var, pool);
        if (!L) undecided = true;
        if (L && (is_infinity_symbol(*L, pool) || is_minus_infinity(*L, pool))) out.push_back({e, u});
      }
      collect_exponentials(u, var, out, undecided, pool);
    } else {
      for (ExprId c : f->args) collect_exponentials(c, var, out, undecided, pool);
    }
  }
}

ExprId rewrite(ExprId e, const std::unordered_map<ExprId, ExprId>& map, ExprPool& pool) {
  if (auto it = map.find(e); it != map.end()) return it->second;
  const ExprData n = pool.node(e);
  if (auto* a = n.get_if<node::Add>()) {
    IdList cs = a->terms;
    for (ExprId& c : cs) c = rewrite(c, map, pool);
    return simp(pool.add(std::move(cs)), pool);
  }
  if (auto* m = n.get_if<node::Mul>()) {
    IdList cs = m->factors;
    for (ExprId& c : cs) c = rewrite(c, map, pool);
    return simp(pool.mul(std::move(cs)), pool);
  }
  if (auto* p = n.get_if<node::Pow>()) {
    ExprId b = rewrite(p->base, map, pool), x = rewrite(p->exp, map, pool);
    if (auto* bp = pool.node(b).get_if<node::Pow>()) {
      ExprId c = bp->base, f = bp->exp;
      return simp(pool.pow(c, simp(pool.mul({f, x}), pool)), pool);
    }
    return simp(pool.pow(b, x), pool);
  }
  if (auto* f = n.get_if<node::Func>()) {
    IdList args = f->args;
    for (ExprId& c : args) c = rewrite(c, map, pool);
    return simp(pool.func(f->name, std::move(args)), pool);
  }
  return e;
}

struct OmegaTerm {
  bool found = false;
  ExprId coefficient;
  int sign = 0;
};

// e = c·ω^k with c free of ω and k a constant (any closed number, so the
// powers exp(a·g) with a = log 3 read as well as rational ones).
std::optional<std::pair<ExprId, ExprId>> omega_monomial(ExprId e, ExprId omega, ExprPool& pool) {
  if (e == omega) return std::pair{pool.integer(1), pool.integer(1)};
  const ExprData n = pool.node(e);
  if (auto* p = n.get_if<node::Pow>()) {
    if (contains(p->exp, omega, pool) || !limits::is_closed_number(p->exp, pool)) return std::nullopt;
    if (p->base == omega) return std::pair{pool.integer(1), p->exp};
    auto inner = omega_monomial(p->base, omega, pool);
    if (!inner) return std::nullopt;
    return std::pair{simp(pool.pow(inner->first, p->exp), pool), simp(pool.mul({inner->second, p->exp}), pool)};
  }
  if (auto* m = n.get_if<node::Mul>()) {
    bool any = false;
    IdList exponents, coeff;
    for (ExprId f : m->factors) {
      if (auto h = omega_monomial(f, omega, pool)) {
        any = true;
        exponents.push_back(h->second);
        const auto* i = pool.node(h->first).get_if<node::Integer>();
        if (!(i && i->value == BigInt(1))) coeff.push_back(h->first);
      } else if (contains(f, omega, pool)) {
        // ω inside a factor that is no monomial (a sum of powers of ω): the
        // product is not c·ω^e with c free of ω, so nothing can be read here.
        return std::nullopt;
      } else {
        coeff.push_back(f);
      }
    }
    if (!any) return std::nullopt;
    ExprId c = coeff.empty() ? pool.integer(1) : coeff.size() == 1 ? coeff[0] : simp(pool.mul(coeff), pool);
    return std::pair{c, simp(pool.add(exponents), pool)};
  }
  return std::nullopt;
}

// The least common denominator of the rational exponents of ω in e (1 when
// all are integers); nothing above 12.
std::optional<std::uint32_t> omega_ramification(ExprId e, ExprId omega, ExprPool& pool) {
  std::uint32_t m = 1;
  auto walk = [&](auto&& self, ExprId id) -> bool {
    if (const auto* p = pool.node(id).get_if<node::Pow>(); p && p->base == omega) {
      if (const auto* q = pool.node(p->exp).get_if<node::Rational>()) {
        const BigInt den = q->value.den();
        if (!den.fits_i64() || den.to_i64() > 12) return false;
        m = std::lcm(m, static_cast<std::uint32_t>(den.to_i64()));
        if (m > 12) return false;
      }
    }
    return limits::all_children(id, pool, [&](ExprId c) { return self(self, c); });
  };
  if (!walk(walk, e)) return std::nullopt;
  return m;
}

OmegaTerm leading_term(ExprId e, ExprId omega, ExprPool& pool) {
  if (auto m = omega_monomial(e, omega, pool)) {
    const SignClass s = limits::sign_class(m->second, pool);
    if (s == SignClass::Positive) return {true, m->first, 1};
    if (s == SignClass::Negative) return {true, m->first, -1};
    if (gruntz::is_zero_number(m->second, pool)) return {true, m->first, 0};
    return {};
  }
  // Fractional powers of ω become integer powers of s with ω = s^m; the
  // sign of the leading exponent is the same in s as in ω.
  auto ram = omega_ramification(e, omega, pool);
  if (!ram) return {};
  ExprId var = omega;
  if (*ram > 1) {
    var = pool.symbol("__lt_omega", Domain::Positive);
    e = rewrite(e, {{omega, pool.pow(var, pool.integer_i64(*ram))}}, pool);
  }
  auto tc = series::taylor_coefficients(e, var, pool.integer(0), 8, pool);
  if (!tc) return {};
  for (std::size_t i = 0; i < tc->coefficients.size(); ++i) {
    ExprId c = simp(tc->coefficients[i], pool);
    // An undefined coefficient: ω still sits in a branch point or a pole
    // of some part, and the series says nothing about the leading term.
    if (limits::has_zero_power_pole(c, pool) || rules::has_undefined_part(c, pool)) return {};
    if (is_zero_number(c, pool)) continue;
    const std::int64_t k = std::int64_t(tc->valuation) + std::int64_t(i);
    return {true, c, k > 0 ? 1 : k < 0 ? -1 : 0};
  }
  return {};
}

// The leading term c·ω^k (k an integer) of an expression analytic in ω
// but for a pole, with c > 0 known (log c must be real).
std::optional<std::pair<ExprId, std::int64_t>> leading_power(ExprId e, ExprId omega, ExprPool& pool) {
  auto tc = series::taylor_coefficients(e, omega, pool.integer(0), 6, pool);
  if (!tc) return std::nullopt;
  for (std::size_t i = 0; i < tc->coefficients.size(); ++i) {
    ExprId c = simp(tc->coefficients[i], pool);
    if (limits::has_zero_power_pole(c, pool) || rules::has_undefined_part(c, pool)) return std::nullopt;
    if (is_zero_number(c, pool)) continue;
    if (contains(c, omega, pool) || limits::sign_class(c, pool) != SignClass::Positive) return std::nullopt;
    return std::pair{c, std::int64_t(tc->valuation) + std::int64_t(i)};
  }
  return std::nullopt;
}

std::optional<int> sign_at_infinity(ExprId c, ExprId var, ExprPool& pool) {
  if (auto L = lim_inf(c, var, pool)) {
    SignClass s = limits::sign_class(*L, pool);
    if (s == SignClass::Positive) return 1;
    if (s == SignClass::Negative) return -1;
    if (is_zero_number(*L, pool)) {
      if (auto R = lim_inf(simp(pool.pow(c, pool.integer(-1)), pool), var, pool)) {
        if (is_infinity_symbol(*R, pool)) return 1;
        if (is_minus_infinity(*R, pool)) return -1;
      }
    }
  }
  SignClass s = limits::sign_class(c, pool);
  if (s == SignClass::Negative) return -1;
  if (s == SignClass::Positive) return 1;
  return std::nullopt;
}

ExprId signed_infinity(int sign, ExprPool& pool) {
  return sign > 0 ? pool.pos_infinity() : limits::neg_infinity(pool);
}

}  // namespace

std::uint32_t& DEPTH() {
  thread_local std::uint32_t depth = 0;
  return depth;
}

bool is_infinity_symbol(ExprId id, const ExprPool& pool) {
  const auto* s = pool.node(id).get_if<node::Symbol>();
  return s && s->name == "∞";
}

bool is_minus_infinity(ExprId id, const ExprPool& pool) {
  return limits::is_minus_one_times(id, pool, is_infinity_symbol);
}

bool is_zero_number(ExprId id, const ExprPool& pool) {
  ExprKind k = pool.kind(id);
  return (k == ExprKind::Integer || k == ExprKind::Rational) && pool.as_rational(id)->sign() == 0;
}

namespace {

// Functions whose growth at +∞ the comparison of exponentials accounts for:
// exp and log themselves, and heads that are bounded or grow no faster than
// a power of their argument and are analytic where their argument settles.
// Any other head of the variable (erf, Γ, Ei, …) hides a growth the
// comparison cannot see, so the method does not apply to it.
bool is_tame_head(std::string_view name) {
  return name == fn::exp || name == fn::log || name == fn::sqrt || name == fn::cbrt || name == fn::atan ||
         name == fn::sin || name == fn::cos || name == fn::asinh || name == fn::acosh;
}

// The exp/log form: sinh, cosh, tanh through exp, and every power whose
// exponent depends on the variable as exp(exponent·log base). None when a
// head outside the tame ones depends on the variable.
std::optional<ExprId> exp_log_form(ExprId e, ExprId var, ExprPool& pool,
                                   std::unordered_map<ExprId, std::optional<ExprId>>& memo) {
  if (!contains(e, var, pool)) return e;
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  std::optional<ExprId> out;
  const ExprData n = pool.node(e);
  bool ok = true;
  auto sub = [&](ExprId c) -> ExprId {
    if (!ok) return c;
    auto r = exp_log_form(c, var, pool, memo);
    if (!r) ok = false;
    return r ? *r : c;
  };
  if (const auto* p = n.get_if<node::Pow>()) {
    const ExprId b = sub(p->base), x = sub(p->exp);
    if (ok) {
      if (contains(x, var, pool))
        out = simp(pool.func(fn::exp, {simp(pool.mul({x, pool.func(fn::log, {b})}), pool)}), pool);
      else
        out = simp(pool.pow(b, x), pool);
    }
  } else if (const auto* f = n.get_if<node::Func>()) {
    IdList args = f->args;
    for (ExprId& a : args) a = sub(a);
    if (ok && args.size() == 1) {
      const std::string name = f->name;
      const ExprId u = args[0];
      auto ex = [&](ExprId k) { return pool.func(fn::exp, {simp(pool.mul({k, u}), pool)}); };
      const ExprId half = pool.rational(1, 2), mhalf = pool.rational(-1, 2);
      if (name == fn::sinh) {
        out = simp(pool.add({pool.mul({half, ex(pool.integer(1))}), pool.mul({mhalf, ex(pool.integer(-1))})}), pool);
      } else if (name == fn::cosh) {
        out = simp(pool.add({pool.mul({half, ex(pool.integer(1))}), pool.mul({half, ex(pool.integer(-1))})}), pool);
      } else if (name == fn::tanh) {
        // 1 − 2/(exp(2u) + 1): one exponential, no cancellation to find.
        out = simp(pool.add({pool.integer(1),
                             pool.mul({pool.integer(-2),
                                       pool.pow(pool.add({ex(pool.integer(2)), pool.integer(1)}), pool.integer(-1))})}),
                   pool);
      } else if (name == fn::sqrt) {
        // A power, so that the expansion in ω reads √(ω⁻¹) as ω^(−1/2).
        out = simp(pool.pow(u, pool.rational(1, 2)), pool);
      } else if (is_tame_head(name)) {
        out = simp(pool.func(name, std::move(args)), pool);
      } else {
        ok = false;
      }
    } else if (ok) {
      ok = false;
    }
  } else if (n.is<node::Add>() || n.is<node::Mul>()) {
    IdList cs = limits::children(e, pool);
    for (ExprId& c : cs) c = sub(c);
    if (ok) out = simp(n.is<node::Add>() ? pool.add(std::move(cs)) : pool.mul(std::move(cs)), pool);
  } else if (e != var) {
    ok = false;
  } else {
    out = e;
  }
  if (!ok) out.reset();
  memo[e] = out;
  return out;
}

bool has_log_of(ExprId root, ExprId var, const ExprPool& pool) {
  return kernel::any_arith_node(pool, root, [&](ExprId e, const ExprData&) {
    if (const auto* f = pool.node(e).get_if<node::Func>(); f && f->name == fn::log && contains(e, var, pool)) return true;
    return false;
  });
}

// e with var replaced by exp(var), log(exp(a)) read as a (the variable is
// large and real, so the logarithm's principal branch gives a back).
ExprId move_up(ExprId e, ExprId var, ExprPool& pool) {
  std::unordered_map<ExprId, ExprId> memo;
  auto walk = [&](auto&& self, ExprId id) -> ExprId {
    if (id == var) return pool.func(fn::exp, {var});
    if (!contains(id, var, pool)) return id;
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    ExprId r = kernel::map_children(pool, id, [&](ExprId c) { return self(self, c); });
    if (const auto* f = pool.node(r).get_if<node::Func>(); f && f->name == fn::log && f->args.size() == 1)
      if (const auto* g = pool.node(f->args[0]).get_if<node::Func>(); g && g->name == fn::exp && g->args.size() == 1)
        r = g->args[0];
    r = simp(r, pool);
    memo[id] = r;
    return r;
  };
  return walk(walk, e);
}

// The comparability of exp(u) and exp(v) (u, v → ±∞): the sign of
// log|lim u/v| read as −1 (exp(u) is slower), 0 (same class) or 1 (faster);
// none when the ratio's limit is not known.
std::optional<int> compare_classes(ExprId u, ExprId v, ExprId var, ExprPool& pool) {
  auto L = lim_inf(simp(pool.mul({u, pool.pow(v, pool.integer(-1))}), pool), var, pool);
  if (!L) return std::nullopt;
  if (is_infinity_symbol(*L, pool) || is_minus_infinity(*L, pool)) return 1;
  if (is_zero_number(*L, pool)) return -1;
  if (limits::depends_on(*L, var, pool) || !limits::is_finite_form(*L, pool)) return std::nullopt;
  const SignClass s = limits::sign_class(*L, pool);
  if (s == SignClass::Positive || s == SignClass::Negative) return 0;
  return std::nullopt;
}

Tried gruntz_at(ExprId expr, ExprId var, ExprPool& pool, std::uint32_t ups);

}  // namespace

Tried gruntz_limit(ExprId expr, ExprId var, ExprPool& pool) { return gruntz_at(expr, var, pool, 0); }

namespace {

// The input holds no exponential the method can compare (or a head outside
// exp/log and the bounded ones): a refusal where an exponential is there,
// one level up when only logarithms are, else the other routes of the caller.
Tried without_exponentials(ExprId expr, ExprId e0, const std::optional<ExprId>& form, ExprId var, ExprPool& pool,
                           std::uint32_t ups) {
  if (!form) {
    std::vector<Candidate> any;
    bool undecided = false;
    collect_exponentials(e0, var, any, undecided, pool);
    if (!any.empty() || undecided) return std::unexpected(LimitError::could_not_compute());
    return std::nullopt;
  }
  // No exponential: the variable is the fastest term. One level up
  // (x → exp(x)) the comparison applies; when it does not settle the
  // limit there, the other routes of the caller take the input.
  if (ups == 0 && !has_exponential(*form, pool) && has_log_of(*form, var, pool)) {
    auto up = gruntz_at(move_up(*form, var, pool), var, pool, ups + 1);
    if (up && *up) return up;
    return std::nullopt;
  }
  // Without an exponential in the input the simplified form is handed to
  // the other routes of the caller instead: a nested limit of it would run
  // this method again on every level.
  if (*form == expr || !has_exponential(expr, pool)) return std::nullopt;
  auto r = lim_inf(*form, var, pool);
  if (!r) return std::unexpected(r.error());
  return *r;
}

// The most rapidly varying class: a fastest member, then every member of its
// class in the order found. A comparison without an answer leaves the class
// unknown, which is a refusal.
struct FastestClass {
  std::vector<Candidate> members;
  ExprId fastest_arg;
};
std::expected<FastestClass, LimitError> most_rapid_class(const std::vector<Candidate>& found, ExprId var,
                                                         ExprPool& pool) {
  std::vector<Candidate> cands;
  for (const Candidate& c : found) {
    bool dup = false;
    for (const Candidate& d : cands) dup = dup || d.exp_node == c.exp_node;
    if (!dup) cands.push_back(c);
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < cands.size(); ++i) {
    if (auto g = guards(pool)) return std::unexpected(*g);
    auto c = compare_classes(cands[i].arg, cands[best].arg, var, pool);
    if (!c) return std::unexpected(LimitError::could_not_compute());
    if (*c > 0) best = i;
  }
  FastestClass out{{}, cands[best].arg};
  for (std::size_t i = 0; i < cands.size(); ++i) {
    if (i == best) {
      out.members.push_back(cands[i]);
      continue;
    }
    auto c = compare_classes(cands[i].arg, cands[best].arg, var, pool);
    if (!c || *c > 0) return std::unexpected(LimitError::could_not_compute());
    if (*c == 0) out.members.push_back(cands[i]);
  }
  return out;
}

// Whether the fastest exponential outgrows the variable itself (which
// belongs to the class of exp(log x)). exp(u) with u/x not tending to 0
// outgrows x at once; only a slower argument needs the comparison with
// log x (which on x itself would ask for this same limit again).
bool outgrows_variable(ExprId arg, ExprId var, ExprPool& pool) {
  auto vs_x = compare_classes(arg, var, var, pool);
  if (vs_x && *vs_x >= 0) return true;
  if (!vs_x) return false;
  vs_x = compare_classes(arg, pool.func(fn::log, {var}), var, pool);
  return vs_x && *vs_x > 0;
}

// log is not analytic at ω = 0: log(c·ω^k) = log c + k·g, since ω = exp(g);
// for A = c·ω^k·(1 + o(1)), log A = log c + k·g + log(A/(c·ω^k)), the last
// an analytic function of ω near 0. Other nodes stand.
ExprId split_log_at_omega(ExprId out, ExprId W, ExprId g, ExprPool& pool) {
  const auto* f = pool.node(out).get_if<node::Func>();
  if (!f || f->name != fn::log || f->args.size() != 1 || !contains(f->args[0], W, pool)) return out;
  const ExprId A = f->args[0];
  if (auto m = omega_monomial(A, W, pool))
    return simp(pool.add({pool.func(fn::log, {m->first}), pool.mul({m->second, g})}), pool);
  if (auto lead = leading_power(A, W, pool)) {
    const auto [c, k] = *lead;
    const ExprId rest = simp(pool.mul({A, pool.pow(c, pool.integer(-1)), pool.pow(W, pool.integer_i64(-k))}), pool);
    return simp(pool.add({pool.func(fn::log, {c}), pool.mul({pool.integer_i64(k), g}), pool.func(fn::log, {rest})}),
                pool);
  }
  return out;
}

// ω = exp(g) → 0⁺ becomes the positive symbol W; every member of the class
// is exp(r)·W^c with r of a slower class, rewritten inside its own argument
// too. The rewritten expression in W.
std::expected<ExprId, LimitError> rewrite_in_omega(ExprId e1, const std::vector<Candidate>& selected, ExprId W,
                                                   ExprId var, ExprPool& pool, ExprId& g) {
  std::optional<ExprId> omega;
  for (const Candidate& c : selected) {
    auto L = lim_inf(c.arg, var, pool);
    if (!L) return std::unexpected(L.error());
    if (!omega && is_minus_infinity(*L, pool)) {
      omega = c.exp_node;
      g = c.arg;
    }
  }
  if (!omega) g = simp(pool.mul({pool.integer(-1), selected[0].arg}), pool);
  std::unordered_map<ExprId, std::pair<ExprId, ExprId>> parts;  // exp node → (r, c)
  for (const Candidate& c : selected) {
    if (c.arg == g) {
      parts[c.exp_node] = {pool.integer(0), pool.integer(1)};
      continue;
    }
    auto ck = lim_inf(simp(pool.mul({c.arg, pool.pow(g, pool.integer(-1))}), pool), var, pool);
    if (!ck || limits::depends_on(*ck, var, pool) || !limits::is_finite_form(*ck, pool))
      return std::unexpected(LimitError::could_not_compute());
    parts[c.exp_node] = {simp(pool.add({c.arg, pool.mul({pool.integer(-1), *ck, g})}), pool), *ck};
  }
  std::unordered_map<ExprId, ExprId> done;
  auto rewrite_w = [&](auto&& self, ExprId id) -> ExprId {
    if (!contains(id, var, pool)) return id;
    if (auto it = done.find(id); it != done.end()) return it->second;
    ExprId out;
    if (auto it = parts.find(id); it != parts.end()) {
      const ExprId r = self(self, it->second.first);
      out = simp(pool.mul({pool.func(fn::exp, {r}), pool.pow(W, it->second.second)}), pool);
    } else {
      out = simp(kernel::map_children(pool, id, [&](ExprId c) { return self(self, c); }), pool);
      out = split_log_at_omega(out, W, g, pool);
    }
    done[id] = out;
    return out;
  };
  return rewrite_w(rewrite_w, e1);
}

// The limit read from the leading term c·W^k of the rewritten expression.
Tried from_leading_term(ExprId e2, ExprId W, ExprId var, ExprPool& pool) {
  OmegaTerm lt = leading_term(e2, W, pool);
  if (!lt.found || contains(lt.coefficient, W, pool)) return std::unexpected(LimitError::could_not_compute());
  if (lt.sign > 0) return pool.integer(0);
  if (lt.sign == 0) {
    auto r = lim_inf(lt.coefficient, var, pool);
    if (!r) return std::unexpected(r.error());
    return *r;
  }
  if (auto s = sign_at_infinity(lt.coefficient, var, pool)) return signed_infinity(*s, pool);
  limits::record_sign_dependence(lt.coefficient, var, pool);
  return std::nullopt;
}

Tried gruntz_at(ExprId expr, ExprId var, ExprPool& pool, std::uint32_t ups) {
  if (DEPTH() > 7) return std::nullopt;
  if (auto g = guards(pool)) return std::unexpected(*g);
  DepthScope depth;

  SimplifyConfig config;
  const ExprId e0 = rules::simplify_with_rules(expr, pool, rules::limit_rules(), config).value;
  std::unordered_map<ExprId, std::optional<ExprId>> memo;
  const auto form = exp_log_form(e0, var, pool, memo);

  std::vector<Candidate> found;
  bool undecided = false;
  if (form) collect_exponentials(*form, var, found, undecided, pool);
  if (!form || found.empty()) return without_exponentials(expr, e0, form, var, pool, ups);
  if (undecided) return std::unexpected(LimitError::could_not_compute());
  const ExprId e1 = *form;
  auto cls = most_rapid_class(found, var, pool);
  if (!cls) return std::unexpected(cls.error());
  // Unless the fastest exponential outgrows the variable, the comparison
  // moves one level up (x → exp(x)), where the variable is slower than
  // every exponential.
  if (!outgrows_variable(cls->fastest_arg, var, pool)) {
    if (ups >= 3) return std::unexpected(LimitError::could_not_compute());
    return gruntz_at(move_up(e1, var, pool), var, pool, ups + 1);
  }
  const ExprId W = pool.symbol("__lt_w", Domain::Positive);
  ExprId g;
  auto e2 = rewrite_in_omega(e1, cls->members, W, var, pool, g);
  if (!e2) return std::unexpected(e2.error());
  return from_leading_term(*e2, W, var, pool);
}

}  // namespace

}  // namespace vantorel::gruntz
