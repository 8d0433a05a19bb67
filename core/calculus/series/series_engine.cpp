// The coefficient engine: repeated differentiation, the rational route for
// quotients of polynomials in h, and the rescue by series division.
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_set>

#include "core/calculus/series/hurwitz.hpp"
#include "core/calculus/series/series.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/eval/complex_ball.hpp"
#include "core/flint/poly.hpp"
#include "core/jit/interp.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/rational_function.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel::series {
namespace {

ExprId simplified(ExprId id, ExprPool& pool) { return rules::simplify(id, pool).value; }

// Writes the report of a loop that stopped after `done` of `requested`.
void report_stop(std::uint32_t requested, std::uint32_t done) {
  if (!IN_SERIES()) return;
  StopReason reason;
  if (auto first = take_first_stop()) {
    reason.budget = std::move(*first);
  } else if (budget::is_cancelled()) {
    reason.budget = BudgetExceeded(budget::stop::Cancelled{});
  } else if (auto st = budget::check_step(); !st) {
    reason.budget = st.error();
  }
  WORK_REPORT() = SeriesWorkReport{std::move(reason), requested, done, false};
}

// g split by series::split_factor into the product of its numerator factors
// over the product of its denominator factors; nullopt when a factor does not
// split.
std::optional<std::pair<ExprId, ExprId>> split_quotient(ExprId g, ExprPool& pool) {
  IdList nums, dens;
  IdList factors = pool.kind(g) == ExprKind::Mul ? pool.node(g).as<node::Mul>().factors : IdList{g};
  for (ExprId f : factors) {
    auto split = split_factor(f, pool);
    if (!split) return std::nullopt;
    nums.insert(nums.end(), split->first.begin(), split->first.end());
    dens.insert(dens.end(), split->second.begin(), split->second.end());
  }
  return std::pair{product_of(nums, pool), product_of(dens, pool)};
}

// False when id may be 0 by its ball; true when shown non-zero and when it
// has no ball (the expansion is then the generic one, as before).
bool not_known_zero(ExprId id, const ExprPool& pool) { return !ball_keeps_zero(id, pool).value_or(false); }

struct Candidate {
  IdList coefficients;
  std::int32_t valuation;
};

// The expansion of num/den by series division; nullopt gives up.
std::expected<std::optional<Candidate>, DiffError> divided(ExprId num, ExprId den, ExprId s, std::uint32_t order,
                                                           ExprPool& pool) {
  using Result = std::optional<Candidate>;
  const auto one = pool.integer(1);
  if (den == one) {
    auto c = raw_coefficients(num, s, order, pool);
    if (!c) return std::unexpected(c.error());
    if (c->size() < order) return Result{};
    return Result{Candidate{std::move(*c), 0}};
  }
  // Cancellation can put a leading coefficient far past `order` (e^s − Tₙ(s)
  // starts at s^(n+1)): the coefficients read double until both leading ones
  // are found, up to kLeadingSearchCap or the work ceiling.
  constexpr std::uint32_t kLeadingSearchCap = 1024;
  std::uint32_t m =
      order > std::numeric_limits<std::uint32_t>::max() - 4 ? std::numeric_limits<std::uint32_t>::max()
                                                            : order + 4;
  IdList D, N;
  std::optional<std::size_t> vd, vn;
  for (;;) {
    for (auto [part, list, lead] : {std::tuple{den, &D, &vd}, std::tuple{num, &N, &vn}}) {
      if (*lead) continue;
      auto c = raw_coefficients(part, s, m, pool);
      if (!c) return std::unexpected(c.error());
      *list = std::move(*c);
      *lead = first_nonzero_index(*list, pool);
      if (!*lead && list->size() < m) return Result{};  // stopped short: no more to read
    }
    if (vd && vn) break;
    if (m >= kLeadingSearchCap || work_exhausted(pool)) return Result{};
    m = std::min(2 * m, kLeadingSearchCap);
  }
  const std::int64_t k = static_cast<std::int64_t>(*vn) - static_cast<std::int64_t>(*vd);
  const std::int64_t n = static_cast<std::int64_t>(order) - k;
  if (n < 1) return Result{Candidate{{}, static_cast<std::int32_t>(k)}};
  const auto count = static_cast<std::uint32_t>(n);
  auto A = coefficient_window(N, num, s, static_cast<std::uint32_t>(*vn), count, pool);
  if (!A) return std::unexpected(A.error());
  auto B = coefficient_window(D, den, s, static_cast<std::uint32_t>(*vd), count, pool);
  if (!B) return std::unexpected(B.error());
  if (!*A || !*B || any_bad_coefficient(**A, **B, pool)) return Result{};
  const IdList& a = **A;
  const IdList& b = **B;
  // The division is by b[0]: one that may be 0 would put a pole where there
  // is none.
  if (!not_known_zero(b[0], pool)) return Result{};
  const ExprId b0inv = reciprocal(b[0], pool);
  const ExprId minus_one = pool.integer(-1);
  IdList c;
  c.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    IdList terms{a[i]};
    for (std::size_t j = 1; j <= std::min<std::size_t>(i, b.size() - 1); ++j)
      terms.push_back(pool.mul({minus_one, b[j], c[i - j]}));
    const ExprId sum = terms.size() == 1 ? terms[0] : pool.add(terms);
    c.push_back(simplified(pool.mul({sum, b0inv}), pool));
    if (work_exhausted(pool)) return Result{};
  }
  return Result{Candidate{std::move(c), static_cast<std::int32_t>(k)}};
}

