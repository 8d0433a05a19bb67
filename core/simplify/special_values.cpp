// Exact trigonometric values at rational multiples of π, the singular
// arguments of function heads, and the undefined-part walk.
#include "core/simplify/special_values.hpp"

#include "core/kernel/visit.hpp"
#include "core/simplify/assumptions.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/rules.hpp"

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>


namespace vantorel::rules {
namespace {

bool is_pi_symbol(ExprId e, const ExprPool& pool) {
  const auto* s = pool.node(e).get_if<node::Symbol>();
  return s && s->name == "pi";
}

bool is_infinity(ExprId e, const ExprPool& pool) {
  const auto* s = pool.node(e).get_if<node::Symbol>();
  return s && s->name == "∞";
}

std::optional<BigRat> exact(ExprId e, const ExprPool& pool) {
  const ExprKind k = pool.kind(e);
  if (k != ExprKind::Integer && k != ExprKind::Rational) return std::nullopt;
  return *pool.as_rational(e);
}

// The values of sin on the twelfths of π in the first quadrant.
enum class Val : std::uint8_t { Zero, Half, HalfSqrt2, HalfSqrt3, One, Sqrt3, ThirdSqrt3, Pole, None };

Val sin_twelfths(long k, int& sign) {
  // k in [0, 24): sin(kπ/12).
  sign = 1;
  if (k >= 12) sign = -1, k -= 12;
  if (k > 6) k = 12 - k;
  switch (k) {
    case 0: return Val::Zero;
    case 2: return Val::Half;
    case 3: return Val::HalfSqrt2;
    case 4: return Val::HalfSqrt3;
    case 6: return Val::One;
    default: return Val::None;
  }
}

Val tan_twelfths(long k, int& sign) {
  // k in [0, 12): tan(kπ/12).
  sign = 1;
  if (k > 6) sign = -1, k = 12 - k;
  switch (k) {
    case 0: return Val::Zero;
    case 2: return Val::ThirdSqrt3;
    case 3: return Val::One;
    case 4: return Val::Sqrt3;
    case 6: return Val::Pole;
    default: return Val::None;
  }
}

ExprId value_node(Val v, int sign, ExprPool& pool) {
  ExprId out;
  auto root = [&](long n) { return pool.pow(pool.integer(n), pool.rational(1, 2)); };
  switch (v) {
    case Val::Zero: return pool.integer(0);
    case Val::Half: out = pool.rational(1, 2); break;
    case Val::One: out = pool.integer(1); break;
    case Val::HalfSqrt2: out = pool.mul({pool.rational(1, 2), root(2)}); break;
    case Val::HalfSqrt3: out = pool.mul({pool.rational(1, 2), root(3)}); break;
    case Val::Sqrt3: out = root(3); break;
    case Val::ThirdSqrt3: out = pool.mul({pool.rational(1, 3), root(3)}); break;
    default: return pool.integer(0);
  }
  return sign < 0 ? pool.mul({pool.integer(-1), out}) : out;
}

// 12·q reduced into [0, period·12) when it is an integer.
std::optional<long> twelfths(const BigRat& q, long period) {
  BigRat t;
  mpq_mul(t.get(), q.get(), BigRat(BigInt(12), BigInt(1)).get());
  if (!t.den_is_one()) return std::nullopt;
  BigInt n = t.num();
  BigInt r;
  mpz_fdiv_r_ui(r.get(), n.get(), static_cast<unsigned long>(12 * period));
  return static_cast<long>(r.to_i64());
}

}  // namespace

std::optional<BigRat> rational_multiple_of_pi(ExprId e, const ExprPool& pool) {
  if (is_pi_symbol(e, pool)) return BigRat(BigInt(1), BigInt(1));
  if (auto q = exact(e, pool); q && q->sign() == 0) return q;
  const auto* m = pool.node(e).get_if<node::Mul>();
  if (!m || m->factors.size() != 2) return std::nullopt;
  for (int i = 0; i < 2; ++i)
    if (is_pi_symbol(m->factors[i], pool))
      if (auto q = exact(m->factors[1 - i], pool)) return q;
  return std::nullopt;
}

std::optional<ExprId> trig_at_rational_pi(std::string_view name, ExprId arg, ExprPool& pool) {
  const bool s = name == fn::sin, c = name == fn::cos, t = name == fn::tan;
  if (!s && !c && !t) return std::nullopt;
  auto q = rational_multiple_of_pi(arg, pool);
  if (!q) return std::nullopt;
  int sign = 1;
  Val v;
  if (t) {
    auto k = twelfths(*q, 1);
    if (!k) return std::nullopt;
    v = tan_twelfths(*k, sign);
  } else {
    auto k = twelfths(*q, 2);
    if (!k) return std::nullopt;
    v = sin_twelfths(c ? (*k + 6) % 24 : *k, sign);
  }
  if (v == Val::None || v == Val::Pole) return std::nullopt;
  return value_node(v, sign, pool);
}

namespace {

// The heads that have a singular argument, and where.
enum class Singular : std::uint8_t { None, AtZero, AtOne, AtNonPositiveInteger, AtOddHalfPi };

Singular singular_kind(std::string_view name) {
  if (name == fn::log || name == fn::Ei || name == fn::Ci || name == fn::Chi) return Singular::AtZero;
  if (name == fn::li) return Singular::AtOne;
  if (name == fn::gamma || name == fn::digamma || name == fn::trigamma) return Singular::AtNonPositiveInteger;
  if (name == fn::tan) return Singular::AtOddHalfPi;
  return Singular::None;
}

}  // namespace

bool is_head_singular_at_value(std::string_view name, const BigRat& q, bool times_pi) {
  switch (singular_kind(name)) {
    case Singular::AtZero: return q.sign() == 0;
    case Singular::AtOne: return !times_pi && mpq_cmp_si(q.get(), 1, 1) == 0;
    case Singular::AtNonPositiveInteger: return (!times_pi || q.sign() == 0) && q.den_is_one() && q.sign() <= 0;
    case Singular::AtOddHalfPi: {
      if (!times_pi) return false;
      auto k = twelfths(q, 1);
      return k && *k == 6;
    }
    case Singular::None: return false;
  }
  return false;
}

namespace {

// Some integer k ≤ top may lie in b (top = 0, or no bound when `any`).
bool may_hold_integer(const ArbBall& b, bool any) {
  if (b.is_whole_line()) return true;
  const BigFloat lo = b.lower(), hi = b.upper();
  if (!any && mpfr_cmp_d(lo.get(), 0.5) > 0) return false;
  // Some integer lies in [lo, hi] exactly when ceil(lo) ≤ hi.
  BigFloat c(lo.prec());
  mpfr_ceil(c.get(), lo.get());
  return mpfr_lessequal_p(c.get(), hi.get()) != 0;
}

}  // namespace

bool may_be_head_singular_in(std::string_view name, const ArbBall& b) {
  const std::uint32_t prec = b.prec();
  switch (singular_kind(name)) {
    case Singular::AtZero: return b.contains_zero();
    case Singular::AtOne: return ArbBall::sub(b, ArbBall::exact_si(1, prec)).contains_zero();
    case Singular::AtNonPositiveInteger: return may_hold_integer(b, false);
    case Singular::AtOddHalfPi: {
      auto q = ArbBall::div(b, ArbBall::pi(prec));
      if (!q) return true;
      return may_hold_integer(ArbBall::sub(*q, ArbBall::from_rational(BigRat(1, 2), prec)), true);
    }
    case Singular::None: return false;
  }
  return true;
}

bool is_head_singular_at(std::string_view name, ExprId arg, const ExprPool& pool) {
  if (auto q = exact(arg, pool)) return is_head_singular_at_value(name, *q, false);
  if (auto p = rational_multiple_of_pi(arg, pool)) return is_head_singular_at_value(name, *p, true);
  return false;
}

namespace {

// Whether a part has no value is a fact about the node alone (no assumption
// enters it), so the answers are kept per thread for the pool last asked
// about: the many products with a zero factor met while simplifying one
// expression walk their shared parts once in all, not once per product. The
// pool is told by its serial, never by its address.
struct KeptAnswers {
  std::uint64_t pool_serial = 0;  // the serial of no pool
  std::unordered_map<ExprId, bool> undefined, infinite;
};
constexpr std::size_t kKeptCap = std::size_t{1} << 20;
thread_local KeptAnswers t_kept;

KeptAnswers& kept_for(const ExprPool& pool) {
  if (t_kept.pool_serial != pool.serial() || t_kept.undefined.size() + t_kept.infinite.size() > kKeptCap) {
    t_kept.undefined.clear();
    t_kept.infinite.clear();
    t_kept.pool_serial = pool.serial();
  }
  return t_kept;
}

// One walk, answering from and adding to the thread's kept answers.
class UndefinedParts {
 public:
  explicit UndefinedParts(const ExprPool& pool)
      : pool_(pool), memo_(kept_for(pool).undefined), inf_memo_(t_kept.infinite) {}

