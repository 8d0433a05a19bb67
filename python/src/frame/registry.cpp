// The class registry: type objects built from the class rows of the module
// table and the member tables of each class's binding record.
#include <sstream>

#include <fmt/format.h>

#include "frame/object.hpp"
#include "frame/module_table.hpp"

namespace vantorel::py {
namespace {

// Fills tp_new for classes whose facts carry no parameter list. Returning null with the TypeError
// pending is how the interpreter learns that the call failed.
PyObject* refuse_construction(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

// With params "(x)" and name "Foo" the text is "Foo(x)\n--\n\n" followed by the doc; CPython
// splits at the "--" line and serves the first part as __text_signature__.
std::string docstring_of(const ClassFacts& facts) {
  if (facts.params) return fmt::format("{}{}\n--\n\n{}", facts.name, facts.params, facts.doc);
  return facts.doc;
}

// Computes and stores the class attributes; false with the error pending.
bool store_attributes(PyTypeObject* type, const ClassFacts& facts, const TypeBuild& build) {
  // Rows are stored in order and the first failure stops the loop. Attributes already set stay on
  // the type, and a later attempt sets them again.
  for (const AttributeRow& row : build.attributes) {
    // A factory can fail by returning an error or by throwing. The lambda turns a throw into a
    // pending Python error, so both ways meet in the one check below.
    PyResult value = [&]() -> PyResult {
      try {
        return row.factory();
      } catch (...) {
        detail::set_error_from_current_exception();
        return fail_pending();
      }
    }();
    if (!value) {
      with_cause(PyExc_RuntimeError,
                 fmt::format("An error occurred while initializing `{}.{}`", facts.name, row.name),
                 std::move(value.error()))
          .restore();
      return false;
    }
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), row.name, value->get()) < 0) {
      with_cause(PyExc_RuntimeError,
                 fmt::format("An error occurred while initializing `{}.__dict__`", facts.name),
                 PyErrValue::fetch())
          .restore();
      return false;
    }
  }
  return true;
}

// Works in two stages: the type is built and published in `state`, then its attributes are stored.
// If the second stage fails, state.type stays set with attributes_stored false, which type_object
// takes as its cue to retry only that stage.
PyTypeObject* create_type(const ClassOps& ops, ClassState& state) {
  const ClassFacts& facts = class_facts(ops);
  // Kept for the process: the type object points into it.
  auto* build = new TypeBuild{};
  build->facts = &facts;
  const char* doc = build->keep(docstring_of(facts));
  ops.build(*build);
  // The null entries end the tables for the interpreter. They go in before data() is taken below,
  // since a push_back may move the storage, and they are why the size tests compare with 1 rather
  // than 0.
  build->methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  build->getset.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});

  // The slot array is only read during PyType_FromSpec, so a local copy will do. The method and
  // getset tables it points to are used afterwards and therefore live in `build`.
  std::vector<PyType_Slot> slots = build->slots;
  slots.push_back({Py_tp_new, facts.params ? reinterpret_cast<void*>(ops.construct)
                                           : reinterpret_cast<void*>(&refuse_construction)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(ops.dealloc)});
  if (doc[0]) slots.push_back({Py_tp_doc, const_cast<char*>(doc)});
  if (build->methods.size() > 1) slots.push_back({Py_tp_methods, build->methods.data()});
  if (build->getset.size() > 1) slots.push_back({Py_tp_getset, build->getset.data()});
  slots.push_back({0, nullptr});

  // PyType_FromSpec splits this name at its last dot to set __module__ and __name__.
  const char* qualified =
      build->keep(fmt::format("{}.{}", facts.module ? facts.module : "builtins", facts.name));
  unsigned flags = Py_TPFLAGS_DEFAULT;
  if (ops.traits.subclassable) flags |= Py_TPFLAGS_BASETYPE;
  PyType_Spec spec{qualified, static_cast<int>(ops.basicsize), 0, flags, slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (!type) return nullptr;
  // A signature with an empty body documents nothing: __doc__ is None.
  if (facts.params && !facts.doc[0] && PyObject_SetAttrString(type, "__doc__", Py_None) < 0) {
    Py_DECREF(type);
    return nullptr;
  }
  // Published before the attributes exist, because a factory may create an instance of this very
  // class. The nested type_object call then finds the type here instead of building a second one.
  state.type = reinterpret_cast<PyTypeObject*>(type);

  state.filling_thread = PyThread_get_thread_ident();
  const bool ok = store_attributes(state.type, facts, *build);
  // Cleared on failure as well, or this thread would later be handed the type with attributes
  // missing instead of retrying.
  state.filling_thread = 0;
  if (!ok) return nullptr;
  state.attributes_stored = true;
  return state.type;
}

}  // namespace