// g = N·D⁻¹ as it stands, when g is a product with a factor of a negative
// integer power: D the product of those powers' bases to the opposite
// powers, N the product of the other factors.
std::optional<std::pair<ExprId, ExprId>> written_quotient(ExprId g, ExprPool& pool) {
  if (pool.kind(g) != ExprKind::Mul) return std::nullopt;
  IdList nums, dens;
  for (ExprId f : pool.node(g).as<node::Mul>().factors) {
    const auto* p = pool.node(f).get_if<node::Pow>();
    const auto k = p ? pool.as_integer(p->exp) : std::nullopt;
    if (!k || k->sign() >= 0) {
      nums.push_back(f);
      continue;
    }
    BigInt magnitude;
    mpz_neg(magnitude.get(), k->get());
    dens.push_back(pool.pow(p->base, pool.integer_big(std::move(magnitude))));
  }
  if (dens.empty()) return std::nullopt;
  return std::pair{product_of(nums, pool), product_of(dens, pool)};
}

// The rescue by series division; nullopt gives up.
std::expected<std::optional<Candidate>, DiffError> rescue(ExprId g, ExprId s, std::uint32_t order,
                                                          ExprPool& pool, CoefficientUse use) {
  using Result = std::optional<Candidate>;
  // A quotient written as one, N·D⁻¹ with N and D in the exact map's reach
  // (a remainder of a Taylor polynomial over a power of s), is divided as it
  // stands: bringing it over one denominator first costs more than the
  // expansion, and grows faster than linearly with the size of N. Where
  // that division gives up, the general split follows. The coefficients are
  // the same either way, but the nodes interned on the way differ, and the
  // terms of a sum built from them are ordered by id: an expansion that is
  // shown keeps the general split.
  auto written = use == CoefficientUse::Values ? written_quotient(g, pool) : std::nullopt;
  if (written && rational_taylor(written->first, s, 1, pool) && rational_taylor(written->second, s, 1, pool)) {
    auto saved = WORK_REPORT();
    auto quick = divided(written->first, written->second, s, order, pool);
    if (quick && *quick) return quick;
    WORK_REPORT() = std::move(saved);
  }
  // g as a reduced rational function of s, other sub-expressions (sin(s),
  // roots, …) taken as opaque generators.
  auto nd = numer_denom(g, IdList{s}, pool);
  if (!nd || nd->first == g) return Result{};
  return divided(nd->first, nd->second, s, order, pool);
}

