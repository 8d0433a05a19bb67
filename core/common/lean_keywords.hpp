#pragma once
// The words Lean 4 (with Mathlib's notation loaded) reads as keywords, not as
// identifiers. Every Lean text this system writes refuses to print a name
// from this list: a symbol or function named "fun" or "at" would change the
// statement around it instead of naming a variable. The list errs on the
// side of too many words, since a refused name only withholds a certificate.
// Strings only, so that any layer may include it.
#include <algorithm>
#include <string_view>

#include "core/common/word_list.hpp"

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

// Names that already mean something where a certificate's terms stand: the
// definitions `open Real` (and the limit files' `open Filter Topology`,
// the sum files' `open Finset`) bring into scope, the namespaces, functions
// and lemmas the texts cite without a prefix, and the tactic words, which
// Lean reads as tokens. A variable of such a name would be read as the
// constant (`sin` with `open Real` is Real.sin, not a real number), so the
// printer renames it. (The symbol pi is the constant π and stays Real.pi.)
// Each entry holds words separated by blanks.
inline constexpr std::string_view kScopeNames[] = {
    // Real, opened by every file.
    "sin cos tan cot exp log sqrt sinh cosh tanh arctan arcsin",
    "arccos arsinh Gamma logb rpow nnabs toNNReal sign expNear",
    "exp_zero log_one log_zero sin_zero cos_zero exp_log log_exp",
    // Filter, Topology and Finset, opened by the limit and sum files.
    "Tendsto atTop atBot Eventually Frequently principal map comap nhds",
    "nhdsWithin range sum prod Icc Ico card uIcc volume",
    // Namespaces, types and functions the texts name.
    "Real Nat Int Finset Filter Set MeasureTheory intervalIntegral Topology",
    "Continuous DifferentiableAt HasDerivAt IntervalIntegrable deriv id abs max",
    "min Function",
    // Lemmas the proofs cite without a prefix.
    "abs_of_pos add_assoc add_comm add_left_comm add_pos_of_nonneg_of_pos",
    "add_pos_of_pos_of_nonneg add_zero continuous_const continuous_id continuous_pow",
    "cos_neg deriv_add deriv_const deriv_id deriv_id'' deriv_inv deriv_mul",
    "deriv_pow deriv_pow'' differentiableAt_const differentiableAt_id' differentiableAt_inv",
    "differentiableAt_pow div_eq_mul_inv hasDerivAt_const hasDerivAt_id hasDerivAt_id'",
    "hasDerivAt_iff_tendsto_slope hasDerivAt_inv hasDerivAt_mul_log hasDerivAt_pow",
    "intervalIntegrable_log inv_inv inv_ne_zero lt_min lt_of_lt_of_le mem_Icc",
    "mul_comm mul_one mul_zero ne_of_gt one_div one_mul pow_one pow_succ",
    "pow_two pow_zero prod_Ico_id_eq_factorial sin_neg sin_sq_plus_cos_sq smul_eq_mul",
    "sq_nonneg sub_eq_add_neg sub_zero sum_Ico_eq_sum_range sum_congr sum_range_sub",
    "tendsto_exp_atTop tendsto_exp_neg_atTop_nhds_zero tendsto_id tendsto_inv_atTop_zero",
    "tendsto_one_plus_div_rpow_exp tendsto_pow_atTop tendsto_pow_mul_exp_neg_atTop_nhds_zero",
    "zero_lt_one",
    // Tactic words.
    "apply cases congr constructor continuity convert decide exact exacts",
    "ext field_simp first funext induction intro linarith nlinarith norm_num",
    "omega positivity push_cast rcases refine rfl ring ring_nf rw simp",
    "simpa specialize tauto unfold use",
};

inline constexpr bool is_keyword(std::string_view word) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords);
}

inline constexpr bool is_scope_name(std::string_view name) {
  return std::any_of(std::begin(kScopeNames), std::end(kScopeNames), [&](std::string_view words) {
    return any_word(words, [&](std::string_view w) { return w == name; });
  });
}

}  // namespace vantorel::lean_text