namespace {
std::span<const ModuleRow> installed_rows;
}  // namespace

// Keeps a view, not a copy: the rows must outlive every later lookup, and class_facts caches
// pointers into them.
void install_module_rows(std::span<const ModuleRow> rows) { installed_rows = rows; }

// Finds the row by the address of `ops`, not by name, and caches it in the class state, so the
// table is scanned once per class. install_module_rows must have run before the first call.
const ClassFacts& class_facts(const ClassOps& ops) {
  ClassState& state = *ops.state;
  if (!state.facts) {
    for (const ModuleRow& row : installed_rows) {
      if (row.kind == RowKind::Class && row.cls.ops == &ops) state.facts = &row.cls;
    }
    if (!state.facts) panic("class used before it was entered in the module table");
  }
  return *state.facts;
}

PyTypeObject* type_object(const ClassOps& ops) {
  ClassState& state = *ops.state;
  if (state.type) {
    // The thread that is storing the attributes gets the unfinished type, which lets factories use
    // their own class without endless recursion.
    if (state.attributes_stored || state.filling_thread == PyThread_get_thread_ident()) {
      return state.type;
    }
    // An earlier attempt failed while storing the class attributes: retry them.
    TypeBuild build{};
    // The type is not rebuilt here. ops.build runs again only to get the attribute rows, and the
    // other tables it fills are dropped with the local `build`.
    build.facts = &class_facts(ops);
    ops.build(build);
    state.filling_thread = PyThread_get_thread_ident();
    const bool ok = store_attributes(state.type, *build.facts, build);
    state.filling_thread = 0;
    if (!ok) return nullptr;
    state.attributes_stored = true;
    return state.type;
  }
  return create_type(ops, state);
}

// For callers that cannot pass on a Python error. The pending error is printed first because the
// panic message names only the class, not the cause.
PyTypeObject* type_object_or_panic(const ClassOps& ops) {
  if (ops.state->type && ops.state->attributes_stored) return ops.state->type;
  PyTypeObject* type = type_object(ops);
  if (!type) {
    PyErr_PrintEx(0);
    panic(fmt::format("failed to create type object for {}", class_facts(ops).name));
  }
  return type;
}

PyErrValue conversion_error(PyObject* obj, std::string_view target) {
  std::string type_name = "<failed to extract type name>";
  PyObject* qualname = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__");
  if (qualname) {
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_Check(qualname) ? PyUnicode_AsUTF8AndSize(qualname, &n) : nullptr;
    // The UTF-8 buffer belongs to `qualname`, so it is copied before the reference is dropped.
    if (utf8) type_name.assign(utf8, static_cast<std::size_t>(n));
    Py_DECREF(qualname);
  }
  // A failed lookup or encoding leaves its own error pending. It is dropped here, and the message
  // then uses the placeholder name.
  PyErr_Clear();
  return type_error(fmt::format("'{}' object cannot be converted to '{}'", type_name, target));
}

std::string thread_identity(std::thread::id id) {
  std::ostringstream out;
  out << "ThreadId(" << id << ")";
  return out.str();
}