// The rational route (step 4): nullopt falls back to the direct route.
std::expected<std::optional<Candidate>, DiffError> rational_route(ExprId g, ExprId s,
                                                                  std::uint32_t order,
                                                                  ExprPool& pool) {
  using Result = std::optional<Candidate>;
  auto split = split_quotient(g, pool);
  if (!split) return Result{};
  const auto [N, D] = *split;
  auto R = RationalFunction::from_symbolic(N, D, IdList{s}, pool);
  if (!R) return Result{};
  if (R->is_zero()) return Result{Candidate{{pool.integer(0)}, 0}};
  auto Pr = UniPoly::from_symbolic(R->numer.to_expr(pool), s, pool);
  if (!Pr) return Result{};
  auto Qr = UniPoly::from_symbolic(R->denom.to_expr(pool), s, pool);
  if (!Qr) return Result{};
  const auto vn = poly_valuation(*Pr);
  if (!vn) return Result{Candidate{{pool.integer(0)}, 0}};
  const auto vd = poly_valuation(*Qr);
  if (!vd) return Result{};
  const UniPoly Ps = poly_shift_down(*Pr, *vn);
  const UniPoly Qs = poly_shift_down(*Qr, *vd);
  if (Qs.is_zero() || Qs.poly.coeff(0).sign() == 0) return Result{};
  const ExprId q = simplified(pool.mul({Ps.to_expr(pool), pool.pow(Qs.to_expr(pool), pool.integer(-1))}), pool);
  const std::int64_t k = static_cast<std::int64_t>(*vn) - static_cast<std::int64_t>(*vd);
  const std::int64_t n = static_cast<std::int64_t>(order) - k;
  if (k < std::numeric_limits<std::int32_t>::min() || k > std::numeric_limits<std::int32_t>::max())
    return Result{};
  if (n < 1) return Result{Candidate{{}, static_cast<std::int32_t>(k)}};
  auto c = raw_coefficients(q, s, static_cast<std::uint32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max())), pool);
  if (!c) return std::unexpected(c.error());
  return Result{Candidate{std::move(*c), static_cast<std::int32_t>(k)}};
}

// The sign of an Integer, Rational or Float node; 0 for any other node.
int number_sign(ExprId id, const ExprPool& pool) {
  const ExprData& e = pool.node(id);
  if (const auto* i = e.get_if<node::Integer>()) return i->value.sign();
  if (const auto* r = e.get_if<node::Rational>()) return r->value.sign();
  if (const auto* fl = e.get_if<node::Float>()) return mpfr_sgn(fl->value.get());
  return 0;
}

// 0, or a positive power or square root of one (the simplifier leaves
// sqrt(0) and 0^(1/3) alone).
bool zero_valued(ExprId id, const ExprPool& pool) {
  if (is_literal_zero(id, pool)) return true;
  const ExprData& n = pool.node(id);
  if (const auto* p = n.get_if<node::Pow>())
    return number_sign(p->exp, pool) > 0 && zero_valued(p->base, pool);
  const auto* f = n.get_if<node::Func>();
  return f && f->name == fn::sqrt && f->args.size() == 1 && zero_valued(f->args[0], pool);
}

// Negative powers of a base that is zero once simplified, such as sqrt(0)^-1
// in the first derivative of sqrt(s^2 + s^3) at 0: each is mapped to the
// same power of a literal 0. Simplifying the value first would fold
// 0·sqrt(0)^-1 to 0 and hide that the derivative has no value there.
void collect_hidden_poles(ExprId id, ExprPool& pool, std::unordered_set<ExprId>& seen, SubstMap& out) {
  if (!seen.insert(id).second) return;
  const ExprData& n = pool.node(id);
  if (const auto* p = n.get_if<node::Pow>()) {
    const ExprId base = p->base, exp = p->exp;
    if (number_sign(exp, pool) < 0 && !is_literal_zero(base, pool) &&
        zero_valued(simplified(base, pool), pool)) {
      out.emplace(id, pool.pow(pool.integer(0), exp));
      return;
    }
    collect_hidden_poles(base, pool, seen, out);
    collect_hidden_poles(exp, pool, seen, out);
    return;
  }
  IdList children;
  if (const auto* a = n.get_if<node::Add>()) children = a->terms;
  else if (const auto* m = n.get_if<node::Mul>()) children = m->factors;
  else if (const auto* f = n.get_if<node::Func>()) children = f->args;
  for (ExprId c : children) collect_hidden_poles(c, pool, seen, out);
}

// The derivative's value at the point with its divisions by zero made
// visible as literal negative powers of 0.
ExprId value_at_zero(ExprId F, const SubstMap& at_zero, ExprPool& pool) {
  const ExprId at = pool.subs(F, at_zero);
  std::unordered_set<ExprId> seen;
  SubstMap poles;
  collect_hidden_poles(at, pool, seen, poles);
  return poles.empty() ? at : pool.subs(at, poles);
}