  bool operator()(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    const ExprData& n = pool_.node(id);
    bool bad = false;
    if (const auto* f = n.get_if<node::Float>()) {
      bad = f->value.is_nan();
    } else if (const auto* p = n.get_if<node::Pow>()) {
      auto b = exact(p->base, pool_);
      auto x = exact(p->exp, pool_);
      bad = b && b->sign() == 0 && x && x->sign() <= 0;
    } else if (const auto* fn = n.get_if<node::Func>()) {
      for (ExprId a : fn->args) bad = bad || has_infinity(a);
      if (!bad && fn->args.size() == 1) bad = is_head_singular_at(fn->name, fn->args[0], pool_);
    } else if (const auto* a = n.get_if<node::Add>()) {
      int pos = 0, neg = 0;
      for (ExprId t : a->terms) {
        if (is_infinity(t, pool_)) ++pos;
        else if (const auto* m = pool_.node(t).get_if<node::Mul>()) {
          bool inf = false;
          for (ExprId g : m->factors) inf = inf || is_infinity(g, pool_);
          if (inf) ++neg;  // c·∞ of either sign: counted apart from +∞
        }
      }
      bad = pos + neg > 1 && neg > 0;
    }
    if (!bad) n.for_each_child([&](ExprId c) { bad = bad || (*this)(c); });
    memo_[id] = bad;
    return bad;
  }

