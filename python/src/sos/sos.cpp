// sos_decompose and prove_nonneg: the searches run without the interpreter
// lock, so another thread can cancel them; a budget stop parked by the
// search is raised in place of the SosError it returned.
#include <optional>
#include <utility>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/budget/budget.hpp"
#include "core/real/sos/sos.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "sos/py_sos.hpp"

namespace vantorel::py {
namespace {

struct SosCall {
  // Raw pointer that owns no reference. It is taken from the expression in slot 0, so that
  // argument has to outlive the SosCall.
  PyObject* pool_obj = nullptr;
  ExprId expr;
  IdList vars, constraints;
  // Empty when the caller gave no degree; it is passed to the search in that state.
  std::optional<std::uint32_t> basis_degree;
  std::uint32_t level = 2;
};

// expr and vars from slots 0 and 1, both of expr's pool, expr's depth checked.
PyExpected<SosCall> read_call(const Args& args) {
  SosCall call;
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  call.pool_obj = (*expr)->pool.get();
  call.expr = (*expr)->id;
  auto vars = expr_list_of_pool(args, 1, call.pool_obj);
  if (!vars) return fail(std::move(vars.error()));
  call.vars = std::move(*vars);
  return call;
}

// Common path of both searches: check depths, borrow the pool, search without the lock, then wrap
// the outcome. The search callable must not touch Python objects, because it runs while the lock
// is released.
template <class Search>
PyResult run(const SosCall& call, Search&& search) {
  // The target and each constraint are checked before the pool is borrowed, so an expression that
  // is too deep ends the call before any search starts.
  if (auto ok = check_expr_depth(call.pool_obj, call.expr); !ok) return fail(std::move(ok.error()));
  for (ExprId g : call.constraints)
    if (auto ok = check_expr_depth(call.pool_obj, g); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(call.pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& target = core(*pool);
  budget::take_pending_error();  // a stop left by an earlier call is not this call's
  sos::SosResult<sos::PositivityCertificate> result = [&] {
    // The guard lives only inside this lambda. The lock is held again when the lambda returns,
    // which the error conversion and the object creation below depend on.
    ReleaseGil unlocked;
    return search(target);
  }();
  if (!result) return fail(PyErrValue::from_instance(to_pyerr(result.error())));
  // The certificate is moved in, while the pool gets a new reference of its own, since call holds
  // only a raw pointer.
  return create_object(PyPositivityCertificate{std::move(*result), Ref::borrow(call.pool_obj)});
}

}  // namespace

PyResult py_sos_decompose(PyObject*, const Args& args) {
  auto call = read_call(args);
  if (!call) return fail(std::move(call.error()));
  auto degree = optional_u32_arg(args, 2);
  if (!degree) return fail(std::move(degree.error()));
  call->basis_degree = *degree;
  return run(*call, [&](const ExprPool& pool) {
    return sos::sos_decompose(pool, call->expr, call->vars, call->basis_degree);
  });
}

PyResult py_prove_nonneg(PyObject*, const Args& args) {
  constexpr std::size_t kConstraints = 2, kBasisDegree = 3, kLevel = 4;
  auto call = read_call(args);
  if (!call) return fail(std::move(call.error()));
  // None leaves the constraint list empty. Given constraints must belong to the same pool as the
  // expression, because the search resolves all ids against that one pool.
  if (!args.is_none(kConstraints)) {
    auto constraints = expr_list_of_pool(args, kConstraints, call->pool_obj);
    if (!constraints) return fail(std::move(constraints.error()));
    call->constraints = std::move(*constraints);
  }
  auto degree = optional_u32_arg(args, kBasisDegree);
  if (!degree) return fail(std::move(degree.error()));
  call->basis_degree = *degree;
  auto level = u32_arg(args, kLevel);
  if (!level) return fail(std::move(level.error()));
  call->level = *level;
  return run(*call, [&](const ExprPool& pool) {
    return sos::prove_nonneg(pool, call->expr, call->vars, call->constraints, call->basis_degree, call->level);
  });
}

}  // namespace vantorel::py