// F's value at 0 times `inv` (1/i! for the i-th derivative), folded. A
// derivative without a value at the point (0·0^(-1/2), a division by zero
// inside a sum) is kept as it stands: folding it would turn an undefined
// coefficient into a plausible number.
ExprId coefficient_at_zero(ExprId F, const SubstMap& at_zero, ExprId inv, ExprPool& pool) {
  const ExprId at = value_at_zero(F, at_zero, pool);
  if (has_zero_to_negative_power(at, pool) || rules::has_undefined_part(at, pool)) return pool.mul({at, inv});
  return simplified(pool.mul({simplified(at, pool), inv}), pool);
}

}  // namespace

std::optional<bool> ball_keeps_zero(ExprId id, const ExprPool& pool) {
  for (const std::uint32_t prec : {128u, 1024u}) {
    const BallEnv env(prec);
    const auto b = ball::eval_complex_ball_principal(env, id, pool);
    if (!b) return std::nullopt;
    if (b->excludes_zero()) return false;
  }
  return true;
}

std::expected<IdList, DiffError> raw_coefficients(ExprId f, ExprId s, std::uint32_t count,
                                                  ExprPool& pool) {
  bool stopped = false;
  auto exact = rational_taylor(f, s, count, pool, &stopped);
  if (!exact) {
    // Differentiating after a stop of the exact map would only run into the
    // same stop later.
    if (stopped) {
      report_stop(count, 0);
      return IdList{};
    }
    return derivative_coefficients(f, s, count, pool);
  }
  return intern_coefficients(std::move(*exact), pool);
}

namespace {
template <class Intern>
IdList intern_each(std::uint32_t count, ExprPool& pool, Intern&& intern) {
  IdList out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i >= 1 && WORK_CEILING() && work_exhausted(pool)) {
      report_stop(count, i);
      return out;
    }
    out.push_back(intern(i));
  }
  return out;
}
}  // namespace

IdList intern_coefficients(std::vector<BigRat> exact, ExprPool& pool) {
  // Canonical already: interned as it stands, without a second gcd.
  return intern_each(static_cast<std::uint32_t>(exact.size()), pool, [&](std::uint32_t i) {
    return pool.rational_view(mpq_numref(exact[i].get()), mpq_denref(exact[i].get()));
  });
}

IdList intern_coefficients(const std::vector<WordFraction>& exact, ExprPool& pool) {
  // At most kMaxWordOrder word-sized numbers, from a map that asked the
  // budget at each of its nodes: a few microseconds, asked about once.
  if (exact.size() <= kMaxWordOrder) {
    if (exact.size() > 1 && WORK_CEILING() && work_exhausted(pool)) {
      report_stop(static_cast<std::uint32_t>(exact.size()), 0);
      return {};
    }
    IdList out;
    out.reserve(exact.size());
    for (const WordFraction& q : exact) out.push_back(pool.word_rational(q.num, q.den));
    return out;
  }
  return intern_each(static_cast<std::uint32_t>(exact.size()), pool,
                     [&](std::uint32_t i) { return pool.word_rational(exact[i].num, exact[i].den); });
}

std::expected<IdList, DiffError> derivative_coefficients(ExprId f, ExprId s, std::uint32_t count,
                                                         ExprPool& pool) {
  IdList out;
  if (count == 0) return out;
  const SubstMap at_zero{{s, pool.integer(0)}};
  out.reserve(count);
  ExprId F = f;
  BigInt factorial(1);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i >= 1 && WORK_CEILING() && work_exhausted(pool)) {
      report_stop(count, i);
      return out;
    }
    if (i >= 2) mpz_mul_ui(factorial.get(), factorial.get(), i);
    out.push_back(coefficient_at_zero(F, at_zero, pool.rational_big(BigInt(1), factorial), pool));
    if (i + 1 < count) {
      auto d = [&] {
        // Without a work ceiling the loop runs to its count whatever the
        // budget says; differentiation checks the budget itself, so it runs
        // under a frame without limits (cancellation still stops it).
        std::optional<budget::Scope> unlimited;
        if (!WORK_CEILING()) unlimited.emplace(Budget{});
        return diff::diff(F, s, pool);
      }();
      if (!d && d.error().kind() == DiffError::Kind::Stopped && WORK_CEILING()) {
        // The budget stopped the derivative: the same stop as between terms.
        if (auto stop = budget::take_pending_error(); stop && !FIRST_STOP()) FIRST_STOP() = std::move(*stop);
        report_stop(count, i + 1);
        return out;
      }
      if (!d) return std::unexpected(d.error());
      F = d->value;
    }
  }
  return out;
}

