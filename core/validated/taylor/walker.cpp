// Models of expressions: the box setup, the walk over the expression DAG
// (memoised by id within one context) and the table of function rules.
#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/ball/float_ops.hpp"
#include "core/common/function.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel::taylor {
namespace {

using Rule = Validated<TaylorModel> (*)(const TaylorModel&);

// The one-argument functions with a rigorous rule, by the id their Func
// node carries; every other function is refused with NoRule.
struct RuleRow {
  FnId id;
  Rule rule;
};
// A Rule is a plain function pointer that takes just the model, so a rule with an extra selector
// needs a wrapper. The captureless lambdas convert to such a pointer and fix the selector: sin and
// cos both reach rule_trig, with true and false.
constexpr RuleRow kRules[] = {
    {FnId::exp, rule_exp},
    {FnId::log, rule_log},
    {FnId::sqrt, rule_sqrt},
    {FnId::abs, rule_abs},
    {FnId::sin, [](const TaylorModel& t) { return rule_trig(t, true); }},
    {FnId::cos, [](const TaylorModel& t) { return rule_trig(t, false); }},
    {FnId::tan, rule_tan},
    {FnId::asin, rule_asin},
    {FnId::acos, rule_acos},
    {FnId::atan, rule_atan},
    {FnId::sinh, [](const TaylorModel& t) { return rule_hyperbolic(t, true); }},
    {FnId::cosh, [](const TaylorModel& t) { return rule_hyperbolic(t, false); }},
    {FnId::tanh, rule_tanh},
    {FnId::asinh, rule_asinh},
    {FnId::acosh, rule_acosh},
    {FnId::atanh, rule_atanh},
    {FnId::erf, rule_erf},
    {FnId::erfc, rule_erfc},
    {FnId::gamma, rule_gamma},
    {FnId::digamma, rule_digamma},
    {FnId::trigamma, rule_trigamma},
    {FnId::dilog, rule_dilog},
    {FnId::fresnels, [](const TaylorModel& t) { return rule_fresnel(t, true); }},
    {FnId::fresnelc, [](const TaylorModel& t) { return rule_fresnel(t, false); }},
    {FnId::bessel_j0, [](const TaylorModel& t) { return rule_bessel(t, 0); }},
    {FnId::bessel_j1, [](const TaylorModel& t) { return rule_bessel(t, 1); }},
    {FnId::lambert_w, rule_lambert_w},
    {FnId::Ei, rule_ei},
    {FnId::li, rule_li},
    {FnId::Ci, rule_ci},
    {FnId::Chi, rule_chi},
    {FnId::Si, [](const TaylorModel& t) { return rule_expint(t, ExpintSeries::Si); }},
    {FnId::Shi, [](const TaylorModel& t) { return rule_expint(t, ExpintSeries::Shi); }},
};

// "ln" is not a function of the registry: an unknown name that some inputs
// still use for the natural logarithm.
Rule find_rule(FnId id, std::string_view name) {
  // The name counts only when the id is none. A registered function is matched by id alone,
  // whatever its node is called.
  if (id == FnId::none) return name == "ln" ? rule_log : nullptr;
  for (const RuleRow& row : kRules)
    if (row.id == id) return row.rule;
  // A null result means refusal: func_model turns it into a NoRule error and has_rule into false.
  return nullptr;
}

// Constants take the variable count, order and precision of the box, so that they can be combined
// with the other models built in the same context.
Validated<TaylorModel> constant_model(const TaylorBox& box, ArbBall c) {
  return TaylorModel::constant(std::move(c), box.vars.size(), box.order, box.prec);
}

// The box is searched before the test for pi, so a symbol that the box constrains is treated as a
// variable first. A symbol that is neither in the box nor pi has no enclosure and is refused.
Validated<TaylorModel> symbol_model(const TaylorBox& box, ExprId id, const node::Symbol& s) {
  auto it = std::find(box.vars.begin(), box.vars.end(), id);
  if (it != box.vars.end()) {
    const auto i = static_cast<std::size_t>(it - box.vars.begin());
    // The position in vars is also the variable's index in the model and selects its midpoint and
    // radius. With vars {x, y}, y gets i = 1, mids[1] and rads[1].
    return TaylorModel::variable(i, box.mids[i], box.rads[i], box.vars.size(), box.order, box.prec);
  }
  if (box.pool->is_pi(id)) return constant_model(box, ArbBall::pi(box.prec));
  return std::unexpected(ValidatedError::unbound_symbol(s.name));
}

// The memoised model of a child, by reference: the memo's entries never move.
Validated<const TaylorModel*> model_ref(TaylorBox& box, ExprId e);

// Folds the children from left to right and stops at the first one that fails. An empty list gives
// the neutral element, 1 for a product and 0 for a sum.
Validated<TaylorModel> sum_model(TaylorBox& box, const IdList& terms, bool product) {
  if (terms.empty())
    return product ? constant_model(box, ArbBall::exact_si(1, box.prec))
                   : TaylorModel::zero(box.vars.size(), box.order, box.prec);
  // Starting from the first child instead of the exact 0 or 1 changes nothing.
  std::optional<TaylorModel> acc;
  for (ExprId t : terms) {
    auto m = model_ref(box, t);
    if (!m) return std::unexpected(m.error());
    // The first child is copied out of the memo. The sum branch changes acc in place, and working
    // on the memo's own entry would corrupt the model that other parents of that child receive.
    if (!acc)
      acc = **m;
    else if (product)
      acc = TaylorModel::mul(*acc, **m);
    else
      acc->add_in_place(**m);
  }
  return std::move(*acc);
}

// The form of the exponent selects the rule. An integer goes to repeated multiplication rules
// through rule_powi, a constant rational or float to rule_pow, and anything else through exp and
// log. The base is modelled first, so its error comes before any complaint about the exponent.
Validated<TaylorModel> pow_model(TaylorBox& box, const node::Pow& pw) {
  auto base = model_ref(box, pw.base);
  if (!base) return std::unexpected(base.error());
  const ExprData& e = box.pool->node(pw.exp);
  if (const auto* i = e.get_if<node::Integer>()) {
    if (!i->value.fits_i64()) return std::unexpected(err_exponent_too_large());
    return rule_powi(**base, i->value.to_i64());
  }
  if (const auto* q = e.get_if<node::Rational>()) {
    // p/1 is the integer p: a power, not exp(p·log base), so a negative base keeps its value.
    if (q->value.den_is_one()) {
      if (!q->value.num().fits_i64()) return std::unexpected(err_exponent_too_large());
      return rule_powi(**base, q->value.num().to_i64());
    }
    // A true fraction such as 1/2 becomes a ball at the working precision, which also covers
    // values like 1/3 that have no finite binary form.
    return rule_pow(**base, ArbBall::from_rational(q->value, box.prec));
  }
  if (const auto* f = e.get_if<node::Float>()) return rule_pow(**base, ball::float_ball(f->value, box.prec));
  // The general case uses b^e = exp(e·log b): for 2^x the model of log 2 is multiplied by the
  // model of x and passed to rule_exp. It depends on rule_log accepting the base, whose error is
  // returned unchanged.
  auto exponent = model_ref(box, pw.exp);
  if (!exponent) return std::unexpected(exponent.error());
  auto L = rule_log(**base);
  if (!L) return L;
  return rule_exp(TaylorModel::mul(*L, **exponent));
}

Validated<TaylorModel> func_model(TaylorBox& box, const node::Func& f) {
  // The count is checked before args[0] is read, so a function without arguments is refused here.
  if (f.args.size() != 1)
    return std::unexpected(ValidatedError::no_rule(fmt::format("function `{}` with {} arguments", f.name, f.args.size())));
  // The argument is modelled before the rule is looked up, so an error inside the argument is
  // reported ahead of a missing rule.
  auto arg = model_ref(box, f.args[0]);
  if (!arg) return std::unexpected(arg.error());
  if (Rule rule = find_rule(f.id, f.name)) return rule(**arg);
  return std::unexpected(ValidatedError::no_rule(fmt::format("function `{}`", f.name)));
}

// Builds the model of one node without looking in the memo itself. Children are fetched through
// model_ref, so recursion alternates between the two and goes as deep as the expression is nested.
Validated<TaylorModel> build(TaylorBox& box, ExprId id) {
  const ExprData& n = box.pool->node(id);
  switch (n.kind()) {
    case ExprKind::Symbol: return symbol_model(box, id, n.as<node::Symbol>());
    case ExprKind::Integer: return constant_model(box, ball::integer_ball(n.as<node::Integer>().value, box.prec));
    case ExprKind::Rational: return constant_model(box, ArbBall::from_rational(n.as<node::Rational>().value, box.prec));
    case ExprKind::Float: return constant_model(box, ball::float_ball(n.as<node::Float>().value, box.prec));
    case ExprKind::Add: return sum_model(box, n.as<node::Add>().terms, false);
    case ExprKind::Mul: return sum_model(box, n.as<node::Mul>().factors, true);
    case ExprKind::Pow: return pow_model(box, n.as<node::Pow>());
    case ExprKind::Func: return func_model(box, n.as<node::Func>());
    default: return std::unexpected(ValidatedError::no_rule(fmt::format("expression node {}", debug_text(n))));
  }
}

// Looks up or builds the model of e. In (x+1)·sin(x+1), where both places hold the same id, the
// sum is built once. The key is the id alone, so vars, mids, rads, order and prec must stay fixed
// once the memo has entries. Failures are not stored, and asking again repeats the work.
Validated<const TaylorModel*> model_ref(TaylorBox& box, ExprId e) {
  if (auto it = box.memo.find(e); it != box.memo.end()) return &it->second;
  auto m = build(box, e);
  if (!m) return std::unexpected(m.error());
  // The insertion comes after build has returned, because build may itself add the children to the
  // same memo.
  return &box.memo.emplace(e, std::move(*m)).first->second;
}

}  // namespace

