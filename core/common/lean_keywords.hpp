#pragma once
// The words Lean 4 (with Mathlib's notation loaded) reads as keywords, not as
// identifiers. Every Lean text this system writes refuses to print a name
// from this list: a symbol or function named "fun" or "at" would change the
// statement around it instead of naming a variable. The list errs on the
// side of too many words, since a refused name only withholds a certificate.
// Strings only, so that any layer may include it.
#include <algorithm>
#include <string_view>

namespace vantorel::lean_text {

inline constexpr std::string_view kKeywords[] = {
    "Prop", "Sort", "Type", "abbrev", "admit", "at", "attribute", "axiom", "break", "by", "calc",
    "catch", "class", "continue", "decreasing_by", "def", "deriving", "do", "elab", "elab_rules",
    "else", "end", "example", "exists", "export", "extends", "finally", "for", "forall", "from",
    "fun", "generalizing", "have", "hiding", "if", "import", "in", "include", "inductive", "infix",
    "infixl", "infixr", "instance", "lemma", "let", "local", "macro", "macro_rules", "match", "mut",
    "mutual", "namespace", "noncomputable", "nofun", "nomatch", "notation", "obtain", "omit", "only",
    "opaque", "open", "partial", "postfix", "prefix", "private", "protected", "renaming", "return",
    "scoped", "section", "set_option", "show", "sorry", "structure", "suffices", "syntax",
    "termination_by", "then", "theorem", "this", "try", "universe", "unless", "unsafe", "using",
    "variable", "where", "with",
};

inline constexpr bool is_keyword(std::string_view word) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

}  // namespace vantorel::lean_text
