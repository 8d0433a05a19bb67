#pragma once
// Python objects of the module's classes: layout, borrowing, creation and
// destruction, the same for all 61 classes.
//
// An instance holds its class's binding record (the native value) in place:
//
//   [object header][T value][borrow flag][owning thread]
//
// The borrow flag counts shared borrows (0 = free, all ones = exclusively
// borrowed); frozen classes have none. Thread-bound classes record the
// thread that created the instance and refuse every other thread. Taking a
// value out of an object yields a handle (Shared<T>, Exclusive<T>) that
// holds one strong reference and gives the borrow back when the call ends,
// on every path. Everything here needs the interpreter lock.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/common/panic.hpp"
#include "frame/binder.hpp"
#include "frame/call.hpp"
#include "frame/error.hpp"
#include "frame/members.hpp"

namespace vantorel::py {

// ---- registry interface ------------------------------------------------------

struct TypeBuild;
struct ClassOps;

// One row of the class registry (the class rows of the module table).
struct ClassFacts {
  const char* name;    // Python name, also the module attribute
  const char* module;  // reported __module__; nullptr means "builtins"
  const char* params;  // constructor text signature; nullptr: no constructor
  const char* doc;     // docstring body ("" for none)
  const ClassOps* ops;
};

// What is filled once per class and kept for the process.
struct ClassState {
  PyTypeObject* type = nullptr;
  const ClassFacts* facts = nullptr;
  bool attributes_stored = false;
  unsigned long filling_thread = 0;  // the thread computing the class attributes, if any
};

// Type-erased operations of one class, generated from its binding record.
struct ClassOps {
  std::size_t basicsize;
  ClassTraits traits;
  destructor dealloc;
  newfunc construct;  // tp_new entry, used when the class has a constructor signature
  void (*build)(TypeBuild&);
  ClassState* state;
};

// What build_members collects for the type object (registry.cpp creates it).
struct TypeBuild {
  const ClassFacts* facts;
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getset;
  std::vector<PyType_Slot> slots;
  std::vector<AttributeRow> attributes;
  std::vector<std::unique_ptr<std::string>> kept;
  // Keeps a string alive as long as this build (type objects, and with them
  // their builds, are never freed).
  const char* keep(std::string text) {
    kept.push_back(std::make_unique<std::string>(std::move(text)));
    return kept.back()->c_str();
  }
};

// The class's type object, created on first use; null with the Python error
// set when creation fails.
PyTypeObject* type_object(const ClassOps& ops);
// The same, but a creation failure prints the error and panics with
// "failed to create type object for <Name>".
PyTypeObject* type_object_or_panic(const ClassOps& ops);
const ClassFacts& class_facts(const ClassOps& ops);

// TypeError "'<type>' object cannot be converted to '<target>'".
PyErrValue conversion_error(PyObject* obj, std::string_view target);
// Argument i as a bool: a Python bool, or a NumPy boolean scalar read
// through its truth value; anything else is refused naming the parameter.
PyExpected<bool> bool_arg(const Args& args, std::size_t i);
// `self != other` as the negation of the interpreter's whole == protocol, so
// that a reflected answer (another class's __eq__) counts too.
PyResult negated_equality(PyObject* self, PyObject* other);
// Whether obj's type is `type` (pointer test first) or a subtype of it.
inline bool is_instance_of(PyObject* obj, PyTypeObject* type) {
  return Py_TYPE(obj) == type || PyType_IsSubtype(Py_TYPE(obj), type);
}

// ---- layout ------------------------------------------------------------------

// Whether a member table gives this function (a plain comparison of a
// function's address with null draws a warning in constant expressions).
template <class F>
constexpr bool present(F f) {
  return f != nullptr;
}

// An entry function as the method record's generic pointer type (the flags
// of the record tell the interpreter its real shape).
template <class F>
PyCFunction as_cfunction(F* f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

template <class T>
constexpr ClassTraits traits_of() {
  if constexpr (requires { T::kTraits; }) {
    return T::kTraits;
  } else {
    return ClassTraits{};
  }
}

struct NoField {};
inline constexpr std::uintptr_t kExclusivelyBorrowed = ~std::uintptr_t{0};

template <class T>
struct Instance {
  using Flag = std::conditional_t<traits_of<T>().frozen, NoField, std::uintptr_t>;
  using Owner = std::conditional_t<traits_of<T>().thread_bound, std::thread::id, NoField>;
  PyObject ob_base;
  T value;
  [[no_unique_address]] Flag borrow;
  [[no_unique_address]] Owner owner;
};

template <class T>
Instance<T>* instance_of(PyObject* obj) {
  return reinterpret_cast<Instance<T>*>(obj);
}

namespace detail {
template <class T>
void dealloc_entry(PyObject* self);
template <class T>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs);
template <class T>
void build_members(TypeBuild& build);
}  // namespace detail

// constinit: nothing runs when the library is loaded.
template <class T>
constinit inline ClassState class_state{};

template <class T>
inline constexpr ClassOps class_ops{sizeof(Instance<T>),       traits_of<T>(),
                                    &detail::dealloc_entry<T>,  &detail::new_entry<T>,
                                    &detail::build_members<T>, &class_state<T>};

template <class T>
PyTypeObject* type_object() {
  return type_object_or_panic(class_ops<T>);
}
template <class T>
const char* class_name() {
  return class_facts(class_ops<T>).name;
}

// ---- thread binding ------------------------------------------------------------

std::string thread_identity(std::thread::id id);

template <class T>
void check_owner(const Instance<T>* inst) {
  if constexpr (traits_of<T>().thread_bound) {
    const auto me = std::this_thread::get_id();
    if (inst->owner != me) {
      panic(fmt::format(
          "assertion `left == right` failed: vantorel::Py{} is unsendable, but sent to another "
          "thread\n  left: {}\n right: {}",
          class_name<T>(), thread_identity(me), thread_identity(inst->owner)));
    }
  }
}

// ---- handles -------------------------------------------------------------------

// Read access to the value of an instance (a shared borrow).
template <class T>
class Shared {
 public:
  // Takes over a borrow already counted on `inst` and one strong reference.
  static Shared adopt(Instance<T>* inst) { return Shared(inst); }
  Shared(Shared&& other) noexcept : inst_(std::exchange(other.inst_, nullptr)) {}
  Shared& operator=(Shared&&) = delete;
  ~Shared() {
    if (!inst_) return;
    if constexpr (!traits_of<T>().frozen) --inst_->borrow;
    Py_DECREF(&inst_->ob_base);
  }
  const T& operator*() const { return inst_->value; }
  const T* operator->() const { return &inst_->value; }
  PyObject* object() const { return &inst_->ob_base; }

