#pragma once
// Compiled numeric functions: one expression and an ordered list of input
// symbols turned into a self-contained double-precision function.
//
// A CompiledFn is native code made at run time (LLVM, see native.hpp) or an
// interpreter over a private copy of the nodes it needs; it never refers to
// its pool once built, so it can outlive the pool. It is immutable and may be
// called from any number of threads at once. `compile` never fails: whatever
// native code cannot be made for falls back, silently, to the interpreter.
//
// Inputs bind symbols only: a listed id that is not a Symbol binds nothing
// in either variant, so both always agree on the same call.
//
// Batch layouts are variable-major: input v at point i is element
// v·n_points + i of the flat array, or element i of slice v in the list form.
//
// One point gives what the tree interpreter gives, bit for bit, in either
// variant. A batch computes the elementary functions with the vector
// mathematics library (a few ulp; see program.hpp): both variants give the
// same batch values, serially or in parallel, however the batch is cut.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/jit/interp.hpp"
#include "core/jit/program.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::jit {

enum class CompileMode : std::uint8_t { Interpreter = 0, Jit = 1, Auto = 2 };

struct CompileOptions {
  std::optional<std::uint64_t> hint;  // no caller sets it; > 16 selects native code in Auto
  CompileMode mode = CompileMode::Auto;
  bool operator==(const CompileOptions&) const = default;
};

// Why native code could not be made (consumed by the compile front, never shown).
enum class JitErrorKind : std::uint8_t { UnsupportedNode, CompilationFailed, InitError };
struct JitError {
  JitErrorKind kind;
  std::string detail;
  std::string display() const;
};

enum class EvalExprError : std::uint8_t {
  Unevaluable,  // an unbound symbol or a node the interpreter cannot evaluate
  NonFinite,    // the value is an infinity or a NaN
};

class NativeCode;  // the owned code module; defined with the code generator
struct NativeCodeDeleter {
  void operator()(NativeCode* code) const noexcept;
};
using NativeCodePtr = std::unique_ptr<NativeCode, NativeCodeDeleter>;

class CompiledFn {
 public:
  enum class Kind : std::uint8_t { Interpreted = 0, Native = 1 };
  // vantorel_eval(inputs, n) and vantorel_eval_bulk(columns, n_inputs, out, n_points), where
  // input v of point i is columns[v][i].
  using EvalEntry = double (*)(const double*, std::int64_t);
  using BulkEntry = void (*)(const double* const*, std::int64_t, double*, std::int64_t);

  static CompiledFn interpreted(IdList inputs, ExprId root, NodeTable snapshot);
  static CompiledFn native(std::uint64_t n_inputs, EvalEntry eval, BulkEntry bulk,
                           NativeCodePtr code);

  CompiledFn(CompiledFn&&) noexcept;
  CompiledFn& operator=(CompiledFn&&) noexcept;
  ~CompiledFn();

  std::uint64_t n_inputs() const { return n_inputs_; }
  Kind kind() const { return kind_; }

  // The preconditions below are invariants (the Python layer checks them
  // first); a violation stops the call with a panic.
  // One point: point.size() == n_inputs.
  double call(std::span<const double> point) const;
  // inputs_flat.size() == n_inputs·n_points and out.size() >= n_points.
  void call_batch_raw(std::span<const double> inputs_flat, std::span<double> out,
                      std::uint64_t n_points) const;
  // n_inputs slices of n_points values each; out.size() >= n_points.
  void call_batch_buffer(std::span<const std::span<const double>> inputs, std::span<double> out,
                         std::uint64_t n_points) const;
  // The same on the process-wide task pool; equal results to call_batch_raw.
  void call_batch_par(std::span<const std::span<const double>> inputs, std::span<double> out,
                      std::uint64_t n_points) const;

 private:
  struct Interpreter {
    IdList inputs;
    ExprId root;
    NodeTable snapshot;
    // The snapshot as a flat instruction list, when it has one (it reads
    // the snapshot's nodes, which stay where they are).
    std::optional<Program> program;
  };
  // Interpreted with a flat program: the batch over per-input columns.
  const Program* program() const;
  // Native, or interpreted with a flat program: the batch over per-input columns.
  void run_columns(std::span<const double* const> cols, double* out, std::uint64_t n_points) const;
  CompiledFn() = default;
  // The interpreter's value at one point; a quiet NaN where it has none.
  double interpret(std::span<const double> point, Bindings& bindings, Memo& memo) const;
  double call_unchecked(std::span<const double> point, Bindings& bindings, Memo& memo) const;

  std::uint64_t n_inputs_ = 0;
  Kind kind_ = Kind::Interpreted;
  EvalEntry eval_ = nullptr;
  BulkEntry bulk_ = nullptr;
  NativeCodePtr code_;
  std::unique_ptr<Interpreter> interp_;
};

// Native code when `options` ask for it (Auto: more than 64 distinct nodes,
// or a hint above 16) and it can be made; otherwise the interpreter.
CompiledFn compile(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                   CompileOptions options);
CompiledFn compile_expr(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool);
CompiledFn compile_interpreted(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool);
// Distinct nodes reachable through ExprPool::operands (a Piecewise, Predicate,
// quantifier or RootSum counts as one).
std::uint64_t count_distinct_nodes(ExprId expr, const ExprPool& pool);

// One evaluation on the pool under `bindings`, classifying non-finite values.
std::expected<double, EvalExprError> eval_expr(ExprId expr, const Bindings& bindings,
                                               const ExprPool& pool);

}  // namespace vantorel::jit
