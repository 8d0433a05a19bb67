// The tri-state zero test and its per-thread refusal slot.
#include "core/matrix/zero_test.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "core/ball/arb_ball.hpp"
#include "core/egraph/route.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/cancel.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variants.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::zero_test {
namespace {

constexpr std::uint32_t kMaxDepth = 8;
constexpr std::uint32_t kPrec = 128;
constexpr std::size_t kSampleMaxSymbols = 144;
constexpr std::size_t kSampleMaxNodes = 250000;
constexpr std::size_t kCancelMaxSymbols = 12;
constexpr std::size_t kCancelMaxNodes = 4000;

// Inside decide: a stage did not settle the answer.
enum class Stage : std::uint8_t { Zero, NonZero, Unknown, Open };

Stage of(ZeroDecision d) { return static_cast<Stage>(d); }
// A recursive decision where Unknown means "go on".
Stage open_if_unknown(ZeroDecision d) { return d == ZeroDecision::Unknown ? Stage::Open : of(d); }

bool literal_zero(const ExprPool& pool, ExprId e) { return literal_decision(pool, e) == ZeroDecision::Zero; }

bool mentions_unsafe_name(const ExprPool& pool, ExprId root) {
  return kernel::walk_dag(pool, root, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* s = n.get_if<node::Symbol>()) return is_unsafe_name(s->name);
    n.for_each_child(enter);
    return false;
  });
}

Stage structure(ExprPool& pool, ExprId e, std::uint32_t depth) {
  const ExprData& n = pool.node(e);
  if (const auto* f = n.get_if<node::Func>()) {
    if (f->args.size() != 1) return Stage::Open;
    if (f->name == fn::exp) return has_unsafe_atom(pool, f->args[0]) ? Stage::Open : Stage::NonZero;
    if (f->name == fn::sqrt) return open_if_unknown(decide(pool, f->args[0], depth + 1));
    return Stage::Open;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto* k = pool.node(p->exp).get_if<node::Integer>();
    if (!k || !k->value.fits_i64()) return Stage::Open;
    const std::int64_t exp = k->value.to_i64();
    if (exp > 0) return open_if_unknown(decide(pool, p->base, depth + 1));
    if (exp < 0) return decide(pool, p->base, depth + 1) == ZeroDecision::NonZero ? Stage::NonZero : Stage::Open;
    return Stage::Open;
  }
  if (const auto* m = n.get_if<node::Mul>()) {
    const IdList factors = m->factors;  // decide may grow the pool
    bool any_zero = false, all_nonzero = true;
    for (ExprId f : factors) {
      const ZeroDecision d = decide(pool, f, depth + 1);
      any_zero |= d == ZeroDecision::Zero;
      all_nonzero &= d == ZeroDecision::NonZero;
    }
    if (any_zero) return Stage::Zero;
    return all_nonzero ? Stage::NonZero : Stage::Open;
  }
  return Stage::Open;
}

// SplitMix64's output function.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

bool finite(const BigFloat& f) { return mpfr_number_p(f.get()) != 0; }

// Three deterministic sample points; NonZero as soon as one ball excludes 0.
Stage sample(const ExprPool& pool, ExprId e) {
  auto scan = collect_symbols(pool, e, kSampleMaxSymbols, kSampleMaxNodes);
  if (!scan) return Stage::Open;
  std::sort(scan->symbols.begin(), scan->symbols.end());
  for (std::uint64_t r = 0; r < 3; ++r) {
    const std::uint64_t base = 0x2545F4914F6CDD1DULL + r * 0xBF58476D1CE4E5B9ULL;
    BallEnv env(kPrec);
    for (std::size_t i = 0; i < scan->symbols.size(); ++i) {
      const ExprId s = scan->symbols[i];
      const std::uint64_t w = mix(base + i * 0x9E3779B97F4A7C15ULL) % 7919;
      const auto& sym = pool.node(s).as<node::Symbol>();
      if (sym.name == "pi")
        env.bind(s, ArbBall::pi(kPrec));
      else if (sym.domain == Domain::Integer)
        env.bind(s, ArbBall::exact_si(static_cast<long>(w % 977 + 7), kPrec));
      else
        env.bind(s, ArbBall::from_rational(BigRat(BigInt(static_cast<long>(w + 733)), BigInt(static_cast<long>(1021 + 7 * r))), kPrec));
    }
    auto ball = env.eval(e, pool);
    if (!ball || !finite(ball->mid()) || !finite(ball->rad())) continue;
    const BigFloat lo = ball->lower(), hi = ball->upper();
    if (lo.is_nan() || hi.is_nan()) continue;
    if (mpfr_sgn(lo.get()) > 0 || mpfr_sgn(hi.get()) < 0) return Stage::NonZero;
  }
  return Stage::Open;
}