 private:
  explicit Shared(Instance<T>* inst) : inst_(inst) {}
  Instance<T>* inst_;
};

// Write access to the value of an instance (an exclusive borrow).
template <class T>
class Exclusive {
 public:
  static Exclusive adopt(Instance<T>* inst) { return Exclusive(inst); }
  Exclusive(Exclusive&& other) noexcept : inst_(std::exchange(other.inst_, nullptr)) {}
  Exclusive& operator=(Exclusive&&) = delete;
  ~Exclusive() {
    if (!inst_) return;
    inst_->borrow = 0;
    Py_DECREF(&inst_->ob_base);
  }
  T& operator*() const { return inst_->value; }
  T* operator->() const { return &inst_->value; }
  PyObject* object() const { return &inst_->ob_base; }

 private:
  explicit Exclusive(Instance<T>* inst) : inst_(inst) {}
  Instance<T>* inst_;
};

// A shared borrow of `obj` as an instance of T: TypeError for an object of
// another class, RuntimeError "Already mutably borrowed" while it is
// exclusively borrowed, a panic on the wrong thread for thread-bound classes.
template <class T>
PyExpected<Shared<T>> extract_ref(PyObject* obj) {
  PyTypeObject* type = type_object<T>();
  if (!is_instance_of(obj, type)) return fail(conversion_error(obj, class_name<T>()));
  Instance<T>* inst = instance_of<T>(obj);
  check_owner(inst);
  if constexpr (!traits_of<T>().frozen) {
    if (inst->borrow == kExclusivelyBorrowed) return fail(runtime_error("Already mutably borrowed"));
    ++inst->borrow;
  }
  Py_INCREF(obj);
  return Shared<T>::adopt(inst);
}

// The same for an argument of a call: a TypeError names the parameter.
template <class T>
PyExpected<Shared<T>> extract_ref(const Args& args, std::size_t i) {
  auto r = extract_ref<T>(args[i]);
  if (!r) return fail(args.argument_error(i, std::move(r.error())));
  return r;
}

// An exclusive borrow: RuntimeError "Already borrowed" while any borrow is held.
template <class T>
PyExpected<Exclusive<T>> extract_mut(PyObject* obj) {
  static_assert(!traits_of<T>().frozen, "a frozen class is never borrowed exclusively");
  PyTypeObject* type = type_object<T>();
  if (!is_instance_of(obj, type)) return fail(conversion_error(obj, class_name<T>()));
  Instance<T>* inst = instance_of<T>(obj);
  check_owner(inst);
  if (inst->borrow != 0) return fail(runtime_error("Already borrowed"));
  inst->borrow = kExclusivelyBorrowed;
  Py_INCREF(obj);
  return Exclusive<T>::adopt(inst);
}

// ---- creation ------------------------------------------------------------------

// A new instance of `type` (T's class or, for a subclassable class, a Python
// subclass of it) whose value is constructed in place from `ctor_args`.
template <class T, class... A>
PyResult emplace_object(PyTypeObject* type, A&&... ctor_args) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  if (!alloc) alloc = PyType_GenericAlloc;
  PyObject* obj = alloc(type, 0);
  if (!obj) return fail_pending();
  Instance<T>* inst = instance_of<T>(obj);
  try {
    std::construct_at(&inst->value, std::forward<A>(ctor_args)...);
  } catch (...) {
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(obj);
    Py_DECREF(type);
    throw;
  }
  if constexpr (!traits_of<T>().frozen) inst->borrow = 0;
  if constexpr (traits_of<T>().thread_bound) std::construct_at(&inst->owner, std::this_thread::get_id());
  return Ref::steal(obj);
}

