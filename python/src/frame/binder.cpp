/*
 * Parses a callable's text signature into a parameter table, then matches each call's arguments
 * against it. The Signature constructor parses and builds the default objects up front; bind and
 * bind_vector adapt their calling conventions to bind_from, which does the checking for both. A
 * malformed signature panics, while a bad call returns an error value. The resulting Args borrows
 * the caller's objects and the defaults inside the Signature, so it must outlive neither.
 */
#include "frame/binder.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "core/common/panic.hpp"

namespace vantorel::py {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The Python value of a default literal.
Ref default_object(std::string_view text, const std::string& display) {
  if (text == "None") return Ref::none();
  if (text == "True") return Ref::borrow(Py_True);
  if (text == "False") return Ref::borrow(Py_False);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string_view body = text.substr(1, text.size() - 2);
    return Ref::steal(PyUnicode_FromStringAndSize(body.data(), static_cast<Py_ssize_t>(body.size())));
  }
  std::string literal(text);
  char* end = nullptr;
  // A point or an exponent letter makes the literal a float: 1e-9 takes the strtod branch, 6 the
  // integer one. Either way the parse must reach the terminator, so 2x falls through to the panic.
  if (literal.find_first_of(".eE") == std::string::npos) {
    long long v = std::strtoll(literal.c_str(), &end, 10);
    if (end && *end == '\0') return Ref::steal(PyLong_FromLongLong(v));
  } else {
    double v = std::strtod(literal.c_str(), &end);
    if (end && *end == '\0') return Ref::steal(PyFloat_FromDouble(v));
  }
  panic(fmt::format("{}: unsupported default literal {} in the text signature", display, text));
}

const char* was_were(std::size_t n) { return n == 1 ? "was" : "were"; }

}  // namespace

// Each round of the loop cuts one item off the front of text. For (expr, var, *, order=6) it
// leaves three parameters, with both counters at 2 and order keyword-only.
Signature::Signature(std::string display, std::string_view text) : display_(std::move(display)) {
  text = trim(text);
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
    panic(fmt::format("{}: malformed text signature {}", display_, text));
  }
  text = text.substr(1, text.size() - 2);
  bool keyword_only = false;
  while (!text.empty()) {
    // Split at the next comma outside a string literal.
    std::size_t i = 0;
    bool in_string = false;
    for (; i < text.size(); ++i) {
      if (text[i] == '"') in_string = !in_string;
      if (text[i] == ',' && !in_string) break;
    }
    std::string_view item = trim(text.substr(0, i));
    // A comma right before the closing parenthesis just ends the loop, whereas two adjacent commas
    // give an empty item and panic.
    text = i < text.size() ? text.substr(i + 1) : std::string_view();
    if (item.empty()) panic(fmt::format("{}: empty parameter in the text signature", display_));
    if (item == "*") {
      keyword_only = true;
      continue;
    }
    if (item.front() == '$') continue;  // the bound instance or module
    Param p;
    std::size_t eq = item.find('=');
    std::string_view name = trim(item.substr(0, eq));
    if (eq != std::string_view::npos) {
      p.required = false;
      p.default_text = std::string(trim(item.substr(eq + 1)));
    }
    // The default was cut off first, so a colon inside a default string does no harm here:
    // order:int=6 yields the name order and the default 6.
    name = trim(name.substr(0, name.find(':')));  // drop an annotation
    p.name = std::string(name);
    p.keyword_only = keyword_only;
    if (!keyword_only) {
      // The two counters differ once a default has been seen. Refusing a required parameter after
      // that keeps the required ones a prefix of the positional ones; keyword-only parameters may
      // mix freely.
      if (p.required && positional_ != required_positional_) {
        panic(fmt::format("{}: required parameter {} after a default", display_, p.name));
      }
      ++positional_;
      if (p.required) ++required_positional_;
    }
    params_.push_back(std::move(p));
  }
  // Args stores its slots in arrays of kMaxParams entries and bind_from indexes them unchecked, so
  // this limit keeps its writes in range.
  if (params_.size() > kMaxParams) panic(fmt::format("{}: too many parameters", display_));
  for (Param& p : params_) {
    if (!p.required) {
      p.default_value = default_object(p.default_text, display_);
      if (!p.default_value) panic(fmt::format("{}: cannot build the default of {}", display_, p.name));
    }
  }
}

std::string quoted_name_list(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) {
        out += " and ";
      } else {
        out += i + 1 == names.size() ? ", and " : ", ";
      }
    }
    out += fmt::format("'{}'", names[i]);
  }
  return out;
}

PyErrValue Args::argument_error(std::size_t i, PyErrValue error) const {
  // A subclass of TypeError matches too and comes out as a plain TypeError carrying only the text.
  if (!error.is(PyExc_TypeError)) return error;
  return type_error(fmt::format("argument '{}': {}", name(i), error.text()));
}

