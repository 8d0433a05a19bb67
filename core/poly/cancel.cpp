// Cancellation: generators, conversion to a reduced rational function, and
// the numerator/denominator pair.
#include "core/poly/cancel.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/budget/budget.hpp"
#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/walk.hpp"
#include "core/simplify/special_values.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::cancel {

Hook<PointBallFn> point_ball_hook{
    [](ExprId, SamplePoint, std::uint32_t, const ExprPool&) -> std::optional<ArbBall> { return std::nullopt; }};

namespace {

using Kind = PolyConversionError::Kind;

bool is_integer(const ExprPool& pool, ExprId id) { return pool.node(id).is<node::Integer>(); }

void add_generator(IdList& extended, ExprId id) {
  if (std::find(extended.begin(), extended.end(), id) == extended.end()) extended.push_back(id);
}

// One conversion of an expression graph: shared sub-expressions (frequent in
// hash-consed pools) are converted once.
class Converter {
 public:
  Converter(const IdList& extended, const ExprPool& pool) : ext_(extended), pool_(pool) {}

  RationalFunction::Result convert(ExprId id) {
    if (auto it = memo_.find(id); it != memo_.end()) return it->second;
    auto r = visit(id);
    if (r) memo_.emplace(id, *r);
    return r;
  }

  // The conversion of a part already converted, without a copy; none for
  // one that was not (or failed).
  const RationalFunction* converted(ExprId id) const {
    auto it = memo_.find(id);
    return it == memo_.end() ? nullptr : &it->second;
  }

 private:
  // The children converted and combined from `unit` by `op` (a sum or a
  // product); the first failure ends it.
  RationalFunction::Result combine(const IdList& children, std::int64_t unit,
                                   RationalFunction::Result (*op)(const RationalFunction&, const RationalFunction&)) {
    RationalFunction acc = RationalFunction::from_integer(unit, ext_);
    for (ExprId c : children) {
      if (budget::parked_stop()) return std::unexpected(PolyConversionError::unsupported_function("(stopped by the budget)"));
      auto r = convert(c);
      if (!r) return r;
      auto s = op(std::move(acc), std::move(*r));
      if (!s) return s;
      acc = std::move(*s);
    }
    return acc;
  }

  RationalFunction::Result visit(ExprId id) {
    if (auto it = std::find(ext_.begin(), ext_.end(), id); it != ext_.end()) {
      const auto slot = static_cast<std::size_t>(it - ext_.begin());
      Exponents key(slot + 1, 0);
      key[slot] = 1;
      MultiPoly m{ext_, {}};
      m.terms.emplace(std::move(key), BigInt(1));
      return RationalFunction::make(std::move(m), MultiPoly::constant_like(ext_, 1));
    }
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case ExprKind::Rational: {
        const BigRat& q = n.as<node::Rational>().value;
        if (q.den_is_one()) break;
        return RationalFunction::make(MultiPoly::constant_from_bigint(ext_, q.num()),
                                      MultiPoly::constant_from_bigint(ext_, q.den()));
      }
      case ExprKind::Add: return combine(n.as<node::Add>().terms, 0, RationalFunction::add);
      case ExprKind::Mul: return combine(n.as<node::Mul>().factors, 1, RationalFunction::mul);
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        const auto* e = pool_.node(p.exp).get_if<node::Integer>();
        if (e == nullptr) break;  // collected as a generator: found above
        if (!e->value.fits_i64()) return std::unexpected(PolyConversionError(Kind::NonConstantExponent));
        auto b = convert(p.base);
        if (!b) return b;
        return RationalFunction::pow(std::move(*b), e->value.to_i64(), ext_);
      }
      default: break;
    }
    auto m = MultiPoly::from_symbolic(pool_, id, ext_);
    if (!m) return std::unexpected(m.error());
    return RationalFunction::make(std::move(*m), MultiPoly::constant_like(ext_, 1));
  }

  const IdList& ext_;
  const ExprPool& pool_;
  std::unordered_map<ExprId, RationalFunction> memo_;
};