// True means only that a rule exists. The argument count and the domain are checked when an
// expression is modelled, so that step can still fail.
bool has_rule(std::string_view name) { return find_rule(function_id(name), name) != nullptr; }

// Validates the request and prepares a context with an empty memo. The box keeps a pointer to the
// pool, which must therefore outlive it.
Validated<TaylorBox> setup_box(const ExprPool& pool, std::span<const BoxEntry> box, std::size_t order,
                               std::uint32_t prec) {
  if (box.empty()) return std::unexpected(ValidatedError::invalid_request("the box must constrain at least one variable"));
  if (order < 1 || order > MAX_TAYLOR_ORDER)
    return std::unexpected(
        ValidatedError::invalid_request(fmt::format("Taylor order must be in 1..={}", MAX_TAYLOR_ORDER)));
  TaylorBox out;
  out.pool = &pool;
  out.order = order;
  out.prec = std::max(prec, kMinWorkingPrecision);
  for (const BoxEntry& e : box) {
    // This test has to come before the comparison below: mpfr_greater_p is false when either side
    // is NaN, so a NaN endpoint would pass as ordered.
    if (!ball::is_finite(e.lo) || !ball::is_finite(e.hi))
      return std::unexpected(
          ValidatedError::invalid_request("box endpoints must be finite (improper domains are not supported)"));
    // Equal endpoints pass and describe a single point.
    if (mpfr_greater_p(e.lo.get(), e.hi.get()))
      return std::unexpected(ValidatedError::invalid_request("box interval has lo > hi"));
    // The interval is turned into midpoint and radius form: [1, 3] becomes a ball around 2 with
    // radius 1, up to rounding.
    ArbBall b = ArbBall::span(e.lo, e.hi, out.prec);
    // The three lists grow together, since symbol_model reads all of them with one index.
    out.vars.push_back(e.var);
    out.mids.push_back(b.mid());
    out.rads.push_back(b.rad());
  }
  return out;
}

// Returns a copy, so the caller may change the result without touching the memo. Later calls on
// the same box reuse the models already built.
Validated<TaylorModel> from_expr(TaylorBox& box, ExprId e) {
  auto m = model_ref(box, e);
  if (!m) return std::unexpected(m.error());
  return **m;
}

}  // namespace vantorel::taylor
