// The parameter values a limit's value does not cover. The rules compute a
// limit with free parameters generically: a coefficient that holds a
// parameter is taken as non-zero, so x/(a·x + 1) → 1/a at +∞ although at
// a = 0 the limit is +∞. After a value is found, the coefficients whose
// vanishing can change it are collected from the expression (the leading
// coefficient of every sum at the point, the parameter factors of every
// product, symbolic exponents, the denominators of the value), and each is
// settled: its sign is known, its zeros are excluded by the domains and
// the ambient facts, the limit at each rational zero is computed and is the
// value there anyway, or it stays as a side condition `g ≠ 0` of the answer.
#include <algorithm>
#include <unordered_map>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/calculus/limits/limits.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/real_roots.hpp"
#include "core/poly/unipoly.hpp"
#include "core/simplify/ambient_facts.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel::limits {

std::vector<SideCondition>& SIDE_CONDITIONS() {
  thread_local std::vector<SideCondition> slot;
  return slot;
}
std::vector<SideCondition> last_side_conditions() { return SIDE_CONDITIONS(); }

namespace {

ExprId fold_units(ExprId e, ExprPool& pool, std::unordered_map<ExprId, ExprId>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  const ExprData n = pool.node(e);
  ExprId out = e;
  const auto* p = n.get_if<node::Pow>();
  if (const auto b = p ? pool.as_rational(p->base) : std::nullopt; b && *b == BigRat(BigInt(1), BigInt(1))) {
    out = pool.integer(1);
  } else if (IdList cs = children(e, pool); !cs.empty()) {
    const IdList before = cs;
    for (ExprId& c : cs) c = fold_units(c, pool, memo);
    if (cs != before) {
      if (n.kind() == ExprKind::Add) out = pool.add(std::move(cs));
      else if (n.kind() == ExprKind::Mul) out = pool.mul(std::move(cs));
      else if (p) out = pool.pow(cs[0], cs[1]);
      else out = pool.func(n.as<node::Func>().name, std::move(cs));
    }
  }
  memo.emplace(e, out);
  return out;
}

}  // namespace

ExprId fold_unit_powers(ExprId e, ExprPool& pool) {
  std::unordered_map<ExprId, ExprId> memo;
  return fold_units(e, pool, memo);
}


namespace {

// Candidates beyond this many are kept as conditions without a limit at
// their zeros: each zero costs one more limit computation.
constexpr std::size_t kMaxSpecialisations = 8;
constexpr std::uint32_t kLeadingTerms = 6;

IdList parameters_of(ExprId e, ExprId var, const ExprPool& pool) {
  std::set<ExprId> symbols;
  poly::collect_free_symbols(e, pool, symbols);
  IdList out;
  for (ExprId s : symbols)
    if (s != var && !pool.is_pi(s) && !pool.is_imaginary_unit(s) && !is_pos_infinity(s, pool) &&
        !has_internal_symbol(s, pool))
      out.push_back(s);
  return out;
}

// Whether e holds a power of 0 (0^(a+1) of a substitution at the point),
// which no coefficient of a limit's value holds.
bool has_power_of_zero(ExprId e, const ExprPool& pool) {
  if (const auto* p = pool.node(e).get_if<node::Pow>()) {
    const auto b = pool.as_rational(p->base);
    if (b && b->sign() == 0) return true;
  }
  for (ExprId c : children(e, pool))
    if (has_power_of_zero(c, pool)) return true;
  return false;
}

class Collector {
 public:
  Collector(ExprId root, ExprId var, ExprId point, OptDirection dir, bool value_infinite, ExprPool& pool)
      : var_(var), point_(point), dir_(dir), root_(root), value_infinite_(value_infinite), pool_(pool) {}

  // A coefficient whose zero may change the limit: split into the factors
  // that can vanish (a product vanishes where a factor does, b^k where b
  // does, exp never).
  void add(ExprId g) {
    g = simp(g, pool_);
    if (parameters_of(g, var_, pool_).empty() || has_power_of_zero(g, pool_) || rules::has_undefined_part(g, pool_))
      return;
    const ExprData n = pool_.node(g);
    if (n.kind() == ExprKind::Mul) {
      for (ExprId f : n.as<node::Mul>().factors) add(f);
      return;
    }
    if (const auto* p = n.get_if<node::Pow>()) {
      add(p->base);
      return;
    }
    if (const auto* f = n.get_if<node::Func>(); f && f->name == fn::exp) return;
    if (std::find(out_.begin(), out_.end(), g) == out_.end()) out_.push_back(g);
  }

