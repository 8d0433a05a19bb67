/*
 * Binds the rule engines to Python: arguments are unpacked, an engine runs on an expression id
 * inside its pool, and the outcome is wrapped as a Python object. Engines that need only the
 * expression go through engine_call or parallel_call, which differ in whether the interpreter lock
 * is held and whether the run can fail. The calls with a second argument, log/exp with assumptions
 * and user rules, do their own unpacking and must finish all pool comparisons before they borrow
 * the pool. Ids are plain handles into one pool, so mixing pools would silently name other
 * expressions. A rule is built by make_rule and only read later by simplify_with.
 */
#include "simplify_variants/simplify_variants.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "assumptions/assumptions.hpp"
#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/simplify/depth_guard.hpp"
#include "core/simplify/parallel.hpp"
#include "core/simplify/variants.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "simplify/py_simplify.hpp"

namespace vantorel::py {

namespace {


// A rule-engine variant: never fails, runs with the lock held.
template <class Engine>
PyResult engine_call(const Args& args, Engine engine) {
  // The engine comes in as a template parameter, so functions with different return types can
  // share this wrapper as long as to_result accepts what they return.
  return guarded_simplify(args, [&](ExprPool& pool, ExprId id, PyObject* pool_obj) {
    return to_result(engine(id, pool), pool_obj);
  });
}

// A parallel schedule, with the lock released for the whole run (the pool
// borrow stays held).
PyResult parallel_call(const Args& args, ParallelResult (*schedule)(ExprId, ExprPool&)) {
  return guarded_simplify(args, [&](ExprPool& pool, ExprId id, PyObject* pool_obj) -> PyResult {
    // The result is declared outside the unlocked block because it is filled without the lock and
    // read once the lock is back.
    std::optional<ParallelResult> r;
    {
      // The destructor of this guard retakes the lock at the closing brace. Nothing inside the
      // block may touch a Python object, which is why both the error and the result are built
      // after it.
      ReleaseGil unlocked;
      r.emplace(schedule(id, pool));
    }
    // The first star opens the optional, which is filled by now; the test then asks whether the
    // schedule itself succeeded.
    if (!*r) return fail(PyErrValue::from_instance(budget_error_to_pyerr(nullptr, r->error())));
    return to_result(std::move(**r), pool_obj);
  });
}

}  // namespace

PyResult py_simplify_expanded(PyObject*, const Args& args) { return engine_call(args, rules::simplify_expanded); }
PyResult py_simplify_trig(PyObject*, const Args& args) { return engine_call(args, rules::simplify_trig); }
PyResult py_simplify_trig_normal_form(PyObject*, const Args& args) {
  return engine_call(args, rules::simplify_trig_normal_form);
}
PyResult py_collect_like_terms(PyObject*, const Args& args) { return engine_call(args, rules::collect_like_terms); }
PyResult py_simplify_pauli(PyObject*, const Args& args) { return engine_call(args, rules::simplify_pauli); }
PyResult py_simplify_clifford_orthogonal(PyObject*, const Args& args) {
  return engine_call(args, rules::simplify_clifford_orthogonal);
}

// Written out rather than sent through engine_call because the engine takes a third input, the
// facts of the optional assumptions argument.
PyResult py_simplify_log_exp(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  // Stays empty when the second argument is None, so the engine then runs without facts.
  std::vector<SideCondition> facts;
  if (!args.is_none(1)) {
    auto ctx = extract_ref<PyAssumptions>(args, 1);
    if (!ctx) return fail(std::move(ctx.error()));
    // Before anything touches the pool.
    if ((*ctx)->pool.get() != (*expr)->pool.get()) return fail(pool_mismatch());
    facts = (*ctx)->context.facts;
  }
  PyObject* pool_obj = (*expr)->pool.get();
  const ExprId id = (*expr)->id;
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The depth is checked before the engine starts, so an expression that is too deep comes back as
  // a Python error and never reaches the rewriting.
  if (auto ok = core(*pool).check_depth(id); !ok) return fail(depth_error(ok.error()));
  return to_result(rules::simplify_log_exp(id, core(*pool), facts), pool_obj);
}

PyResult py_make_rule(PyObject*, const Args& args) {
  auto lhs = extract_ref<PyExpr>(args, 0);
  if (!lhs) return fail(std::move(lhs.error()));
  auto rhs = extract_ref<PyExpr>(args, 1);
  if (!rhs) return fail(std::move(rhs.error()));
  // A rule's two sides are read in one pool.
  if ((*lhs)->pool.get() != (*rhs)->pool.get()) return fail(pool_mismatch());
  {
    // The borrow is taken only to report a pool that cannot be borrowed now; it ends at the brace,
    // and the ids are stored without reading the expressions.
    auto pool = borrow_pool((*lhs)->pool.get());
    if (!pool) return fail(std::move(pool.error()));
  }
  // The rule holds its own reference to the pool, which keeps the two ids meaningful after the
  // caller drops both expressions. The depth of the sides is not checked here but at each use, in
  // py_simplify_with.
  return create_object(PyRewriteRule{"pattern_rule", (*lhs)->id, (*rhs)->id, (*lhs)->pool.clone()});
}

PyResult py_simplify_with(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  auto items = sequence_arg(args, 1);
  if (!items) return fail(std::move(items.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  std::vector<rules::PatternPair> pairs;
  pairs.reserve(items->size());
  for (const Ref& item : *items) {
    auto rule = extract_ref<PyRewriteRule>(item.get());
    // A wrong item is reported against argument 1, the rule list, since the item itself has no
    // argument position.
    if (!rule) return fail(args.argument_error(1, std::move(rule.error())));
    // A rule's ids mean nothing in another pool.
    if ((*rule)->pool.get() != pool_obj) return fail(pool_mismatch());
    pairs.emplace_back((*rule)->lhs, (*rule)->rhs);
  }
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const ExprId id = (*expr)->id;
  if (auto ok = depth_guard(core(*pool), id); !ok) return fail(depth_error(ok.error()));
  // Matching and instantiation recurse over the rules' sides.
  for (const auto& [lhs, rhs] : pairs) {
    const ExprId sides[] = {lhs, rhs};
    if (auto ok = core(*pool).check_depth_all(sides); !ok) return fail(depth_error(ok.error()));
  }
  return to_result(rules::simplify_with_patterns(id, core(*pool), pairs), pool_obj);
}

PyResult py_simplify_par(PyObject*, const Args& args) { return parallel_call(args, rules::simplify_par_entry); }
PyResult py_simplify_redex(PyObject*, const Args& args) { return parallel_call(args, redex::simplify_redex); }
PyResult py_simplify_auto(PyObject*, const Args& args) { return parallel_call(args, dispatch::simplify_auto); }

PyResult py_simplify_strategy(PyObject*, const Args& args) {
  // Only asks which schedule would be chosen and runs none of them, so the expression is not
  // rewritten. The answer is text, which needs no pool object.
  return guarded_simplify(args, [](ExprPool& pool, ExprId id, PyObject*) -> PyResult {
    const std::string_view name = dispatch::strategy_name(dispatch::choose_strategy(id, pool));
    // The length is passed explicitly because a string_view need not end in a zero byte.
    return checked(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
  });
}

}  // namespace vantorel::py
