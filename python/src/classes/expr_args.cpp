/*
 * Turns Python arguments into ids of one pool, or into a Domain, and refuses what does not fit
 * with a Python exception. General values pass through coerce_to_expr and coerce_in_pool, which
 * try word-sized numbers first; operators use the narrower check_same_pool, where an unsuitable
 * type gives an empty answer instead of an error. List and argument helpers also settle the pool
 * through a pointer passed by reference. The two bind functions combine the checks and return ids
 * with a live borrow of the pool. Raw pool pointers are not owned, so the objects they came from
 * must outlive them.
 */
#include "classes/expr_args.hpp"

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "classes/derived_result.hpp"
#include "core/kernel/display.hpp"
#include "classes/domain.hpp"
#include "classes/expr.hpp"
#include "classes/expr_pool.hpp"
#include "convert/arguments.hpp"
#include "convert/convert.hpp"
#include "errors/exceptions.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

// The texts a domain argument may be, and what they mean. "real" and its
// spellings are listed so that a misspelt name is refused instead of
// silently meaning Real.
struct DomainName {
  // Compared byte for byte, so case counts: "Real" is accepted while "Complex" is refused as a
  // text.
  std::string_view text;
  Domain domain;
};
// The lookup and the error message both read this table, so a new spelling needs just one row, and
// the row order is the order shown to the user.
constexpr std::array kDomainNames{
    DomainName{"real", Domain::Real},          DomainName{"reals", Domain::Real},
    DomainName{"Real", Domain::Real},          DomainName{"complex", Domain::Complex},
    DomainName{"integer", Domain::Integer},    DomainName{"positive", Domain::Positive},
    DomainName{"nonneg", Domain::NonNegative}, DomainName{"nonnegative", Domain::NonNegative},
    DomainName{"nonzero", Domain::NonZero},
};

}  // namespace

PyExpected<ExprId> coerce_to_expr(PyObject* pool_obj, PyObject* value) {
  // Numbers first: most values a matrix or a coefficient list is built
  // from are ints and Fractions, and their nodes are found by a table lookup.
  auto word = py_word_number(value);
  if (!word) return fail(std::move(word.error()));
  // An empty result is no failure: the value is simply not a word-sized number and goes on to the
  // full conversion.
  if (*word) {
    auto pool = borrow_pool(pool_obj);
    if (!pool) return fail(std::move(pool.error()));
    return word_number_node(core(*pool), **word);
  }
  // The null pointer makes coerce_in_pool leave out the word-number test, which this value has
  // just been through.
  return coerce_in_pool(pool_obj, nullptr, value);
}

PyExpected<ExprId> coerce_in_pool(PyObject* pool_obj, ExprPool* borrowed, PyObject* value) {
  if (borrowed) {
    auto word = py_word_number(value);
    if (!word) return fail(std::move(word.error()));
    if (*word) return word_number_node(*borrowed, **word);
  }
  if (is_instance_of(value, type_object<PyExpr>())) {
    auto e = extract_ref<PyExpr>(value);
    if (!e) return fail(std::move(e.error()));
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    return (*e)->id;
  }
  // A DerivedResult stands for its value here, whereas check_same_pool does not unwrap one.
  if (is_instance_of(value, type_object<PyDerivedResult>())) {
    auto r = extract_ref<PyDerivedResult>(value);
    if (!r) return fail(std::move(r.error()));
    if ((*r)->pool.get() != pool_obj) return fail(pool_mismatch());
    return (*r)->value;
  }
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  auto number = py_to_rational(core(*pool), value);
  if (!number) return fail(std::move(number.error()));
  if (*number) return **number;
  // Recognised numbers have returned by now, so a str is the one type left to try. This test keeps
  // other objects away from the integer conversion below.
  if (!PyUnicode_Check(value))
    return fail(type_error(fmt::format("expected an Expr or a number, got {}", py_type_name(value))));
  auto n = py_int_to_integer(value);
  if (!n) return fail(std::move(n.error()));
  return core(*pool).integer_big(std::move(*n));
}

PyExpected<std::optional<ExprId>> check_same_pool(PyObject* pool_obj, PyObject* operand) {
  if (is_instance_of(operand, type_object<PyExpr>())) {
    auto e = extract_ref<PyExpr>(operand);
    if (!e) return fail(std::move(e.error()));
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    return std::optional<ExprId>((*e)->id);
  }
  // A recognised number becomes a node, so this call can add to the pool even if the operator
  // later fails, as in x / 0.
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  return py_to_rational(core(*pool), operand);
}