  void walk(ExprId e) {
    if (!seen_.insert(e).second || !depends_on(e, var_, pool_)) return;
    const ExprData n = pool_.node(e);
    if (n.kind() == ExprKind::Mul) {
      // A constant factor c of the whole expression scales its limit: where
      // c vanishes a finite limit c·w is 0, the value's there. A divisor
      // 1/c is no such factor: where c vanishes the expression has no value
      // (atan(x)/a → 0 at 0 holds only for a ≠ 0).
      for (ExprId f : n.as<node::Mul>().factors)
        if (!depends_on(f, var_, pool_) && (e != root_ || value_infinite_ || is_divisor(f))) add(f);
    } else if (n.kind() == ExprKind::Add) {
      const IdList lead = leading_coefficients(e);
      // The whole expression's own leading term c·h^k with k ≥ 0 is its
      // limit (c, or 0): where c vanishes the limit is the value's there.
      const bool own_value = e == root_ && lead_exponent_ && lead_exponent_->sign() >= 0;
      if (!own_value)
        for (ExprId c : lead) add(c);
    } else if (const auto* p = n.get_if<node::Pow>()) {
      const bool base_dep = depends_on(p->base, var_, pool_), exp_dep = depends_on(p->exp, var_, pool_);
      if (base_dep && !exp_dep) add(p->exp);
      if (!base_dep && exp_dep) {
        // b^u: where b is 0 or ±1 its growth changes.
        add(p->base);
        add(pool_.add({p->base, pool_.integer(-1)}));
        add(pool_.add({p->base, pool_.integer(1)}));
      }
    }
    for (ExprId c : children(e, pool_)) walk(c);
  }

  // The denominators of the value: where one vanishes the value has none.
  void value_denominators(ExprId L) {
    if (const auto* p = pool_.node(L).get_if<node::Pow>()) {
      auto q = pool_.as_rational(p->exp);
      if (q && q->sign() < 0) add(p->base);
    }
    for (ExprId c : children(L, pool_)) value_denominators(c);
  }

  const IdList& candidates() const { return out_; }

  // b^k with k a negative number or known negative.
  bool is_divisor(ExprId f) const {
    const auto* p = pool_.node(f).get_if<node::Pow>();
    if (!p) return false;
    if (const auto k = pool_.as_rational(p->exp)) return k->sign() < 0;
    return known_sign(p->exp, pool_) == SignClass::Negative;
  }