// The value of a symbol at sample point `sample`: a fraction spread by the
// symbol's id (distinct symbols rarely share it, so x − y is no zero there,
// and a symbol has the same value in every part of one expression), in the
// symbol's domain, odd enough that a typical expression has no singular
// point there; sample 0 lies in (0, 1), sample 1 below 0 where the domain
// allows, sample 2 in (1, 2), so that arguments defined only there are
// reached too.
BigRat sample_value(ExprId symbol, Domain domain, unsigned sample) {
  const std::uint64_t spread = (std::uint64_t{symbol.raw} * 2654435761u + sample * 40503u) % 4093u;
  const auto j = static_cast<long>(spread);
  if (domain == Domain::Integer) return BigRat(sample == 1 ? -2 - j % 7 : 2 + j % 11, 1);
  const bool signed_domain = domain == Domain::Real || domain == Domain::Complex || domain == Domain::NonZero;
  switch (sample) {
    case 0: return BigRat(1 + j, 4099);
    case 1: return signed_domain ? BigRat(-1 - j, 4099) : BigRat(1 + j, 8209);
    default: return BigRat(4099 + 1 + j, 4099);
  }
}
constexpr unsigned kSamples = 3;

// Whether a dropped generator may have no value anywhere is a fact about its
// node (its symbols' domains are part of it) and the ball evaluator
// installed: the answers are kept per thread for the pool last asked about
// (told by its serial), so the many cancellations of one computation sample
// each generator once.
struct SampledAnswers {
  std::uint64_t pool_serial = 0;  // the serial of no pool
  PointBallFn evaluator = nullptr;
  // Dropped generators that may have no value anywhere; denominators proved
  // not identically zero; generators that are non-constant functions of
  // symbols; the balls of generators, by id and sample.
  std::unordered_map<ExprId, bool> suspect, nonzero, nonconstant;
  std::unordered_map<std::uint64_t, std::optional<ArbBall>> balls;
};
constexpr std::size_t kSampledCap = std::size_t{1} << 16;
thread_local SampledAnswers t_sampled;

SampledAnswers& sampled_for(const ExprPool& pool) {
  const PointBallFn fn = point_ball_hook.get();
  if (t_sampled.pool_serial != pool.serial() || t_sampled.evaluator != fn ||
      t_sampled.suspect.size() + t_sampled.nonzero.size() + t_sampled.nonconstant.size() + t_sampled.balls.size() >
          kSampledCap) {
    t_sampled.suspect.clear();
    t_sampled.nonzero.clear();
    t_sampled.nonconstant.clear();
    t_sampled.balls.clear();
    t_sampled.pool_serial = pool.serial();
    t_sampled.evaluator = fn;
  }
  return t_sampled;
}

// Which of the first n slots, from `first` on, the numerator or the
// denominator of r uses.
std::vector<bool> used_slots(const RationalFunction& r, std::size_t n, std::size_t first) {
  std::vector<bool> used(n, false);
  for (const MultiPoly* m : {&r.numer, &r.denom})
    for (const auto& [key, c] : m->terms)
      for (std::size_t k = first; k < key.size() && k < n; ++k) used[k] = used[k] || key[k] != 0;
  return used;
}

// Whether a generator has no value although no part of it is one of the
// exact undefined forms the pool can see: a function or a power whose
// argument is zero (or a pole) only once reduced, log(x − x), tan(π/2 + x − x),
// (x − x)^(−1/2), or holds a division by such a zero, sin(1/(x − x)). Each
// argument is reduced by this same conversion, its own generators judged
// first; answers are kept per generator for one call.
class ValuelessGenerators {
 public:
  explicit ValuelessGenerators(const ExprPool& pool) : pool_(pool) {}

  // Some generator of `extended` from `first` on has no value.
  bool any(const IdList& extended, std::size_t first) {
    for (std::size_t k = first; k < extended.size(); ++k)
      if (valueless(extended[k])) return true;
    return false;
  }

  // Some generator of `extended` from `first` on that the reduction r drops
  // may have no value anywhere. L − L, L/L and 0·L reduce to 0, 1 and 0 only
  // where L has a value; for a function of a non-constant argument that is
  // proved by one sample point where the argument's ball excludes every
  // singular point of the head (log(x + 1) at x = 7/13): the argument is then
  // not identically one, and the function has values on an open set, where
  // the reduction holds. An argument identically at one
  // (log(sin(x)² + cos(x)² − 1)), or one that no sample encloses, stays
  // suspect, and so does a power with an exponent that is no positive
  // number of a base no sample proves non-zero. Only the dropped generators
  // are judged: one the reduced form keeps carries its lack of value along.
  bool drops_suspect(const RationalFunction& r, const IdList& extended, std::size_t first) {
    const std::vector<bool> used = used_slots(r, extended.size(), first);
    for (std::size_t k = first; k < extended.size(); ++k)
      if (!used[k] && suspect(extended[k])) return true;
    return false;
  }

