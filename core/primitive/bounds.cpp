/*
 * Decides whether functions have a Taylor enclosure by asking an installable hook, and remembers
 * the answers per arity and name. The pairs that visit_node gathers from an expression are in the
 * form names_without_taylor_model takes, which passes them one by one to taylor_probe. The memos
 * are process-wide, one per arity with a lock of its own, so probes of different arities do not
 * wait for each other.
 */
#include "core/primitive/bounds.hpp"

#include <array>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <unordered_map>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::bounds {
namespace {

// One memo of Taylor-probe outcomes per arity 1, 2 and 3. The known
// functions are few and fixed; other names come from callers' expressions,
// so only the first kUnknownNames of them are kept and later ones are
// probed afresh each time: a stream of distinct names cannot grow memory.
inline constexpr std::size_t kUnknownNames = 32;

// unknown counts the recorded names that function_id does not recognise. It is read and raised
// under the exclusive lock and is not lowered again.
struct TaylorMemo {
  std::shared_mutex lock;
  std::unordered_map<std::string, bool> outcomes;
  std::size_t unknown = 0;
};

std::array<TaylorMemo, 3>& taylor_memos() {
  static std::array<TaylorMemo, 3> memos;
  return memos;
}

}  // namespace

IdList probe_symbols(ExprPool& pool, std::uint32_t first, std::uint32_t end) {
  IdList out;
  for (std::uint32_t i = first; i < end; ++i)
    out.push_back(pool.intern(node::Symbol{"__taylor_probe_" + std::to_string(i), Domain::Real, true}));
  return out;
}

// Nothing is deduplicated here: visiting a shared node twice appends its symbol or its pair twice.
IdList visit_node(const ExprPool& pool, ExprId id, IdList& symbols,
                  std::vector<std::pair<std::string, std::size_t>>& functions) {
  const ExprData& n = pool.node(id);
  if (n.is<node::Symbol>()) {
    symbols.push_back(id);
    return {};
  }
  if (const auto* f = n.get_if<node::Func>()) functions.emplace_back(f->name, f->args.size());
  IdList children;
  n.for_each_child([&](ExprId c) { children.push_back(c); });
  return children;
}

Hook<TaylorEnclosureFn> taylor_enclosure_hook{[](std::string_view, std::size_t) { return false; }};

bool taylor_probe(std::string_view name, std::size_t arity) {
  if (arity < 1 || arity > 3) return false;
  // Arities 1 to 3 map to indices 0 to 2, so the range check has to come first.
  TaylorMemo& memo = taylor_memos()[arity - 1];
  {
    std::shared_lock read(memo.lock);
    if (auto it = memo.outcomes.find(std::string(name)); it != memo.outcomes.end()) return it->second;
  }
  const bool outcome = taylor_enclosure_hook.get()(name, arity);
  const bool known = function_id(name) != FnId::none;
  std::unique_lock write(memo.lock);
  if (!known) {
    if (memo.unknown >= kUnknownNames) return outcome;
    // Another thread may have recorded this name since the shared lookup. Without this test one
    // name would be counted twice and use up two of the 32 places.
    if (memo.outcomes.contains(std::string(name))) return outcome;
    ++memo.unknown;
  }
  memo.outcomes.insert_or_assign(std::string(name), outcome);
  return outcome;
}

std::size_t taylor_memo_entries(std::size_t arity) {
  if (arity < 1 || arity > 3) return 0;
  TaylorMemo& memo = taylor_memos()[arity - 1];
  std::shared_lock read(memo.lock);
  return memo.outcomes.size();
}

std::vector<std::string> names_without_taylor_model(
    const std::vector<std::pair<std::string, std::size_t>>& functions) {
  std::vector<std::string> out;
  for (const auto& [name, arity] : functions)
    if (!taylor_probe(name, arity)) out.push_back(name);
  return out;
}

}  // namespace vantorel::bounds
