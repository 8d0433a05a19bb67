// dot, cross, norm and the five operators in a chart. None releases the
// interpreter lock; none builds a derivation log.
#include <fmt/format.h>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "vector/common.hpp"
#include "vector/py_vector.hpp"

namespace vantorel::py {
namespace {

// The free vectors of dot, cross and norm: the pool is searched over every
// component, a before b, before any length is checked.
PyExpected<std::pair<PyObject*, std::vector<Vec3>>> free_vectors(const Args& args, std::size_t count,
                                                                  std::string_view label) {
  // Each argument is read as a sequence before the pool search starts, so one that is not a
  // sequence is reported first.
  std::vector<std::vector<Ref>> items;
  for (std::size_t i = 0; i < count; ++i) {
    auto seq = sequence_arg(args, i);
    if (!seq) return fail(std::move(seq.error()));
    items.push_back(std::move(*seq));
  }
  PyObject* pool_obj = nullptr;
  // The search stops at the first vector that yields a pool. For dot([1, 2, 3], [x, 0, 0]) the
  // first vector yields none, so x in the second one decides.
  for (const auto& v : items)
    if ((pool_obj = vec::first_pool(v))) break;
  if (!pool_obj)
    return fail(type_error(
        fmt::format("{} could not determine an ExprPool: at least one component must be an Expr", label)));
  std::vector<Vec3> out;
  for (const auto& v : items) {
    // Lengths come after the pool: dot([1, 2], [3, 4]) fails for want of an Expr, while dot([x,
    // 2], [3, 4]) fails for its two components. The check also guards the indexing in
    // coerce_three.
    if (auto ok = vec::check_three(v, label); !ok) return fail(std::move(ok.error()));
    auto ids = vec::coerce_three(pool_obj, v);
    if (!ids) return fail(std::move(ids.error()));
    out.push_back(*ids);
  }
  return std::make_pair(pool_obj, std::move(out));
}

// Runs op with both forms of the pool: the Python object, needed to wrap results, and the
// ExprPool, in which new expressions are built. The handle is a local, so the pool stays borrowed
// until op has returned.
template <class Op>
PyResult free_call(const Args& args, std::size_t count, std::string_view label, Op op) {
  auto vs = free_vectors(args, count, label);
  if (!vs) return fail(std::move(vs.error()));
  PyObject* pool_obj = vs->first;
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return op(pool_obj, vs->second, core(*pool));
}

// What a chart operator needs for the length of one call. coords keeps the chart alive and owns
// the reference behind pool_obj, which is a bare pointer; it must not be used after coords is
// gone.
struct ChartCall {
  Shared<PyCoordinates> coords;
  PyObject* pool_obj;
  PoolHandle pool;
};

PyExpected<ChartCall> chart_of(const Args& args) {
  auto coords = extract_ref<PyCoordinates>(args, 1);
  if (!coords) return fail(std::move(coords.error()));
  // Read before coords is moved into the result below.
  PyObject* pool_obj = (*coords)->pool.get();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return ChartCall{std::move(*coords), pool_obj, std::move(*pool)};
}

// The two overloads let engine_result stay generic: a single id becomes an Expr and three ids
// become a tuple, chosen by the type the operator returns.
PyResult wrap(PyObject* pool_obj, ExprId id) { return expr_to_py(pool_obj, id); }
PyResult wrap(PyObject* pool_obj, const Vec3& ids) { return vec::triple_to_py(pool_obj, ids); }

template <class R>
PyResult engine_result(PyObject* pool_obj, VectorResult<R> r) {
  if (!r) {
    // The budget is asked about before the engine's own error is converted, so that a stopped
    // computation is not reported as a vector error.
    if (PyObject* stop = budget_exceeded_to_pyerr()) return fail(PyErrValue::from_instance(stop));
    return fail(vec::vector_error(r.error()));
  }
  return wrap(pool_obj, *r);
}

// `field` (argument 0) as a 3-vector of the chart's pool.
template <class Op>
PyResult field_call(const Args& args, std::string_view label, Op op) {
  // The field is read as a sequence before the chart is looked at, but its length is checked only
  // afterwards. The components are coerced into the chart's pool; no pool is inferred from them.
  auto items = sequence_arg(args, 0);
  if (!items) return fail(std::move(items.error()));
  auto call = chart_of(args);
  if (!call) return fail(std::move(call.error()));
  if (auto ok = vec::check_three(*items, label); !ok) return fail(std::move(ok.error()));
  auto field = vec::coerce_three(call->pool_obj, *items);
  if (!field) return fail(std::move(field.error()));
  return engine_result(call->pool_obj, op(*field, call->coords->chart, core(call->pool)));
}

// `f` (argument 0) as one value of the chart's pool; a plain number is a field too.
template <class Op>
PyResult scalar_call(const Args& args, Op op) {
  // The chart comes first because f can be coerced only once the pool is known. This is why f may
  // be a plain number such as 5.
  auto call = chart_of(args);
  if (!call) return fail(std::move(call.error()));
  auto f = coerce_to_expr(call->pool_obj, args[0]);
  // argument_error ties the coercion failure to argument 0.
  if (!f) return fail(args.argument_error(0, std::move(f.error())));
  return engine_result(call->pool_obj, op(*f, call->coords->chart, core(call->pool)));
}

}  // namespace

PyResult py_dot(PyObject*, const Args& args) {
  // The pool functions return plain values here and not a VectorResult, so the result is wrapped
  // directly, without the error step of the chart operators.
  return free_call(args, 2, "dot(a, b)", [](PyObject* p, const std::vector<Vec3>& v, ExprPool& pool) -> PyResult {
    return expr_to_py(p, vector::dot(v[0], v[1], pool));
  });
}

PyResult py_cross(PyObject*, const Args& args) {
  return free_call(args, 2, "cross(a, b)", [](PyObject* p, const std::vector<Vec3>& v, ExprPool& pool) {
    return vec::triple_to_py(p, vector::cross(v[0], v[1], pool));
  });
}

PyResult py_norm(PyObject*, const Args& args) {
  return free_call(args, 1, "norm(a)", [](PyObject* p, const std::vector<Vec3>& v, ExprPool& pool) -> PyResult {
    return expr_to_py(p, vector::norm(v[0], pool));
  });
}

PyResult py_gradient(PyObject*, const Args& args) { return scalar_call(args, &vector::gradient); }
PyResult py_laplacian(PyObject*, const Args& args) { return scalar_call(args, &vector::laplacian); }
PyResult py_divergence(PyObject*, const Args& args) {
  return field_call(args, "divergence(field=...)", &vector::divergence);
}
PyResult py_curl(PyObject*, const Args& args) { return field_call(args, "curl(field=...)", &vector::curl); }
PyResult py_vector_laplacian(PyObject*, const Args& args) {
  return field_call(args, "vector_laplacian(field=...)", &vector::vector_laplacian);
}

}  // namespace vantorel::py