 private:
  // The coefficient of the leading power of a sum at the point, read from
  // its Laurent series in h = var − point (t = ±1/var at ±∞); where no
  // series exists, the coefficient of every var-dependent part of its terms.
  IdList leading_coefficients(ExprId S) {
    lead_exponent_.reset();
    ExprId e = S, v = var_, p = point_;
    if (is_pos_infinity(point_, pool_) || is_neg_infinity(point_, pool_)) {
      v = pool_.symbol("__lt_cond_t", Domain::Positive);
      const ExprId inv = pool_.pow(v, pool_.integer(-1));
      e = simp(pool_.subs(S, SubstMap{{var_, is_neg_infinity(point_, pool_) ? pool_.mul({pool_.integer(-1), inv}) : inv}}),
               pool_);
      p = pool_.integer(0);
    }
    // Coefficients without a value (a radical with a pole inside) end the
    // series route; so does a run of zero coefficients as long as it reads.
    if (auto tc = series::taylor_coefficients(e, v, p, kLeadingTerms, pool_)) {
      for (std::size_t i = 0; i < tc->coefficients.size(); ++i) {
        const ExprId s = simp(tc->coefficients[i], pool_);
        if (has_power_of_zero(s, pool_) || rules::has_undefined_part(s, pool_)) break;
        if (!is_zero(s, pool_)) {
          lead_exponent_ = BigRat(BigInt(std::int64_t(tc->valuation) + std::int64_t(i)), BigInt(1));
          return {s};
        }
      }
      // No term among the first few: the routes below look further.
    }
    // Radicals: a Puiseux expansion from each side in scope (a·x + √(x² + 1)
    // leads with (a + 1)·x at +∞).
    if (auto lead = puiseux_leading(e, v, p)) return *lead;
    IdList out;
    if (!is_pos_infinity(point_, pool_) && !is_neg_infinity(point_, pool_)) {
      const ExprId at = simp(pool_.subs(S, SubstMap{{var_, point_}}), pool_);
      if (!is_zero(at, pool_) && !rules::has_undefined_part(at, pool_)) out.push_back(at);
    }
    std::vector<std::pair<ExprId, IdList>> groups;  // var-dependent part → coefficients
    for (ExprId term : pool_.node(S).as<node::Add>().terms) {
      auto [free, dep] = partition_by_dependence(mul_factors(term, pool_), var_, pool_);
      const ExprId kernel = dep.empty() ? pool_.integer(1) : simp(pool_.mul(dep), pool_);
      const ExprId coeff = free.empty() ? pool_.integer(1) : pool_.mul(free);
      auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == kernel; });
      if (it == groups.end()) groups.push_back({kernel, {coeff}});
      else it->second.push_back(coeff);
    }
    for (auto& [kernel, coeffs] : groups) out.push_back(pool_.add(std::move(coeffs)));
    return out;
  }

  // The leading coefficients of e in rational powers of h = v − p from the
  // sides the limit approaches (the right one at ±∞, where e is already in
  // t); nothing when an expansion fails or shows no term up to h^6.
  std::optional<IdList> puiseux_leading(ExprId e, ExprId v, ExprId p) {
    std::vector<int> sides;
    if (is_pos_infinity(point_, pool_) || is_neg_infinity(point_, pool_) || dir_ == LimitDirection::Plus) sides = {1};
    else if (dir_ == LimitDirection::Minus) sides = {-1};
    else sides = {1, -1};
    const ExprId h = pool_.symbol("__lt_cond_h", Domain::Positive);
    // The expansion shares the limit's intern allowance.
    const std::uint64_t ceiling = series::intern_ceiling(WORK_INTERNS / 10);
    const std::uint64_t saved = std::exchange(puiseux::NODE_CEILING(), ceiling);
    IdList out;
    bool ok = true;
    for (int side : sides) {
      const ExprId shifted = pool_.add({p, side > 0 ? h : pool_.mul({pool_.integer(-1), h})});
      auto ps = puiseux::expand(simp(pool_.subs(e, SubstMap{{v, shifted}}), pool_), h, BigRat(BigInt(6), BigInt(1)),
                                0, pool_);
      std::optional<ExprId> lead;
      if (ps)
        for (const auto& [q, c] : ps->terms)
          if (const ExprId s = simp(c, pool_); !is_zero(s, pool_)) {
            lead = s;
            if (!lead_exponent_ || q < *lead_exponent_) lead_exponent_ = q;
            break;
          }
      if (!lead) {
        ok = false;
        break;
      }
      out.push_back(*lead);
    }
    puiseux::NODE_CEILING() = saved;
    if (!ok) {
      lead_exponent_.reset();
      return std::nullopt;
    }
    return out;
  }

  ExprId var_, point_;
  OptDirection dir_;
  ExprId root_;
  bool value_infinite_;
  // The exponent of the leading term the last leading_coefficients read off
  // a series (the least over the sides); none from the fallback.
  std::optional<BigRat> lead_exponent_;
  ExprPool& pool_;
  std::unordered_set<ExprId> seen_;
  IdList out_;
};

// Whether the facts in force rule out g = 0: a known sign, a NonZero
// symbol, or a fact g ≠ 0.
bool known_nonzero(ExprId g, const ExprPool& pool) {
  const SignClass s = known_sign(g, pool);
  if (s == SignClass::Positive || s == SignClass::Negative) return true;
  if (const auto* sym = pool.node(g).get_if<node::Symbol>(); sym && sym->domain == Domain::NonZero) return true;
  for (ExprId fact : assumptions::ambient_predicates(pool)) {
    const auto* p = pool.node(fact).get_if<node::Predicate>();
    if (!p || p->kind != PredicateKind::Ne || p->args.size() != 2) continue;
    const bool zero0 = pool.as_rational(p->args[0]) && pool.as_rational(p->args[0])->sign() == 0;
    const bool zero1 = pool.as_rational(p->args[1]) && pool.as_rational(p->args[1])->sign() == 0;
    if ((zero1 && p->args[0] == g) || (zero0 && p->args[1] == g)) return true;
  }
  return false;
}

