#pragma once
// LaTeX display: math-mode source for one expression (no surrounding dollar
// signs). The layout it shares with the Unicode printer is in layout.hpp.
#include <string>
#include <string_view>

#include "core/kernel/layout.hpp"

namespace vantorel::display {

// ---- LaTeX -------------------------------------------------------------------
std::string to_latex(const ExprPool& pool, ExprId id);
DisplayFragment latex(const ExprPool& pool, ExprId id);

// A symbol name as LaTeX: Greek commands, "x_1" → "{x}_{1}", "alpha12" → "{\alpha}_{12}".
std::string latex_symbol(std::string_view name);
// A float's decimal text, with an exponent written as "\times 10^{…}".
DisplayFragment latex_float(std::string_view text);

}  // namespace vantorel::display
