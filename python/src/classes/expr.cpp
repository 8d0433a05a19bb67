/*
 * Builds, prints, compares and takes apart expression nodes for Python, where an object holds just
 * a pool and an id. A binary operator enters binary_slot, which has apply read both operands as
 * ids of one pool and build the node there; expr_to_py then wraps the resulting id. Power,
 * negation and the readers go a similar way: extract the Expr, borrow its pool, work on the id. An
 * id has meaning only beside its own pool, so the pool objects are compared before two ids meet.
 * Failures travel back as PyExpected or PyResult values.
 */
#include "classes/expr.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "classes/derived_result.hpp"
#include "classes/expr_args.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "core/common/siphash.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/latex.hpp"
#include "core/kernel/unicode.hpp"
#include "errors/exceptions.hpp"

namespace vantorel::py {
namespace {

// NotImplemented is an answer, not an error: for an operator, Python then tries the other
// operand's method and raises TypeError itself when neither side takes the pair.
PyResult not_implemented_answer() { return Ref::borrow(Py_NotImplemented); }

bool is_expr(PyObject* obj) { return is_instance_of(obj, type_object<PyExpr>()); }

// The length is passed explicitly, so the view needs no terminating NUL. Python decodes the bytes
// as UTF-8, and invalid bytes make the call fail.
PyResult text_to_py(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// A new list taking over the given items.
PyResult list_of(std::vector<Ref> items) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return fail_pending();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A null item marks an object that could not be made. Returning here drops the half-filled
    // list, which Python can free with its remaining slots still null.
    if (!items[i]) return fail_pending();
    // PyList_SetItem takes over the reference, even when it fails, so the Ref has to let go of it;
    // otherwise it would be released twice.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
  }
  return list;
}

// ---- operators ----

enum class Op { Add, Subtract, Multiply, Divide };

// The node for `receiver op operand` (or `operand op receiver` when the
// receiver is the right operand); nullopt when the operand is not taken.
PyExpected<std::optional<ExprId>> apply(Op op, PyObject* receiver, PyObject* operand,
                                        bool receiver_is_left) {
  auto e = extract_ref<PyExpr>(receiver);
  if (!e) return fail(std::move(e.error()));
  PyObject* pool_obj = (*e)->pool.get();
  auto other = check_same_pool(pool_obj, operand);
  if (!other) return fail(std::move(other.error()));
  // An empty optional means the operand is of a type not taken here, so no node is built and the
  // caller may try the other side.
  if (!*other) return std::optional<ExprId>();
  // The receiver need not be the left side. For 6 / x the receiver is x, so lhs becomes the id of
  // 6 and rhs that of x; subtraction and division depend on this order.
  const ExprId lhs = receiver_is_left ? (*e)->id : **other;
  const ExprId rhs = receiver_is_left ? **other : (*e)->id;
  auto handle = borrow_pool(pool_obj);
  if (!handle) return fail(std::move(handle.error()));
  ExprPool& pool = core(*handle);
  switch (op) {
    case Op::Add:
      return std::optional(pool.add({lhs, rhs}));
    case Op::Multiply:
      return std::optional(pool.mul({lhs, rhs}));
    case Op::Subtract:
      // Subtraction has no operation of its own in the pool calls: x - 3 is requested as add(x,
      // mul(-1, 3)).
      return std::optional(pool.add({lhs, pool.mul({pool.integer(-1), rhs})}));
    case Op::Divide:
      // Tested before the reciprocal is built, so x / 0 raises instead of reaching pow(0, -1).
      if (expr_is_literal_zero(pool, rhs)) return fail(zero_division_error("division by zero"));
      return std::optional(pool.mul({lhs, pool.pow(rhs, pool.integer(-1))}));
  }
  return std::optional<ExprId>();
}

// The number slot: the left operand's forward form first, then the right
// operand's reflected form.
PyResult binary_slot(Op op, PyObject* a, PyObject* b) {
  // With an Expr on both sides this first attempt settles the matter: check_same_pool either
  // yields an id or reports a pool mismatch. The second attempt serves pairs such as 2 + x, where
  // only the right operand is an Expr.
  if (is_expr(a)) {
    auto r = apply(op, a, b, true);
    if (!r) return fail(std::move(r.error()));
    if (*r) return expr_to_py(instance_of<PyExpr>(a)->value.pool.get(), **r);
  }
  if (is_expr(b)) {
    auto r = apply(op, b, a, false);
    if (!r) return fail(std::move(r.error()));
    if (*r) return expr_to_py(instance_of<PyExpr>(b)->value.pool.get(), **r);
  }
  return not_implemented_answer();
}

// Reads the receiver's node under shared borrows of the Expr and its pool.
template <class F>
PyResult with_node(PyObject* self, F&& f) {
  // Both handles live until f returns, so the pool and the node data that f reads stay valid
  // during the call. f must not keep references to them afterwards.
  auto e = extract_ref<PyExpr>(self);
  if (!e) return fail(std::move(e.error()));
  auto pool = borrow_pool((*e)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  return f((*e)->pool.get(), core(*pool), (*e)->id);
}

// Indexed by the numeric value of a predicate's kind, so the words must stand in the order of that
// enumeration. A kind inserted in the middle without its word here would shift the later names.
constexpr std::array<const char*, kPredicateKindCount> kPredicateWords{
    "lt", "le", "gt", "ge", "eq", "ne", "and", "or", "not", "true", "false"};

// The items are not checked here. list_of refuses a null one, so the result should pass through it
// before use.
std::vector<Ref> exprs_of(PyObject* pool_obj, const IdList& ids) {
  std::vector<Ref> out;
  out.reserve(ids.size());
  for (ExprId id : ids) out.push_back(expr_to_py(pool_obj, id));
  return out;
}

// Unlike text_to_py this gives a bare Ref, null when Python cannot make the string, so node_list
// can collect it beside the other parts and leave the check to list_of.
Ref text_ref(std::string_view text) {
  return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// Goes down one level only, so its work does not grow with nesting depth and no depth guard is
// run. A Pow node for x**2 gives the word "pow", the Expr x and the Expr 2.
PyResult node_list(PyObject* pool_obj, const ExprData& data) {
  auto word = [](const char* w) { return Ref::steal(PyUnicode_FromString(w)); };
  auto child = [&](ExprId id) { return expr_to_py(pool_obj, id); };
  auto children = [&](const IdList& ids) -> Ref {
    auto l = list_of(exprs_of(pool_obj, ids));
    return l ? std::move(*l) : Ref();
  };
  std::vector<Ref> items;
  // The branch is chosen at compile time for each node type. A type without a branch still
  // compiles but pushes nothing and gives an empty list, so a new node kind needs its own entry
  // here.
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Symbol>) {
          items.push_back(word("symbol"));
          items.push_back(text_ref(n.name));
        } else if constexpr (std::is_same_v<T, node::Integer>) {
          items.push_back(word("integer"));
          // The value goes out as a str rather than an int, so a caller that wants to calculate
          // has to parse it.
          items.push_back(text_ref(n.value.to_string()));
        } else if constexpr (std::is_same_v<T, node::Rational>) {
          items.push_back(word("rational"));
          // Numerator and denominator are separate texts: 3/4 gives "rational", "3", "4".
          items.push_back(text_ref(n.value.num().to_string()));
          items.push_back(text_ref(n.value.den().to_string()));
        } else if constexpr (std::is_same_v<T, node::Float>) {
          items.push_back(word("float"));
          items.push_back(text_ref(n.value.to_display_string()));
        } else if constexpr (std::is_same_v<T, node::Add>) {
          items.push_back(word("add"));
          items.push_back(children(n.terms));
        } else if constexpr (std::is_same_v<T, node::Mul>) {
          items.push_back(word("mul"));
          items.push_back(children(n.factors));
        } else if constexpr (std::is_same_v<T, node::Pow>) {
          items.push_back(word("pow"));
          items.push_back(child(n.base));
          items.push_back(child(n.exp));
        } else if constexpr (std::is_same_v<T, node::Func>) {
          items.push_back(word("func"));
          items.push_back(text_ref(n.name));
          items.push_back(children(n.args));
        } else if constexpr (std::is_same_v<T, node::Piecewise>) {
          // The result has three parts: the word, a list of (condition, value) tuples in branch
          // order, and the default value outside that list.
          items.push_back(word("piecewise"));
          std::vector<Ref> branches;
          for (const auto& [cond, value] : n.branches) {
            Ref c = child(cond), v = child(value);
            branches.push_back(Ref::steal(PyTuple_Pack(2, c.get(), v.get())));
          }
          auto l = list_of(std::move(branches));
          items.push_back(l ? std::move(*l) : Ref());
          items.push_back(child(n.default_value));
        } else if constexpr (std::is_same_v<T, node::Predicate>) {
          items.push_back(word("predicate"));
          items.push_back(word(kPredicateWords[static_cast<std::size_t>(n.kind)]));
          items.push_back(children(n.args));
        } else if constexpr (std::is_same_v<T, node::Forall> || std::is_same_v<T, node::Exists>) {
          // Both quantifiers have the same fields and share one branch; only the leading word
          // tells them apart.
          items.push_back(word(std::is_same_v<T, node::Forall> ? "forall" : "exists"));
          items.push_back(child(n.var));
          items.push_back(child(n.body));
        } else if constexpr (std::is_same_v<T, node::BigO>) {
          items.push_back(word("big_o"));
          items.push_back(child(n.arg));
        } else if constexpr (std::is_same_v<T, node::RootSum>) {
          items.push_back(word("root_sum"));
          items.push_back(child(n.poly));
          items.push_back(child(n.var));
          items.push_back(child(n.body));
        }
      },
      static_cast<const ExprVariant&>(data));
  return list_of(std::move(items));
}

}  // namespace

