// The type-object machinery of the module table's classes, compiled here once
// (binding_classes.hpp says why).
#include "binding_classes.hpp"

#include "assumptions/assumptions.hpp"
#include "classes/derived_result.hpp"
#include "classes/domain.hpp"
#include "calculus/calculus.hpp"
#include "calculus/fps.hpp"
#include "calculus/asymptotic.hpp"
#include "calculus/parallel_risch.hpp"
#include "calculus/series.hpp"
#include "calculus/puiseux.hpp"
#include "classes/expr_pool.hpp"
#include "classes/pending.hpp"
#include "prob/py_prob.hpp"
#include "solve/py_homotopy.hpp"
#include "matrix/py_matrix.hpp"
#include "ode/py_numeric.hpp"
#include "ode/py_ode.hpp"
#include "vector/quaternion.hpp"
#include "vector/py_vector.hpp"
#include "poly/py_rational_function.hpp"
#include "poly/roots.hpp"
#include "context/context.hpp"
#include "display/display.hpp"
#include "egraph/py_egraph.hpp"
#include "eval/arb_ball.hpp"
#include "eval/evaluate.hpp"
#include "eval/evaluation_result.hpp"
#include "jit/jit.hpp"
#include "functions/builders.hpp"
#include "groebner/groebner.hpp"
#include "groebner/ideal.hpp"
#include "groebner/parametric.hpp"
#include "diffalg/py_diffalg.hpp"
#include "holonomic/py_q_zeilberger.hpp"
#include "holonomic/py_q_specialization.hpp"
#include "holonomic/py_recurrence_asymptotics.hpp"
#include "holonomic/py_telescoping.hpp"
#include "holonomic/py_zeilberger.hpp"
#include "sums/py_modular.hpp"
#include "primitive/primitive_registry.hpp"
#include "poly/integer_tools.hpp"
#include "poly/poly_classes.hpp"
#include "simplify/py_simplify.hpp"
#include "simplify_variants/simplify_variants.hpp"
#include "solve/py_solve.hpp"
#include "validated/validated.hpp"
#include "sos/py_sos.hpp"

namespace vantorel::py {

// The class list calls its argument with one type at a time, so this adapter fixes the first
// argument of the machinery macro. In C++ the bare word `template` opens an explicit instantiation
// definition, where `extern template` would only declare one.
#define VANTOREL_DEFINE_MACHINERY(T) VANTOREL_CLASS_MACHINERY(template, T)
// A class added to the list also needs its header among the includes above, since its machinery is
// generated here from the class definition. An explicit instantiation definition may appear only
// once in a program, so this expansion must not be repeated in another source file.
VANTOREL_BINDING_CLASSES(VANTOREL_DEFINE_MACHINERY)
#undef VANTOREL_DEFINE_MACHINERY

}  // namespace vantorel::py