template <class T>
PyResult create_object(T value) {
  return emplace_object<T>(type_object<T>(), std::move(value));
}
template <class T>
PyResult create_object_of_type(T value, PyTypeObject* type) {
  return emplace_object<T>(type, std::move(value));
}

// A new instance holding `value`, for results: failing to create it is an
// invariant violation of the call (a panic).
template <class T>
Ref wrap(T value) {
  PyResult r = create_object<T>(std::move(value));
  if (!r) panic(fmt::format("failed to create a {} object: {}", class_name<T>(), r.error().text()));
  return std::move(*r);
}

// ---- entries generated per class --------------------------------------------

namespace detail {

template <class T>
void dealloc_entry(PyObject* self) {
  Instance<T>* inst = instance_of<T>(self);
  guarded_release(self, [&] {
    if constexpr (traits_of<T>().thread_bound) {
      if (inst->owner != std::this_thread::get_id()) {
        // Releasing the value here would touch per-thread state of its owner:
        // leave it, and say so.
        std::string msg =
            fmt::format("vantorel::Py{} is unsendable, but is being dropped on another thread",
                        class_name<T>());
        PyErr_SetString(PyExc_RuntimeError, msg.c_str());
        PyErr_WriteUnraisable(nullptr);
        return;
      }
    }
    std::destroy_at(&inst->value);
  });
  PyTypeObject* type = Py_TYPE(self);
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);
}

// The bodies of the per-class and per-method entries, compiled once
// (registry.cpp): the templates below only hand them the row and a slot for
// the signature, which is parsed on first use and never destroyed (its
// defaults are Python objects, which must not be released after the
// interpreter has finalised).
PyObject* construct_entry(const ClassOps& ops, ConstructImpl construct, const Signature*& sig,
                          PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;
PyObject* method_entry(const ClassOps& ops, const MethodRow& row, const Signature*& sig, PyObject* self,
                       PyObject* const* args, std::size_t nargs, PyObject* kwnames) noexcept;

template <class T>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Signature* sig = nullptr;
  ConstructImpl construct = nullptr;
  if constexpr (requires { T::kConstruct; }) construct = T::kConstruct;
  return construct_entry(class_ops<T>, construct, sig, type, args, kwargs);
}