PyResult expr_ids_to_pylist(PyObject* pool, const IdList& ids) { return list_of(exprs_of(pool, ids)); }

// Nothing here verifies that the id came from this pool, so callers have to keep the two together.
Ref expr_to_py(PyObject* pool, ExprId id) { return wrap(PyExpr{Ref::borrow(pool), id}); }

PyExpected<std::string> render_value(PyObject* pool_obj, ExprId id) {
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // The guard stands ahead of tree_size and to_text, so neither runs on an expression nested past
  // the limit.
  if (auto ok = core(*pool).check_depth(id); !ok) {
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  }
  // The text is a tree while the pool shares sub-terms: twenty levels of
  // x·x would print gigabytes. Past kMaxTextTreeSize nodes (hundreds of
  // megabytes of text, far beyond anything a person prints; a sum of a
  // million terms is well below) the text names the tree size instead.
  const std::uint64_t size = core(*pool).tree_size(id);
  // The placeholder is returned as an ordinary value, not an error, so str() still succeeds. A
  // tree of exactly kMaxTextTreeSize nodes is still printed in full.
  if (size > kMaxTextTreeSize) return fmt::format("<expression too large to render: {} nodes as a tree>", size);
  return to_text(core(*pool), id);
}

Py_ssize_t expr_id_hash(ExprId id) {
  // The shifts fix the byte order whatever the machine's own is: id 258 becomes the bytes 2, 1, 0,
  // 0.
  const std::array<unsigned char, 4> bytes{
      static_cast<unsigned char>(id.raw), static_cast<unsigned char>(id.raw >> 8),
      static_cast<unsigned char>(id.raw >> 16), static_cast<unsigned char>(id.raw >> 24)};
  const auto h = static_cast<Py_ssize_t>(siphash13(SipKey{}, bytes.data(), bytes.size()));
  // CPython reads -1 from a hash function as a raised exception, so that value must not leave here
  // as a hash.
  return h == -1 ? -2 : h;
}

