// Reading expressions into the flat program, and running it.
#include "core/ode/numeric/program.hpp"

#include <gmp.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

namespace vantorel::numeric {
namespace {

// mpz_get_d truncates toward zero, the conversion the evaluator promises.
double truncated(mpz_srcptr z) { return mpz_get_d(z); }

// Spellings outside the function table that the evaluator accepts.
constexpr std::string_view kLn = "ln";
constexpr std::string_view kSignum = "signum";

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
            push({Op::Const, 0, 0, truncated(mpq_numref(v.value.get())) / truncated(mpq_denref(v.value.get()))});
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
              std::optional<Op> op;
              switch (v.id) {
                case FnId::sin: op = Op::Sin; break;
                case FnId::cos: op = Op::Cos; break;
                case FnId::tan: op = Op::Tan; break;
                case FnId::exp: op = Op::Exp; break;
                case FnId::log: op = Op::Log; break;
                case FnId::sqrt: op = Op::Sqrt; break;
                case FnId::abs: op = Op::Abs; break;
                case FnId::sinh: op = Op::Sinh; break;
                case FnId::cosh: op = Op::Cosh; break;
                case FnId::tanh: op = Op::Tanh; break;
                case FnId::asin: op = Op::Asin; break;
                case FnId::acos: op = Op::Acos; break;
                case FnId::atan: op = Op::Atan; break;
                case FnId::sign: op = Op::Sign; break;
                case FnId::atan2:
                  if (kids.size() == 2) op = Op::Atan2;
                  break;
                case FnId::none:
                  if (v.name == kLn) op = Op::Log;
                  if (v.name == kSignum) op = Op::Sign;
                  break;
                default: break;
              }
              if (!op) return none();
              // One-argument functions read the first argument; the others
              // only had to have values.
              push({*op, reg(kids[0]), kids.size() > 1 ? reg(kids[1]) : 0});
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
    double v;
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
      case Op::Sin: v = std::sin(r[c.a]); break;
      case Op::Cos: v = std::cos(r[c.a]); break;
      case Op::Tan: v = std::tan(r[c.a]); break;
      case Op::Exp: v = std::exp(r[c.a]); break;
      case Op::Log: v = std::log(r[c.a]); break;
      case Op::Sqrt: v = std::sqrt(r[c.a]); break;
      case Op::Abs: v = std::fabs(r[c.a]); break;
      case Op::Sinh: v = std::sinh(r[c.a]); break;
      case Op::Cosh: v = std::cosh(r[c.a]); break;
      case Op::Tanh: v = std::tanh(r[c.a]); break;
      case Op::Asin: v = std::asin(r[c.a]); break;
      case Op::Acos: v = std::acos(r[c.a]); break;
      case Op::Atan: v = std::atan(r[c.a]); break;
      // The sign bit decides, so −0 gives −1; NaN stays NaN.
      case Op::Sign: v = std::isnan(r[c.a]) ? r[c.a] : std::copysign(1.0, r[c.a]); break;
      case Op::Atan2: v = std::atan2(r[c.a], r[c.b]); break;
    }
    r[i] = v;
  }
}

}  // namespace vantorel::numeric
