#pragma once
// Primitive: a named function with mathematical meaning beyond its name.
//
// A `Func` node whose name is registered (registry.hpp) is an application of
// a primitive: the primitive knows how to display it, find a closed form,
// differentiate it forwards and backwards, evaluate it in doubles, complex
// doubles, balls and intervals, and which Lean lemma states its derivative.
// Every evaluator of the system reads these operations, so a function
// registered once is evaluable in every numeric domain it has an operation
// for, and refused (nothing) in the others. Primitives are
// stateless; one instance per function lives as long as its registry, and
// any thread may call it. They create nodes only through the pool given.
//
// Every operation but `name` and `display` may decline by yielding nothing:
// the wrong number of arguments, an argument outside the domain, or simply
// no rule. Declining is never an error here; callers attach their own.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/kernel/expr.hpp"

namespace vantorel {

class ExprPool;
class ArbBall;
// The directed-rounding interval of the validated layer. It lives above this
// module, so a row names only the pointer to its enclosure function; the
// validated layer, which knows the type, installs and calls it.
struct Interval;
using IntervalKernel = std::optional<Interval> (*)(std::span<const Interval>);

// A double function of one value: `value` answers absent where the function
// has no value; `total`, when set, is the same function for a function
// defined everywhere, without the optional (cheaper in long loops).
struct F64Kernel {
  std::optional<double> (*value)(double) = nullptr;
  double (*total)(double) = nullptr;
  constexpr F64Kernel() = default;
  constexpr F64Kernel(std::nullptr_t) {}                          // NOLINT: no function
  constexpr F64Kernel(std::optional<double> (*v)(double)) : value(v) {}  // NOLINT
  constexpr F64Kernel(std::optional<double> (*v)(double), double (*t)(double)) : value(v), total(t) {}
  explicit constexpr operator bool() const { return value != nullptr; }
  std::optional<double> operator()(double x) const { return value(x); }
};

class Primitive {
 public:
  virtual ~Primitive() = default;

  // The registry key and the name of the Func nodes that apply it ("sin").
  virtual std::string_view name() const = 0;
  // Plain text of an application to these arguments.
  virtual std::string display(std::span<const ExprId> args, const ExprPool& pool) const = 0;

  // A closed form of the application.
  virtual std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const;
  // The derivative of the application, given the derivatives of its
  // arguments (`arg_derivs[i]` is d args[i], one per argument): the
  // primitive knows ∂f/∂u_i in terms of its arguments and combines them with
  // the argument derivatives. It never differentiates anything itself; the
  // differentiation engine computes the argument derivatives once, with its
  // memo, so nested applications cost one derivative per node.
  virtual std::optional<ExprId> diff_forward(std::span<const ExprId> args,
                                             std::span<const ExprId> arg_derivs,
                                             ExprPool& pool) const;
  // The adjoint contributions: one id per argument, in argument order, each
  // the adjoint times the partial derivative with respect to that argument.
  virtual std::optional<IdList> diff_reverse(std::span<const ExprId> args, ExprId adjoint,
                                             ExprPool& pool) const;
  virtual std::optional<double> numeric_f64(std::span<const double> values) const;
  // What numeric_f64 computes for exactly one value, when that is a plain
  // function of the value (loops over many points call it directly); empty
  // otherwise.
  virtual F64Kernel unary_f64() const { return {}; }
  virtual std::optional<ArbBall> numeric_ball(std::span<const ArbBall> balls) const;
  // The value at complex doubles on the principal branch; nothing where the
  // primitive has no complex evaluator.
  virtual std::optional<std::complex<double>> numeric_c64(std::span<const std::complex<double>> values) const;
  // Whether numeric_f64 and numeric_ball at real arguments give the value the
  // function has there as a complex function (true for the functions whose
  // real values are their principal values; false where a real convention
  // differs, or where nothing is known). Complex evaluators that meet a real
  // argument use the real routes only when this holds.
  virtual bool principal_on_real_axis() const { return false; }
  // A proved interval enclosure of the application; null where the primitive
  // brings none of its own (the validated layer then uses the one installed
  // for the function's id, or the ball value).
  virtual IntervalKernel numeric_interval() const { return nullptr; }
  // The Lean/Mathlib lemma that states the derivative.
  virtual std::optional<std::string_view> lean_theorem() const;

 protected:
  // "name(a, b)": the display most primitives use.
  std::string call_text(std::span<const ExprId> args, const ExprPool& pool) const;
};

// ---- capabilities --------------------------------------------------------------
// One bit per operation a primitive supports, as reported to users.
enum Capability : std::uint32_t {
  kCapSimplify = 1,
  kCapDiffForward = 2,
  kCapDiffReverse = 4,
  kCapNumericF64 = 8,
  kCapNumericBall = 16,  // found at query time, memoised per name
  kCapLowerLlvm = 32,    // found at query time: the native code generator lowers it
  kCapLeanTheorem = 64,
  kCapTaylorModel = 128,  // found at query time by the Taylor-model layer
};

struct CapabilityInfo {
  Capability bit;
  std::string_view key;     // the Python dictionary key
  std::string_view column;  // the coverage report's column head
};

// In bit order; the report's columns and the Python keys both follow it.
inline constexpr CapabilityInfo kCapabilities[] = {
    {kCapSimplify, "simplify", "simplify"},
    {kCapDiffForward, "diff_forward", "diff_fwd"},
    {kCapDiffReverse, "diff_reverse", "diff_rev"},
    {kCapNumericF64, "numeric_f64", "numeric_f64"},
    {kCapNumericBall, "numeric_ball", "numeric_ball"},
    {kCapLowerLlvm, "lower_llvm", "lower_llvm"},
    {kCapLeanTheorem, "lean_theorem", "lean"},
    {kCapTaylorModel, "taylor_model", "taylor_model"},
};

}  // namespace vantorel