PyResult py_expr_text(PyObject* self) {
  auto e = extract_ref<PyExpr>(self);
  if (!e) return fail(std::move(e.error()));
  auto text = render_value((*e)->pool.get(), (*e)->id);
  if (!text) return fail(std::move(text.error()));
  return text_to_py(*text);
}

// The printer is a plain function pointer, so a lambda passed for it may not capture anything.
PyResult expr_printed(PyObject* self, std::string (*print)(const ExprPool&, ExprId)) {
  auto e = extract_ref<PyExpr>(self);
  if (!e) return fail(std::move(e.error()));
  auto pool = extract_ref<PyExprPool>((*e)->pool.get());
  if (!pool) return fail(std::move(pool.error()));
  const ExprPool& core = (*pool)->pool;
  if (auto ok = core.check_depth((*e)->id); !ok) return fail(depth_error(ok.error()));
  return text_to_py(print(core, (*e)->id));
}

PyResult py_expr_display_latex(PyObject* self, const Args&) {
  return expr_printed(self, [](const ExprPool& p, ExprId id) { return display::to_latex(p, id); });
}

PyResult py_expr_display_unicode(PyObject* self, const Args&) {
  return expr_printed(self, [](const ExprPool& p, ExprId id) { return display::to_unicode(p, id); });
}

