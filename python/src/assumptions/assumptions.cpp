/*
 * Exposes an assumption context to Python and ties every expression id it accepts to the context's
 * own pool. Methods that take an expression borrow self, resolve the argument through
 * same_pool_expr, and then read the context or call the core engine with the borrowed pool. Open
 * scopes live on two stacks, the core frames and the Python objects behind them, and the push and
 * pop functions keep both at the same depth.
 */
#include "assumptions/assumptions.hpp"

#include <utility>

#include "classes/derived_result.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/common/panic.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "frame/thread_state.hpp"

namespace vantorel::py {
namespace {

// The id of an Expr argument of the context's pool: the type check names
// the argument; an Expr of another pool is a PoolError.
PyExpected<ExprId> same_pool_expr(const PyAssumptions& ctx, const Args& args, std::size_t i) {
  auto e = extract_ref<PyExpr>(args, i);
  if (!e) return fail(std::move(e.error()));
  // Pools are compared by object identity, so two pools with equal contents still mismatch. An id
  // has meaning only inside the pool that issued it.
  if ((*e)->pool.get() != ctx.pool.get()) return fail(pool_mismatch());
  return (*e)->id;
}

}  // namespace

PyResult py_assumptions_new(PyTypeObject* type, const Args& args) {
  auto pool = check_expr_pool(args[0]);
  if (!pool) return fail(args.argument_error(0, std::move(pool.error())));
  // The context starts with no predicates or facts; passing `type` on lets a Python subclass get
  // an instance of itself.
  return create_object_of_type(PyAssumptions{{}, std::move(*pool)}, type);
}

PyResult py_assumptions_refine(PyObject* self, const Args& args) {
  // A mutable borrow, unlike the other methods, because refining writes to the context.
  auto ctx = extract_mut<PyAssumptions>(self);
  if (!ctx) return fail(std::move(ctx.error()));
  auto id = same_pool_expr(**ctx, args, 0);
  if (!id) return fail(std::move(id.error()));
  auto pool = borrow_pool((*ctx)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  auto r = assumptions::refine((*ctx)->context, *id, core(*pool));
  if (!r) return fail(PyErrValue::from_instance(to_pyerr(r.error())));
  return none();
}

PyResult py_assumptions_simplify(PyObject* self, const Args& args) {
  auto ctx = extract_ref<PyAssumptions>(self);
  if (!ctx) return fail(std::move(ctx.error()));
  auto id = same_pool_expr(**ctx, args, 0);
  if (!id) return fail(std::move(id.error()));
  // A plain pointer is enough here: the context's own reference keeps the pool alive while `ctx`
  // is borrowed.
  PyObject* pool_obj = (*ctx)->pool.get();
  if (auto ok = check_expr_depth(pool_obj, *id); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  SimplifyResult r = assumptions::simplify_in_context((*ctx)->context, *id, core(*pool));
  return derived_result_to_py(derived_result_from_core(std::move(r).to_derivation(), pool_obj));
}

PyResult py_assumptions_is_positive(PyObject* self, const Args& args) {
  auto ctx = extract_ref<PyAssumptions>(self);
  if (!ctx) return fail(std::move(ctx.error()));
  auto id = same_pool_expr(**ctx, args, 0);
  if (!id) return fail(std::move(id.error()));
  // Exactly this node: no simplification, no reasoning over its structure.
  for (const SideCondition& f : (*ctx)->context.facts) {
    // Facts match by id. A Positive fact on x*y answers True for x*y but says nothing about x.
    if (f.kind == SideCondition::Positive && f.expr == *id) return Ref::borrow(Py_True);
  }
  auto pool = borrow_pool((*ctx)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  // Null for a node that is not a symbol, which gives False. False therefore means "not known",
  // not "negative or zero".
  const auto* s = core(*pool).node(*id).get_if<node::Symbol>();
  return Ref::borrow(s && s->domain == Domain::Positive ? Py_True : Py_False);
}

PyResult py_assumptions_predicates(PyObject* self) {
  auto ctx = extract_ref<PyAssumptions>(self);
  if (!ctx) return fail(std::move(ctx.error()));
  const IdList& ids = (*ctx)->context.predicates;
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) return fail_pending();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // SetItem takes over the released reference, so the list ends up as the sole owner of that
    // slot's reference.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                   expr_to_py((*ctx)->pool.get(), ids[i]).release());
  }
  return list;
}

PyResult push_assumption_scope(PyObject* obj, const Args& args, std::size_t i) {
  auto ctx = extract_ref<PyAssumptions>(obj);
  if (!ctx) return fail(args.argument_error(i, std::move(ctx.error())));
  auto pool = borrow_pool((*ctx)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  // The core frame first, then the object that stands for it; the pool stays
  // alive with the object, so the frame's pool identity stays unambiguous.
  assumptions::push_assumptions((*ctx)->context.predicates, core(*pool));
  if (!assumptions_stack_push(Ref::borrow(obj))) {
    // Undo the core frame before the panic, or it would stay open with no object to pair it with.
    assumptions::pop_assumptions();
    panic("push_assumptions: this thread's state is being torn down");
  }
  return none();
}

PyResult pop_assumption_scope() {
  Ref scope = assumptions_stack_pop();
  // An empty scope list is reported before the core stack is touched.
  if (!scope) {
    return fail(runtime_error("pop_assumptions() called with no active assumption scope on this thread"));
  }
  assumptions::pop_assumptions();  // before `scope` releases its object
  return none();
}

}  // namespace vantorel::py