 private:
  bool has_infinity(ExprId id) {
    if (auto it = inf_memo_.find(id); it != inf_memo_.end()) return it->second;
    bool found = is_infinity(id, pool_);
    if (!found) pool_.node(id).for_each_child([&](ExprId c) { found = found || has_infinity(c); });
    return inf_memo_[id] = found;
  }

  const ExprPool& pool_;
  std::unordered_map<ExprId, bool>& memo_;
  std::unordered_map<ExprId, bool>& inf_memo_;
};

// Leaves that always have a value; most factors of the products that meet a
// zero are these, and they are answered without a walk.
bool is_valued_leaf(ExprId id, const ExprPool& pool) {
  const ExprKind k = pool.kind(id);
  return k == ExprKind::Integer || k == ExprKind::Rational || (k == ExprKind::Symbol && !is_infinity(id, pool));
}

}  // namespace

bool has_undefined_part(ExprId e, const ExprPool& pool) { return UndefinedParts(pool)(e); }

bool zero_product_has_no_value(const IdList& factors, const ExprPool& pool) {
  std::optional<UndefinedParts> walk;
  for (ExprId f : factors) {
    if (is_valued_leaf(f, pool)) continue;
    if (is_zero_to_negative_power(f, pool) || touches_non_finite(f, pool)) return true;
    if (!walk) walk.emplace(pool);
    if ((*walk)(f)) return true;
  }
  return false;
}

struct SingularHeadScope::Cache {
  const ExprPool* pool;
  std::size_t ambient_depth;
  // Nested heads substitute nested arguments (tan(tan(x)) and then tan(x)):
  // their simplifications share one pass per raw node, so a k-fold nesting
  // costs k passes, not k².
  PassMemo passes;
  // One per (variable, point): the substituted nodes, and per kind of
  // question the answer for each node.
  struct AtPoint {
    ExprId var, point;
    kernel::NodeMemo<ExprId> substituted;
    std::unordered_map<ExprId, bool> answers[2];  // [poles_only]
  };
  std::vector<std::unique_ptr<AtPoint>> points;