  // Some denominator of expr (a base under a negative integer power) may be
  // zero everywhere although the reduced denominator r.denom does not keep
  // it: x·S/S with S = sin(x)² + cos(x)² − 1 is no x, nor L/L with
  // L = log(sin(x)² + cos(x)²) a 1, for neither has a value anywhere. A
  // denominator whose reduced numerator is a polynomial in symbols alone is
  // not zero (a zero one is refused before); another is cleared by the ball
  // of that numerator at a sample point, built from the kept balls of its
  // generators, or when the numerator divides r.denom (the result then has
  // no value where the expression has none). `read` converts a part of expr
  // over `extended` from the conversion's own memo (none when it was not).
  template <class Read>
  bool cancels_suspect_denominator(ExprId expr, const RationalFunction& r, const IdList& extended, Read&& read) {
    if (std::all_of(extended.begin(), extended.end(), [&](ExprId g) { return plain_symbol(g); })) return false;
    IdList bases;
    kernel::walk_dag(pool_, expr, [&](ExprId, const ExprData& n, auto enter) {
      if (n.is<node::Add>() || n.is<node::Mul>()) n.for_each_child(enter);
      if (const auto* p = n.get_if<node::Pow>()) {
        if (const auto* e = pool_.node(p->exp).get_if<node::Integer>()) {
          if (e->value.sign() < 0) bases.push_back(p->base);
          enter(p->base);
        }
      }
      return false;
    });
    for (ExprId b : bases) {
      const RationalFunction* rb = read(b);
      if (rb == nullptr) return true;
      const MultiPoly& numer = rb->numer;
      // The slots it uses: symbols, and the one other generator while there is one.
      bool uses_symbol = false, several = false;
      std::size_t other = extended.size();
      for (const auto& [key, c] : numer.terms)
        for (std::size_t k = 0; k < key.size(); ++k) {
          if (key[k] == 0) continue;
          if (k < extended.size() && plain_symbol(extended[k])) uses_symbol = true;
          else if (other == extended.size()) other = k;
          else several = several || other != k;
        }
      if (other == extended.size()) continue;  // a polynomial in symbols
      // A polynomial in one non-constant function of symbols, sin(x)² − 1,
      // vanishes only where that function is a root: nowhere identically.
      if (!several && !uses_symbol && other < extended.size() && nonconstant_of_symbols(extended[other])) continue;
      auto& kept = sampled_for(pool_).nonzero;
      bool cleared = false;
      if (auto it = kept.find(b); it != kept.end()) {
        cleared = it->second;
      } else {
        cleared = zero_free_monomial(numer, extended);
        for (unsigned sample = 0; sample < kSamples && !cleared; ++sample) {
          auto ball = polynomial_ball(numer, extended, sample);
          cleared = ball && !ball->contains_zero();
        }
        if (!budget::parked_stop()) sampled_for(pool_).nonzero[b] = cleared;
      }
      if (!cleared && !MultiPoly::exact_div(r.denom, numer)) return true;
    }
    return false;
  }

 private:
  // The reduced argument as q or q·π (times_pi); none when it has no such
  // value; `undefined` when it has no value at all.
  struct Reduced {
    bool undefined = false;
    std::optional<BigRat> value;
    bool times_pi = false;
  };

  static std::optional<BigInt> constant_of(const MultiPoly& m) {
    if (m.is_zero()) return BigInt(0);
    if (m.terms.size() != 1) return std::nullopt;
    const auto& [key, c] = *m.terms.begin();
    for (auto e : key)
      if (e != 0) return std::nullopt;
    return c;
  }

