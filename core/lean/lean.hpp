#pragma once
// Lean 4 export: expressions as Lean terms over ℝ, proofs of derivative and
// rewrite steps, and whole certificate files for derivation logs.
//
// - Printer / term: an expression as a Lean term of type ℝ. What Lean cannot
//   say (a Piecewise, an integer beyond 64 bits, a name that is not a plain
//   Lean identifier) is written "sorry", and every certificate that would
//   contain such a text is withheld: a certificate is a whole Lean file that
//   proves what it says, or nothing.
// - deriv_proof: the proof of one differentiation step "deriv f x = f'",
//   chosen by the rule name the differentiation engine recorded.
// - rewrite_tactic: the proof of one rewrite step "before = after".
// - rewrite_certificate: a derivation log as one Lean file, one `example`
//   per step, or "" when any step has no proof.
//
// - Record certificates: an indefinite integral through F' = f, a definite
//   integral through the second fundamental theorem, a Gosper sum by
//   telescoping, the product of 1..n and a catalogue of limits, each a whole
//   file or "".
//
// The log and term printers only read the pool; the record certificates may
// intern nodes (a derivative, a simplified integrand, a rebuilt sum). Printing charges the calling thread's
// budget once per distinct node and each log step once; a stop is reported
// as the budget error, never as a partial text.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/budget/budget.hpp"
#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"
#include "core/kernel/visit.hpp"

namespace vantorel::lean {

// The statement's binders (variables and the hypotheses the proof names),
// absent when it needs none, and the tactic block "by …".
struct Proof {
  std::optional<std::string> binders;
  std::string tactic;
  bool operator==(const Proof&) const = default;
};
using MaybeProof = std::optional<Proof>;
using MaybeTerm = std::optional<std::string>;

// The written form of whatever Lean cannot express.
inline constexpr std::string_view kSorry = "sorry";

// A name Lean reads as one identifier naming a variable: letters (ASCII or
// Greek, as Lean counts them), digits, '_' and '\'', beginning with a letter
// (a leading '_' could be captured by the "_x" binders written here), and no
// keyword.
bool is_identifier(std::string_view name);
// How a symbol's name is written: "sorry" when it is no identifier; the
// name with the suffix "ᵥ" (a subscript letter, which no accepted name
// holds, so the renamed name is fresh) when it already means something
// where the terms stand (Real.sin under `open Real`, a lemma or tactic the
// proofs cite, a step theorem's name); otherwise the name itself.
inline constexpr std::string_view kRenameSuffix = "ᵥ";
inline constexpr std::string_view kStepPrefix = "step_";
inline constexpr std::string_view kResultName = "antiderivative";
std::string printed_name(std::string_view name);
// The text is what printed_name writes for some name.
bool is_printed_name(std::string_view name);
// True when the text contains "sorry" or "admit": such a text is no proof.
bool has_gap(std::string_view text);

// ---- terms -------------------------------------------------------------------
// Lean terms of the nodes of one pool, each distinct node printed once (a
// shared sub-expression is copied, not printed again).
class Printer {
 public:
  // With `negate`, a product with exactly one factor −1 prints as a negation.
  explicit Printer(const ExprPool& pool, bool negate = false) : pool_(pool), negate_(negate) {}

  // The term of id (valid while the printer lives). A node nested deeper than
  // the pool's depth limit, or whose text would pass kMaxTermBytes, is
  // "sorry"; after a budget stop every new node is.
  const std::string& term(ExprId id);
  // A symbol's name when it is an identifier, else "sorry"; "x" for a node
  // that is not a symbol.
  std::string var_name(ExprId id) const;
  // A symbol's name when it is an identifier, else "sorry"; "" for a node
  // that is not a symbol.
  std::string symbol_name(ExprId id) const;
  const ExprPool& pool() const { return pool_; }
  // The budget stop met while printing, if any.
  const std::optional<budget::BudgetExceeded>& stop() const { return stop_; }
  // Charges one step to the budget; false (with the stop kept) once stopped.
  bool charge();

