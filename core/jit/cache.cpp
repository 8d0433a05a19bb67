/*
 * Builds the lookup key for a compiled function, hashes it, and serves repeated requests from one
 * map. A request first turns its pool, inputs, expression and options into a key; a match returns
 * the shared function, and a miss compiles, stores and returns a new one. The map and both
 * counters change without any locking, so calls on one cache must not overlap.
 */
#include "core/jit/cache.hpp"

#include <cstring>

namespace vantorel::jit {

PoolIdentity PoolIdentity::of(const ExprPool& pool) {
  // Each pool hashes under its own random key; the hash of a fixed node
  // tells two pools at one address apart.
  static const ExprData probe = node::Symbol{"vantorel.pool.identity", Domain::Real, true};
  return {&pool, pool.hash_of(probe)};
}

// Feeds in the fields that key equality compares, so equal keys hash alike.
std::size_t CompileCache::KeyHash::operator()(const CompileKey& k) const noexcept {
  SipHasher13 h(key);
  std::uintptr_t address = 0;
  std::memcpy(&address, &k.pool.pool, sizeof address);
  h.write_u64(address);
  h.write_u64(k.pool.fingerprint);
  h.write_u32(k.expr.raw);
  h.write_u64(k.inputs.size());
  for (ExprId id : k.inputs) h.write_u32(id.raw);
  // The presence flag keeps an absent hint distinct from a hint of 0, since both write 0 as the
  // value.
  h.write_u8(k.options.hint.has_value());
  h.write_u64(k.options.hint.value_or(0));
  h.write_u8(static_cast<std::uint8_t>(k.options.mode));
  return h.finish();
}

CompileCache::CompileCache() : entries_(0, KeyHash{next_random_key()}) {}

CompiledFnRef CompileCache::compile_with_options(ExprId expr, std::span<const ExprId> inputs,
                                                 const ExprPool& pool, CompileOptions options) {
  CompileKey key{PoolIdentity::of(pool), IdList(inputs.begin(), inputs.end()), expr, options};
  if (!entries_.empty()) {
    if (auto it = entries_.find(key); it != entries_.end()) {
      ++hits_;
      return it->second;
    }
  }
  // Counted before compiling, so an attempt that throws is counted yet leaves no entry.
  ++compiles_;
  auto fn = std::make_shared<const CompiledFn>(jit::compile(expr, inputs, pool, options));
  entries_.emplace(std::move(key), fn);
  return fn;
}

CompiledFnRef CompileCache::compile(ExprId expr, std::span<const ExprId> inputs,
                                    const ExprPool& pool) {
  return compile_with_options(expr, inputs, pool, CompileOptions{});
}

bool CompileCache::contains(ExprId expr, std::span<const ExprId> inputs, const ExprPool& pool,
                            CompileOptions options) const {
  CompileKey key{PoolIdentity::of(pool), IdList(inputs.begin(), inputs.end()), expr, options};
  return entries_.contains(key);
}

bool CompileCache::contains_key(ExprId expr, std::span<const ExprId> inputs,
                                const ExprPool& pool) const {
  return contains(expr, inputs, pool, CompileOptions{});
}

void CompileCache::clear() { entries_.clear(); }

}  // namespace vantorel::jit