std::expected<std::optional<IdList>, DiffError> coefficient_window(const IdList& list, ExprId f,
                                                                   ExprId s, std::uint32_t start,
                                                                   std::uint32_t count,
                                                                   ExprPool& pool) {
  const std::uint64_t end = std::uint64_t{start} + count;
  if (end > std::numeric_limits<std::uint32_t>::max()) return std::optional<IdList>{};
  auto slice = [&](const IdList& l) {
    return std::optional<IdList>(IdList(l.begin() + start, l.begin() + static_cast<std::ptrdiff_t>(end)));
  };
  if (list.size() >= end) return slice(list);
  auto longer = raw_coefficients(f, s, static_cast<std::uint32_t>(end), pool);
  if (!longer) return std::unexpected(longer.error());
  if (longer->size() < end) return std::optional<IdList>{};
  return slice(*longer);
}

bool work_exhausted(const ExprPool&) {
  const auto& ceiling = WORK_CEILING();
  if (!ceiling) return false;
  if (past_intern_ceiling(*ceiling)) return true;
  if (budget::is_cancelled()) return true;
  return !budget_allows_step();
}

bool has_zero_to_negative_power(ExprId id, const ExprPool& pool) {
  return kernel::walk_dag(pool, id, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* p = n.get_if<node::Pow>()) {
      if (is_literal_zero(p->base, pool) && number_sign(p->exp, pool) < 0) return true;
    }
    kernel::for_each_arith_child(n, enter);
    return false;
  });
}

bool has_non_finite_value(ExprId id, const ExprPool& pool) {
  // A node that evaluates decides for itself; one that does not is looked
  // through. An exact number is finite, and so are a sum, a product and a
  // non-negative integer power of finite parts: those are looked through
  // too, as their doubles overflow to ±∞ past 1.8·10³⁰⁸ (the coefficients
  // of (1 + x + x²)^65536 do by x^95) without being infinite.
  const auto finite_if_parts_are = [&](const ExprData& n) {
    switch (n.kind()) {
      case ExprKind::Add:
      case ExprKind::Mul:
        return true;
      case ExprKind::Pow: {
        const auto k = pool.as_integer(n.as<node::Pow>().exp);
        return k && k->sign() >= 0;
      }
      default:
        return false;
    }
  };
  return kernel::walk_dag(pool, id, [&](ExprId at, const ExprData& n, auto enter) {
    if (n.kind() == ExprKind::Integer || n.kind() == ExprKind::Rational) return false;
    if (finite_if_parts_are(n)) {
      kernel::for_each_arith_child(n, enter);
      return false;
    }
    if (auto v = jit::eval_f64(at, {}, pool)) return !std::isfinite(*v);
    kernel::for_each_arith_child(n, enter);
    return false;
  });
}

namespace {
// A negative power or a log of a constant whose ball keeps 0: a zero the
// simplifier leaves unfolded ((1/7)^(1/2) − 7^(1/2)/7) has a rounding error
// for its double, so the double test reads 1/z as a large finite number and
// 1/(x + z) would come out as 1/z − x/z² (it is 1/x).
bool has_pole_at_unfolded_zero(ExprId id, const ExprPool& pool) {
  // A positive power or root of a base that may be 0 may be 0 too, also
  // where its own ball is missing (sqrt of a ball that straddles 0).
  const auto suspect = [&](ExprId b) {
    for (;;) {
      if (pool.as_rational(b)) return false;
      if (auto zero = ball_keeps_zero(b, pool)) return *zero;
      const ExprData& n = pool.node(b);
      if (const auto* p = n.get_if<node::Pow>(); p && number_sign(p->exp, pool) > 0) {
        b = p->base;
      } else if (const auto* f = n.get_if<node::Func>();
                 f && f->args.size() == 1 && (f->name == fn::sqrt || f->name == fn::cbrt)) {
        b = f->args[0];
      } else {
        return false;
      }
    }
  };
  return kernel::walk_dag(pool, id, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* p = n.get_if<node::Pow>(); p && number_sign(p->exp, pool) < 0 && suspect(p->base)) return true;
    if (const auto* f = n.get_if<node::Func>(); f && f->name == fn::log && f->args.size() == 1 && suspect(f->args[0]))
      return true;
    kernel::for_each_arith_child(n, enter);
    return false;
  });
}
}  // namespace

