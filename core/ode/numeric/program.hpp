#pragma once
// The flat form of a list of expressions for repeated double evaluation:
// one instruction per distinct node, children before parents, so that one
// run fills a register per node and every root reads its register. Symbols
// read input slots. A node without a value (an unbound symbol, a function
// outside the vocabulary, another kind) has no instruction, and neither has
// any node above it: whether a root has a value is known before any run.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/kernel/pool.hpp"

namespace vantorel::numeric {

class Program {
 public:
  // `slots` maps a symbol id to the input slot it reads.
  Program(std::span<const ExprId> roots, const std::unordered_map<ExprId, std::uint32_t>& slots,
          const ExprPool& pool);

  std::size_t registers() const { return code_.size(); }
  // Whether root r has a value.
  bool has_value(std::size_t r) const { return roots_[r] != kNone; }
  // Fills regs (registers() doubles) from the inputs.
  void run(const double* inputs, double* regs) const;
  // Root r's value after run (has_value(r) must hold).
  double root(std::size_t r, const double* regs) const { return regs[roots_[r]]; }

 private:
  enum class Op : std::uint8_t { Input, Const, Add, Mul, Pow, Unary, Atan2 };
  struct Ins {
    Op op;
    std::uint32_t a = 0, b = 0;          // operand registers, input slot, or (first, count) in args_
    double value = 0;                    // Const
    double (*unary)(double) = nullptr;  // Unary
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::uint32_t emit(ExprId id, const std::unordered_map<ExprId, std::uint32_t>& slots, const ExprPool& pool,
                     std::unordered_map<ExprId, std::uint32_t>& done);

  std::vector<Ins> code_;
  std::vector<std::uint32_t> args_;
  std::vector<std::uint32_t> roots_;
};

}  // namespace vantorel::numeric