// ---- member entries ----

template <class T, std::size_t I>
PyObject* method_noargs(PyObject* self, PyObject*) {
  static const Signature* sig = nullptr;
  return method_entry(class_ops<T>, T::kMethods[I], sig, self, nullptr, 0, nullptr);
}

template <class T, std::size_t I>
PyObject* method_keywords(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Signature* sig = nullptr;
  return method_entry(class_ops<T>, T::kMethods[I], sig, self, args, static_cast<std::size_t>(nargs), kwnames);
}

// The shared getter of every property; the closure is its PropertyClosure.
struct PropertyClosure {
  const PropertyRow* row;
  std::string qualified_name;  // "Class.name", for the not-implemented message
};
PyObject* property_entry(PyObject* self, void* closure);

// Slots: the method block's table overrides the declaration's.
template <class T>
constexpr SlotTable merged_slots() {
  SlotTable s{};
  if constexpr (requires { T::kGeneratedSlots; }) s = T::kGeneratedSlots;
  if constexpr (requires { T::kSlots; }) {
    constexpr SlotTable d = T::kSlots;
#define VANTOREL_OVERLAY(field) \
  if (present(d.field)) s.field = d.field;
    VANTOREL_OVERLAY(repr) VANTOREL_OVERLAY(str) VANTOREL_OVERLAY(negative)
    VANTOREL_OVERLAY(to_int) VANTOREL_OVERLAY(iter) VANTOREL_OVERLAY(add)
    VANTOREL_OVERLAY(subtract) VANTOREL_OVERLAY(multiply) VANTOREL_OVERLAY(true_divide)
    VANTOREL_OVERLAY(floor_divide) VANTOREL_OVERLAY(remainder)
    VANTOREL_OVERLAY(matrix_multiply) VANTOREL_OVERLAY(subscript) VANTOREL_OVERLAY(power)
    VANTOREL_OVERLAY(call) VANTOREL_OVERLAY(richcompare) VANTOREL_OVERLAY(truth)
    VANTOREL_OVERLAY(length) VANTOREL_OVERLAY(hash)
#undef VANTOREL_OVERLAY
  }
  return s;
}

// Slot bodies, compiled once (registry.cpp).
PyObject* run_unary(UnaryImpl f, PyObject* self) noexcept;
PyObject* run_binary(BinaryImpl f, PyObject* a, PyObject* b) noexcept;
PyObject* run_ternary(TernaryImpl f, PyObject* a, PyObject* b, PyObject* c) noexcept;
PyObject* run_call(CallImpl f, PyObject* self, PyObject* args, PyObject* kwargs) noexcept;
PyObject* run_compare(CompareImpl f, PyObject* self, PyObject* other, int op) noexcept;
int run_status(StatusImpl f, PyObject* self) noexcept;
Py_ssize_t run_size(SizeImpl f, PyObject* self) noexcept;
Py_hash_t run_hash(SizeImpl f, PyObject* self) noexcept;

template <class T, UnaryImpl SlotTable::*M>
PyObject* unary_slot(PyObject* self) {
  constexpr UnaryImpl f = merged_slots<T>().*M;
  return run_unary(f, self);
}
template <class T, BinaryImpl SlotTable::*M>
PyObject* binary_slot(PyObject* a, PyObject* b) {
  constexpr BinaryImpl f = merged_slots<T>().*M;
  return run_binary(f, a, b);
}
template <class T>
PyObject* power_slot(PyObject* a, PyObject* b, PyObject* c) {
  return run_ternary(merged_slots<T>().power, a, b, c);
}
template <class T>
PyObject* call_slot(PyObject* self, PyObject* args, PyObject* kwargs) {
  return run_call(merged_slots<T>().call, self, args, kwargs);
}
template <class T>
PyObject* compare_slot(PyObject* self, PyObject* other, int op) {
  return run_compare(merged_slots<T>().richcompare, self, other, op);
}
template <class T>
int truth_slot(PyObject* self) {
  return run_status(merged_slots<T>().truth, self);
}
template <class T>
Py_ssize_t length_slot(PyObject* self) {
  return run_size(merged_slots<T>().length, self);
}
template <class T>
Py_hash_t hash_slot(PyObject* self) {
  return run_hash(merged_slots<T>().hash, self);
}

