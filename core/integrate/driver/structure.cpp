#include "core/integrate/driver/structure.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/integrate/driver/definite.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/visit.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::engine {

bool is_free_of_var_memo(ExprId e, ExprId x, const ExprPool& pool, FreeMemo& memo) {
  return !occurs_free(pool, e, x, memo);
}

bool is_free_of_var_hashed(ExprId e, ExprId x, const ExprPool& pool) {
  return !occurs_free(pool, e, x);
}

std::pair<IdList, IdList> split_free_factors(const IdList& factors, ExprId x, const ExprPool& pool) {
  std::pair<IdList, IdList> out;
  for (ExprId f : factors) (is_free_of_var_hashed(f, x, pool) ? out.first : out.second).push_back(f);
  return out;
}

bool is_inverse_trig_name(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kNames = {fn::atan, fn::asin, fn::acos, fn::asinh, fn::acosh, fn::atanh};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool contains_inverse_trig(ExprId e, const ExprPool& pool) {
  return kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* f = n.get_if<node::Func>(); f && is_inverse_trig_name(f->name)) return true;
    kernel::for_each_arith_child(n, enter);
    return false;
  });
}

std::optional<std::int64_t> node_as_i64(const ExprPool& pool, ExprId id) {
  const auto* z = pool.node(id).get_if<node::Integer>();
  if (!z || !z->value.fits_i64()) return std::nullopt;
  return z->value.to_i64();
}

bool is_polynomial_in(ExprId e, ExprId x, const ExprPool& pool) {
  // Each shared node once, the free-of tests sharing one memo; a node that
  // is neither free of x nor a sum, product or natural power refuses.
  FreeMemo occurs;
  return !kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    if (id == x || !occurs_free(pool, id, x, occurs)) return false;
    if (n.is<node::Add>() || n.is<node::Mul>()) {
      n.for_each_child(enter);
      return false;
    }
    if (const auto* p = n.get_if<node::Pow>()) {
      auto k = node_as_i64(pool, p->exp);
      if (!k || *k < 0) return true;
      enter(p->base);
      return false;
    }
    return true;
  });
}

ExprId product_of(const IdList& factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  if (factors.size() == 1) return factors[0];
  return pool.mul(factors);
}

ExprId sum_of(const IdList& terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(terms);
}

namespace {

// The coefficient of x in a product that has x among its factors (the first
// occurrence is removed), when that coefficient is free of x.
std::optional<ExprId> coefficient_of_x(ExprId product, ExprId x, ExprPool& pool) {
  IdList others = pool.node(product).as<node::Mul>().factors;
  auto it = std::find(others.begin(), others.end(), x);
  if (it == others.end()) return std::nullopt;
  others.erase(it);
  const ExprId c = product_of(others, pool);
  if (!is_free_of_var_hashed(c, x, pool)) return std::nullopt;
  // The rules that take this coefficient divide by it: x·0 (the pool keeps
  // it, and subs(a·x, a = 0) makes it) is no linear argument.
  for (ExprId f : others) {
    const ExprId z = pool.kind(f) == ExprKind::Add ? rules::simplify(f, pool).value : f;
    if (const auto* i = pool.node(z).get_if<node::Integer>(); i && i->value.sign() == 0) return std::nullopt;
  }
  return c;
}

bool has_factor(const ExprPool& pool, ExprId product, ExprId x) {
  const auto& fs = pool.node(product).as<node::Mul>().factors;
  return std::find(fs.begin(), fs.end(), x) != fs.end();
}

}  // namespace

std::optional<std::pair<ExprId, ExprId>> linear_split(ExprId a, ExprId x, ExprPool& pool) {
  if (a == x) return std::pair{pool.integer(1), pool.integer(0)};
  const ExprData& n = pool.node(a);
  if (n.is<node::Mul>()) {
    auto c = coefficient_of_x(a, x, pool);
    if (!c) return std::nullopt;
    return std::pair{*c, pool.integer(0)};
  }
  const auto* sum = n.get_if<node::Add>();
  if (!sum) return std::nullopt;
  std::optional<ExprId> coefficient;
  IdList offsets;
  for (ExprId t : sum->terms) {
    const bool linear_term = t == x || (pool.node(t).is<node::Mul>() && has_factor(pool, t, x));
    if (linear_term) {
      if (coefficient) return std::nullopt;
      coefficient = t == x ? std::optional(pool.integer(1)) : coefficient_of_x(t, x, pool);
      if (!coefficient) return std::nullopt;
    } else if (is_free_of_var_hashed(t, x, pool)) {
      offsets.push_back(t);
    } else {
      return std::nullopt;
    }
  }
  if (!coefficient) return std::nullopt;
  return std::pair{*coefficient, sum_of(offsets, pool)};
}