  static constexpr std::size_t kMaxTermBytes = std::size_t{1} << 24;

 private:
  std::string print(ExprId id);
  std::string power(const node::Pow& p);
  std::string function(const node::Func& f);
  std::string product(const node::Mul& m);

  const ExprPool& pool_;
  bool negate_;
  kernel::NodeMemo<std::string> memo_;
  std::optional<budget::BudgetExceeded> stop_;
};

std::string term(const ExprPool& pool, ExprId id, bool negate);
std::string var_name(const ExprPool& pool, ExprId id);
std::string symbol_name(const ExprPool& pool, ExprId id);
// "(0 : ℝ)" or "(1 : ℝ)" when `probe` is the integer 0 or 1, else the term of id.
std::string const_term(const ExprPool& pool, ExprId probe, ExprId id);

// ---- derivative proofs -----------------------------------------------------------
// v is the variable; the step's before is the differentiated expression.
MaybeProof deriv_proof(const RewriteStep& step, ExprId v, Printer& p);
MaybeProof deriv_proof(const RewriteStep& step, ExprId v, const ExprPool& pool);
// The general simp proofs for sums and polynomial-like expressions.
MaybeProof deriv_simp_proof(ExprId e, ExprId v, Printer& p);
// v^(−n).
MaybeProof inv_pow_proof(ExprId e, ExprId v, Printer& p);
// f(v)^k with f sin, cos or exp.
MaybeProof fun_pow_proof(ExprId e, ExprId v, Printer& p);
// HasDerivAt terms of inner arguments: v, c·v, c·v + d, v^n, c·v^n, sin,
// cos or exp of v.
MaybeTerm has_deriv_inner(ExprId u, ExprId v, Printer& p);
MaybeTerm has_deriv_linear(ExprId f1, ExprId f2, ExprId v, Printer& p);
MaybeTerm has_deriv_affine(ExprId t1, ExprId t2, ExprId v, Printer& p);
MaybeTerm has_deriv_scaled(ExprId f1, ExprId f2, ExprId v, Printer& p);
MaybeTerm has_deriv_pow(ExprId u, ExprId v, Printer& p);
MaybeTerm has_deriv_term(ExprId u, ExprId v, Printer& p);

// ---- rewrite tactics ---------------------------------------------------------------
// The proof of "before = after" for one rewrite step: shape tests first
// (double angle, cancelled powers, double inverse, dropped denominators),
// then hypotheses of positivity, then a table by rule name.
MaybeProof rewrite_tactic(const RewriteStep& step, Printer& p);
// "by ring" when both sides are one polynomial over ℚ in the atoms ring
// sees; "by simp only [lemmas] <;> ring" when they are so once the calls at
// catalogued points (exp 0, log 1, sin 0, …) are their values; none else.
MaybeProof ring_proof(const RewriteStep& step, Printer& p);
MaybeProof rewrite_tactic(const RewriteStep& step, const ExprPool& pool);

// ---- certificates ------------------------------------------------------------------
// Names beginning "diff_" and the product, sum, power, chain and quotient rules.
bool is_deriv_rule(std::string_view rule);
// Balls at one sample point (every free symbol a distinct positive rational)
// prove that before and after differ: the step is an evaluation (a sum, an
// integral, a resultant), not an equation, and no tactic may state it as one.
// False when undecided (sides without a value there, or with huge values,
// which balls would take too long to enclose).
bool refuted_as_equation(const RewriteStep& step, const ExprPool& pool);
// The proof a certificate would give the step, or none.
MaybeProof step_certificate_proof(const RewriteStep& step, std::optional<ExprId> var, Printer& p);
// Whether the step would be written with a real proof.
bool step_proof(const RewriteStep& step, std::optional<ExprId> var, Printer& p);
bool step_proof(const RewriteStep& step, std::optional<ExprId> var, const ExprPool& pool);
// "deriv (fun (x : ℝ) => before) x = after" ("_x" when before is free of x).
std::string deriv_claim(ExprId before, ExprId after, ExprId var, Printer& p);
// One step's `example` with its side-condition comment; "by sorry" when the
// step has no proof.
std::string step_example(const RewriteStep& step, std::optional<ExprId> var, Printer& p);
std::string step_example(const RewriteStep& step, const ExprPool& pool, std::optional<ExprId> var);

// The whole file: the derivative header when `var` is given, else the
// plain one; "" when withheld; the budget error on a stop.
using Text = std::expected<std::string, budget::BudgetExceeded>;
// With `named_steps` every step is a theorem "step_N" (N from 1) that a
// later proof can cite, instead of an example.
Text rewrite_certificate(const Derivation& log, const ExprPool& pool, std::optional<ExprId> var,
                         bool named_steps = false);
// "step_N", the theorem of the step at `index` (from 0).
std::string step_name(std::size_t index);
Text to_lean_expr(const Derivation& log, const ExprPool& pool);

// The two file headers, each ending in an empty line.
std::string_view plain_header();
std::string_view derivative_header();

// ---- record certificates ---------------------------------------------------------
// Each gives the whole file, "" when the record is outside what its proof
// scripts close (every text holding "sorry" or "admit" included), or the
// budget error when a stop met while printing or rebuilding ends the call.
// Names printed into a file (variables, bounds) must be plain identifiers
// that neither clash with the names the proof itself binds nor belong to
// two distinct symbols.

// ∫ f dx = F through deriv F = f: the derivative's rewrite log certified.
Text integral_certificate(ExprId antiderivative, ExprId integrand, ExprId var, ExprPool& pool);
// ∫_a^b f dx = F(b) − F(a) by the second fundamental theorem, F from the
// combinators below or, for log x, x·log x − x under 0 < a, 0 < b. With
// `claimed` (the result's value), F(b) − F(a) must be shown equal to it.
Text definite_integral_certificate(ExprId integrand, ExprId var, ExprId lower, ExprId upper, ExprPool& pool,
                                   std::optional<ExprId> claimed = std::nullopt);

// Bounds of a definite sum; none for an indefinite one.
struct SumBounds {
  ExprId lower, upper;
};
// The Gosper sum of `summand` over `index`, rebuilt by the summation engine;
// `claimed` is the value the result states, which the rebuilt value must
// equal (after simplification of their difference).
Text sum_certificate(ExprId summand, ExprId index, std::optional<SumBounds> bounds, ExprId claimed, ExprPool& pool);
// ∏_{k=1}^{n} k = n!, with `claimed` the product's stated value (n!, Γ(n+1)).
Text product_certificate(ExprId term, ExprId index, ExprId lower, ExprId upper, ExprId claimed, ExprPool& pool);
// lim f = value at the point the catalogue row implies; when the record
// carries its point, the point must be that one.
Text limit_certificate(ExprId expr, ExprId var, ExprId value, std::optional<ExprId> point, ExprPool& pool);

// ---- antiderivative combinators ---------------------------------------------------
// F as a Lean text at any argument text.
using AntiderivativeBuilder = std::function<std::string(std::string_view)>;
// For an integrand f: a proof term of HasDerivAt F f x, the builder of F, and
// a proof term of IntervalIntegrable f volume _ _; F itself as an
// expression in x, for comparing F(b) − F(a) with a stated value.
struct AntiderivativeCertificate {
  std::string proof;
  AntiderivativeBuilder builder;
  std::string integrability;
  ExprId antiderivative;
};
// Cos, sin, exp of the variable or of an affine argument, natural powers,
// 1/(1 + x²), a number times one of these, and sums of all of them; none
// outside that fragment. `name` is the variable's printed name.
std::optional<AntiderivativeCertificate> has_deriv_combinator(ExprId integrand, ExprId var, std::string_view name,
                                                              ExprPool& pool, Printer& p);

}  // namespace vantorel::lean
