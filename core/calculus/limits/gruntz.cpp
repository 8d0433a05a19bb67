// The exp/log limit at +∞: collect the exponentials whose arguments tend to
// ±∞, keep the most rapidly varying ones, write each as a power of one
// small exponential ω times a slower cofactor, and read the limit off the
// leading term in ω. Every nested limit goes through core_limit, so the
// whole computation shares one baseline, one budget and one set of slots.
#include <numeric>
#include <unordered_map>

#include "core/calculus/limits/limits.hpp"
#include "core/simplify/rules.hpp"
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

bool contains(ExprId expr, ExprId target, const ExprPool& pool) {
  return expr == target ||
         limits::any_child(expr, pool, [&](ExprId c) { return contains(c, target, pool); });
}

bool has_exponential(ExprId e, const ExprPool& pool) {
  return is_exp(e, pool) || limits::any_child(e, pool, [&](ExprId c) { return has_exponential(c, pool); });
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

int sign_of(const BigRat& q) { return q.sign(); }

std::optional<std::pair<ExprId, BigRat>> omega_monomial(ExprId e, ExprId omega, ExprPool& pool) {
  if (e == omega) return std::pair{pool.integer(1), BigRat(BigInt(1), BigInt(1))};
  const ExprData n = pool.node(e);
  if (auto* p = n.get_if<node::Pow>()) {
    ExprKind xk = pool.kind(p->exp);
    if (xk != ExprKind::Integer && xk != ExprKind::Rational) return std::nullopt;
    BigRat q = *pool.as_rational(p->exp);
    if (p->base == omega) return std::pair{pool.integer(1), q};
    auto inner = omega_monomial(p->base, omega, pool);
    if (!inner) return std::nullopt;
    BigRat prod;
    mpq_mul(prod.get(), inner->second.get(), q.get());
    return std::pair{simp(pool.pow(inner->first, p->exp), pool), prod};
  }
  if (auto* m = n.get_if<node::Mul>()) {
    bool any = false;
    BigRat exponent;
    IdList coeff;
    for (ExprId f : m->factors) {
      if (auto h = omega_monomial(f, omega, pool)) {
        any = true;
        mpq_add(exponent.get(), exponent.get(), h->second.get());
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
    return std::pair{c, exponent};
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
  if (auto m = omega_monomial(e, omega, pool)) return {true, m->first, sign_of(m->second)};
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
    if (limits::has_zero_power_pole(c, pool)) return {};
    if (is_zero_number(c, pool)) continue;
    const std::int64_t k = std::int64_t(tc->valuation) + std::int64_t(i);
    return {true, c, k > 0 ? 1 : k < 0 ? -1 : 0};
  }
  return {};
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

Tried gruntz_limit(ExprId expr, ExprId var, ExprPool& pool) {
  if (DEPTH() > 7) return std::nullopt;
  if (auto g = guards(pool)) return std::unexpected(*g);
  DepthScope depth;

  SimplifyConfig config;
  const ExprId e1 = rules::simplify_with_rules(expr, pool, rules::limit_rules(), config).value;

  std::vector<Candidate> found;
  bool undecided = false;
  collect_exponentials(e1, var, found, undecided, pool);
  if (undecided) return std::nullopt;
  if (found.empty()) {
    // Without an exponential in the input the simplified form is handed to
    // the other routes of the caller instead: a nested limit of it would run
    // this method again on every level.
    if (e1 == expr || !has_exponential(expr, pool)) return std::nullopt;
    auto r = lim_inf(e1, var, pool);
    if (!r) return std::unexpected(r.error());
    return *r;
  }
  std::vector<Candidate> cands;
  for (const Candidate& c : found) {
    bool dup = false;
    for (const Candidate& d : cands) dup = dup || d.exp_node == c.exp_node;
    if (!dup) cands.push_back(c);
  }
  std::vector<bool> dominated(cands.size(), false);
  if (cands.size() > 1) {
    for (std::size_t i = 0; i < cands.size(); ++i) {
      for (std::size_t j = 0; j < cands.size() && !dominated[i]; ++j) {
        if (i == j) continue;
        if (auto g = guards(pool)) return std::unexpected(*g);
        if (cands[i].arg == cands[j].arg) continue;
        ExprId q = simp(pool.mul({cands[i].arg, pool.pow(cands[j].arg, pool.integer(-1))}), pool);
        auto L = lim_inf(q, var, pool);
        if (L && is_zero_number(*L, pool)) dominated[i] = true;
      }
    }
  }
  std::vector<Candidate> selected;
  for (std::size_t i = 0; i < cands.size(); ++i)
    if (!dominated[i]) selected.push_back(cands[i]);
  if (selected.empty()) return std::nullopt;

  std::optional<ExprId> omega;
  ExprId g;
  for (const Candidate& c : selected) {
    auto L = lim_inf(c.arg, var, pool);
    if (!L) return std::unexpected(L.error());
    if (!omega && is_minus_infinity(*L, pool)) {
      omega = c.exp_node;
      g = c.arg;
    }
  }
  if (!omega) {
    g = simp(pool.mul({pool.integer(-1), selected[0].arg}), pool);
    omega = simp(pool.func(fn::exp, {g}), pool);
  }

  std::unordered_map<ExprId, ExprId> map;
  for (const Candidate& c : selected) {
    if (c.exp_node == *omega) {
      map[c.exp_node] = c.exp_node;
    } else if (c.arg == g) {
      map[c.exp_node] = simp(pool.pow(*omega, pool.integer(1)), pool);
    } else {
      auto ck = lim_inf(simp(pool.mul({c.arg, pool.pow(g, pool.integer(-1))}), pool), var, pool);
      if (!ck) return std::nullopt;
      ExprId r = simp(pool.add({c.arg, pool.mul({pool.integer(-1), *ck, g})}), pool);
      map[c.exp_node] = simp(pool.mul({pool.func(fn::exp, {r}), pool.pow(*omega, *ck)}), pool);
    }
  }
  const ExprId e2 = rewrite(e1, map, pool);

  OmegaTerm lt = leading_term(e2, *omega, pool);
  if (!lt.found) return std::nullopt;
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

}  // namespace vantorel::gruntz
