/*
 * Reads one entry of Args as a C++ value or a borrowed Python object, handing failures back
 * through PyExpected. The lowest reader that knows the index passes its conversion error to
 * args.argument_error, and readers built on top of it, such as u32_arg and the optional ones,
 * forward that error unchanged. sequence_items has no index, so sequence_arg adds it. The other
 * functions write values and type names into error texts and turn the pool's depth refusal into a
 * Python error.
 */
#include "convert/arguments.hpp"

#include <limits>
#include <string>

#include <fmt/format.h>

#include "convert/convert.hpp"
#include "core/budget/memory.hpp"
#include "core/kernel/pool.hpp"
#include "errors/exceptions.hpp"
#include "errors/translate.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

// A text as a quoted literal for an error message: double quotes,
// backslash escapes for quote, backslash, tab, line feed, carriage return
// and NUL, \u{…} for other control and invisible format characters.
std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Decode one UTF-8 scalar (the text came from a Python str: valid UTF-8).
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Keeps the byte reads and the substr below inside the text when the lead byte announces more
    // bytes than remain.
    if (i + len > text.size()) len = text.size() - i;
    char32_t cp = len == 1 ? c : (c & (0x7F >> len));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0: out += "\\0"; break;
      default: {
        const bool invisible = cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xAD ||
                               (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
                               (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
        if (invisible) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(text.substr(i, len));
        }
      }
    }
    i += len;
  }
  out += '"';
  return out;
}


PyExpected<double> float_arg(const Args& args, std::size_t i) {
  const double v = PyFloat_AsDouble(args[i]);
  // -1.0 is also a legitimate value, so only the pending exception marks a failure.
  if (v == -1.0 && PyErr_Occurred()) return fail(args.argument_error(i, PyErrValue::fetch()));
  return v;
}

PyExpected<std::uint64_t> u64_arg(const Args& args, std::size_t i) {
  // Going through __index__ first refuses a float such as 2.0 with TypeError instead of truncating
  // it.
  Ref index = Ref::steal(PyNumber_Index(args[i]));
  if (!index) return fail(args.argument_error(i, PyErrValue::fetch()));
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // The sentinel equals 2^64 - 1, a valid argument, hence the second test.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    return fail(args.argument_error(i, PyErrValue::fetch()));
  }
  return static_cast<std::uint64_t>(v);
}

PyExpected<std::int64_t> i64_arg(const Args& args, std::size_t i) {
  Ref index = Ref::steal(PyNumber_Index(args[i]));
  if (!index) return fail(args.argument_error(i, PyErrValue::fetch()));
  const long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) return fail(args.argument_error(i, PyErrValue::fetch()));
  return static_cast<std::int64_t>(v);
}

PyExpected<std::uint32_t> u32_arg(const Args& args, std::size_t i) {
  auto v = u64_arg(args, i);
  if (!v) return fail(std::move(v.error()));
  // Negative values were already refused by u64_arg, so only the upper bound is left: 4294967295
  // passes, 4294967296 does not.
  if (*v > std::numeric_limits<std::uint32_t>::max()) {
    return fail(args.argument_error(i, overflow_error("out of range integral type conversion attempted")));
  }
  return static_cast<std::uint32_t>(*v);
}