  Reduced reduce(ExprId arg) {
    Reduced out;
    IdList ext;
    collect_generators(arg, {}, pool_, ext);
    if (rules::zero_product_has_no_value(ext, pool_) || any(ext, 0)) {
      out.undefined = true;
      return out;
    }
    auto r = to_rational_function_rec(arg, ext, pool_);
    if (!r) {
      out.undefined = r.error().kind() == Kind::ZeroDenominator;
      return out;
    }
    auto d = constant_of(r->denom);
    if (!d) return out;
    if (auto n = constant_of(r->numer)) {
      out.value = BigRat(*n, *d);
      return out;
    }
    // c·π over a constant.
    if (r->numer.terms.size() != 1) return out;
    const auto& [key, c] = *r->numer.terms.begin();
    std::size_t slot = key.size();
    for (std::size_t k = 0; k < key.size(); ++k) {
      if (key[k] == 0) continue;
      if (key[k] != 1 || slot != key.size()) return out;
      slot = k;
    }
    const auto* s = slot < ext.size() ? pool_.node(ext[slot]).get_if<node::Symbol>() : nullptr;
    if (s == nullptr || s->name != "pi") return out;
    out.value = BigRat(c, *d);
    out.times_pi = true;
    return out;
  }

  // A closed constant that is no rational may still be a singular point
  // once evaluated (cos(0) − 1 is 0): only a ball that excludes every
  // singular point of the head clears it; no ball leaves it suspect.
  bool may_be_singular_constant(std::string_view head, ExprId arg) {
    if (!has_singular_points(head) || !is_constant(arg)) return false;
    // The symbols left in arg do not change its value (cos(x − x) − 1): any
    // point where its parts all have values gives that value.
    std::vector<std::pair<ExprId, BigRat>> point;
    kernel::walk_dag(pool_, arg, [&](ExprId id, const ExprData& n, auto enter) {
      if (const auto* s = n.get_if<node::Symbol>(); s && s->name != "pi") point.emplace_back(id, BigRat(7, 13));
      n.for_each_child(enter);
      return false;
    });
    for (std::uint32_t prec : {128u, 512u}) {
      auto b = point_ball_hook.get()(arg, point, prec, pool_);
      if (!b) return true;
      if (!rules::may_be_head_singular_in(head, *b)) return false;
      if (b->is_exact()) return true;
    }
    return true;
  }

  // Every singular head has one at 0, at 1 or at π/2.
  static bool has_singular_points(std::string_view head) {
    return rules::is_head_singular_at_value(head, BigRat(), false) ||
           rules::is_head_singular_at_value(head, BigRat(1, 1), false) ||
           rules::is_head_singular_at_value(head, BigRat(1, 2), true);
  }

  // Whether e is a constant once reduced: every generator its reduced form
  // uses is pi, or a function or power of such constants (cos(x − x), not
  // x/x + y). A part this conversion does not see into counts only when it
  // holds no symbol but pi.
  bool is_constant(ExprId e) {
    if (auto it = constant_memo_.find(e); it != constant_memo_.end()) return it->second;
    bool out = false;
    IdList ext;
    collect_generators(e, {}, pool_, ext);
    if (auto r = to_rational_function_rec(e, ext, pool_)) {
      const std::vector<bool> used = used_slots(*r, ext.size(), 0);
      out = true;
      for (std::size_t k = 0; out && k < ext.size(); ++k)
        if (used[k]) out = generator_is_constant(ext[k]);
    }
    constant_memo_[e] = out;
    return out;
  }

  bool generator_is_constant(ExprId g) {
    const ExprData& n = pool_.node(g);
    if (const auto* s = n.get_if<node::Symbol>()) return s->name == "pi";
    if (const auto* f = n.get_if<node::Func>())
      return std::all_of(f->args.begin(), f->args.end(), [&](ExprId a) { return is_constant(a); });
    if (const auto* p = n.get_if<node::Pow>()) return is_constant(p->base) && is_constant(p->exp);
    return !kernel::walk_dag(pool_, g, [&](ExprId, const ExprData& m, auto enter) {
      if (const auto* s = m.get_if<node::Symbol>()) return s->name != "pi";
      m.for_each_child(enter);
      return false;
    });
  }