  AtPoint& at(ExprId var, ExprId point) {
    for (auto& p : points)
      if (p->var == var && p->point == point) return *p;
    points.push_back(std::make_unique<AtPoint>(AtPoint{var, point, {}, {}}));
    return *points.back();
  }
};

namespace {
thread_local SingularHeadScope::Cache* t_singular_cache = nullptr;
}

SingularHeadScope::SingularHeadScope(const ExprPool& pool) {
  if (t_singular_cache) return;
  owned_ = new Cache{&pool, assumptions::ambient_depth(), {}, {}};
  t_singular_cache = owned_;
}

SingularHeadScope::~SingularHeadScope() {
  if (!owned_) return;
  t_singular_cache = nullptr;
  delete owned_;
}

namespace {
// The open scope's cache when it serves this pool under these assumptions.
SingularHeadScope::Cache* cache_for(const ExprPool& pool) {
  SingularHeadScope::Cache* c = t_singular_cache;
  if (c && (c->pool != &pool || c->ambient_depth != assumptions::ambient_depth())) return nullptr;
  return c;
}
}  // namespace

ExprId simplify_value_shared(ExprId e, ExprPool& pool) {
  if (SingularHeadScope::Cache* c = cache_for(pool)) return simplify_sharing(e, pool, c->passes).value;
  return simplify(e, pool).value;
}

bool has_singular_head_at(ExprId e, ExprId var, ExprId point, ExprPool& pool, bool poles_only) {
  SingularHeadScope::Cache* shared = cache_for(pool);
  std::optional<SingularHeadScope::Cache> local;
  if (!shared) local.emplace(SingularHeadScope::Cache{&pool, 0, {}, {}});
  SingularHeadScope::Cache& cache = shared ? *shared : *local;
  SingularHeadScope::Cache::AtPoint& here = cache.at(var, point);
  std::unordered_map<ExprId, bool>& kept = here.answers[poles_only ? 1 : 0];
  // This call's answers join the kept ones only if no simplification in it
  // was stopped early.
  std::unordered_map<ExprId, bool> memo;
  bool stopped = false;
  const SubstMap at_point{{var, point}};
  // The same substitution as pool.subs, with one memo for all the heads.
  auto subs = [&](auto&& self, ExprId id) -> ExprId {
    return here.substituted.get(id, [&](ExprId i) {
      if (i == var) return point;
      switch (pool.kind(i)) {
        case ExprKind::RootSum:
        case ExprKind::Forall:
        case ExprKind::Exists: return pool.subs(i, at_point);  // bound variables
        default: return kernel::map_children(pool, i, [&](ExprId c) { return self(self, c); });
      }
    });
  };
  auto walk = [&](auto&& self, ExprId id) -> bool {
    if (id == var) return false;
    if (auto it = kept.find(id); it != kept.end()) return it->second;
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    bool found = false;
    IdList kids;
    pool.node(id).for_each_child([&](ExprId c) { kids.push_back(c); });
    if (kids.empty()) return memo[id] = false;
    for (ExprId c : kids) found = found || self(self, c);
    if (!found) {
      if (const auto* f = pool.node(id).get_if<node::Func>(); f && f->args.size() == 1) {
        const std::string name = f->name;
        const ExprId arg = f->args[0];
        const Singular kind = singular_kind(name);
        const bool logarithmic = kind == Singular::AtZero || kind == Singular::AtOne;
        if (kind == Singular::None || (poles_only && logarithmic)) return memo[id] = false;
        bool halted = false;
        const ExprId at = simplify_sharing(subs(subs, arg), pool, cache.passes, &halted).value;
        stopped = stopped || halted;
        found = at != arg && is_head_singular_at(name, at, pool);
      }
    }
    return memo[id] = found;
  };
  const bool found = walk(walk, e);
  if (shared && !stopped) kept.merge(memo);
  return found;
}

}  // namespace vantorel::rules