std::optional<std::string_view> special_integral_name(std::string_view name) {
  struct Row {
    std::string_view function, integral;
  };
  static constexpr Row kRows[] = {
      {fn::sinh, fn::Shi}, {fn::cosh, fn::Chi}, {fn::exp, fn::Ei}, {fn::sin, fn::Si}, {fn::cos, fn::Ci}};
  for (const Row& r : kRows)
    if (r.function == name) return r.integral;
  return std::nullopt;
}

namespace {

// The value of a negative Integer exponent of a Pow node.
bool has_negative_i64_exponent(const ExprPool& pool, const node::Pow& p) {
  auto k = node_as_i64(pool, p.exp);
  return k && *k < 0;
}

}  // namespace

std::optional<std::pair<std::string, ExprId>> log_integral_note(ExprId f, ExprId x, ExprPool& pool) {
  const auto* p = pool.node(f).get_if<node::Pow>();
  if (!p || !has_negative_i64_exponent(pool, *p)) return std::nullopt;
  const auto* log = pool.node(p->base).get_if<node::Func>();
  if (!log || log->name != fn::log || log->args.size() != 1) return std::nullopt;
  const ExprId u = log->args[0];
  if (!linear_split(u, x, pool)) return std::nullopt;
  return std::pair{fmt::format("1/{} is the logarithmic integral li, which is not elementary "
                               "(Liouville's theorem)",
                               ExprDisplay{pool, p->base}),
                   u};
}

namespace {

// Whether d, a polynomial in x, is c·u for a constant c, both linear in x:
// their coefficients (p, q) and (r, s) satisfy p·s − q·r = 0.
bool is_constant_multiple_of_linear(ExprId d, ExprId u, ExprId x, ExprPool& pool) {
  const auto a = linear_split(d, x, pool), b = linear_split(u, x, pool);
  if (!a || !b) return false;
  const ExprId cross = pool.add({pool.mul({a->first, b->second}), pool.mul({pool.integer(-1), a->second, b->first})});
  const ExprId z = rules::simplify(cross, pool).value;
  const auto* i = pool.node(z).get_if<node::Integer>();
  return i && i->value.sign() == 0;
}

}  // namespace

std::optional<std::string> non_elementary_factor_note(ExprId f, ExprId x, ExprPool& pool) {
  const auto* product = pool.node(f).get_if<node::Mul>();
  if (!product) return std::nullopt;
  const IdList factors = product->factors;
  std::optional<std::string> function_text;
  std::optional<std::pair<std::string, ExprId>> log_note;
  IdList denominators;
  std::optional<ExprId> simple_denominator;  // the base of a factor d^-1
  for (ExprId g : factors) {
    if (is_free_of_var_hashed(g, x, pool)) continue;
    if (const auto* call = pool.node(g).get_if<node::Func>();
        call && call->args.size() == 1 && special_integral_name(call->name)) {
      const auto split = linear_split(call->args[0], x, pool);
      if (!split) return std::nullopt;
      // exp(a·x)/(x² + 1) is rational where a = 0, and its antiderivative
      // elementary there: a coefficient holding a parameter leaves the
      // claim to the engines that can state the condition.
      if (!collect_parameters(split->first, x, pool).empty()) return std::nullopt;
      if (function_text) return std::nullopt;
      function_text = message_text(pool, g);
      continue;
    }
    const auto* p = pool.node(g).get_if<node::Pow>();
    if (!p || !has_negative_i64_exponent(pool, *p)) return std::nullopt;
    const node::Pow pw = *p;
    if (auto note = log_integral_note(g, x, pool)) {
      if (log_note) return std::nullopt;
      log_note = std::move(note);
      continue;
    }
    if (is_free_of_var_hashed(pw.base, x, pool)) return std::nullopt;
    if (!is_polynomial_in(pw.base, x, pool)) return std::nullopt;
    const std::int64_t k = *node_as_i64(pool, pw.exp);
    if (k == INT64_MIN) return std::nullopt;  // -k does not fit
    denominators.push_back(pool.pow(pw.base, pool.integer_i64(-k)));
    if (k == -1) simple_denominator = pw.base;
  }
  if (function_text && !denominators.empty()) {
    return fmt::format("{} divided by a polynomial gives a special-function integral "
                       "(Ei/Si/Ci/Shi/Chi), which is not elementary (Liouville's theorem)",
                       *function_text);
  }
  if (!log_note) return std::nullopt;
  if (denominators.empty()) return log_note->first;
  // A denominator that is a constant multiple of u makes 1/(u·log(u)^k),
  // whose antiderivative is elementary. Two linear forms are compared by
  // their coefficients: 1/(x·log(a·x)) is such a case, and x/(a·x) is not
  // simplified to a constant.
  if (denominators.size() == 1 && simple_denominator &&
      is_constant_multiple_of_linear(*simple_denominator, log_note->second, x, pool))
    return std::nullopt;
  const ExprId ratio = pool.mul({product_of(denominators, pool), pool.pow(log_note->second, pool.integer(-1))});
  if (is_free_of_var_hashed(rules::simplify(ratio, pool).value, x, pool)) return std::nullopt;
  return log_note->first;
}

}  // namespace vantorel::engine
