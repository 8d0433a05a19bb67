#pragma once
// The rewrite-rule interface the rule engine drives, and rule lists.
//
// A rule looks at one node (the engine has already simplified its children)
// and either declines or returns the rewritten id with the steps that record
// it. Rules are exact and silent: no rule reports an error, and sameness of
// parts is id equality in the hash-consing pool.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/kernel/derivation.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

// The kind bits a rule's mask is tested against. The order is not the order
// of ExprKind: the eight arithmetic kinds have a bit each, every later kind
// shares kOther.
namespace kind_bits {
inline constexpr std::uint16_t kAdd = 0x0001;
inline constexpr std::uint16_t kMul = 0x0002;
inline constexpr std::uint16_t kPow = 0x0004;
inline constexpr std::uint16_t kFunc = 0x0008;
inline constexpr std::uint16_t kInteger = 0x0010;
inline constexpr std::uint16_t kRational = 0x0020;
inline constexpr std::uint16_t kFloat = 0x0040;
inline constexpr std::uint16_t kSymbol = 0x0080;
inline constexpr std::uint16_t kOther = 0x0100;
inline constexpr std::uint16_t kAll = 0xFFFF;
}  // namespace kind_bits

constexpr std::uint16_t kind_bit(ExprKind k) {
  // Indexed by kind: Symbol, Integer, Rational, Float, Add, Mul, Pow, Func.
  constexpr std::uint16_t table[8] = {0x80, 0x10, 0x20, 0x40, 0x1, 0x2, 0x4, 0x8};
  const auto i = static_cast<unsigned>(k);
  return i < 8 ? table[i] : kind_bits::kOther;
}

// A successful rewrite: the new id and the steps recording it, in order.
struct RuleOutput {
  ExprId value;
  std::vector<RewriteStep> steps;
};

class SimplifyRule {
 public:
  virtual ~SimplifyRule() = default;
  // A static text; the `rule` field of the steps the rule produces.
  virtual const char* name() const = 0;
  // Nothing when the rule does not apply; a result only when its id differs
  // from `expr`.
  virtual std::optional<RuleOutput> apply(ExprId expr, ExprPool& pool) const = 0;
  // The node kinds the rule wants to see (kind_bits).
  virtual std::uint16_t kind_mask() const = 0;
};

// The try order is the list order; the first rule that applies wins.
using RuleList = std::vector<std::unique_ptr<SimplifyRule>>;

// What most rule bodies compute: the rewritten id and the side conditions of
// its single step.
struct Rewrite {
  ExprId after;
  std::vector<SideCondition> side_conditions = {};
};
using RewriteFn = std::optional<Rewrite> (*)(ExprId expr, ExprPool& pool);

// A stateless rule given by a row of a table: name, mask and body. Its apply
// logs exactly one step and declines when the body returns the input id.
struct RuleSpec {
  const char* name;
  std::uint16_t mask;
  RewriteFn body;
};

class TableRule final : public SimplifyRule {
 public:
  explicit TableRule(const RuleSpec& spec) : spec_(spec) {}
  const char* name() const override { return spec_.name; }
  std::uint16_t kind_mask() const override { return spec_.mask; }
  std::optional<RuleOutput> apply(ExprId expr, ExprPool& pool) const override;

 private:
  RuleSpec spec_;
};

}  // namespace vantorel