// Other simplifier variants, merged square-root powers and cancellation.
Stage normal_forms(ExprPool& pool, ExprId e, bool may_cancel) {
  const ExprId x = rules::simplify_expanded(e, pool).value;
  if (literal_zero(pool, x)) return Stage::Zero;
  if (literal_zero(pool, rules::simplify_log_exp(e, pool, {}).value)) return Stage::Zero;
  if (literal_zero(pool, rules::simplify_log_exp(x, pool, {}).value)) return Stage::Zero;
  if (literal_zero(pool, rules::simplify_trig_normal_form(e, pool).value)) return Stage::Zero;
  const ExprId m = merge_sqrt_powers(pool, e, 0);
  if (m != e) {
    if (literal_zero(pool, rules::simplify_expanded(m, pool).value)) return Stage::Zero;
    if (may_cancel && cancel_is_zero(pool, m)) return Stage::Zero;
  }
  return may_cancel && cancel_is_zero(pool, e) ? Stage::Zero : Stage::Open;
}

}  // namespace

// "∞" is the pool's own infinity (ExprPool::pos_infinity).
constexpr std::array<std::string_view, 7> kUnsafeNames = {"inf", "oo", "zoo", "nan", "NaN", "infinity", "∞"};

bool is_unsafe_name(std::string_view name) {
  return std::find(kUnsafeNames.begin(), kUnsafeNames.end(), name) != kUnsafeNames.end();
}

bool is_unsafe_kind(ExprKind k) {
  switch (k) {
    case ExprKind::Piecewise:
    case ExprKind::Predicate:
    case ExprKind::Forall:
    case ExprKind::Exists:
    case ExprKind::BigO:
    case ExprKind::RootSum: return true;
    default: return false;
  }
}


ZeroDecision is_zero(ExprPool& pool, ExprId e) { return decide(pool, rules::simplify(e, pool).value, 0); }

ZeroDecision decide(ExprPool& pool, ExprId e, std::uint32_t depth) {
  if (auto d = literal_decision(pool, e)) return *d;
  // An infinity or NaN has no arithmetic the later stages may use: exp(−∞)
  // is 0 yet "exp is never zero", 1/∞ is 0 yet non-zero at every sample,
  // and ∞ − ∞ cancels to 0 as a polynomial though it has no value.
  if (mentions_unsafe_name(pool, e)) return ZeroDecision::Unknown;
  Stage s = depth < kMaxDepth ? structure(pool, e, depth) : Stage::Open;
  // Ball evaluation and cancellation recurse over the expression: an
  // expression deeper than the pool's guard allows goes to the simplifier
  // variants only (they recurse on large stacks).
  const bool shallow = pool.check_depth(e).has_value();
  if (s == Stage::Open && shallow) s = sample(pool, e);
  if (s == Stage::Open) s = normal_forms(pool, e, shallow);
  return s == Stage::Open ? ZeroDecision::Unknown : static_cast<ZeroDecision>(s);
}

std::optional<ZeroDecision> literal_decision(const ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  if (const auto* i = n.get_if<node::Integer>()) return i->value.is_zero() ? ZeroDecision::Zero : ZeroDecision::NonZero;
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign() == 0 ? ZeroDecision::Zero : ZeroDecision::NonZero;
  if (const auto* f = n.get_if<node::Float>()) return f->value.is_zero() ? ZeroDecision::Zero : ZeroDecision::NonZero;
  return std::nullopt;
}

bool has_unsafe_atom(const ExprPool& pool, ExprId e, std::uint32_t depth) {
  if (depth > 7) return true;
  const ExprData& n = pool.node(e);
  if (is_unsafe_kind(n.kind())) return true;
  if (const auto* s = n.get_if<node::Symbol>()) return is_unsafe_name(s->name);
  bool unsafe = false;
  if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Func>() || n.is<node::Pow>())
    n.for_each_child([&](ExprId c) { unsafe = unsafe || has_unsafe_atom(pool, c, depth + 1); });
  return unsafe;
}

std::optional<SymbolScan> collect_symbols(const ExprPool& pool, ExprId root, std::size_t max_symbols,
                                          std::size_t max_nodes) {
  SymbolScan scan;
  const bool refused = kernel::walk_dag(pool, root, [&](ExprId e, const ExprData& n, auto enter) {
    if (++scan.visited > max_nodes) return true;
    if (const auto* s = n.get_if<node::Symbol>()) {
      if ((s->name == "I" && s->domain == Domain::Complex) || is_unsafe_name(s->name)) return true;
      scan.symbols.push_back(e);
      return scan.symbols.size() > max_symbols;
    }
    if (is_unsafe_kind(n.kind())) return true;
    n.for_each_child(enter);
    return false;
  });
  if (refused) return std::nullopt;
  return scan;
}