namespace {

template <class T, class Read>
PyExpected<std::optional<T>> optional(const Args& args, std::size_t i, Read read) {
  // None is settled before `read` runs, since the plain readers would treat it as a value to
  // convert.
  if (args.is_none(i)) return std::optional<T>();
  auto v = read(args, i);
  if (!v) return fail(std::move(v.error()));
  return std::optional<T>(*v);
}

std::string attr_text(PyObject* obj, const char* name) {
  Ref attr = Ref::steal(PyObject_GetAttrString(obj, name));
  // Failure yields an empty string and can leave an exception pending, which the caller has to
  // clear.
  if (!attr || !PyUnicode_Check(attr.get())) return {};
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(attr.get(), &n);
  return utf8 ? std::string(utf8, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

PyExpected<std::optional<std::uint32_t>> optional_u32_arg(const Args& args, std::size_t i) {
  return optional<std::uint32_t>(args, i, u32_arg);
}

PyExpected<std::optional<std::uint64_t>> optional_u64_arg(const Args& args, std::size_t i) {
  return optional<std::uint64_t>(args, i, u64_arg);
}

PyExpected<std::optional<bool>> optional_bool_arg(const Args& args, std::size_t i) {
  return optional<bool>(args, i, bool_arg);
}

PyExpected<BigInt> integer_arg(const Args& args, std::size_t i) {
  // A str is accepted here too, as a decimal literal: "1_000" gives 1000, while 1.5 is a
  // TypeError.
  auto v = py_int_to_integer(args[i]);
  if (!v) return fail(args.argument_error(i, std::move(v.error())));
  return v;
}

PyExpected<PyObject*> str_arg(const Args& args, std::size_t i) {
  if (!PyUnicode_Check(args[i])) return fail(args.argument_error(i, conversion_error(args[i], "PyString")));
  return args[i];
}

PyExpected<std::string_view> text_arg(const Args& args, std::size_t i) {
  auto s = str_arg(args, i);
  if (!s) return fail(std::move(s.error()));
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(*s, &n);
  // A str holding a lone surrogate has no UTF-8 form; the interpreter's encoding error is passed
  // on without the parameter's name.
  if (!utf8) return fail_pending();
  return std::string_view(utf8, static_cast<std::size_t>(n));
}

PyExpected<PyObject*> dict_arg(const Args& args, std::size_t i) {
  if (!PyDict_Check(args[i])) return fail(args.argument_error(i, conversion_error(args[i], "PyDict")));
  return args[i];
}

PyExpected<void> check_sequence_fits(Py_ssize_t n, std::size_t item_bytes) {
  // A lazy sequence can claim any length (range(10**18)); refuse what could
  // never be held before asking the allocator for it.
  const std::uint64_t bytes = static_cast<std::uint64_t>(n) * item_bytes;
  // A reported size of 0 switches the check off. For range(10**18) read as doubles, bytes is 8 *
  // 10^18.
  if (const std::uint64_t ram = memory::physical_memory_bytes(); ram != 0 && bytes > ram)
    return fail(memory_error(fmt::format("a sequence of {} items needs {} bytes, more than the machine's {} bytes of memory",
                                         n, bytes, ram)));
  return {};
}

PyExpected<std::vector<Ref>> sequence_items(PyObject* seq) {
  // A str passes PySequence_Check, so it must be turned away first or it would be split into
  // characters.
  if (PyUnicode_Check(seq)) return fail(type_error("Can't extract `str` to `Vec`"));
  if (!PySequence_Check(seq)) return fail(conversion_error(seq, "Sequence"));
  const Py_ssize_t n = PySequence_Size(seq);
  if (n < 0) return fail_pending();
  if (auto ok = check_sequence_fits(n, sizeof(Ref)); !ok) return fail(std::move(ok.error()));
  std::vector<Ref> items;
  items.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    // PySequence_GetItem gives a new reference, so items a lazy sequence creates on demand stay
    // alive in the vector. If the sequence shrinks meanwhile, its IndexError is returned.
    Ref item = Ref::steal(PySequence_GetItem(seq, k));
    if (!item) return fail_pending();
    items.push_back(std::move(item));
  }
  return items;
}

PyExpected<std::vector<Ref>> sequence_arg(const Args& args, std::size_t i) {
  auto items = sequence_items(args[i]);
  if (!items) return fail(args.argument_error(i, std::move(items.error())));
  return items;
}

PyErrValue pool_mismatch() { return PyErrValue::from_instance(pool_mismatch_error()); }

std::string py_type_name(PyObject* obj) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  std::string module = attr_text(type, "__module__");
  std::string name = module.empty() ? std::string() : attr_text(type, "__name__");
  // Drops whatever the lookups left pending, so building a message cannot leak a second error. An
  // exception pending on entry is lost as well, so fetch it before calling.
  PyErr_Clear();
  if (module.empty() || name.empty()) return "<unknown>";
  return module + "." + name;
}

bool is_depth_refusal(std::string_view message) {
  // Only the fixed start and end are compared, leaving the numbers between them free. The wording
  // must stay in step with the text the pool's refusal carries.
  return message.starts_with("expression nesting depth ") &&
         message.ends_with("; recursing over it would overflow the stack");
}

PyErrValue depth_error(const DepthLimitError& e) {
  return PyErrValue::from_instance(depth_limit_to_pyerr(e.depth, e.limit));
}

PyExpected<void> check_depth(const ExprPool& pool, ExprId id) {
  if (auto ok = pool.check_depth(id); !ok) return fail(depth_error(ok.error()));
  return {};
}

}  // namespace vantorel::py
