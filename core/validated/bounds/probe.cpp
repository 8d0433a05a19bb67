/*
 * Asks in two ways whether an expression can be enclosed: report runs the evaluator on a small box
 * over the symbols walk collects, while unsupported_names hands the collected functions to
 * names_without_taylor_model. has_taylor_rule reduces one name and arity to the first way by
 * building a single call.
 */
#include "core/validated/bounds/probe.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/ball/float_ops.hpp"
#include "core/kernel/pool.hpp"
#include "core/primitive/bounds.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel {
namespace {

constexpr std::uint32_t kProbePrecision = 64;

}  // namespace

namespace bounds_support {

Walk walk(ExprId expr, const ExprPool& pool) {
  Walk out;
  kernel::walk_dag(pool, expr, [&](ExprId id, const ExprData&, auto enter) {
    for (ExprId c : bounds::visit_node(pool, id, out.symbols, out.functions)) enter(c);
    return false;
  });
  // Sorting brings equal ids together, which std::unique needs; functions keeps its repeats.
  std::sort(out.symbols.begin(), out.symbols.end());
  out.symbols.erase(std::unique(out.symbols.begin(), out.symbols.end()), out.symbols.end());
  return out;
}

std::optional<std::string> report(ExprId expr, const ExprPool& pool) {
  const Walk w = walk(expr, pool);
  bounds::WorkingBox box;
  const auto entry = [&](ExprId var) {
    // Both ends are powers of two, so they convert exactly.
    box.push_back({var, ball::float_from_d(0.25, kProbePrecision), ball::float_from_d(0.5, kProbePrecision)});
  };
  for (ExprId s : w.symbols) entry(s);
  // A constant expression still needs a non-empty box; its own id is never a symbol of it.
  if (w.symbols.empty()) entry(expr);
  auto r = bounds::enclose_on_box(expr, pool, box, 1, kProbePrecision);
  // Success and other kinds of error both give nullopt, so an empty result does not promise that a
  // bound will succeed.
  if (r || r.error().kind() != ValidatedError::Kind::NoRule) return std::nullopt;
  return r.error().text();
}

std::vector<std::string> unsupported_names(ExprId expr, const ExprPool& pool) {
  std::vector<std::string> out = bounds::names_without_taylor_model(walk(expr, pool).functions);
  // A name may occur in several nodes or with several arities; it is listed once.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace bounds_support

namespace bounds {

bool has_taylor_rule(std::string_view name, std::size_t arity) {
  if (arity == 0) return false;
  // The local pool keeps the probe symbols and call out of any caller's pool.
  ExprPool pool;
  const IdList symbols = probe_symbols(pool, 0, static_cast<std::uint32_t>(arity));
  return !bounds_support::report(pool.func(name, symbols), pool);
}

}  // namespace bounds
}  // namespace vantorel