PyExpected<void> check_symbol_arg(const Args& args, std::size_t slot, PyObject* pool_obj, ExprId id) {
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Only the node's kind is tested; the caller must already know that the id belongs to pool_obj.
  // The slot serves the message alone, by giving the argument's name.
  if (core(*pool).kind(id) == ExprKind::Symbol) return {};
  return fail(type_error(fmt::format("argument '{}': must be a symbol, got {}", args.name(slot),
                                     message_text(core(*pool), id))));
}

PyExpected<void> check_expr_depth(PyObject* pool_obj, ExprId id) {
  // The borrow ends with this function, so a caller that goes on reading the pool needs one of its
  // own.
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  if (auto ok = core(*pool).check_depth(id); !ok) {
    return fail(PyErrValue::from_instance(depth_limit_to_pyerr(ok.error().depth, ok.error().limit)));
  }
  return {};
}

const std::string& accepted_domain_names() {
  // Built on the first call and kept for the life of the process, which is what lets the function
  // return a reference.
  static const std::string names = [] {
    std::string out;
    for (std::size_t i = 0; i < kDomainNames.size(); ++i) {
      // The first name gets no separator, the last one " or ", the others a comma. With nine rows,
      // i = 8 is the last, so the text ends in 'nonnegative' or 'nonzero'.
      if (i) out += i + 1 == kDomainNames.size() ? " or " : ", ";
      out += fmt::format("'{}'", kDomainNames[i].text);
    }
    return out;
  }();
  return names;
}

PyExpected<Domain> extract_domain(PyObject* obj) {
  if (obj == Py_None) return Domain::Real;
  if (is_instance_of(obj, type_object<PyDomain>())) {
    auto d = extract_ref<PyDomain>(obj);
    if (!d) return fail(std::move(d.error()));
    return (*d)->value;
  }
  if (PyUnicode_Check(obj)) {
    Py_ssize_t n = 0;
    // The buffer belongs to the str object, so the view made from it is valid only while obj
    // lives. A str with a lone surrogate has no UTF-8 form and fails here with Python's own error.
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &n);
    if (!utf8) return fail_pending();
    const std::string_view text(utf8, static_cast<std::size_t>(n));
    for (const DomainName& d : kDomainNames) {
      if (d.text == text) return d.domain;
    }
    // This plain quoting is the fallback. Python's repr replaces it when it can be had, since it
    // also escapes quotes and control characters.
    std::string quoted = fmt::format("'{}'", text);
    if (Ref shown = Ref::steal(PyObject_Repr(obj))) {
      if (const char* s = PyUnicode_AsUTF8AndSize(shown.get(), nullptr)) quoted = s;
    }
    // A failed repr leaves an exception pending, which must not get mixed up with the ValueError
    // made next.
    PyErr_Clear();
    return fail(value_error(fmt::format("unknown domain {}; expected one of {}, or a vantorel.Domain",
                                        quoted, accepted_domain_names())));
  }
  return fail(type_error("domain must be a str (e.g. 'real') or vantorel.Domain"));
}

// The pool object of an Expr or DerivedResult, or null for anything else.
PyObject* pool_of_value(PyObject* value) {
  // No reference is added, so the returned pointer is good only as long as something else, such as
  // the value itself, keeps the pool alive.
  if (is_instance_of(value, type_object<PyExpr>())) {
    auto e = extract_ref<PyExpr>(value);
    return e ? (*e)->pool.get() : nullptr;
  }
  if (is_instance_of(value, type_object<PyDerivedResult>())) {
    auto r = extract_ref<PyDerivedResult>(value);
    return r ? (*r)->pool.get() : nullptr;
  }
  return nullptr;
}

