#pragma once
// Horner form and C source of expressions.
//
// `horner` rewrites a univariate integer polynomial as nested Horner form in
// the pool; `emit_c` prints the same nesting as a C function of one double.
// `emit_c_expr` and `emit_c_vec` print general expressions (arithmetic,
// powers, math.h functions, piecewise definitions) as C functions over
// doubles: every distinct node is printed once per function, and a node
// used more than once, or a long call, is hoisted into a `_tN` temporary.
// Integer powers up to 64 in size are products with their rounding errors
// carried, as accurate as pow; their lines choose fma, x87 long double or
// Dekker's products by preprocessor tests in the body. The text includes no header; it needs
// math.h.
//
// Names are inserted as given: callers check them with `c_identifier_error`
// first, so that no outside text can reach the emitted code as anything but
// an identifier.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/errors.hpp"

namespace vantorel::horner {

// ---- Horner form -------------------------------------------------------------------
// a0 + x·(a1 + x·(…)) as Integer, Mul and Add nodes, nothing folded; the
// conversion's error unchanged (no node is created then), or the budget's
// stop (a degree of millions makes as many nodes).
using HornerError = std::variant<PolyConversionError, BudgetExceeded>;
std::expected<ExprId, HornerError> horner(ExprId expr, ExprId var, ExprPool& pool);

// ---- C source ---------------------------------------------------------------------
class CEmitError {
 public:
  enum class Kind : std::uint8_t { UnsupportedFunction, UnsupportedNode, UnknownSymbol };
  CEmitError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // "function 'f' has no C math.h equivalent", "expression node not supported
  // in C emission: …", "symbol 'y' is not listed in the vars/var_names parameter".
  std::string message() const;
  bool operator==(const CEmitError&) const = default;

 private:
  Kind kind_;
  std::string text_;
};

// The state of one emitted function, shared by all its outputs.
struct CEmitState {
  std::unordered_map<ExprId, std::string> names;  // the parameter of each variable
  std::vector<std::string> lines;                 // "    double _tN = …;" in creation order
  std::unordered_map<ExprId, std::string> cache;  // each printed node: its text or temporary
  // How often each node's text is pasted into its parents' texts (filled by
  // `count_uses` for every output first): a node pasted more than once is
  // held in a temporary, so the text stays linear in the size of the DAG.
  std::unordered_map<ExprId, std::uint64_t> uses;
  std::uint64_t next_temp = 0;

  // Pairs in order: a later pair with the same id replaces the name.
  static CEmitState with_names(std::span<const ExprId> vars, std::span<const std::string> names);
};

using CText = std::expected<std::string, CEmitError>;

// Adds the uses of `root` and of every node its text pastes to `state.uses`.
void count_uses(ExprId root, CEmitState& state, const ExprPool& pool);
// The C text of a node (cached; shared nodes and long calls hoisted into
// temporaries).
CText c_expr(ExprId id, CEmitState& state, const ExprPool& pool);
// The C text of a Predicate in condition position (not cached).
CText c_condition(ExprId id, CEmitState& state, const ExprPool& pool);
// "NAN", "INFINITY", "-INFINITY", or the shortest round-trip decimal.
std::string c_float_literal(double x);

// The Horner text would pass the largest text the emitter builds.
struct CTextTooLarge {
  std::uint64_t bytes;
  std::string message() const;
};
inline constexpr std::uint64_t kMaxCTextBytes = std::uint64_t{1} << 30;
using HornerCError = std::variant<PolyConversionError, BudgetExceeded, CTextTooLarge>;

// Linear in the number of coefficients; checks the budget (one step per
// coefficient) and asks for the room of the text before building it.
std::expected<std::string, HornerCError> emit_c(ExprId expr, ExprId var, std::string_view var_name,
                                                std::string_view fn_name, const ExprPool& pool);
// `vars` and `var_names` have one length (a mismatch stops the call).
CText emit_c_expr(ExprId expr, std::span<const ExprId> vars,
                  std::span<const std::string> var_names, std::string_view fn_name,
                  const ExprPool& pool);
CText emit_c_vec(std::span<const ExprId> exprs, std::span<const ExprId> vars,
                 std::span<const std::string> var_names, std::string_view fn_name,
                 const ExprPool& pool);

// The longest name the emitters take: every use repeats it in the text.
inline constexpr std::size_t kMaxCNameBytes = 255;

// Why `name` cannot stand in C source as a parameter or function name
// (`role` names it in the message: "var_name", "fn_name"): longer than
// kMaxCNameBytes, not of the form [A-Za-z_][A-Za-z0-9_]*, a C keyword, a
// name math.h declares or defines, a library built-in, or an identifier the
// implementation reserves. Absent when it can.
std::optional<std::string> c_identifier_error(std::string_view role, std::string_view name);
// Why identifiers that pass that test still cannot stand together: `fn_name`
// is a math.h function the emitted code calls, or a variable name repeats,
// is a temporary `_tN`, `out` (the output array, when `has_out`) or a called
// function. Absent when they can.
std::optional<std::string> c_name_clash_error(std::span<const std::string> var_names,
                                              std::string_view fn_name, bool has_out);

}  // namespace vantorel::horner
