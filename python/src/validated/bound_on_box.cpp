// bound_on_box: a rigorous enclosure of the range of an expression over a box.
#include <optional>
#include <utility>
#include <vector>

#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/validated/bounds/bounds.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"
#include "validated/validated.hpp"
#include "validated/worker.hpp"

namespace vantorel::py {
namespace {

constexpr std::size_t kExpr = 0, kBox = 1, kOrder = 2, kPrec = 3, kTol = 4, kMaxSubdivisions = 5;

// The box as given: (variable, lo, hi) tuples, the variable an Expr.
struct PyBoxEntry {
  Shared<PyExpr> var;
  double lo, hi;
};

PyExpected<double> endpoint(PyObject* value) {
  const double v = PyFloat_AsDouble(value);
  if (v == -1.0 && PyErr_Occurred()) return fail_pending();
  return v;
}

PyExpected<std::vector<PyBoxEntry>> box_arg(const Args& args, std::size_t i) {
  auto items = sequence_arg(args, i);
  if (!items) return fail(std::move(items.error()));
  std::vector<PyBoxEntry> box;
  for (const Ref& item : *items) {
    if (!PyTuple_Check(item.get()) || PyTuple_Size(item.get()) != 3)
      return fail(args.argument_error(i, type_error("each box entry must be a tuple (variable, lo, hi)")));
    auto var = extract_ref<PyExpr>(PyTuple_GetItem(item.get(), 0));
    if (!var) return fail(args.argument_error(i, std::move(var.error())));
    auto lo = endpoint(PyTuple_GetItem(item.get(), 1));
    if (!lo) return fail(args.argument_error(i, std::move(lo.error())));
    auto hi = endpoint(PyTuple_GetItem(item.get(), 2));
    if (!hi) return fail(args.argument_error(i, std::move(hi.error())));
    box.push_back({std::move(*var), *lo, *hi});
  }
  return box;
}

}  // namespace

PyResult py_bound_on_box(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, kExpr);
  if (!expr) return fail(std::move(expr.error()));
  auto box = box_arg(args, kBox);
  if (!box) return fail(std::move(box.error()));
  auto order = u64_arg(args, kOrder);
  if (!order) return fail(std::move(order.error()));
  auto prec = u32_arg(args, kPrec);
  if (!prec) return fail(std::move(prec.error()));
  auto tol = float_arg(args, kTol);
  if (!tol) return fail(std::move(tol.error()));
  auto max_subdivisions = u64_arg(args, kMaxSubdivisions);
  if (!max_subdivisions) return fail(std::move(max_subdivisions.error()));

  if (box->empty()) return fail(value_error("bound_on_box: the box must constrain at least one variable"));
  auto checked_prec = check_precision_bits(*prec);
  if (!checked_prec) return fail(std::move(checked_prec.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  if (auto deep = check_expr_depth(pool_obj, (*expr)->id); !deep) return fail(std::move(deep.error()));
  // The pool of the call is the first box variable's; everything must share it.
  pool_obj = box->front().var->pool.get();
  std::vector<bounds::BoxEntry> entries;
  for (const PyBoxEntry& e : *box) {
    if (e.var->pool.get() != pool_obj) return fail(pool_mismatch());
    entries.push_back({e.var->id, e.lo, e.hi});
  }
  if ((*expr)->pool.get() != pool_obj) return fail(pool_mismatch());
  box->clear();  // the ids are taken; the Expr references go

  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core_pool = core(*pool);
  const ExprId id = (*expr)->id;
  const bounds::BoundsOptions options{static_cast<std::size_t>(*order), *tol, *max_subdivisions, *checked_prec};
  std::optional<Validated<bounds::Enclosure>> result;
  auto ran = run_on_worker([&] { result = bounds::enclose_range(id, core_pool, entries, options); });
  if (!ran) return fail(std::move(ran.error()));
  if (!*result) return fail(PyErrValue::from_instance(to_pyerr(result->error())));
  const bounds::Enclosure& r = **result;
  return create_object(PyEnclosure{r.ball.lower_f64(), r.ball.upper_f64(), r.budget_exhausted, r.subdivisions});
}

}  // namespace vantorel::py
