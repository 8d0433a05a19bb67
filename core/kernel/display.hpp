#pragma once
// Plain-text display: the one text form every expression has (messages,
// logs, str() in Python). Callers that print arbitrary input run the pool's
// depth guard first: formatting recurses over the expression.
// <fmt/core.h> declares the formatter below; a unit that formats an
// ExprDisplay includes <fmt/format.h> for fmt::format itself.
#include <fmt/core.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

// Appends the plain text of `id` to `out`.
void fmt_expr(const ExprPool& pool, ExprId id, std::string& out);
// The same, at most `max_bytes` of it (whole UTF-8 characters) followed by
// "…" when the text is longer; only the part shown is walked, so a huge or
// deeply nested expression costs no more than a small one.
void fmt_expr_bounded(const ExprPool& pool, ExprId id, std::string& out, std::size_t max_bytes);
// How an expression appears inside an error message or a log line: bounded,
// so that a refusal about a huge input is quick to make and short to read.
inline constexpr std::size_t kMessageExprBytes = 200;
std::string message_text(const ExprPool& pool, ExprId id);
std::string to_text(const ExprPool& pool, ExprId id);
std::vector<std::string> to_texts(const ExprPool& pool, const IdList& ids);

namespace display_order {
// The order of plain texts: bytes compared as unsigned (code-point order for
// UTF-8), a prefix before its extensions, equal texts equal. The strict
// less-than for a stable sort, so lists of symbols or eigenvalues come out
// the same however they were gathered and ties keep their input order.
bool is_less(const ExprPool& pool, ExprId a, ExprId b);
}  // namespace display_order

// The debug text of a node, e.g. Pow { base: ExprId(1), exp: ExprId(2) }.
std::string debug_text(const ExprData& node);

// `text` with every occurrence of `ch` replaced by `replacement`.
std::string escape_char(std::string_view text, char ch, std::string_view replacement);

// `s` as a double-quoted literal: backslash and quote escaped, \t \r \n,
// other control characters as \u{hex}, printable text (Unicode too) as it is.
std::string quoted(std::string_view s);

// A (pool, id) pair that formats as the message text (message_text) of the
// expression: fmt::format("{}", ExprDisplay{pool, id}). Values printed for
// the user in full use to_text.
struct ExprDisplay {
  const ExprPool& pool;
  ExprId id;
};

}  // namespace vantorel

template <>
struct fmt::formatter<vantorel::ExprDisplay> : fmt::formatter<std::string_view> {
  auto format(const vantorel::ExprDisplay& d, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vantorel::message_text(d.pool, d.id), ctx);
  }
};
