#pragma once
// Expression nodes: ids, the 14 node kinds and their small value types.
//
// A node owns its text, its id lists and its numbers; children are ids of the
// same pool. The kind order is fixed: it is fed to the node hash and written
// as the record tag of pool files.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/common/bignum.hpp"
#include "core/common/function.hpp"

namespace vantorel {

// Index of a node in its pool, in interning order.
struct ExprId {
  std::uint32_t raw = 0;

  constexpr ExprId() = default;
  constexpr explicit ExprId(std::uint32_t v) : raw(v) {}
  constexpr std::uint32_t index() const { return raw; }
  friend constexpr auto operator<=>(ExprId, ExprId) = default;
};

using IdList = std::vector<ExprId>;

enum class Domain : std::uint8_t { Real, Complex, Integer, Positive, NonNegative, NonZero };
inline constexpr int kDomainCount = 6;
std::string_view domain_name(Domain d);

enum class PredicateKind : std::uint8_t { Lt, Le, Gt, Ge, Eq, Ne, And, Or, Not, True, False };
inline constexpr int kPredicateKindCount = 11;
std::string_view predicate_kind_name(PredicateKind k);    // "Lt", ...
std::string_view predicate_kind_symbol(PredicateKind k);  // "<", "≤", ...
// Lt, Le, Gt, Ge, Eq and Ne: the kinds that compare two values.
constexpr bool is_relation(PredicateKind k) { return k <= PredicateKind::Ne; }

enum class ExprKind : std::uint8_t {
  Symbol, Integer, Rational, Float, Add, Mul, Pow, Func,
  Piecewise, Predicate, Forall, Exists, BigO, RootSum,
};
inline constexpr int kExprKindCount = 14;
std::string_view expr_kind_name(ExprKind k);

namespace node {

struct Symbol {
  std::string name;
  Domain domain = Domain::Real;
  bool commutative = true;
  bool operator==(const Symbol&) const = default;
};
struct Integer {
  BigInt value;
  bool operator==(const Integer&) const = default;
};
struct Rational {
  BigRat value;
  bool operator==(const Rational&) const = default;
};
struct Float {
  BigFloat value;
  // Equal precision, and both NaN or numerically equal with the same sign
  // (+0 and −0 are two nodes).
  bool operator==(const Float& o) const;
};
struct Add {
  IdList terms;
  bool operator==(const Add&) const = default;
};
struct Mul {
  IdList factors;
  bool operator==(const Mul&) const = default;
};
struct Pow {
  ExprId base, exp;
  bool operator==(const Pow&) const = default;
};
struct Func {
  std::string name;
  IdList args;
  // The id of `name`, set by the pool when it interns the node; the name
  // alone decides equality and the hash.
  FnId id = FnId::none;
  bool operator==(const Func& o) const { return name == o.name && args == o.args; }
};
struct Piecewise {
  std::vector<std::pair<ExprId, ExprId>> branches;  // (condition, value)
  ExprId default_value;
  bool operator==(const Piecewise&) const = default;
};
struct Predicate {
  PredicateKind kind = PredicateKind::True;
  IdList args;
  bool operator==(const Predicate&) const = default;
};
struct Forall {
  ExprId var, body;
  bool operator==(const Forall&) const = default;
};
struct Exists {
  ExprId var, body;
  bool operator==(const Exists&) const = default;
};
struct BigO {
  ExprId arg;
  bool operator==(const BigO&) const = default;
};
struct RootSum {
  ExprId poly, var, body;  // the sum of body over the roots var of poly
  bool operator==(const RootSum&) const = default;
};

}  // namespace node

using ExprVariant =
    std::variant<node::Symbol, node::Integer, node::Rational, node::Float, node::Add, node::Mul,
                 node::Pow, node::Func, node::Piecewise, node::Predicate, node::Forall,
                 node::Exists, node::BigO, node::RootSum>;

class SipHasher13;

// One node. The variant's alternative index is the kind index.
class ExprData : public ExprVariant {
 public:
  using ExprVariant::ExprVariant;

  ExprKind kind() const { return static_cast<ExprKind>(index()); }
  template <class T> bool is() const { return std::holds_alternative<T>(*this); }
  template <class T> const T& as() const { return std::get<T>(*this); }
  template <class T> const T* get_if() const { return std::get_if<T>(this); }

  // Structural equality with children compared by id.
  friend bool operator==(const ExprData& a, const ExprData& b) {
    return static_cast<const ExprVariant&>(a) == static_cast<const ExprVariant&>(b);
  }
  void hash(SipHasher13& h) const;

  // Calls f(child) for every child in declaration order (Piecewise: cond₁,
  // value₁, …, default; RootSum: poly, var, body).
  template <class F> void for_each_child(F&& f) const;
};

template <class F>
void ExprData::for_each_child(F&& f) const {
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Add>) {
          for (ExprId c : n.terms) f(c);
        } else if constexpr (std::is_same_v<T, node::Mul>) {
          for (ExprId c : n.factors) f(c);
        } else if constexpr (std::is_same_v<T, node::Func> || std::is_same_v<T, node::Predicate>) {
          for (ExprId c : n.args) f(c);
        } else if constexpr (std::is_same_v<T, node::Pow>) {
          f(n.base);
          f(n.exp);
        } else if constexpr (std::is_same_v<T, node::Piecewise>) {
          for (auto [c, v] : n.branches) {
            f(c);
            f(v);
          }
          f(n.default_value);
        } else if constexpr (std::is_same_v<T, node::Forall> || std::is_same_v<T, node::Exists>) {
          f(n.var);
          f(n.body);
        } else if constexpr (std::is_same_v<T, node::BigO>) {
          f(n.arg);
        } else if constexpr (std::is_same_v<T, node::RootSum>) {
          f(n.poly);
          f(n.var);
          f(n.body);
        }
      },
      static_cast<const ExprVariant&>(*this));
}

}  // namespace vantorel

template <>
struct std::hash<vantorel::ExprId> {
  std::size_t operator()(vantorel::ExprId id) const noexcept {
    return std::hash<std::uint32_t>{}(id.raw);
  }
};