// Whether the parameter s may take the value r: its domain and every
// ambient fact at s = r.
bool admissible(ExprId s, const BigRat& r, ExprPool& pool) {
  switch (pool.node(s).as<node::Symbol>().domain) {
    case Domain::Positive:
      if (r.sign() <= 0) return false;
      break;
    case Domain::NonNegative:
      if (r.sign() < 0) return false;
      break;
    case Domain::NonZero:
      if (r.sign() == 0) return false;
      break;
    case Domain::Integer:
      if (r.den() != BigInt(1)) return false;
      break;
    case Domain::Real:
    case Domain::Complex:
      break;
  }
  const SubstMap at{{s, pool.rational_big(r.num(), r.den())}};
  for (ExprId fact : assumptions::ambient_predicates(pool)) {
    BallEnv env(128);
    if (ball::eval_predicate(env, pool.subs(fact, at), pool) == ball::kFalse) return false;
  }
  return true;
}

struct Problem {
  ExprId expr, var, point;
  OptDirection dir;
  ExprId value;
};

// Whether the limit at s = r is the value at s = r: computed, confirmed by
// the samples, and equal to it.
bool value_holds_at(const Problem& pr, ExprId s, const BigRat& r, ExprPool& pool) {
  const SubstMap at{{s, pool.rational_big(r.num(), r.den())}};
  const ExprId L = simp(fold_special_values(simp(pool.subs(pr.value, at), pool), pool), pool);
  if (has_zero_power_pole(L, pool) || rules::has_undefined_part(L, pool)) return false;
  // (0·x + 1)^(1/x) is 1^(1/x), which is 1.
  const ExprId e = simp(fold_unit_powers(simp(pool.subs(pr.expr, at), pool), pool), pool);
  const ExprId p = simp(pool.subs(pr.point, at), pool);
  if (rules::has_undefined_part(e, pool)) return false;
  auto M = core_limit(e, pr.var, p, pr.dir, pool);
  if (!M) return false;
  const ExprId m = simp(*M, pool);
  const bool same = m == L || is_zero(simp(pool.add({m, pool.mul({pool.integer(-1), L})}), pool), pool);
  if (!same) return false;
  return !depends_on(e, pr.var, pool) || is_numeric_polynomial(e, pr.var, pool) ||
         numerically_confirmed(e, pr.var, p, pr.dir, m, pool);
}

}  // namespace

std::vector<SideCondition> parameter_conditions(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprId value,
                                                ExprPool& pool) {
  std::vector<SideCondition> out;
  if (parameters_of(expr, var, pool).empty() && parameters_of(point, var, pool).empty()) return out;
  Collector c(expr, var, point, dir, is_pos_infinity(value, pool) || is_neg_infinity(value, pool), pool);
  c.walk(expr);
  c.value_denominators(value);
  const Problem pr{expr, var, point, dir, value};
  std::size_t tried = 0;
  auto keep = [&](ExprId g) {
    const SideCondition cond = SideCondition::non_zero(g);
    if (std::find(out.begin(), out.end(), cond) == out.end()) out.push_back(cond);
  };
  for (ExprId g : c.candidates()) {
    if (known_nonzero(g, pool)) continue;
    const IdList ps = parameters_of(g, var, pool);
    std::optional<UniPolyFactorization> factors;
    if (ps.size() == 1)
      if (auto poly = UniPoly::from_symbolic_rational(g, ps[0], pool); poly && poly->degree() >= 1)
        if (auto f = poly->factor_z()) factors = std::move(*f);
    if (!factors) {
      keep(g);
      continue;
    }
    for (const auto& factor : factors->factors) {
      const UniPoly& q = factor.first;
      const ExprId qe = simp(q.to_expr(pool), pool);
      if (known_nonzero(qe, pool)) continue;
      if (q.degree() == 1) {
        const std::vector<BigInt> k = q.coefficients();
        const BigRat r = -BigRat(k[0], k[1]);
        if (!admissible(ps[0], r, pool)) continue;
        if (tried < kMaxSpecialisations) {
          ++tried;
          if (value_holds_at(pr, ps[0], r, pool)) continue;
        }
        keep(qe);
        continue;
      }
      // A factor without real zeros never vanishes at a real parameter.
      auto roots = real_roots::isolate_real_roots(q);
      if (roots && roots->empty() && pool.node(ps[0]).as<node::Symbol>().domain != Domain::Complex) continue;
      keep(qe);
    }
  }
  return out;
}

}  // namespace vantorel::limits