namespace detail {

PyObject* property_entry(PyObject* self, void* closure) {
  const auto* c = static_cast<const PropertyClosure*>(closure);
  return guarded_object([&]() -> PyResult {
    if (!c->row->impl) return fail(not_implemented(c->qualified_name));
    return c->row->impl(self);
  });
}

// `sig` refers to a slot owned by the caller: the first call parses the parameter text into it and
// later calls reuse the result. Arguments are bound before `construct` is tested, so bad arguments
// are reported even for a class without an implementation.
PyObject* construct_entry(const ClassOps& ops, ConstructImpl construct, const Signature*& sig,
                          PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded_object([&]() -> PyResult {
    const ClassFacts& facts = class_facts(ops);
    if (!sig) sig = new Signature(fmt::format("{}.__new__()", facts.name), facts.params);
    auto bound = bind(*sig, args, kwargs);
    if (!bound) return fail(std::move(bound.error()));
    if (construct) return construct(type, *bound);
    return fail(not_implemented(facts.name));
  });
}

// Follows the same path as construct_entry for the vector calling convention, where the keyword
// values follow the `nargs` positional ones in `args` and `kwnames` holds their names.
PyObject* method_entry(const ClassOps& ops, const MethodRow& row, const Signature*& sig, PyObject* self,
                       PyObject* const* args, std::size_t nargs, PyObject* kwnames) noexcept {
  return guarded_object([&]() -> PyResult {
    const char* class_name = class_facts(ops).name;
    if (!sig) sig = new Signature(fmt::format("{}.{}()", class_name, row.name), row.params);
    auto bound = bind_vector(*sig, args, nargs, kwnames);
    if (!bound) return fail(std::move(bound.error()));
    if (row.impl) return row.impl(self, *bound);
    return fail(not_implemented(fmt::format("{}.{}", class_name, row.name)));
  });
}

// The run_ functions adapt implementations that return a result object to the raw slot signatures.
// Being noexcept, they end the process rather than let an exception unwind through the
// interpreter's C frames.
PyObject* run_unary(UnaryImpl f, PyObject* self) noexcept {
  return guarded_object([&] { return f(self); });
}
PyObject* run_binary(BinaryImpl f, PyObject* a, PyObject* b) noexcept {
  return guarded_object([&] { return f(a, b); });
}
PyObject* run_ternary(TernaryImpl f, PyObject* a, PyObject* b, PyObject* c) noexcept {
  return guarded_object([&] { return f(a, b, c); });
}
PyObject* run_call(CallImpl f, PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded_object([&] { return f(self, args, kwargs); });
}
PyObject* run_compare(CompareImpl f, PyObject* self, PyObject* other, int op) noexcept {
  return guarded_object([&] { return f(self, other, op); });
}
int run_status(StatusImpl f, PyObject* self) noexcept {
  return guarded_status([&] { return f(self); });
}
Py_ssize_t run_size(SizeImpl f, PyObject* self) noexcept {
  return guarded_size([&] { return f(self); });
}
// Only a successful hash of -1 is changed, to -2; a failed result passes through unchanged.
// SizeImpl fits because Py_hash_t is the same type as Py_ssize_t.
Py_hash_t run_hash(SizeImpl f, PyObject* self) noexcept {
  return guarded_size([&]() -> PyExpected<Py_ssize_t> {
    auto h = f(self);
    if (h && *h == -1) return -2;  // -1 signals an error to the interpreter
    return h;
  });
}

void add_method(TypeBuild& build, const MethodRow& row, PyCFunction entry) {
  const bool no_params = std::string_view(row.params) == "()";
  // "(x, y)" becomes "($self, x, y)": the + 1 skips the opening parenthesis. "()" has its own
  // case, as the same rule would give "($self, )". Static methods keep their text unchanged.
  std::string params = row.is_static ? std::string(row.params)
                       : no_params   ? std::string("($self)")
                                     : fmt::format("($self, {}", row.params + 1);
  // The interpreter picks the C signature from these flags, so `entry` must have been written for
  // the convention chosen here.
  int flags = no_params ? METH_NOARGS : (METH_FASTCALL | METH_KEYWORDS);
  if (row.is_static) flags |= METH_STATIC;
  const char* doc = build.keep(fmt::format("{}{}\n--\n\n{}", row.name, params, row.doc));
  build.methods.push_back(PyMethodDef{row.name, entry, flags, doc});
}

}  // namespace detail

// Derives != from the object's own ==. That comparison may return any object, so its truth value
// is taken, and this step can raise too.
PyResult negated_equality(PyObject* self, PyObject* other) {
  Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
  if (!eq) return fail_pending();
  const int truth = PyObject_IsTrue(eq.get());
  if (truth < 0) return fail_pending();
  return Ref::borrow(truth ? Py_False : Py_True);
}

PyExpected<bool> bool_arg(const Args& args, std::size_t i) {
  PyObject* obj = args[i];
  if (PyBool_Check(obj)) return obj == Py_True;
  PyTypeObject* type = Py_TYPE(obj);
  Ref module = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  Ref name = Ref::steal(PyType_GetName(type));
  // Either lookup may have failed and left an error pending. It is cleared so that such an object
  // simply fails the name test and gets the ordinary conversion error.
  PyErr_Clear();
  // NumPy booleans are recognised by module and type name, so NumPy need not be imported. Other
  // truthy values, such as the integer 1, are refused.
  if (module && name && PyUnicode_Check(module.get()) && PyUnicode_Check(name.get()) &&
      PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
      (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
       PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0)) {
    const int truth = PyObject_IsTrue(obj);
    if (truth < 0) return fail_pending();
    return truth == 1;
  }
  return fail(args.argument_error(i, conversion_error(obj, "PyBool")));
}

}  // namespace vantorel::py
