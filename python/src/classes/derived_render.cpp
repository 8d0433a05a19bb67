// Derivation results at the boundary: building the value once, depth-safe
// rendering, the literal-zero test, the mode argument and the step lists.
#include <string>

#include <fmt/format.h>

#include "classes/derived_result.hpp"
#include "classes/expr_pool.hpp"
#include "convert/convert.hpp"
#include "core/common/panic.hpp"
#include "core/kernel/display.hpp"

namespace vantorel::py {
namespace {

// The length is passed explicitly, so the view need not end in a null character. The text must be
// valid UTF-8: a failure to create the str panics here instead of raising.
Ref step_text(std::string_view text) {
  Ref r = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!r) panic("failed to create a str for a derivation step");
  return r;
}

// Also accepts an empty `value`, which panics like a failed insertion. The dict adds its own
// reference and the one passed in is dropped on return.
void set_step_item(PyObject* dict, const char* key, Ref value) {
  if (!value || PyDict_SetItemString(dict, key, value.get()) < 0) panic("failed to fill a step dict");
}

Ref text_list(const std::vector<std::string>& texts) {
  Ref list = Ref::steal(PyList_New(0));
  if (!list) panic("failed to create a list of side conditions");
  for (const std::string& t : texts) {
    // PyList_Append adds its own reference, so the temporary str may die at the end of this
    // condition.
    if (PyList_Append(list.get(), step_text(t).get()) < 0) panic("failed to fill a list of side conditions");
  }
  return list;
}

}  // namespace

// The depth test runs first, so an expression past the limit is neither counted nor printed.
// `sizes` may be null; a caller that renders many ids passes one memo so that shared subterms need
// not be counted again.
std::string render_expr_depth_safe(const ExprPool& pool, ExprId id, ExprPool::TreeSizeMemo* sizes) {
  if (!pool.check_depth(id)) {
    return fmt::format("<expression too deep to render: depth {}>", pool.depth(id));
  }
  // The text is a tree while the pool is a DAG: a shallow expression that
  // shares its subterms can print exponentially long. Steps are rendered
  // when the result is built, so such a text would stall every call.
  const std::uint64_t size = sizes ? pool.tree_size(id, *sizes) : pool.tree_size(id);
  // For example, a chain of 40 levels that each use the level below twice has 41 nodes in the pool
  // but 2^41 - 1 as a tree.
  if (size > kMaxRenderedTreeSize) {
    return fmt::format("<expression too large to render: {} nodes as a tree>", size);
  }
  return to_text(pool, id);
}

std::string render_side_condition(const ExprPool& pool, const SideCondition& c,
                                  ExprPool::TreeSizeMemo* sizes) {
  const std::string e = render_expr_depth_safe(pool, c.expr, sizes);
  switch (c.kind) {
    case SideCondition::NonZero: return e + " ≠ 0";
    case SideCondition::Positive: return e + " > 0";
    case SideCondition::InDomain: return fmt::format("{} ∈ {}", e, domain_name(c.domain));
  }
  panic("unknown side-condition kind");
}

// Looks at the root node only and simplifies nothing: an unevaluated x - x is not a literal zero.
// A NaN is ruled out before the float is compared with zero.
bool expr_is_literal_zero(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = n.get_if<node::Integer>()) return i->value.is_zero();
  if (const auto* q = n.get_if<node::Rational>()) return q->value.sign() == 0;
  if (const auto* f = n.get_if<node::Float>()) return !f->value.is_nan() && f->value.is_zero();
  return false;
}

PyDerivedResult derived_result_from_core(Derivation d, PyObject* pool_obj,
                                         std::optional<ExprId> diff_variable) {
  PyDerivedResult r;
  // The value is copied out before the next line moves `d`, which must not be read after that.
  r.value = d.value;
  r.core_derivation = std::move(d);
  r.diff_variable = diff_variable;
  r.pool = Ref::borrow(pool_obj);
  return r;
}

// Renders on the first call and keeps the text in the result, so `pool` must be the one the
// result's ids belong to. The reference returned points into that cached log.
const RenderedLog& rendered_log(const PyDerivedResult& r, const ExprPool& pool) {
  if (r.rendered) return *r.rendered;
  auto log = std::make_shared<RenderedLog>();
  ExprPool::TreeSizeMemo sizes;  // one memo for every id of the log
  const std::vector<RewriteStep>& steps = r.core_derivation.steps;
  log->steps.reserve(steps.size());
  // Each line is "step {}: {} applied to {} → {}" and a "  [{}]" per side
  // condition: the text of RewriteStep::fmt_log wherever every expression
  // prints.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const RewriteStep& s = steps[i];
    RenderedStep rs{s.rule, render_expr_depth_safe(pool, s.before, &sizes),
                    render_expr_depth_safe(pool, s.after, &sizes), {}};
    // The newline goes before every step but the first, so the text does not end in one.
    if (i) log->derivation += '\n';
    log->derivation += fmt::format("step {}: {} applied to {} → {}", i + 1, rs.rule, rs.before, rs.after);
    for (const SideCondition& c : s.side_conditions) {
      rs.side_conditions.push_back(render_side_condition(pool, c, &sizes));
      // Reads the condition back from `rs`, so this must happen before `rs` is moved into the log
      // below.
      log->derivation += fmt::format("  [{}]", rs.side_conditions.back());
    }
    log->steps.push_back(std::move(rs));
  }
  if (steps.empty()) log->derivation = "(no steps)";
  // Stored only once complete: an exception during rendering leaves the cache empty and the next
  // call starts again.
  r.rendered = std::move(log);
  return *r.rendered;
}

// The match is exact and case-sensitive, so "Full" is refused.
PyExpected<DictMode> parse_to_dict_mode(std::string_view text) {
  if (text == "full") return DictMode::Full;
  if (text == "compact") return DictMode::Compact;
  return fail(value_error(fmt::format(
      "DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got {}", quoted_literal(text))));
}

// Full mode writes all four keys, with an empty list when a step has no side conditions. Compact
// mode drops the expressions and leaves out "s" when it would be empty, so such a step is just
// {"r": rule}.
PyResult steps_to_pylist(const std::vector<RenderedStep>& steps, DictMode mode) {
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return fail_pending();
  for (const RenderedStep& s : steps) {
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return fail_pending();
    if (mode == DictMode::Full) {
      set_step_item(dict.get(), "rule", step_text(s.rule));
      set_step_item(dict.get(), "before", step_text(s.before));
      set_step_item(dict.get(), "after", step_text(s.after));
      set_step_item(dict.get(), "side_conditions", text_list(s.side_conditions));
    } else {
      set_step_item(dict.get(), "r", step_text(s.rule));
      if (!s.side_conditions.empty()) set_step_item(dict.get(), "s", text_list(s.side_conditions));
    }
    if (PyList_Append(list.get(), dict.get()) < 0) panic("failed to fill the list of steps");
  }
  return list;
}

}  // namespace vantorel::py
