#pragma once
// The DerivedResult class: a value together with the derivation that produced
// it, its verification and certificate views, and the versioned dictionary
// and JSON envelope (kind "vantorel.derived_result", schema version 1).
//
// Engines build the value with derived_result_from_core, which renders the
// derivation text and the steps once; a producer then sets at most one
// engine record, and derived_result_to_py makes the object.
#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "frame/members.hpp"
#include "frame/ref.hpp"


namespace vantorel::py {

// ---- engine records -----------------------------------------------------------
struct IntegrationRecord {
  ExprId integrand, variable;
};
struct DefiniteIntegrationRecord {
  ExprId integrand, variable, lower, upper;
};
struct LimitRecord {
  ExprId expr, variable, value;
  // The point and side, for the numeric check of the verification report.
  std::optional<ExprId> point;
  std::uint8_t dir = 0;  // 0 both sides, else the LimitDirection
  // The engine's own samples confirmed the value when it was computed (under
  // the assumptions then in force, which a later view may not see).
  bool confirmed = false;
  // The value was read off exact series coefficients: proved, not sampled.
  bool exact = false;
  // The value holds under side conditions on the parameters (the step's),
  // which the Tendsto statement of a certificate would leave out.
  bool conditional = false;
};
struct ProductRecord {
  ExprId term, index, lower, upper;
};
struct GosperSumRecord {
  enum Kind : std::uint8_t { Indefinite = 0, Definite = 1 };
  Kind kind = Indefinite;
  ExprId summand, index;
  ExprId lower, upper;  // the definite kind only
};

// A step as kept for Python.
struct RenderedStep {
  std::string rule;
  std::string before;
  std::string after;
  std::vector<std::string> side_conditions;
};

// The derivation text and the steps of a result as Python shows them.
struct RenderedLog {
  std::string derivation;
  std::vector<RenderedStep> steps;
};

PyArgsFn py_result_to_dict, py_result_to_json;
PyUnaryFn py_result_value, py_result_derivation, py_result_steps, py_result_certificate,
    py_result_certificate_status, py_result_verification, py_result_repr;
PyFactoryFn py_result_schema_version;
PyExpected<int> py_result_bool(PyObject* self);
PyCompareFn py_result_compare;

struct PyDerivedResult {
  // Rendered from core_derivation when a view first needs the texts, then
  // kept: most results are never printed, and rendering costs more than
  // the engine call that made them. The pool only grows, so the texts do
  // not depend on when they are made.
  mutable std::shared_ptr<const RenderedLog> rendered;
  Derivation core_derivation;
  std::optional<ExprId> diff_variable;
  std::optional<LimitRecord> limit_record;
  Ref pool;
  ExprId value;
  std::optional<IntegrationRecord> integration_record;
  std::optional<DefiniteIntegrationRecord> definite_integration_record;
  std::optional<ProductRecord> product_record;
  std::optional<GosperSumRecord> gosper_sum_record;

  static constexpr MethodRow kMethods[] = {
      {"to_dict", "(mode=\"full\")", &py_result_to_dict,
       "The versioned envelope of the result as a dict: kind, schema versions, value, "
       "verification, certificate status, steps and whether a certificate exists. "
       "`mode` is \"full\" or \"compact\"."},
      {"to_json", "(mode=\"full\")", &py_result_to_json,
       "The envelope of `to_dict` as JSON text (json.dumps with default settings)."},
  };
  static constexpr PropertyRow kProperties[] = {
      {"value", &py_result_value, "The result as an Expr."},
      {"derivation", &py_result_derivation, "The derivation log as text."},
      {"steps", &py_result_steps,
       "The steps as dicts with the keys rule, before, after and side_conditions."},
      {"certificate", &py_result_certificate,
       "Lean 4 source text certifying the result, or None."},
      {"certificate_status", &py_result_certificate_status,
       "Whether the result is certifiable, why, and which steps block it."},
      {"verification", &py_result_verification,
       "How the result was checked: status, evidence, artifact format, side conditions, "
       "method."},
  };
  static constexpr AttributeRow kAttributes[] = {
      {"SCHEMA_VERSION", &py_result_schema_version},
      {"STEPS_SCHEMA_VERSION", &py_result_schema_version},
  };
  static constexpr SlotTable kSlots{
      .repr = &py_result_repr, .richcompare = &py_result_compare, .truth = &py_result_bool};
};

// ---- building results ------------------------------------------------------------

// The value of a DerivedResult for `d`: the derivation kept for rendering
// on demand, the pool object referenced, every engine record absent. Takes
// the derivation.
PyDerivedResult derived_result_from_core(Derivation d, PyObject* pool_obj,
                                         std::optional<ExprId> diff_variable = std::nullopt);
// The result's derivation text and steps (placeholders for anything too
// deep or too large to print), rendered on the first call and kept.
const RenderedLog& rendered_log(const PyDerivedResult& r, const ExprPool& pool);
// A new DerivedResult object holding `value`.
PyResult derived_result_to_py(PyDerivedResult value);
// The result with its value simplified again: the log gains a step
// "context_simplify" and the simplifier's steps when the value changes; the
// records stay. A copy of `in` when nothing changes.
PyExpected<PyDerivedResult> context_resimplified(const PyDerivedResult& in);

// ---- helpers at the boundary --------------------------------------------------------

// Expressions larger than this as a tree are not rendered in logs.
inline constexpr std::uint64_t kMaxRenderedTreeSize = 20000;
// Texts of values (str, repr, to_json's "value") larger than this as a tree
// are replaced by a placeholder naming the size: 2^26 nodes.
inline constexpr std::uint64_t kMaxTextTreeSize = std::uint64_t{1} << 26;
// The plain text of the id, or "<expression too deep to render: depth {}>",
// or "<expression too large to render: {} nodes as a tree>".
// `sizes` shares the tree sizes among the ids of one result.
std::string render_expr_depth_safe(const ExprPool& pool, ExprId id,
                                   ExprPool::TreeSizeMemo* sizes = nullptr);
// "{} ≠ 0", "{} > 0" or "{} ∈ {}" with the expression rendered depth-safely.
std::string render_side_condition(const ExprPool& pool, const SideCondition& c,
                                  ExprPool::TreeSizeMemo* sizes = nullptr);
// An Integer 0, a Rational 0 or a Float equal to zero (either sign, not NaN).
bool expr_is_literal_zero(const ExprPool& pool, ExprId id);

enum class DictMode { Full, Compact };
// Exactly "full" or "compact"; ValueError otherwise.
PyExpected<DictMode> parse_to_dict_mode(std::string_view text);
// A new list of step dicts in the full or compact form.
PyResult steps_to_pylist(const std::vector<RenderedStep>& steps, DictMode mode);

}  // namespace vantorel::py