  // Whether g, or a generator of its arguments, may have no value anywhere
  // (see drops_suspect).
  bool suspect(ExprId g) {
    auto& kept = sampled_for(pool_).suspect;
    if (auto it = kept.find(g); it != kept.end()) return it->second;
    bool bad = false;
    IdList parts;
    const ExprData& n = pool_.node(g);
    if (const auto* f = n.get_if<node::Func>()) {
      bad = f->args.size() == 1 && has_singular_points(f->name) && !is_constant(f->args[0]) &&
            !rational_in_symbols(f->args[0]) && !sampled_clear(f->name, f->args[0]);
      parts = f->args;
    } else if (const auto* p = n.get_if<node::Pow>()) {
      const auto e = pool_.as_rational(p->exp);
      bad = !(e && e->sign() > 0) && !is_constant(p->base) && !rational_in_symbols(p->base) &&
            !sampled_clear({}, p->base);
      parts = {p->base, p->exp};
    }
    for (std::size_t k = 0; !bad && k < parts.size(); ++k) {
      IdList inner;
      collect_generators(parts[k], {}, pool_, inner);
      bad = std::any_of(inner.begin(), inner.end(), [&](ExprId h) { return suspect(h); });
    }
    if (!budget::parked_stop()) sampled_for(pool_).suspect[g] = bad;
    return bad;
  }

  // Whether e, not a constant once reduced, is a rational function of
  // symbols alone: it is then no constant on any open set (nor on the
  // integers of an integer symbol), so no function of it sits at a singular
  // point everywhere and no sample is needed. Pi counts as a symbol, being
  // transcendental; the imaginary unit (I² + 1 is 0) and ∞ do not.
  bool rational_in_symbols(ExprId e) {
    IdList ext;
    collect_generators(e, {}, pool_, ext);
    return std::all_of(ext.begin(), ext.end(), [&](ExprId g) { return plain_symbol(g); });
  }

  bool plain_symbol(ExprId g) const {
    const auto* s = pool_.node(g).get_if<node::Symbol>();
    return s != nullptr && !pool_.is_imaginary_unit(g) && s->name != "∞";
  }

  // The symbols of e other than pi, each once; none when e holds the
  // imaginary unit or ∞, which take no real value.
  std::optional<IdList> real_symbols(ExprId e) const {
    IdList symbols;
    const bool opaque = kernel::walk_dag(pool_, e, [&](ExprId id, const ExprData& n, auto enter) {
      if (n.is<node::Symbol>()) {
        if (!plain_symbol(id)) return true;
        if (!pool_.is_pi(id)) symbols.push_back(id);
      }
      n.for_each_child(enter);
      return false;
    });
    if (opaque) return std::nullopt;
    return symbols;
  }

  // The ball of e at a sample point (kept per generator when `keep`).
  std::optional<ArbBall> sample_ball(ExprId e, unsigned sample, bool keep) {
    const std::uint64_t key = (std::uint64_t{e.raw} << 2) | sample;
    if (keep)
      if (auto it = sampled_for(pool_).balls.find(key); it != sampled_for(pool_).balls.end()) return it->second;
    std::optional<ArbBall> out;
    if (auto symbols = real_symbols(e)) {
      std::vector<std::pair<ExprId, BigRat>> point;
      for (ExprId x : *symbols) point.emplace_back(x, sample_value(x, pool_.node(x).as<node::Symbol>().domain, sample));
      // A finer ball where the first cannot tell (log(exp(10^-40) − 1)).
      out = point_ball_hook.get()(e, point, 128, pool_);
      if (!out) out = point_ball_hook.get()(e, point, 512, pool_);
    }
    if (keep && !budget::parked_stop()) sampled_for(pool_).balls[key] = out;
    return out;
  }

  // g is a function of one argument, or a power with a non-zero rational
  // exponent, of a non-constant rational function of symbols: sin(x),
  // log(x + 1), x^(1/2); g is then no constant on any open set.
  // The step functions (sign, floor, …) are constant on open sets: they
  // are not read so.
  bool nonconstant_of_symbols(ExprId g) {
    auto& kept = sampled_for(pool_).nonconstant;
    if (auto it = kept.find(g); it != kept.end()) return it->second;
    const bool out = nonconstant_fresh(g);
    sampled_for(pool_).nonconstant[g] = out;
    return out;
  }

