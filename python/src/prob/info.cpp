// The information measures between two laws: kl_divergence, cross_entropy
// and mutual_information_independent.
#include <optional>

#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/prob/entropy.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "prob/py_prob.hpp"

namespace vantorel::py {
namespace {

using PairOp = ProbResult<Derivation> (*)(const Distribution&, const Distribution&, std::optional<ExprId>, ExprPool&);

// (first, second, base=None): both laws converted, the base checked against
// the first law's pool and then the two laws' pools compared, all before any
// work or publishing.
PyResult pair_call(const Args& args, PairOp op) {
  auto p = extract_ref<PyDistribution>(args, 0);
  if (!p) return fail(std::move(p.error()));
  auto q = extract_ref<PyDistribution>(args, 1);
  if (!q) return fail(std::move(q.error()));
  PyObject* pool_obj = (*p)->pool.get();
  std::optional<ExprId> base;
  if (!args.is_none(2)) {
    auto b = coerce_to_expr(pool_obj, args[2]);
    if (!b) return fail(args.argument_error(2, std::move(b.error())));
    if (auto ok = check_expr_depth(pool_obj, *b); !ok) return fail(std::move(ok.error()));
    base = *b;
  }
  if ((*q)->pool.get() != pool_obj) return fail(pool_mismatch());
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  const Distribution& first = (*p)->law;
  const Distribution& second = (*q)->law;
  ExprPool& core_pool = core(*pool);
  return prob_answer(pool_obj, core_pool, run_released([&] { return op(first, second, base, core_pool); }));
}

}  // namespace

PyResult py_kl_divergence(PyObject*, const Args& args) { return pair_call(args, &entropy::kl_divergence); }
PyResult py_cross_entropy(PyObject*, const Args& args) { return pair_call(args, &entropy::cross_entropy); }
PyResult py_mutual_information_independent(PyObject*, const Args& args) {
  return pair_call(args, &entropy::mutual_information_independent);
}

}  // namespace vantorel::py