bool is_undefined_coefficient(ExprId id, const ExprPool& pool) {
  // A head at one of its singular arguments (tan(π/2), log 0, Γ(−1)) may
  // still evaluate to a large finite double, so it is tested exactly too.
  return has_zero_to_negative_power(id, pool) || rules::has_undefined_part(id, pool) ||
         has_non_finite_value(id, pool) || has_pole_at_unfolded_zero(id, pool);
}

std::optional<std::size_t> first_bad_coefficient(const IdList& list, const ExprPool& pool) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (is_undefined_coefficient(list[i], pool)) return i;
  return std::nullopt;
}

bool any_bad_coefficient(const IdList& a, const IdList& b, const ExprPool& pool) {
  return first_bad_coefficient(a, pool) || first_bad_coefficient(b, pool);
}

ExprId shifted_variable(ExprId var, ExprId point, ExprPool& pool) {
  if (is_literal_zero(point, pool)) return var;
  return pool.add({var, pool.mul({pool.integer(-1), point})});
}

bool is_literal_zero(ExprId id, const ExprPool& pool) {
  if (pool.kind(id) != ExprKind::Integer) return false;
  const auto* i = pool.node(id).get_if<node::Integer>();
  return i && i->value.is_zero();
}

std::optional<std::size_t> first_nonzero_index(const IdList& list, const ExprPool& pool) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!is_literal_zero(list[i], pool)) return i;
  return std::nullopt;
}

ExprId product_of(const IdList& list, ExprPool& pool) {
  if (list.empty()) return pool.integer(1);
  if (list.size() == 1) return list[0];
  return pool.mul(list);
}

ExprId reciprocal(ExprId id, ExprPool& pool) {
  if (auto q = pool.as_rational(id); q && q->sign() != 0) {
    BigRat r;
    mpq_inv(r.get(), q->get());
    return pool.from_big_rational(std::move(r));
  }
  return simplified(pool.pow(id, pool.integer(-1)), pool);
}