  bool nonconstant_fresh(ExprId g) {
    const ExprData& n = pool_.node(g);
    if (const auto* f = n.get_if<node::Func>()) {
      static constexpr std::string_view kSteps[] = {fn::sign, fn::heaviside, fn::floor, fn::ceil, fn::round};
      if (std::find(std::begin(kSteps), std::end(kSteps), f->name) != std::end(kSteps)) return false;
      return f->args.size() == 1 && rational_in_symbols(f->args[0]) && !is_constant(f->args[0]);
    }
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto e = pool_.as_rational(p->exp);
      return e && e->sign() != 0 && rational_in_symbols(p->base) && !is_constant(p->base);
    }
    return false;
  }

  // A single term whose generators are symbols or functions without zeros
  // (exp, Γ) where they have values: no zero anywhere, though Γ(−1/2) may
  // have no ball.
  bool zero_free_monomial(const MultiPoly& m, const IdList& extended) const {
    if (m.terms.size() != 1) return false;
    const auto& [key, c] = *m.terms.begin();
    for (std::size_t k = 0; k < key.size(); ++k) {
      if (key[k] == 0) continue;
      if (k >= extended.size()) return false;
      const auto* f = pool_.node(extended[k]).get_if<node::Func>();
      if (!plain_symbol(extended[k]) && !(f && (f->name == fn::exp || f->name == fn::gamma))) return false;
    }
    return true;
  }

  // The ball of a polynomial over `extended` at a sample point, from the
  // balls of its generators.
  std::optional<ArbBall> polynomial_ball(const MultiPoly& m, const IdList& extended, unsigned sample) {
    std::vector<const ArbBall*> balls(extended.size(), nullptr);
    std::vector<std::optional<ArbBall>> owned(extended.size());
    ArbBall sum = ArbBall::exact_si(0, 128);
    for (const auto& [key, c] : m.terms) {
      ArbBall term =
          c.fits_i64() ? ArbBall::exact_si(c.to_i64(), 128) : ArbBall::from_rational(BigRat(c, BigInt(1)), 128);
      for (std::size_t k = 0; k < key.size(); ++k) {
        if (key[k] == 0) continue;
        if (k >= extended.size()) return std::nullopt;
        if (balls[k] == nullptr) {
          owned[k] = sample_ball(extended[k], sample, true);
          if (!owned[k]) return std::nullopt;
          balls[k] = &*owned[k];
        }
        const auto e = static_cast<std::int64_t>(key[k]);
        term = ArbBall::mul(term, e == 1 ? *balls[k] : ArbBall::powi(*balls[k], e));
      }
      sum = ArbBall::add(sum, term);
    }
    return sum;
  }

  // Some sample point where the ball of arg excludes every singular point
  // of the head (0 for an empty head: a power's base). The imaginary unit
  // and ∞ take no real value: an argument with them is never cleared.
  bool sampled_clear(std::string_view head, ExprId arg) {
    for (unsigned sample = 0; sample < kSamples; ++sample) {
      auto b = sample_ball(arg, sample, false);
      if (b && (head.empty() ? !b->contains_zero() : !rules::may_be_head_singular_in(head, *b))) return true;
    }
    return false;
  }

  bool valueless(ExprId g) {
    if (auto it = memo_.find(g); it != memo_.end()) return it->second;
    bool bad = false;
    const ExprData& n = pool_.node(g);
    if (const auto* f = n.get_if<node::Func>()) {
      for (ExprId a : f->args) {
        const Reduced r = reduce(a);
        bad = r.undefined ||
              (f->args.size() == 1 && r.value && rules::is_head_singular_at_value(f->name, *r.value, r.times_pi)) ||
              (f->args.size() == 1 && !r.value && may_be_singular_constant(f->name, a));
        if (bad) break;
      }
    } else if (const auto* p = n.get_if<node::Pow>()) {
      const Reduced b = reduce(p->base);
      const Reduced e = reduce(p->exp);
      bad = b.undefined || e.undefined ||
            (b.value && !b.times_pi && b.value->sign() == 0 && e.value && !e.times_pi && e.value->sign() <= 0);
    }
    memo_[g] = bad;
    return bad;
  }

  const ExprPool& pool_;
  std::unordered_map<ExprId, bool> memo_, constant_memo_;
};

}  // namespace

void collect_generators(ExprId expr, const IdList& vars, const ExprPool& pool, IdList& extended) {
  // Depth first, children in stored order, each shared node visited once
  // (visiting it again appends nothing new).
  kernel::walk_dag(pool, expr, [&](ExprId id, const ExprData& n, auto enter) {
    switch (n.kind()) {
      case ExprKind::Symbol:
        if (std::find(vars.begin(), vars.end(), id) == vars.end()) add_generator(extended, id);
        break;
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float: break;
      case ExprKind::Add:
      case ExprKind::Mul: {
        IdList children = n.kind() == ExprKind::Add ? n.as<node::Add>().terms : n.as<node::Mul>().factors;
        for (auto it = children.rbegin(); it != children.rend(); ++it) enter(*it);
        break;
      }
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        if (is_integer(pool, p.exp)) enter(p.base);
        else add_generator(extended, id);
        break;
      }
      default: add_generator(extended, id); break;
    }
    return false;
  });
}

