#pragma once
// The shared argument binder.
//
// Every function, method and constructor is described by its text signature
// (the first line of its docstring, e.g. "(expr, var, *, order=6)"). The
// binder parses it once into a Signature and binds a call's positional tuple
// and keyword dictionary to it, raising the interpreter's usual TypeErrors
// with the exact texts users know from Python functions. An implementation
// receives the bound Args: one slot per parameter, holding the caller's
// object or the parameter's default.
#include <Python.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.hpp"
#include "frame/ref.hpp"

namespace vantorel::py {

class Signature {
 public:
  static constexpr std::size_t kMaxParams = 16;

  struct Param {
    std::string name;
    bool keyword_only = false;
    bool required = true;
    std::string default_text;  // the literal after '=' (None, True, 2, 1e-9, "auto")
    Ref default_value;         // built from default_text on parse
  };

  // `display` names the callable in messages: "integrate()",
  // "ExprPool.symbol()", "EgraphConfig.__new__()". `text` is the parameter
  // list with its parentheses; a parameter spelt with a leading '$' (the
  // bound instance) is skipped, an annotation (":int") is ignored. A
  // malformed signature is a programming error and panics.
  Signature(std::string display, std::string_view text);

  const std::string& display() const { return display_; }
  const std::vector<Param>& params() const { return params_; }
  std::size_t positional_count() const { return positional_; }
  std::size_t required_positional_count() const { return required_positional_; }

 private:
  std::string display_;
  std::vector<Param> params_;  // positional ones first, then keyword-only
  std::size_t positional_ = 0;
  std::size_t required_positional_ = 0;
};

class Args {
 public:
  explicit Args(const Signature& sig) : sig_(&sig) {}

  std::size_t size() const { return sig_->params().size(); }
  // The argument in slot i: the caller's object or the default (borrowed;
  // valid for the whole call).
  PyObject* operator[](std::size_t i) const { return slots_[i]; }
  // Whether the caller passed slot i (by position or keyword).
  bool given(std::size_t i) const { return given_[i]; }
  bool is_none(std::size_t i) const { return slots_[i] == Py_None; }
  std::string_view name(std::size_t i) const { return sig_->params()[i].name; }
  const Signature& signature() const { return *sig_; }

  // Rewrites a TypeError from converting slot i as
  // "argument '<name>': <message>"; other errors pass unchanged.
  PyErrValue argument_error(std::size_t i, PyErrValue error) const;

 private:
  template <class Keywords>
  friend PyExpected<Args> bind_from(const Signature&, PyObject* const*, std::size_t, Keywords&&);
  const Signature* sig_;
  std::array<PyObject*, Signature::kMaxParams> slots_{};
  std::array<bool, Signature::kMaxParams> given_{};
};

// The shapes of binding implementations as function types, so that a header
// declares a family in one line (`PyArgsFn py_diff, py_grad;`) and the tables
// hold pointers to them. `self` is the instance, or the module for a module
// function (null for static methods).
using PyArgsFn = PyResult(PyObject* self, const Args& args);
using PyUnaryFn = PyResult(PyObject* self);
using PyFactoryFn = PyResult();
using PyConstructFn = PyResult(PyTypeObject* type, const Args& args);
using PyBinaryFn = PyResult(PyObject* a, PyObject* b);
using PyTernaryFn = PyResult(PyObject* a, PyObject* b, PyObject* c);
using PyCompareFn = PyResult(PyObject* self, PyObject* other, int op);

// Binds a call: `args` is the positional tuple (may be null for none),
// `kwargs` the keyword dictionary or null.
PyExpected<Args> bind(const Signature& sig, PyObject* args, PyObject* kwargs);
// The same for the vector calling convention (METH_FASTCALL | METH_KEYWORDS):
// `nargs` positional arguments in `args`, followed by the values of the
// keywords named in the tuple `kwnames` (null for none). No tuple or dict is
// built for the call.
PyExpected<Args> bind_vector(const Signature& sig, PyObject* const* args, std::size_t nargs, PyObject* kwnames);

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_name_list(const std::vector<std::string_view>& names);

}  // namespace vantorel::py
