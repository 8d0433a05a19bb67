// residue: the residue of a rational function at an exact point of Q(i),
// with the interpreter lock held. Engine errors and unreadable points are
// raised as VantorelError itself, with the residue codes.
#include <Python.h>

#include <fmt/format.h>

#include <cmath>

#include "calculus/calculus.hpp"
#include "classes/expr.hpp"
#include "classes/expr_args.hpp"
#include "convert/convert.hpp"
#include "core/integrate/driver/residue_theorem.hpp"
#include "errors/exceptions.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"

namespace vantorel::py {
namespace {

constexpr std::size_t kPointRow = 4;  // E-RESIDUE-005

// An int (any size) or an object with `numerator` and `denominator`
// (a Fraction); nothing else, so floats, Decimals, texts and Exprs fail.
std::optional<BigRat> exact_number(PyObject* obj) {
  PyExpected<BigRat> value = [&]() -> PyExpected<BigRat> {
    if (PyLong_Check(obj)) {
      auto n = py_int_to_integer(obj);
      if (!n) return fail(std::move(n.error()));
      return BigRat(std::move(*n), BigInt(1));
    }
    if (PyObject_HasAttrString(obj, "numerator") && PyObject_HasAttrString(obj, "denominator"))
      return py_coerce_rational(obj);
    return fail(type_error("not exact"));
  }();
  if (!value) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::move(*value);
}

std::optional<GaussRat> point_of(PyObject* point) {
  if (PyTuple_Check(point)) {
    if (PyTuple_Size(point) != 2) return std::nullopt;
    auto re = exact_number(PyTuple_GetItem(point, 0));
    auto im = re ? exact_number(PyTuple_GetItem(point, 1)) : std::nullopt;
    if (!im) return std::nullopt;
    return GaussRat{std::move(*re), std::move(*im)};
  }
  if (PyComplex_Check(point)) {
    const double re = PyComplex_RealAsDouble(point), im = PyComplex_ImagAsDouble(point);
    if (std::isfinite(re) && std::isfinite(im) && re == std::trunc(re) && im == std::trunc(im)) {
      BigRat r, i;
      mpq_set_d(r.get(), re);
      mpq_set_d(i.get(), im);
      return GaussRat{std::move(r), std::move(i)};
    }
  }
  auto re = exact_number(point);
  if (!re) return std::nullopt;
  return GaussRat{std::move(*re), BigRat()};
}

PyErrValue residue_error(std::string_view code, std::string_view message, std::string_view remediation) {
  return PyErrValue::from_instance(raise_vantorel_error(code, message, remediation));
}

}  // namespace

PyResult py_residue(PyObject*, const Args& args) {
  auto expr = extract_ref<PyExpr>(args, 0);
  if (!expr) return fail(std::move(expr.error()));
  auto var = extract_ref<PyExpr>(args, 1);
  if (!var) return fail(std::move(var.error()));
  // A value that is no number at all is a wrong type; a number that is not
  // an exact constant of Q(i) (1.5, an Expr) is the engine's refusal.
  if (!PyTuple_Check(args[2]) && !PyNumber_Check(args[2]) && !pool_of_value(args[2]))
    return fail(type_error(fmt::format("argument '{}': expected an exact number, got {}", args.name(2),
                                       py_type_name(args[2]))));
  auto point = point_of(args[2]);
  if (!point) {
    const errors::Entry& row = errors::row(errors::Family::Residue, kPointRow);
    return fail(residue_error(
        row.code, fmt::format("residue: the point must be an exact constant in ℚ(i), got {}", py_type_name(args[2])),
        row.remediation));
  }
  auto call = bind_expr_var(args);
  if (!call) return fail(std::move(call.error()));
  auto r = residue_theorem::residue(call->expr, call->var, *point, core(call->pool));
  if (!r) return fail(residue_error(r.error().code(), r.error().message(), r.error().remediation()));
  return expr_to_py(call->pool_obj, *r);
}

}  // namespace vantorel::py
