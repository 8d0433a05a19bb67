#pragma once
// Whether a name starts with a lower-case letter: the one test behind rule
// templates (kernel::substitute_by_name) and pattern wildcards.
#include <optional>
#include <string_view>

namespace vantorel::kernel {

// The Unicode Lowercase property (Unicode 14.0.0, a table of its own, so
// the answer does not depend on the C library's locale data).
bool is_lowercase(char32_t c);
// The first code point of a UTF-8 text; none for an empty or malformed one.
std::optional<char32_t> first_code_point(std::string_view s);
// Whether the first code point of `name` has the Lowercase property.
bool starts_lowercase(std::string_view name);

}  // namespace vantorel::kernel