std::optional<ExprId> sqrt_argument(const ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  if (const auto* f = n.get_if<node::Func>(); f && f->name == fn::sqrt && f->args.size() == 1) return f->args[0];
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto* q = pool.node(p->exp).get_if<node::Rational>();
    if (q && q->value == BigRat(BigInt(1), BigInt(2))) return p->base;
  }
  return std::nullopt;
}

namespace {

// merge_sqrt_powers with its answers kept per (node, depth): the rewrite
// stops at a fixed depth, so a shared subterm met at two depths may differ,
// but one met twice at the same depth is rewritten once. Without it a sum
// whose terms share subterms is walked once per path, which for the
// orthogonalised columns of a symbolic QR ran to minutes and gigabytes.
class SqrtPowerMerge {
 public:
  explicit SqrtPowerMerge(ExprPool& pool) : pool_(pool) {}

  ExprId operator()(ExprId e, std::uint32_t depth) {
    if (depth > kMaxDepth) return e;
    const std::uint64_t key = (static_cast<std::uint64_t>(e.raw) << 4) | depth;
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    const ExprId out = rewrite(e, depth);
    memo_.emplace(key, out);
    return out;
  }

 private:
  ExprId rewrite(ExprId e, std::uint32_t depth) {
    const ExprData& n = pool_.node(e);  // stays valid while the pool grows
    auto each = [&](const IdList& ids) {
      IdList out;
      out.reserve(ids.size());
      for (ExprId c : ids) out.push_back((*this)(c, depth + 1));
      return out;
    };
    if (const auto* a = n.get_if<node::Add>()) return pool_.add(each(a->terms));
    if (const auto* m = n.get_if<node::Mul>()) return pool_.mul(each(m->factors));
    if (const auto* f = n.get_if<node::Func>()) return pool_.func(f->name, each(f->args));
    if (const auto* p = n.get_if<node::Pow>()) {
      const ExprId b = (*this)(p->base, depth + 1);
      const ExprId x = (*this)(p->exp, depth + 1);
      const auto q_id = sqrt_argument(pool_, b);
      const auto* k = pool_.node(x).get_if<node::Integer>();
      if (q_id && k) {
        auto q = pool_.as_rational(*q_id);
        if (q && q->sign() >= 0) {
          const ExprId base = pool_.intern(node::Rational{std::move(*q)});
          return pool_.pow(base, pool_.from_big_rational(BigRat(k->value, BigInt(2))));
        }
      }
      return pool_.pow(b, x);
    }
    return e;
  }

  ExprPool& pool_;
  std::unordered_map<std::uint64_t, ExprId> memo_;
};

}  // namespace

ExprId merge_sqrt_powers(ExprPool& pool, ExprId e, std::uint32_t depth) { return SqrtPowerMerge(pool)(e, depth); }

bool cancel_is_zero(ExprPool& pool, ExprId e) {
  if (!collect_symbols(pool, e, kCancelMaxSymbols, kCancelMaxNodes)) return false;
  auto c = cancel::cancel(e, {}, pool);
  return c && literal_zero(pool, rules::simplify(*c, pool).value);
}

egraph::ZeroAnswer zero_answer(ExprPool& pool, ExprId id) {
  switch (is_zero(pool, id)) {
    case ZeroDecision::Zero: return egraph::ZeroAnswer::Zero;
    case ZeroDecision::NonZero: return egraph::ZeroAnswer::NonZero;
    case ZeroDecision::Unknown: break;
  }
  return egraph::ZeroAnswer::Undecided;
}

std::string refusal_text(std::string_view expr_text, bool is_determinant) {
  if (is_determinant)
    return fmt::format(
        "cannot decide whether the determinant `{}` is zero; refusing to report an inverse that assumes it is not",
        expr_text);
  return fmt::format(
      "cannot decide whether the entry `{}` is zero; refusing rather than report a rank, a factorisation or a "
      "minimal polynomial that silently assumes an answer",
      expr_text);
}

void record_refusal(const ExprPool& pool, ExprId e, bool is_determinant) {
  errors::leave_report(errors::ReportSlot::ZeroTest,
                       errors::Report{refusal_text(message_text(pool, e), is_determinant),
                                      static_cast<std::uint8_t>(is_determinant ? errors::rows::kZeroTestDeterminant
                                                                               : errors::rows::kZeroTestEntry)});
}

std::optional<errors::Report> take_refusal() { return errors::take_report(errors::ReportSlot::ZeroTest); }

void clear_refusal() { (void)errors::take_report(errors::ReportSlot::ZeroTest); }

}  // namespace vantorel::zero_test