PyResult py_expr_node_tag(PyObject* self, const Args&) {
  return with_node(self, [](PyObject*, const ExprPool& pool, ExprId id) -> PyResult {
    // Rational and Float also answer "other"; py_expr_node is the call that tells the remaining
    // kinds apart.
    switch (pool.kind(id)) {
      case ExprKind::Symbol: return text_to_py("symbol");
      case ExprKind::Integer: return text_to_py("integer");
      default: return text_to_py("other");
    }
  });
}

PyResult py_expr_node(PyObject* self, const Args&) {
  return with_node(self, [](PyObject* pool_obj, const ExprPool& pool, ExprId id) {
    return node_list(pool_obj, pool.node(id));
  });
}

PyResult py_expr_pow_expr(PyObject* self, const Args& args) {
  auto e = extract_ref<PyExpr>(self);
  if (!e) return fail(std::move(e.error()));
  // The exponent has to be an Expr already. Unlike the ** operator, this path converts no numbers.
  auto exp = extract_ref<PyExpr>(args, 0);
  if (!exp) return fail(std::move(exp.error()));
  PyObject* pool_obj = (*e)->pool.get();
  if ((*exp)->pool.get() != pool_obj) return fail(pool_mismatch());
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return expr_to_py(pool_obj, core(*pool).pow((*e)->id, (*exp)->id));
}

// The result is the product of -1 and the operand, the same form apply uses for the right side of
// a subtraction.
PyResult py_expr_negative(PyObject* self) {
  return with_node(self, [](PyObject* pool_obj, ExprPool& pool, ExprId id) -> PyResult {
    return expr_to_py(pool_obj, pool.mul({pool.integer(-1), id}));
  });
}

PyResult py_expr_add(PyObject* a, PyObject* b) { return binary_slot(Op::Add, a, b); }
PyResult py_expr_subtract(PyObject* a, PyObject* b) { return binary_slot(Op::Subtract, a, b); }
PyResult py_expr_multiply(PyObject* a, PyObject* b) { return binary_slot(Op::Multiply, a, b); }
PyResult py_expr_true_divide(PyObject* a, PyObject* b) { return binary_slot(Op::Divide, a, b); }

PyResult py_expr_power(PyObject* base, PyObject* exp, PyObject* modulus) {
  // Python also enters this slot for 2 ** x, with the number as base. Only an Expr base is
  // handled, so that form gets NotImplemented and ends in Python's own TypeError.
  if (!is_expr(base)) return not_implemented_answer();
  // The ** operator and two-argument pow() pass None here.
  if (modulus != Py_None) {
    return fail(type_error(
        "pow() with a modulus is not supported for Expr; reduce the result with a modular "
        "primitive instead of passing a third argument"));
  }
  auto e = extract_ref<PyExpr>(base);
  if (!e) return fail(std::move(e.error()));
  PyObject* pool_obj = (*e)->pool.get();
  auto other = check_same_pool(pool_obj, exp);
  if (!other) return fail(std::move(other.error()));
  if (!*other) return not_implemented_answer();
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return expr_to_py(pool_obj, core(*pool).pow((*e)->id, **other));
}

PyResult py_expr_compare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) return negated_equality(self, other);
  // Ordering and operands that are not Expr are left to Python. For x == 1 that ends in an
  // identity test and so in False, without a node being made for 1.
  if (op != Py_EQ || !is_expr(other)) return not_implemented_answer();
  auto a = extract_ref<PyExpr>(self);
  if (!a) return fail(std::move(a.error()));
  auto b = extract_ref<PyExpr>(other);
  if (!b) return fail(std::move(b.error()));
  // Both parts are needed, since the same id number in two pools names unrelated nodes.
  const bool equal = (*a)->pool.get() == (*b)->pool.get() && (*a)->id == (*b)->id;
  return Ref::borrow(equal ? Py_True : Py_False);
}

PyExpected<Py_ssize_t> py_expr_hash(PyObject* self) {
  auto e = extract_ref<PyExpr>(self);
  if (!e) return fail(std::move(e.error()));
  // Equal Exprs share their id and therefore their hash. The pool is not mixed in, so equal ids of
  // different pools collide, which is allowed because py_expr_compare separates them.
  return expr_id_hash((*e)->id);
}

}  // namespace vantorel::py