void add_method(TypeBuild& build, const MethodRow& row, PyCFunction entry);

template <class T, std::size_t... I>
void add_methods(TypeBuild& build, std::index_sequence<I...>) {
  (add_method(build, T::kMethods[I],
              T::kMethods[I].params[1] == ')'
                  ? as_cfunction(&method_noargs<T, I>)
                  : as_cfunction(&method_keywords<T, I>)),
   ...);
}

template <class T>
void build_members(TypeBuild& build) {
  if constexpr (requires { T::kMethods; }) {
    add_methods<T>(build, std::make_index_sequence<std::size(T::kMethods)>{});
  }
  if constexpr (requires { T::kProperties; }) {
    for (const PropertyRow& row : T::kProperties) {
      // Kept for the process, like the type object that points to it.
      auto* closure = new PropertyClosure{&row, fmt::format("{}.{}", build.facts->name, row.name)};
      build.getset.push_back(PyGetSetDef{row.name, &property_entry, nullptr,
                                         row.doc[0] ? row.doc : nullptr, closure});
    }
  }
  if constexpr (requires { T::kAttributes; }) {
    for (const AttributeRow& row : T::kAttributes) build.attributes.push_back(row);
  }
  constexpr SlotTable s = merged_slots<T>();
  auto add = [&](int slot, auto* entry) {
    build.slots.push_back(PyType_Slot{slot, reinterpret_cast<void*>(entry)});
  };
  if constexpr (present(s.repr)) add(Py_tp_repr, &unary_slot<T, &SlotTable::repr>);
  if constexpr (present(s.str)) add(Py_tp_str, &unary_slot<T, &SlotTable::str>);
  if constexpr (present(s.negative)) add(Py_nb_negative, &unary_slot<T, &SlotTable::negative>);
  if constexpr (present(s.to_int)) add(Py_nb_int, &unary_slot<T, &SlotTable::to_int>);
  if constexpr (present(s.iter)) add(Py_tp_iter, &unary_slot<T, &SlotTable::iter>);
  if constexpr (present(s.add)) add(Py_nb_add, &binary_slot<T, &SlotTable::add>);
  if constexpr (present(s.subtract)) add(Py_nb_subtract, &binary_slot<T, &SlotTable::subtract>);
  if constexpr (present(s.multiply)) add(Py_nb_multiply, &binary_slot<T, &SlotTable::multiply>);
  if constexpr (present(s.true_divide)) add(Py_nb_true_divide, &binary_slot<T, &SlotTable::true_divide>);
  if constexpr (present(s.floor_divide)) add(Py_nb_floor_divide, &binary_slot<T, &SlotTable::floor_divide>);
  if constexpr (present(s.remainder)) add(Py_nb_remainder, &binary_slot<T, &SlotTable::remainder>);
  if constexpr (present(s.matrix_multiply)) {
    add(Py_nb_matrix_multiply, &binary_slot<T, &SlotTable::matrix_multiply>);
  }
  if constexpr (present(s.subscript)) add(Py_mp_subscript, &binary_slot<T, &SlotTable::subscript>);
  if constexpr (present(s.power)) add(Py_nb_power, &power_slot<T>);
  if constexpr (present(s.call)) add(Py_tp_call, &call_slot<T>);
  if constexpr (present(s.richcompare)) add(Py_tp_richcompare, &compare_slot<T>);
  if constexpr (present(s.truth)) add(Py_nb_bool, &truth_slot<T>);
  if constexpr (present(s.length)) add(Py_mp_length, &length_slot<T>);
  if constexpr (present(s.hash)) add(Py_tp_hash, &hash_slot<T>);
}

}  // namespace detail
}  // namespace vantorel::py
