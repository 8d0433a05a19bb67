#pragma once
// Native code generation, the compile front's one way into the code
// generator. Only native_llvm.cpp sees LLVM; everything else sees this.
#include <expected>
#include <span>

#include "core/jit/compiled.hpp"

namespace vantorel::jit {

// A module holding vantorel_eval and vantorel_eval_bulk for `expr`, whose
// Symbol inputs are read from the input arrays by position; the functions
// call the host mathematics library only through host_math_symbols(). Any
// failure comes back as a JitError and leaves nothing behind.
std::expected<CompiledFn, JitError> compile_jit_module(ExprId expr, std::span<const ExprId> inputs,
                                                       const ExprPool& pool);

// Every distinct node reachable through ExprPool::operands, each after its
// children (in stored order); the root last.
IdList topo_order(ExprId expr, const ExprPool& pool);

}  // namespace vantorel::jit
