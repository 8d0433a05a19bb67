#pragma once
// The flat form of an interpreted compiled function.
//
// At compile time the node table is turned into a list of instructions in
// dependency order: every Add, Mul, Pow and Func node gets one slot, input
// symbols are read by position, literals become constants, and each
// function's double kernel is looked up in the registry once.
//
// One point (run_point) performs exactly the operations of the tree
// interpreter in the same order, so its value is bit-identical to it. A
// batch (run_all) runs each instruction over a whole block of points and
// computes the functions that have a vector form with the vector
// mathematics library (core/runtime/vector_math.hpp): those values are
// within a few units in the last place of the scalar ones, not always equal.
// Sums and products keep their order; sqrt, abs, floor and the other exact
// functions give the scalar bits. Native code's batch uses the same vector
// functions and the same forms of constant powers (batch_pow_form), so the
// two batches agree bit for bit.
//
// The flat form covers expressions whose every node is evaluated whenever
// the root is (no Piecewise): a node without a value then makes the whole
// point valueless, which one flag per point records. Expressions with a
// Piecewise keep the tree interpreter.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/jit/interp.hpp"
#include "core/primitive/primitive.hpp"
#include "core/runtime/vector_math.hpp"

namespace vantorel::jit {

// How a batch computes b^c for a literal exponent c: small integer powers
// by multiplication ((b·b)·b, (b·b)·(b·b)), b^-1 as 1/b, b^(1/2) as a square
// root with pow's values at -0 and -inf; anything else with the vector pow.
enum class BatchPow : std::uint8_t { Vector, Square, Cube, Fourth, Reciprocal, Half };
BatchPow batch_pow_form(double c);

class Program {
 public:
  // Points evaluated together by one pass over the instructions.
  static constexpr std::size_t kBlock = 256;
  // A batch evaluates whole groups of this many points (the widest vector).
  static constexpr std::size_t kGroup = 8;

  // None when the expression needs the tree interpreter.
  static std::optional<Program> build(ExprId root, std::span<const ExprId> inputs,
                                      const NodeTable& table);

  // Working memory for blocks of up to `block` points; one per thread.
  class Scratch {
   public:
    Scratch(const Program& program, std::size_t block);
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

   private:
    friend class Program;
    // Small programs evaluated one point at a time use the inline storage.
    static constexpr std::size_t kInline = 64;
    std::size_t block_;
    double* cells_;          // slots then constants, `block_` values each
    unsigned char* bad_;     // a point without a value
    const double** where_;   // where each value of the program lives
    std::vector<double> cell_store_;
    std::vector<unsigned char> bad_store_;
    std::vector<const double*> where_store_;
    double cell_inline_[kInline];
    unsigned char bad_inline_[kInline];
    const double* where_inline_[kInline];
  };

  // Evaluates `n` <= the scratch's block points: input v of point j is
  // inputs[v][j]; the value of point j goes to out[j] (a quiet NaN where the
  // tree interpreter has none).
  // `vector`: a batch, with the vector functions; otherwise exactly the tree
  // interpreter's scalar operations.
  void run(const double* const* inputs, double* out, std::size_t n, Scratch& scratch,
           bool vector) const;

  // One point: input v is point[v].
  double run_point(std::span<const double> point) const;

  // Input v of point i is inputs[v][i] for i < n_points: the whole batch,
  // block by block, with one scratch.
  void run_all(std::span<const double* const> inputs, double* out, std::size_t n_points) const;

 private:
  // A value: an input by position, a constant, or an instruction's slot.
  struct Value {
    enum class Kind : std::uint8_t { Input, Const, Slot } kind;
    std::uint32_t index;
  };
  struct Instr {
    enum class Op : std::uint8_t { Add, Mul, Pow, Func } op;
    std::uint32_t slot;
    std::uint32_t first, count;                 // operands: value ids in `operands_`
    const Primitive* primitive = nullptr;       // Func
    F64Kernel unary;                            // Func of one value: its plain kernel, if any
    const ExprData* exponent = nullptr;         // Pow: for exponents at or beyond 2^53
    runtime::UnaryBlock vec = nullptr;          // Func of one value: its vector form, if any
    bool pow_scalar = false;                    // Pow: a literal exponent a double cannot hold
    BatchPow pow_form = BatchPow::Vector;       // Pow: how a batch computes it
  };

  using IdIndex = std::unordered_map<ExprId, std::uint32_t>;
  // A leaf's value (an input, pi or a number); nothing for a node that never
  // has one. A constant joins `constants_`.
  std::optional<Value> leaf_value(ExprId id, const ExprData& n, const IdIndex& input_of);
  // The instruction of an operation whose operands all have values; false
  // for a function without a double kernel.
  bool emit(const ExprData& n, const IdIndex& value_of, const NodeTable& table);
  // One function instruction over n points, its operands' value ids at ops,
  // into o (bad marks a point without a value).
  static void run_func(const Instr& in, const std::uint32_t* ops, const double** where, double* o,
                       unsigned char* bad, std::size_t n, bool vector);

  std::vector<Value> values_;
  std::vector<std::uint32_t> operands_;
  std::vector<Instr> code_;
  std::vector<double> constants_;
  std::uint32_t n_slots_ = 0;
  std::uint32_t root_ = 0;
  bool valueless_ = false;  // some node never has a value: every point is NaN
  bool may_fail_ = false;   // some instruction may leave a point without a value
};

}  // namespace vantorel::jit
