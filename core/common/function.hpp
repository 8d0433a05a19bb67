#pragma once
// The known functions by id: FnId, their names and the facts every layer may
// read. core/common/functions.def holds one row per function; this header
// turns the rows into the enum, the name constants and the lookups.
//
// Func nodes carry the id of their name (FnId::none for a name that is not
// known), so engines compare ids, never names, where it matters for speed.
// Code that builds or matches a node by name uses the name constant
// (`pool.func(fn::sin, {x})`, `name == fn::cos`), which is the row's text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

enum class FnId : std::uint8_t {
#define VANTOREL_FUNCTION(id, name, primitive, real, latex, unicode, jit, exact_f64) id,
#include "core/common/functions.def"
#undef VANTOREL_FUNCTION
  none,  // a name that is not known
};

inline constexpr std::size_t kFunctionCount = static_cast<std::size_t>(FnId::none);

namespace fn {
// The name of every known function, as a constant: fn::sin is "sin".
#define VANTOREL_FUNCTION(id, name, primitive, real, latex, unicode, jit, exact_f64) inline constexpr char id[] = name;
#include "core/common/functions.def"
#undef VANTOREL_FUNCTION
}  // namespace fn

struct FunctionInfo {
  std::string_view name;
  bool primitive;      // the primitive registry holds it
  bool real_on_reals;  // f(x) is real for every real x where f is defined
  std::string_view latex;    // LaTeX head; empty: \operatorname{name}
  std::string_view unicode;  // Unicode head; empty: the name
  std::string_view jit;      // host symbol of native code; empty: not lowered
  bool exact_f64;            // eval_f64 evaluates it
};

// One row per id, in id order.
inline constexpr FunctionInfo kFunctionInfo[] = {
#define VANTOREL_FUNCTION(id, name, primitive, real, latex, unicode, jit, exact_f64) {name, primitive, real, latex, unicode, jit, exact_f64},
#include "core/common/functions.def"
#undef VANTOREL_FUNCTION
};

constexpr const FunctionInfo& function_info(FnId id) {
  return kFunctionInfo[static_cast<std::size_t>(id)];
}
// The name of a known function; empty for FnId::none.
constexpr std::string_view function_name(FnId id) {
  return id == FnId::none ? std::string_view{} : function_info(id).name;
}
// The id of a name, FnId::none for a name that is not known.
FnId function_id(std::string_view name);
// f(x) is real for every real x where f is defined (false for FnId::none).
constexpr bool real_on_reals(FnId id) {
  return id != FnId::none && function_info(id).real_on_reals;
}
// Every known id, in row order.
std::span<const FnId> known_functions();

}  // namespace vantorel
