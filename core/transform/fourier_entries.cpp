// The Fourier entries: the variable check, the table under a fresh
// collector, simplification and the sign-removal pass; the inverse as the
// forward transform taken at −x.
#include <fmt/format.h>

#include "core/runtime/stack.hpp"
#include "core/transform/fourier.hpp"
#include "core/transform/structure.hpp"

namespace vantorel::fourier {

namespace sh = transform::shape;

namespace {

// The value of a successful core call alone.
FourierResult value_of(CoreResult r) {
  if (!r) return std::unexpected(r.error());
  return r->first;
}

// Publishes the conditions of a successful core call in the thread's slot.
// Terms of a sum record their rates one by one: a > 0 for e^(−a·x²) and
// −a > 0 for e^(a·|x|) hold for no a, and a value under both states nothing.
template <class Core>
FourierResult recording(Core&& core, ExprPool& pool) {
  return transform::run_recording([&](transform::SideConditionCollector& collector) {
    CoreResult r = core();
    if (r)
      if (const auto clash = transform::clash_text(r->second, pool))
        return FourierResult(std::unexpected(FourierError::no_rule(fmt::format(
            "{}the table entries need {}, so no value of the parameters is covered",
            kRefutedPrefix, *clash))));
    if (r) collector.conditions = std::move(r->second);
    return value_of(std::move(r));
  });
}

ExprId normalize_rec(ExprId e, ExprPool& pool);

ExprId normalize_step(ExprId e, ExprPool& pool) {
  const ExprData node = pool.get(e);
  if (const auto* p = node.get_if<node::Pow>()) {
    const ExprId base = normalize_rec(p->base, pool);
    if (sh::is_int(pool, base, 1)) return pool.integer(1);
    const auto* k = pool.node(p->exp).get_if<node::Integer>();
    if (k && k->value.fits_i64() && k->value.to_i64() % 2 == 0)
      if (auto w = strip_negation(base, pool)) return pool.pow(normalize_rec(*w, pool), p->exp);
    return pool.pow(base, p->exp);
  }
  if (const auto* f = node.get_if<node::Func>()) {
    IdList args;
    args.reserve(f->args.size());
    for (ExprId a : f->args) args.push_back(normalize_rec(a, pool));
    if (args.size() == 1) {
      if (f->name == fn::diracdelta || f->name == fn::abs)
        if (auto w = strip_negation(args[0], pool)) return pool.func(f->name, {normalize_rec(*w, pool)});
      if (f->name == fn::exp && sh::is_int(pool, args[0], 0)) return pool.integer(1);
    }
    return pool.func(f->name, std::move(args));
  }
  if (const auto* s = node.get_if<node::Add>()) {
    IdList terms;
    for (ExprId t : s->terms) terms.push_back(normalize_rec(t, pool));
    return pool.add(std::move(terms));
  }
  if (const auto* m = node.get_if<node::Mul>()) {
    IdList kept;
    for (ExprId f : m->factors) {
      const ExprId g = normalize_rec(f, pool);
      if (!sh::is_int(pool, g, 1)) kept.push_back(g);
    }
    return sh::product_of(kept, pool);
  }
  return e;
}

// The pass recurses as deep as the result: each level goes through the
// stack guard, so a deep constant factor continues on a large-stack segment.
ExprId normalize_rec(ExprId e, ExprPool& pool) {
  return runtime::guarded([&] { return normalize_step(e, pool); });
}

}  // namespace

FourierResult fourier_transform(ExprId f, ExprId x, ExprId xi, ExprPool& pool) {
  return recording([&] { return transform_core(f, x, xi, pool); }, pool);
}

FourierResult inverse_fourier_transform(ExprId g, ExprId xi, ExprId x, ExprPool& pool) {
  return recording([&] { return inverse_core(g, xi, x, pool); }, pool);
}

CoreResult transform_core(ExprId f, ExprId x, ExprId xi, ExprPool& pool) {
  if (x == xi) return std::unexpected(FourierError::same_variable());
  transform::SideConditionCollector collector;
  auto v = transform_rec(f, x, xi, 0, collector, pool);
  if (!v) return std::unexpected(v.error());
  const ExprId value = normalize_even(sh::simplified(*v, pool), pool);
  return std::pair{value, std::move(collector.conditions)};
}

CoreResult inverse_core(ExprId g, ExprId xi, ExprId x, ExprPool& pool) {
  if (xi == x) return std::unexpected(FourierError::same_variable());
  auto r = transform_core(g, xi, x, pool);
  if (!r) return r;
  const ExprId reflected = pool.subs(r->first, SubstMap{{x, sh::neg(x, pool)}});
  r->first = normalize_even(sh::simplified(reflected, pool), pool);
  return r;
}

ExprId normalize_even(ExprId e, ExprPool& pool) { return normalize_rec(e, pool); }

std::optional<ExprId> strip_negation(ExprId a, ExprPool& pool) {
  const auto* m = pool.node(a).get_if<node::Mul>();
  if (!m) return std::nullopt;
  const IdList fs = m->factors;
  const ExprId minus_one = pool.integer(-1);
  for (std::size_t k = 0; k < fs.size(); ++k)
    if (fs[k] == minus_one) return sh::product_except(fs, k, pool);
  return std::nullopt;
}

}  // namespace vantorel::fourier