RationalFunction::Result to_rational_function_rec(ExprId expr, const IdList& extended, const ExprPool& pool) {
  poly::detail::guard_depth(pool, expr);
  Converter c(extended, pool);
  return c.convert(expr);
}

std::expected<std::pair<RationalFunction, IdList>, PolyConversionError> to_rational_function(
    ExprId expr, const IdList& vars, const ExprPool& pool) {
  IdList extended = vars;
  collect_generators(expr, vars, pool, extended);
  // A generator without a value (log 0, sin(1/0), ∞) is no unknown: 0·log(0),
  // log(0) − log(0) or log(0)/log(0) reduced as polynomials would get a
  // value the expression does not have. The expression is then one
  // generator, as it stands.
  // So is a generator the reduction would drop that may have no value
  // anywhere: log(sin(x)² + cos(x)² − 1)/log(sin(x)² + cos(x)² − 1) is no 1.
  ValuelessGenerators judge(pool);
  const auto whole = [&] {
    extended = vars;
    add_generator(extended, expr);
  };
  const bool valueless = rules::zero_product_has_no_value(extended, pool) || judge.any(extended, vars.size());
  if (valueless) whole();
  poly::detail::guard_depth(pool, expr);
  auto conv = std::make_unique<Converter>(extended, pool);
  auto r = conv->convert(expr);
  if (r && !valueless &&
      (judge.drops_suspect(*r, extended, vars.size()) ||
       judge.cancels_suspect_denominator(expr, *r, extended, [&](ExprId b) { return conv->converted(b); }))) {
    conv.reset();
    whole();
    r = to_rational_function_rec(expr, extended, pool);
  }
  if (!r) return std::unexpected(r.error());
  return std::make_pair(std::move(*r), std::move(extended));
}

std::expected<std::pair<ExprId, ExprId>, PolyConversionError> numer_denom(ExprId expr, const IdList& vars,
                                                                          ExprPool& pool) {
  auto r = to_rational_function(expr, vars, pool);
  if (!r) return std::unexpected(r.error());
  const RationalFunction& f = r->first;
  auto n = f.numer.stoppable_to_expr(pool);
  if (!n) return std::unexpected(n.error());
  auto d = f.denom.stoppable_to_expr(pool);
  if (!d) return std::unexpected(d.error());
  return std::make_pair(*n, *d);
}

std::expected<ExprId, PolyConversionError> cancel(ExprId expr, const IdList& vars, ExprPool& pool) {
  IdList extended = vars;
  collect_generators(expr, vars, pool, extended);
  // A generator without a value (log 0, sin(1/0), ∞) is no unknown: 0·log(0)
  // or log(0)/log(0) reduced as polynomials would give a value to an
  // expression that has none, so such an expression is kept as it stands;
  // so is one whose reduction drops a generator that may have no value
  // anywhere (log(sin(x)² + cos(x)² − 1)/log(sin(x)² + cos(x)² − 1)).
  ValuelessGenerators judge(pool);
  if (rules::zero_product_has_no_value(extended, pool) || judge.any(extended, vars.size())) return expr;
  poly::detail::guard_depth(pool, expr);
  Converter conv(extended, pool);
  auto r = conv.convert(expr);
  if (!r) return std::unexpected(r.error());
  if (judge.drops_suspect(*r, extended, vars.size()) ||
      judge.cancels_suspect_denominator(expr, *r, extended, [&](ExprId b) { return conv.converted(b); }))
    return expr;
  auto numer = r->numer.stoppable_to_expr(pool);
  if (!numer) return std::unexpected(numer.error());
  auto denom = r->denom.stoppable_to_expr(pool);
  if (!denom) return std::unexpected(denom.error());
  const ExprId n = *numer, d = *denom;
  const ExprId zero = pool.integer(0), one = pool.integer(1);
  if (n == zero) return zero;
  if (d == one) return n;
  return pool.mul({n, pool.pow(d, pool.integer(-1))});
}

std::expected<ExprId, PolyConversionError> together(ExprId expr, const IdList& vars, ExprPool& pool) {
  return cancel(expr, vars, pool);
}

}  // namespace vantorel::cancel