// The shared body of both calling conventions: `positional` holds the
// `given` positional arguments, `for_each_keyword(take)` calls
// take(name object, value) for every keyword in the caller's order and
// stops at the first failure take returns.
template <class Keywords>
PyExpected<Args> bind_from(const Signature& sig, PyObject* const* positional, std::size_t given,
                           Keywords&& for_each_keyword) {
  Args out(sig);
  const auto& params = sig.params();
  const std::size_t n_pos = sig.positional_count();
  const std::size_t n_req = sig.required_positional_count();

  // 1. Positional arguments fill the positional parameters in order.
  if (given > n_pos) {
    if (n_req == n_pos) {
      return fail(type_error(fmt::format("{} takes {} positional arguments but {} {} given",
                                         sig.display(), n_pos, given, was_were(given))));
    }
    return fail(type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given",
                                       sig.display(), n_req, n_pos, given, was_were(given))));
  }
  for (std::size_t i = 0; i < given; ++i) {
    out.slots_[i] = positional[i];
    out.given_[i] = true;
  }

  // 2. Keywords: keyword-only parameters first, then the positional ones.
  auto take = [&](PyObject* key, PyObject* value) -> PyExpected<void> {
    Py_ssize_t len = 0;
    // A non-string key gives null with no Python error set; a string that cannot be encoded gives
    // null with one pending, which is passed on instead.
    const char* utf8 = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
    if (!utf8) {
      if (PyErr_Occurred()) return fail_pending();
      return fail(type_error(fmt::format("{} keywords must be strings", sig.display())));
    }
    std::string_view name(utf8, static_cast<std::size_t>(len));
    std::size_t slot = params.size();
    for (std::size_t i = n_pos; i < params.size() && slot == params.size(); ++i) {
      if (params[i].name == name) slot = i;
    }
    for (std::size_t i = 0; i < n_pos && slot == params.size(); ++i) {
      if (params[i].name == name) slot = i;
    }
    if (slot == params.size()) {
      return fail(type_error(
          fmt::format("{} got an unexpected keyword argument '{}'", sig.display(), name)));
    }
    // Catches a parameter filled by position and again by keyword, as expr in f(1, expr=2).
    if (out.given_[slot]) {
      return fail(type_error(
          fmt::format("{} got multiple values for argument '{}'", sig.display(), name)));
    }
    out.slots_[slot] = value;
    out.given_[slot] = true;
    return {};
  };
  if (auto ok = for_each_keyword(take); !ok) return fail(std::move(ok.error()));

  // 3 and 4. Missing required parameters, positional first, then keyword-only.
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 covers the positional range and returns before pass 1 looks at the keyword-only one.
    // A call without arguments to (expr, var, *, order) reports 'expr' and 'var' but not order.
    std::vector<std::string_view> missing;
    const std::size_t lo = pass == 0 ? 0 : n_pos;
    const std::size_t hi = pass == 0 ? n_pos : params.size();
    for (std::size_t i = lo; i < hi; ++i) {
      if (params[i].required && !out.given_[i]) missing.push_back(params[i].name);
    }
    if (!missing.empty()) {
      return fail(type_error(fmt::format("{} missing {} required {} {}: {}", sig.display(),
                                         missing.size(), pass == 0 ? "positional" : "keyword",
                                         missing.size() == 1 ? "argument" : "arguments",
                                         quoted_name_list(missing))));
    }
  }

  // Whatever is still not given has a default, since the passes above returned otherwise. given_
  // stays false, so Args::given can tell an omitted argument from one passed with the default's
  // value.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!out.given_[i]) out.slots_[i] = params[i].default_value.get();
  }
  return out;
}

PyExpected<Args> bind(const Signature& sig, PyObject* args, PyObject* kwargs) {
  const std::size_t given = args ? static_cast<std::size_t>(PyTuple_Size(args)) : 0;
  // More than the signature holds is refused before any is read; only the
  // cells [0, given) are read, so none is cleared.
  std::array<PyObject*, Signature::kMaxParams> positional;
  // given keeps the full count while the copy stops at 16: with 20 arguments bind_from still
  // reports 20, and it reads no cell because n_pos is at most 16.
  for (std::size_t i = 0; i < given && i < positional.size(); ++i)
    positional[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
  return bind_from(sig, positional.data(), given, [&](auto&& take) -> PyExpected<void> {
    if (!kwargs) return {};
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value))
      if (auto ok = take(key, value); !ok) return ok;
    return {};
  });
}

PyExpected<Args> bind_vector(const Signature& sig, PyObject* const* args, std::size_t nargs, PyObject* kwnames) {
  return bind_from(sig, args, nargs, [&](auto&& take) -> PyExpected<void> {
    if (!kwnames) return {};
    const Py_ssize_t n = PyTuple_Size(kwnames);
    // Keyword values follow the positional ones: with nargs 2, the first name in kwnames goes with
    // args[2].
    for (Py_ssize_t k = 0; k < n; ++k)
      if (auto ok = take(PyTuple_GetItem(kwnames, k), args[nargs + static_cast<std::size_t>(k)]); !ok) return ok;
    return {};
  });
}

}  // namespace vantorel::py
