/*
 * Looks names up in a hash index built once from kIds, the row-order id table that known_functions
 * also exposes.
 */
#include "core/common/function.hpp"

#include <array>
#include <string>
#include <unordered_map>

namespace vantorel {
namespace {

constexpr auto kIds = [] {
  std::array<FnId, kFunctionCount> ids{};
  for (std::size_t i = 0; i < kFunctionCount; ++i) ids[i] = static_cast<FnId>(i);
  return ids;
}();

}  // namespace

FnId function_id(std::string_view name) {
  static const std::unordered_map<std::string_view, FnId> index = [] {
    std::unordered_map<std::string_view, FnId> m;
    // The keys view the static row texts, so they cannot dangle; for a repeated name, emplace
    // keeps the first id.
    for (FnId id : kIds) m.emplace(function_name(id), id);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? FnId::none : it->second;
}

std::span<const FnId> known_functions() { return kIds; }

}  // namespace vantorel
