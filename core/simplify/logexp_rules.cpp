// The unconditional logarithm and exponential rules: log(exp(u)) for a real
// u, products of exponentials and integer powers of an exponential. The
// identities that need a positive or non-zero operand are the conditional
// pass's (conditional.hpp).
#include <unordered_set>

#include "core/simplify/helpers.hpp"
#include "core/simplify/variant_rules.hpp"

namespace vantorel::rules {

namespace {

// Names refused whatever their argument, because real input can give a complex value: asin(2) is
// not real, nor is acosh(0).
bool never_real(std::string_view name) {
  for (std::string_view n : {fn::asin, fn::acos, "arcsin", "arccos", fn::acosh, fn::atanh, "arccosh", "arctanh"}) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

// Also accepts a Rational node with denominator 1, which is_integer_value would reject. A symbol
// of the Integer domain is not a number node and gives false.
bool is_integer_number(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (n.is<node::Integer>()) return true;
  const auto* r = n.get_if<node::Rational>();
  return r && r->value.den_is_one();
}

// Looks at this one node only. False means "not shown positive": a sum such as x + 1 gives false
// even when x is Positive.
bool is_positive_leaf(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (const auto* s = n.get_if<node::Symbol>()) return s->domain == Domain::Positive;
  if (const auto* i = n.get_if<node::Integer>()) return i->value.sign() > 0;
  if (const auto* r = n.get_if<node::Rational>()) return r->value.sign() > 0;
  if (const auto* f = n.get_if<node::Float>()) return f->value.to_double() > 0;
  return false;
}

bool is_nonneg_leaf(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  if (const auto* s = n.get_if<node::Symbol>()) {
    return s->domain == Domain::Positive || s->domain == Domain::NonNegative;
  }
  if (const auto* i = n.get_if<node::Integer>()) return i->value.sign() >= 0;
  if (const auto* r = n.get_if<node::Rational>()) return r->value.sign() >= 0;
  if (const auto* f = n.get_if<node::Float>()) return f->value.to_double() >= 0;  // NaN: false
  return false;
}

// True only when every node reached passes; false means realness was not shown, not that the value
// is complex.
bool is_real_valued(ExprId root, const ExprPool& pool) {
  // A conjunction over the DAG: every node reached must pass its own local
  // test. An explicit work list keeps any depth off the stack.
  std::vector<ExprId> work{root};
  std::unordered_set<ExprId> seen{root};
  auto visit = [&](ExprId c) {
    // Marking a node when it is queued means a subexpression shared by several parents is tested
    // once.
    if (seen.insert(c).second) work.push_back(c);
  };
  while (!work.empty()) {
    const ExprId id = work.back();
    work.pop_back();
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case ExprKind::Symbol:
        if (n.as<node::Symbol>().domain == Domain::Complex) return false;
        break;
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Float:
        break;
      case ExprKind::Pow: {
        const auto& p = n.as<node::Pow>();
        // A real base under a non-integer exponent can leave the reals, as (−1)^(1/2) does. So
        // x^(1/2) passes for a NonNegative x but fails for a Real one, while x^3 passes for both.
        if (!is_integer_number(p.exp, pool) && !is_nonneg_leaf(p.base, pool)) return false;
        visit(p.base);
        visit(p.exp);
        break;
      }
      case ExprKind::Func: {
        const auto& f = n.as<node::Func>();
        if (f.name == "ln" || f.name == fn::log) {
          // The argument needs no visit, since a positive leaf is already real.
          if (f.args.size() != 1 || !is_positive_leaf(f.args[0], pool)) return false;
        } else if (f.name == fn::sqrt) {
          if (f.args.size() != 1 || !is_nonneg_leaf(f.args[0], pool)) return false;
        } else if (never_real(f.name)) {
          return false;
        } else {
          // Any other function counts as real once its arguments do, so one that can turn real
          // input complex needs its own branch or an entry in never_real.
          for (ExprId a : f.args) visit(a);
        }
        break;
      }
      default:
        // Add, Mul, Predicate, Piecewise (conditions, values and default),
        // quantifiers (variable and body), BigO, RootSum: all children.
        n.for_each_child(visit);
        break;
    }
  }
  return true;
}

// The realness test is essential: for u = 2πi, exp(u) is 1 and its log is 0, not u.
std::optional<Rewrite> log_of_exp(ExprId id, ExprPool& pool) {
  const std::optional<ExprId> v = unary_arg(pool, id, fn::log);
  if (!v) return std::nullopt;
  const std::optional<ExprId> u = unary_arg(pool, *v, fn::exp);
  if (!u || !is_real_valued(*u, pool)) return std::nullopt;
  return Rewrite{*u};
}

// Turns exp(a)·y·exp(b) into y·exp(a + b). The identity holds for complex exponents too, so no
// domain is tested.
std::optional<Rewrite> product_of_exps(ExprId id, ExprPool& pool) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m || m->factors.size() < 2) return std::nullopt;
  IdList exponents, others;
  for (ExprId f : m->factors) {
    if (auto u = unary_arg(pool, f, fn::exp)) {
      exponents.push_back(*u);
    } else {
      others.push_back(f);
    }
  }
  // With a single exponential there is nothing to merge, and going on would report a rewrite that
  // only rebuilds the product.
  if (exponents.size() < 2) return std::nullopt;
  const ExprId e = pool.func(fn::exp, {pool.add(std::move(exponents))});
  if (others.empty()) return Rewrite{e};
  others.push_back(e);
  return Rewrite{pool.mul(std::move(others))};
}

// Turns exp(u)^3 into exp(3·u), for complex u as well. The exponent must be an integer: with u =
// 2πi and exponent 1/2, the power is 1 but exp(πi) is −1.
std::optional<Rewrite> pow_of_exp(ExprId id, ExprPool& pool) {
  const auto* p = pool.node(id).get_if<node::Pow>();
  if (!p || !is_integer_number(p->exp, pool)) return std::nullopt;
  const std::optional<ExprId> u = unary_arg(pool, p->base, fn::exp);
  if (!u) return std::nullopt;
  return Rewrite{pool.func(fn::exp, {pool.mul({p->exp, *u})})};
}

}  // namespace vantorel::rules
