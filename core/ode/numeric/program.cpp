// Reading expressions into the flat program, and running it.
#include "core/ode/numeric/program.hpp"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "core/primitive/host_math.hpp"

namespace vantorel::numeric {
namespace {

// mpz_get_d truncates toward zero, the conversion the evaluator promises.
double truncated(mpz_srcptr z) { return mpz_get_d(z); }

// The parts truncated and divided. A part beyond the double range reads as
// inf, and inf/inf would make a field such as (10^400 + 1)/10^399·y "NaN":
// such a rational is GMP's own truncation of the quotient instead.
double rational_value(mpq_srcptr q) {
  const double n = truncated(mpq_numref(q)), d = truncated(mpq_denref(q));
  if (std::isfinite(n) && std::isfinite(d)) return n / d;
  return mpq_get_d(q);
}

// The sign bit decides, so −0 gives −1; NaN stays NaN.
double sign_of(double x) { return std::isnan(x) ? x : std::copysign(1.0, x); }

// The one-argument functions of the vocabulary other than sign, which run
// their host functions.
constexpr FnId kHostUnary[] = {FnId::sin,  FnId::cos,  FnId::tan,  FnId::exp,  FnId::log,
                               FnId::sqrt, FnId::abs,  FnId::sinh, FnId::cosh, FnId::tanh,
                               FnId::asin, FnId::acos, FnId::atan};

// Spellings outside the function table that the evaluator accepts.
constexpr std::string_view kLn = "ln";
constexpr std::string_view kSignum = "signum";

// The kernel of a one-argument function of the vocabulary, or none.
double (*unary_kernel(FnId id, std::string_view name))(double) {
  if (id == FnId::none) {
    if (name == kLn) id = FnId::log;
    if (name == kSignum) id = FnId::sign;
  }
  if (id == FnId::sign) return sign_of;
  if (std::find(std::begin(kHostUnary), std::end(kHostUnary), id) != std::end(kHostUnary))
    return host_unary(id);
  return nullptr;
}

}  // namespace

Program::Program(std::span<const ExprId> roots, const std::unordered_map<ExprId, std::uint32_t>& slots,
                 const ExprPool& pool) {
  std::unordered_map<ExprId, std::uint32_t> done;
  for (ExprId r : roots) roots_.push_back(emit(r, slots, pool, done));
}

std::uint32_t Program::emit(ExprId root, const std::unordered_map<ExprId, std::uint32_t>& slots,
                            const ExprPool& pool, std::unordered_map<ExprId, std::uint32_t>& done) {
  // Children first, without recursion: a right-hand side may nest deeper
  // than the native stack allows.
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  auto children = [&](const ExprData& n) -> std::optional<std::span<const ExprId>> {
    if (const auto* a = n.get_if<node::Add>()) return std::span<const ExprId>(a->terms);
    if (const auto* m = n.get_if<node::Mul>()) return std::span<const ExprId>(m->factors);
    if (const auto* f = n.get_if<node::Func>()) return std::span<const ExprId>(f->args);
    return std::nullopt;
  };
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    if (done.contains(id)) continue;
    const ExprData& n = pool.node(id);
    if (!expanded) {
      stack.emplace_back(id, true);
      if (const auto* p = n.get_if<node::Pow>()) {
        stack.emplace_back(p->exp, false);
        stack.emplace_back(p->base, false);
      } else if (auto kids = children(n)) {
        for (auto it = kids->rbegin(); it != kids->rend(); ++it) stack.emplace_back(*it, false);
      }
      continue;
    }
    auto reg = [&](ExprId c) { return done.at(c); };
    auto push = [&](Ins ins) {
      code_.push_back(ins);
      done[id] = static_cast<std::uint32_t>(code_.size() - 1);
    };
    auto none = [&] { done[id] = kNone; };
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, node::Symbol>) {
            auto it = slots.find(id);
            if (it == slots.end()) return none();
            push({Op::Input, it->second});
          } else if constexpr (std::is_same_v<T, node::Integer>) {
            push({Op::Const, 0, 0, truncated(v.value.get())});
          } else if constexpr (std::is_same_v<T, node::Rational>) {
            push({Op::Const, 0, 0, rational_value(v.value.get())});
          } else if constexpr (std::is_same_v<T, node::Float>) {
            push({Op::Const, 0, 0, v.value.to_double()});
          } else if constexpr (std::is_same_v<T, node::Pow>) {
            if (reg(v.base) == kNone || reg(v.exp) == kNone) return none();
            push({Op::Pow, reg(v.base), reg(v.exp)});
          } else if constexpr (std::is_same_v<T, node::Add> || std::is_same_v<T, node::Mul> ||
                               std::is_same_v<T, node::Func>) {
            auto kids = *children(n);
            const auto first = static_cast<std::uint32_t>(args_.size());
            for (ExprId c : kids) {
              if (reg(c) == kNone) {
                args_.resize(first);
                return none();
              }
              args_.push_back(reg(c));
            }
            const auto count = static_cast<std::uint32_t>(kids.size());
            if constexpr (std::is_same_v<T, node::Add>) {
              push({Op::Add, first, count});
            } else if constexpr (std::is_same_v<T, node::Mul>) {
              push({Op::Mul, first, count});
            } else {
              args_.resize(first);
              if (kids.empty()) return none();
              if (v.id == FnId::atan2) {
                if (kids.size() != 2) return none();
                return push({Op::Atan2, reg(kids[0]), reg(kids[1])});
              }
              double (*unary)(double) = unary_kernel(v.id, v.name);
              // A one-argument function met with more arguments (log(x, 2),
              // sin(x, y)) is not the function the kernel computes: reading
              // its first argument would give a wrong value, so it has none.
              if (!unary || kids.size() != 1) return none();
              push({Op::Unary, reg(kids[0]), 0, 0, unary});
            }
          } else {
            none();
          }
        },
        static_cast<const ExprVariant&>(n));
  }
  return done.at(root);
}

void Program::run(const double* in, double* r) const {
  const std::size_t n = code_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Ins& c = code_[i];
    double v = 0.0;
    switch (c.op) {
      case Op::Input: v = in[c.a]; break;
      case Op::Const: v = c.value; break;
      case Op::Add:
        v = 0.0;
        for (std::uint32_t k = 0; k < c.b; ++k) v += r[args_[c.a + k]];
        break;
      case Op::Mul:
        v = 1.0;
        for (std::uint32_t k = 0; k < c.b; ++k) v *= r[args_[c.a + k]];
        break;
      case Op::Pow: v = std::pow(r[c.a], r[c.b]); break;
      case Op::Unary: v = c.unary(r[c.a]); break;
      case Op::Atan2: v = std::atan2(r[c.a], r[c.b]); break;
    }
    r[i] = v;
  }
}

}  // namespace vantorel::numeric
