// radical, primary_decomposition and the PrimaryComponent class.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "core/poly/multipoly.hpp"
#include "errors/translate.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "groebner/context.hpp"
#include "groebner/groebner.hpp"
#include "groebner/ideal.hpp"

namespace vantorel::py {
namespace {

// An engine error as its exception: a stop as BudgetExceededError (with no
// refusal report left behind), the rest by the catalogue, whose report rule
// turns a certified refusal into E-IDEAL-005 or E-IDEAL-006.
PyErrValue ideal_error(const IdealError& err) {
  if (err.stop()) {
    primary::take_refusal_detail();
    return PyErrValue::from_instance(budget_error_to_pyerr(nullptr, *err.stop()));
  }
  return PyErrValue::from_instance(to_pyerr(err));
}

// Wraps polynomials as a GroebnerBasis object without computing anything, so the caller must pass
// a list that already is a basis in `order`. The last field, the generators it was computed from,
// stays empty.
PyResult ideal_basis_object(std::vector<GbPoly> polys, MonomialOrder order, PyObject* pool, const IdList& vars) {
  return create_object(PyGroebnerBasis{GroebnerBasis{std::move(polys), order}, vars, Ref::borrow(pool), {}});
}

// The free symbols of all the expressions, merged in increasing id order.
PyExpected<IdList> merged_free_symbols(PyObject* pool_obj, const IdList& exprs) {
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The set removes duplicates and sorts: symbols {3, 7} from one expression and {3, 5} from
  // another give 3, 5, 7. The slots therefore follow id order, not the order in which symbols
  // appear.
  std::set<ExprId> all;
  for (ExprId e : exprs) {
    // The depth is checked before the expression is searched for symbols.
    if (auto ok = check_depth(core(*pool), e); !ok) return fail(std::move(ok.error()));
    for (ExprId s : poly::free_symbols_sorted(e, core(*pool))) all.insert(s);
  }
  return IdList(all.begin(), all.end());
}

// Shared by the two accessors; `prime` selects the ideal. The generators are copied, so the
// component stays unchanged and each call returns a new basis object in the ideal's own order.
PyResult component_basis(PyObject* self, bool prime) {
  auto c = extract_ref<PyPrimaryComponent>(self);
  if (!c) return fail(std::move(c.error()));
  const Ideal& ideal = prime ? (*c)->component.associated_prime : (*c)->component.primary;
  return ideal_basis_object(ideal.gens, ideal.order, (*c)->pool.get(), (*c)->vars);
}

}  // namespace

PyResult py_radical(PyObject*, const Args& args) {
  PyObject* pool = nullptr;
  auto polys = expr_list_arg(args, 0, pool);
  if (!polys) return fail(std::move(polys.error()));
  // Keeps "not given" apart from "given but empty": None takes the variables from the polynomials,
  // while an empty list is an error.
  std::optional<IdList> given;
  if (!args.is_none(1)) {
    auto vars = expr_list_arg(args, 1, pool);
    if (!vars) return fail(std::move(vars.error()));
    given = std::move(*vars);
  }
  // Tested after the variables are read, so a bad `vars` argument is reported ahead of an empty
  // polynomial list.
  if (polys->empty()) return fail(value_error("radical requires at least one polynomial"));
  IdList vars;
  if (given) {
    if (given->empty()) return fail(value_error("radical requires at least one variable"));
    vars = std::move(*given);
  } else {
    auto found = merged_free_symbols(pool, *polys);
    if (!found) return fail(std::move(found.error()));
    // Constants alone, as in `radical([5])`, have no symbols and end here unless the caller names
    // variables.
    if (found->empty()) return fail(value_error("radical: no free symbols found to use as variables"));
    vars = std::move(*found);
  }
  auto gens = convert_exprs(pool, *polys, vars);
  if (!gens) return fail(std::move(gens.error()));
  // The lambda works on converted polynomials only and touches no Python object; Python calls
  // belong before or after it. `gens` is moved from and must not be used afterwards.
  auto r = run_released([&] { return primary::radical(std::move(*gens), MonomialOrder::Lex); });
  if (!r) return fail(ideal_error(r.error()));
  // The order stored here must match the one passed to the engine above.
  return ideal_basis_object(std::move(*r), MonomialOrder::Lex, pool, vars);
}

PyResult py_primary_decomposition(PyObject*, const Args& args) {
  PyObject* pool = nullptr;
  auto polys = expr_list_arg(args, 0, pool);
  if (!polys) return fail(std::move(polys.error()));
  // The variables are required here: unlike `radical`, there is no fallback to the free symbols.
  auto vars = expr_list_arg(args, 1, pool);
  if (!vars) return fail(std::move(vars.error()));
  if (polys->empty() || vars->empty())
    return fail(value_error("primary_decomposition requires at least one polynomial and one variable"));
  auto gens = convert_exprs(pool, *polys, *vars);
  if (!gens) return fail(std::move(gens.error()));
  auto r = run_released([&] { return primary::primary_decomposition(std::move(*gens), MonomialOrder::Lex); });
  if (!r) return fail(ideal_error(r.error()));
  PyResult list = checked(PyList_New(0));
  if (!list) return list;
  for (PrimaryComponent& c : *r) {
    // The component is moved out of the result, while the ids are copied and the pool gets one
    // more reference per object, so each component can outlive the others.
    PyResult item = create_object(PyPrimaryComponent{std::move(c), *vars, Ref::borrow(pool)});
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) < 0) return fail_pending();
  }
  return list;
}

PyResult py_primary_component_primary(PyObject* self, const Args&) { return component_basis(self, false); }

PyResult py_primary_component_associated_prime(PyObject* self, const Args&) {
  return component_basis(self, true);
}

// Reports generator counts only, so printing a component needs no pool and builds no expressions.
PyResult py_primary_component_repr(PyObject* self) {
  auto c = extract_ref<PyPrimaryComponent>(self);
  if (!c) return fail(std::move(c.error()));
  const std::string text = fmt::format("PrimaryComponent(primary_generators={}, associated_generators={})",
                                       (*c)->component.primary.gens.size(),
                                       (*c)->component.associated_prime.gens.size());
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace vantorel::py