std::optional<std::pair<IdList, IdList>> split_factor(ExprId id, const ExprPool& pool) {
  using Split = std::pair<IdList, IdList>;
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case ExprKind::Symbol:
    case ExprKind::Integer:
    case ExprKind::Rational:
    case ExprKind::Float:
    case ExprKind::Func:
      return Split{{id}, {}};
    case ExprKind::Pow: {
      const auto& p = n.as<node::Pow>();
      const auto e = pool.as_integer(p.exp);
      if (!e) return std::nullopt;
      const int sign = e->sign();
      if (sign == 0) return Split{{const_cast<ExprPool&>(pool).integer(1)}, {}};
      if (sign > 0) return Split{{id}, {}};
      BigInt magnitude;
      mpz_neg(magnitude.get(), e->get());
      if (mpz_cmp_ui(magnitude.get(), std::numeric_limits<std::uint32_t>::max()) > 0) return std::nullopt;
      auto& mpool = const_cast<ExprPool&>(pool);
      return Split{{}, {mpool.pow(p.base, mpool.integer_big(std::move(magnitude)))}};
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::uint32_t> poly_valuation(const UniPoly& p) {
  const std::int64_t len = p.poly.length();
  for (std::int64_t i = 0; i < len; ++i)
    if (!p.poly.coeff(static_cast<std::uint64_t>(i)).sign() == 0) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

UniPoly poly_shift_down(const UniPoly& p, std::uint32_t v) {
  FmpzPoly out;
  fmpz_poly_shift_right(out.get(), p.poly.get(), static_cast<slong>(v));
  return UniPoly(std::move(out), p.var);
}

namespace {
// tan(u) as sin(u)·cos(u)⁻¹ throughout.
ExprId tan_as_quotient(ExprId e, ExprPool& pool) {
  std::unordered_map<ExprId, ExprId> memo;
  auto walk = [&](auto&& self, ExprId id) -> ExprId {
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    ExprId r = kernel::map_children(pool, id, [&](ExprId c) { return self(self, c); });
    if (const auto* f = pool.node(r).get_if<node::Func>(); f && f->name == fn::tan && f->args.size() == 1) {
      const ExprId u = f->args[0];
      r = pool.mul({pool.func(fn::sin, {u}), pool.pow(pool.func(fn::cos, {u}), pool.integer(-1))});
    }
    return memo[id] = r;
  };
  return walk(walk, e);
}
}  // namespace

std::expected<TaylorCoefficients, SeriesError> taylor_coefficients(ExprId expr, ExprId var,
                                                                    ExprId point, std::uint32_t order,
                                                                    ExprPool& pool, CoefficientUse use) {
  if (order == 0) return std::unexpected(SeriesError::order_unreachable());
  // A head singular at the point (tan at π/2, log at 0, Γ at −1) has no
  // Taylor coefficients there; tan alone has a Laurent expansion, as
  // sin/cos, which the quotient route reads.
  // (A logarithmic singularity stays visible in the coefficients as log 0.)
  if (rules::has_singular_head_at(expr, var, point, pool, true)) {
    const ExprId q = tan_as_quotient(expr, pool);
    // Otherwise the leading coefficient is undefined, shown as 0⁻¹ so that
    // every caller's scan sees it (substituting the point would fold a
    // product such as 0·Γ(−1) to 0).
    if (q == expr || rules::has_singular_head_at(q, var, point, pool, true))
      return TaylorCoefficients{IdList(order, pool.pow(pool.integer(0), pool.integer(-1))), 0,
                                shifted_variable(var, point, pool)};
    expr = q;
  }
  const ExprId s = pool.symbol(kExpansionSymbol, Domain::Real);
  const ExprId g = pool.subs(expr, SubstMap{{var, pool.add({point, s})}});
  const ExprId h = shifted_variable(var, point, pool);

  auto routed = rational_route(g, s, order, pool);
  if (!routed) return std::unexpected(SeriesError::diff(routed.error()));
  // A direct expansion whose leading coefficient has no value is replaced by
  // the rescue whenever the rescue succeeds, so the rescue is tried first and
  // the direct coefficients are only expanded when it fails.
  // (Built with the direct loop's own nodes in its order: ids order terms.)
  const auto leading_undefined = [&] {
    const SubstMap at_zero{{s, pool.integer(0)}};
    const ExprId one = pool.rational_big(BigInt(1), BigInt(1));
    return is_undefined_coefficient(coefficient_at_zero(g, at_zero, one, pool), pool);
  };
  if (!*routed && !rational_taylor(g, s, 1, pool) && leading_undefined()) {
    auto saved = WORK_REPORT();
    auto rescued = rescue(g, s, order, pool, use);
    if (!rescued) return std::unexpected(SeriesError::diff(rescued.error()));
    if (*rescued && !first_bad_coefficient((*rescued)->coefficients, pool)) {
      WORK_REPORT() = std::move(saved);
      return TaylorCoefficients{std::move((*rescued)->coefficients), (*rescued)->valuation, h};
    }
    WORK_REPORT() = std::move(saved);
  }
  Candidate result;
  if (*routed) {
    result = std::move(**routed);
  } else {
    auto direct = raw_coefficients(g, s, order, pool);
    if (!direct) return std::unexpected(SeriesError::diff(direct.error()));
    result = Candidate{std::move(*direct), 0};
  }
  if (first_bad_coefficient(result.coefficients, pool)) {
    auto saved = WORK_REPORT();
    auto rescued = rescue(g, s, order, pool, use);
    if (!rescued) return std::unexpected(SeriesError::diff(rescued.error()));
    if (*rescued && !first_bad_coefficient((*rescued)->coefficients, pool)) {
      WORK_REPORT() = std::move(saved);
      result = std::move(**rescued);
    }
  }
  return TaylorCoefficients{std::move(result.coefficients), result.valuation, h};
}

}  // namespace vantorel::series
