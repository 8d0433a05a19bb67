#pragma once
// Reader of the program text: s-expressions in one flat arena.
//
// Nodes live in a vector and lists refer to their children by index, so a
// term nested a million levels deep is read, walked and freed without
// recursion.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/egraph/egraph.hpp"

namespace vantorel::egraph::detail {

enum class SxKind : std::uint8_t { List, Symbol, Integer, String };

struct Sx {
  SxKind kind;
  std::uint32_t line;
  std::uint32_t column;
  std::uint32_t first = 0;  // List: children are kids[first, first + count)
  std::uint32_t count = 0;
  std::int64_t value = 0;   // Integer
  std::uint32_t text_at = 0;  // Symbol name or decoded String: chars[text_at, + text_len)
  std::uint32_t text_len = 0;
};

struct SxTree {
  std::vector<Sx> nodes;
  std::vector<std::uint32_t> kids;
  std::vector<std::uint32_t> top;  // the top-level forms, in order
  std::string chars;

  std::string_view text(std::uint32_t i) const { return {chars.data() + nodes[i].text_at, nodes[i].text_len}; }
  const Sx& operator[](std::uint32_t i) const { return nodes[i]; }
  std::span<const std::uint32_t> children(std::uint32_t i) const {
    const Sx& n = nodes[i];
    return {kids.data() + n.first, n.count};
  }
  bool is_symbol(std::uint32_t i, std::string_view name) const {
    return nodes[i].kind == SxKind::Symbol && text(i) == name;
  }
};

std::expected<SxTree, Error> read_sexprs(std::string_view text);

// An error located at node `at` of `tree`.
Error error_at(const SxTree& tree, std::uint32_t at, ErrorKind kind, std::string message);

}  // namespace vantorel::egraph::detail
