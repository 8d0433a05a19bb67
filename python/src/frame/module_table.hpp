#pragma once
// The module table: everything `import vantorel` adds to the module, in the
// order it is added (module.cpp walks it; module_table.cpp beside the folders holds it, and
// the class registry finds each class's facts in it).
#include <Python.h>

#include <cstddef>
#include <span>

#include "frame/binder.hpp"
#include "frame/error.hpp"
#include "frame/object.hpp"

namespace vantorel::py {

// The implementation of a module function: `module` is the module object;
// `args` are bound to the row's text signature (empty for "()").
using FunctionImpl = PyArgsFn*;
using ConstantFactory = PyFactoryFn*;

enum class RowKind : unsigned char {
  Function,             // a module function
  Class,                // one of the 61 classes
  Exception,            // one exception class, by name
  RemainingExceptions,  // the exception classes not added by an Exception row, in their order
  Constant,
};

struct ModuleRow {
  RowKind kind;
  const char* name = nullptr;    // function, exception or constant name
  const char* params = nullptr;  // function: text signature, e.g. "(expr, var)"
  FunctionImpl impl = nullptr;   // function: nullptr until its engine lands
  const char* doc = "";          // function: docstring body
  ClassFacts cls{};              // class
  ConstantFactory value = nullptr;
};

// Row makers, used by the table.
constexpr ModuleRow function(const char* name, const char* params, FunctionImpl impl,
                             const char* doc) {
  return ModuleRow{RowKind::Function, name, params, impl, doc, {}, nullptr};
}
template <class T>
constexpr ModuleRow class_row(const char* name, const char* module, const char* params,
                              const char* doc) {
  return ModuleRow{RowKind::Class, name, nullptr, nullptr, "",
                   ClassFacts{name, module, params, doc, &class_ops<T>}, nullptr};
}
constexpr ModuleRow exception(const char* name) {
  return ModuleRow{RowKind::Exception, name, nullptr, nullptr, "", {}, nullptr};
}
constexpr ModuleRow remaining_exceptions() {
  return ModuleRow{RowKind::RemainingExceptions, nullptr, nullptr, nullptr, "", {}, nullptr};
}
constexpr ModuleRow constant(const char* name, ConstantFactory value) {
  return ModuleRow{RowKind::Constant, name, nullptr, nullptr, "", {}, value};
}

// The table is assembled at the top of the binding layer, above every class it
// lists; the module body hands it down here once, before any class is built,
// so the frame reads it without calling up.
void install_module_rows(std::span<const ModuleRow> rows);

// Reported __module__ of the classes that do not report "builtins".
inline constexpr const char* kModVantorel = "vantorel";
inline constexpr const char* kModExperimental = "vantorel.experimental";

}  // namespace vantorel::py