PyExpected<IdList> expr_list_arg(const Args& args, std::size_t i, PyObject*& pool_obj, std::string_view mismatch) {
  auto items = sequence_arg(args, i);
  if (!items) return fail(std::move(items.error()));
  IdList ids;
  ids.reserve(items->size());
  for (const Ref& item : *items) {
    auto e = extract_ref<PyExpr>(item.get());
    if (!e) return fail(args.argument_error(i, std::move(e.error())));
    // Takes effect at the first element, and only when the caller gave no pool. An empty list
    // leaves a null pool_obj null, so a caller that passed null has to expect it back.
    if (!pool_obj) pool_obj = (*e)->pool.get();
    if ((*e)->pool.get() != pool_obj)
      return fail(mismatch.empty() ? pool_mismatch() : value_error(std::string(mismatch)));
    ids.push_back((*e)->id);
  }
  return ids;
}

PyExpected<IdList> expr_args_of_one_pool(const Args& args, std::size_t count, PyObject*& pool_obj) {
  IdList ids;
  for (std::size_t i = 0; i < count; ++i) {
    auto e = extract_ref<PyExpr>(args, i);
    if (!e) return fail(std::move(e.error()));
    // The first argument decides, overwriting whatever pool_obj held. With a count of 0 it stays
    // as it was and the list is empty.
    if (i == 0) pool_obj = (*e)->pool.get();
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    ids.push_back((*e)->id);
  }
  return ids;
}

PyExpected<ExprId> limit_endpoint_to_id(PyObject* pool_obj, PyObject* value, std::string_view label) {
  if (is_instance_of(value, type_object<PyExpr>())) {
    auto e = extract_ref<PyExpr>(value);
    if (!e) return fail(std::move(e.error()));
    if ((*e)->pool.get() != pool_obj) return fail(pool_mismatch());
    return (*e)->id;
  }
  // bool is a subclass of int, so True passes this test and becomes the endpoint 1.
  if (PyLong_Check(value)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    // -1 is also a valid endpoint, so only a pending exception turns it into a failure.
    if (v == -1 && PyErr_Occurred()) return fail_pending();
    // An int beyond 64 signed bits sets the overflow flag without raising. 2**63 therefore falls
    // through to the TypeError below, which then names int as the type it got.
    if (overflow == 0) {
      auto pool = borrow_pool(pool_obj);
      if (!pool) return fail(std::move(pool.error()));
      return core(*pool).integer_i64(v);
    }
  }
  Ref type_text = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(value))));
  if (!type_text) return fail_pending();
  const char* shown = PyUnicode_AsUTF8AndSize(type_text.get(), nullptr);
  if (!shown) return fail_pending();
  // The closing parenthesis is part of the format, so the label has to bring the opening one.
  return fail(type_error(fmt::format("{}) must be an vantorel Expr or an int, got {}", label, shown)));
}

PyExpected<ExprCall> bind_expr(const Args& args, std::size_t slot) {
  auto expr = extract_ref<PyExpr>(args, slot);
  if (!expr) return fail(std::move(expr.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  // The check borrows the pool for itself and lets it go; the lasting borrow is taken only once
  // the depth is accepted.
  if (auto ok = check_expr_depth(pool_obj, (*expr)->id); !ok) return fail(std::move(ok.error()));
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Moving the handle into the result keeps the pool borrowed for as long as the caller holds the
  // ExprCall.
  return ExprCall{pool_obj, (*expr)->id, std::move(*pool)};
}

PyExpected<ExprVarCall> bind_expr_var(const Args& args, std::size_t expr_slot, std::size_t var_slot) {
  auto expr = extract_ref<PyExpr>(args, expr_slot);
  if (!expr) return fail(std::move(expr.error()));
  auto var = extract_ref<PyExpr>(args, var_slot);
  if (!var) return fail(std::move(var.error()));
  PyObject* pool_obj = (*expr)->pool.get();
  // Compared first, because the symbol check below reads the id of var in the pool of expr.
  if ((*var)->pool.get() != pool_obj) return fail(pool_mismatch());
  auto pool = borrow_pool(pool_obj);
  if (!pool) return fail(std::move(pool.error()));
  // Both checks borrow the pool again while the handle above is held, so borrow_pool has to allow
  // nested borrows of one pool. If expr is too deep and var is no symbol, the depth error is the
  // one reported.
  if (auto ok = check_expr_depth(pool_obj, (*expr)->id); !ok) return fail(std::move(ok.error()));
  if (auto ok = check_symbol_arg(args, var_slot, pool_obj, (*var)->id); !ok) return fail(std::move(ok.error()));
  return ExprVarCall{pool_obj, (*expr)->id, (*var)->id, std::move(*pool)};
}

}  // namespace vantorel::py
