#pragma once
// CompileCache: memoised compilation.
//
// The pool interns structurally equal expressions under one id, so a pool,
// an expression id, the ordered input ids and the compile options identify
// a compiled function completely. The cache maps that key to a shared
// CompiledFn and counts hits and compilations. The pool is part of the key:
// one cache used with several pools never hands out a function compiled for
// another pool's id. A pool is named by its address together with a
// fingerprint of its private hash key, so a new pool that reuses a dropped
// pool's address is still a different pool.
//
// Single-threaded (the Python class that owns it is bound to one thread);
// the functions it hands out may be used anywhere and stay valid after
// their entry is cleared.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

#include "core/common/siphash.hpp"
#include "core/jit/compiled.hpp"

namespace vantorel::jit {

using CompiledFnRef = std::shared_ptr<const CompiledFn>;

struct PoolIdentity {
  const ExprPool* pool = nullptr;
  std::uint64_t fingerprint = 0;
  static PoolIdentity of(const ExprPool& pool);
  bool operator==(const PoolIdentity&) const = default;
};

struct CompileKey {
  PoolIdentity pool;
  IdList inputs;
  ExprId expr;
  CompileOptions options;
  bool operator==(const CompileKey&) const = default;
};

class CompileCache {
 public:
  CompileCache();

  // The cached function for the key, or a new one compiled and stored.
  CompiledFnRef compile_with_options(ExprId expr, std::span<const ExprId> inputs,
                                     const ExprPool& pool, CompileOptions options);
  CompiledFnRef compile(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool);
  // Presence of a key; reads no node and changes no counter.
  bool contains(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                CompileOptions options) const;
  bool contains_key(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool) const;
  // Drops every entry (keeping the map's capacity); the counters stay.
  void clear();

  std::size_t len() const { return entries_.size(); }
  std::uint64_t hits() const { return hits_; }
  std::uint64_t compiles() const { return compiles_; }

 private:
  struct KeyHash {
    SipKey key;
    std::size_t operator()(const CompileKey& k) const noexcept;
  };
  std::unordered_map<CompileKey, CompiledFnRef, KeyHash> entries_;
  std::uint64_t compiles_ = 0;
  std::uint64_t hits_ = 0;
};

}  // namespace vantorel::jit
