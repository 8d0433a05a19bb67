// expectation, expectation_affine and variance_affine_independent.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "classes/expr_args.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/kernel/display.hpp"
#include "core/prob/expect.hpp"
#include "core/startup/startup.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "prob/py_prob.hpp"

namespace vantorel::py {
namespace {

// The law of an extracted Distribution, refused with PoolError unless it
// was built in `pool_obj`.
PyExpected<Distribution> law_in_pool(PyExpected<Shared<PyDistribution>> d, PyObject* pool_obj) {
  if (!d) return fail(std::move(d.error()));
  if ((*d)->pool.get() != pool_obj) return fail(pool_mismatch());
  return (*d)->law;
}

// The variate list: each item a (var, dist) tuple, the variable a symbol of
// `pool_obj` and the law built there.
PyExpected<expect::Variates> variates_arg(const Args& args, std::size_t slot, PyObject* pool_obj, ExprPool& pool) {
  auto items = sequence_arg(args, slot);
  if (!items) return fail(std::move(items.error()));
  expect::Variates out;
  for (const Ref& item : *items) {
    PyObject* o = item.get();
    if (!PyTuple_Check(o) || PyTuple_Size(o) != 2)
      return fail(args.argument_error(
          slot, type_error(fmt::format("each variate must be a (var, dist) tuple, got {}", py_type_name(o)))));
    PyObject* var_obj = PyTuple_GetItem(o, 0);
    if (!pool_of_value(var_obj))
      return fail(args.argument_error(
          slot, type_error(fmt::format("the variable of a variate must be an Expr, got {}", py_type_name(var_obj)))));
    auto var = coerce_to_expr(pool_obj, var_obj);
    if (!var) return fail(std::move(var.error()));
    if (!pool.node(*var).is<node::Symbol>())
      return fail(args.argument_error(
          slot,
          type_error(fmt::format("the variable of a variate must be a symbol, got {}", message_text(pool, *var)))));
    auto law = law_in_pool(extract_ref<PyDistribution>(PyTuple_GetItem(o, 1)), pool_obj);
    if (!law) return fail(args.argument_error(slot, std::move(law.error())));
    out.emplace_back(*var, std::move(*law));
  }
  return out;
}

// The affine operations: expr, its pool, the variates; the engine run
// without the lock and its side conditions published like every other
// entry point's, so the list never shows an earlier call's conditions.
template <class Op>
PyResult affine_call(const Args& args, Op op) {
  auto call = bind_expr(args, 0);
  if (!call) return fail(std::move(call.error()));
  ExprPool& pool = core(call->pool);
  auto variates = variates_arg(args, 1, call->pool_obj, pool);
  if (!variates) return fail(std::move(variates.error()));
  return prob_answer(call->pool_obj, pool, run_released([&] { return op(call->expr, *variates, pool); }));
}

}  // namespace

PyResult py_expectation(PyObject*, const Args& args) {
  auto call = bind_expr_var(args, 0, 1);
  if (!call) return fail(std::move(call.error()));
  if (auto ok = check_symbol_arg(args, 1, call->pool_obj, call->var); !ok) return fail(std::move(ok.error()));
  auto law = law_in_pool(extract_ref<PyDistribution>(args, 2), call->pool_obj);
  if (!law) return fail(std::move(law.error()));
  ExprPool& pool = core(call->pool);
  return prob_answer(call->pool_obj, pool, run_released([&] {
    return expect::expectation(call->expr, call->var, *law, pool, startup::integrator());
  }));
}

PyResult py_expectation_affine(PyObject*, const Args& args) {
  return affine_call(args, [](ExprId e, const expect::Variates& v, ExprPool& pool) {
    return expect::expectation_affine(e, v, pool);
  });
}

PyResult py_variance_affine_independent(PyObject*, const Args& args) {
  return affine_call(args, [](ExprId e, const expect::Variates& v, ExprPool& pool) {
    return expect::variance_affine_independent(e, v, pool);
  });
}

}  // namespace vantorel::py
