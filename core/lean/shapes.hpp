#pragma once
// Shape tests shared by the Lean proof builders: the node facts they read
// (exact 64-bit integer values, calls of the variable, numbers) without
// creating nodes.
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "core/common/function.hpp"
#include "core/kernel/pool.hpp"
#include "core/lean/lean.hpp"

namespace vantorel::lean::detail {

// The value of an Integer node that fits 64 bits.
inline std::optional<std::int64_t> small_integer(const ExprPool& pool, ExprId id) {
  const auto* i = pool.node(id).get_if<node::Integer>();
  if (!i || !i->value.fits_i64()) return std::nullopt;
  return i->value.to_i64();
}

// A proof with no binders of its own.
inline Proof plain(std::string tactic) { return Proof{std::nullopt, std::move(tactic)}; }
inline Proof plain(std::string_view tactic) { return plain(std::string(tactic)); }
inline Proof plain(const char* tactic) { return plain(std::string(tactic)); }

// The Integer node v.
inline bool is_integer(const ExprPool& pool, ExprId id, std::int64_t v) { return small_integer(pool, id) == v; }

// An Integer or a Rational: the numbers the proofs write as constants.
inline bool is_numeric(const ExprPool& pool, ExprId id) {
  const ExprKind k = pool.kind(id);
  return k == ExprKind::Integer || k == ExprKind::Rational;
}

// The Func node f(v) of exactly one argument v, or null.
inline const node::Func* call_of(const ExprPool& pool, ExprId id, ExprId v) {
  const auto* f = pool.node(id).get_if<node::Func>();
  return f && f->args.size() == 1 && f->args[0] == v ? f : nullptr;
}

// The Func node of exactly one argument, or null.
inline const node::Func* unary(const ExprPool& pool, ExprId id) {
  const auto* f = pool.node(id).get_if<node::Func>();
  return f && f->args.size() == 1 ? f : nullptr;
}

// The children of a Mul or Add with exactly two of them.
inline std::optional<std::pair<ExprId, ExprId>> two_factors(const ExprPool& pool, ExprId id) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m || m->factors.size() != 2) return std::nullopt;
  return std::pair{m->factors[0], m->factors[1]};
}
inline std::optional<std::pair<ExprId, ExprId>> two_terms(const ExprPool& pool, ExprId id) {
  const auto* a = pool.node(id).get_if<node::Add>();
  if (!a || a->terms.size() != 2) return std::nullopt;
  return std::pair{a->terms[0], a->terms[1]};
}

// sin, cos and exp: the functions whose HasDerivAt lemmas the proofs combine.
inline bool sin_cos_exp(FnId id) { return id == FnId::sin || id == FnId::cos || id == FnId::exp; }

// A template of a table filled with its values ("{}" each).
template <class... A>
std::string fill(std::string_view tpl, const A&... args) {
  return fmt::vformat(tpl, fmt::make_format_args(args...));
}

}  // namespace vantorel::lean::detail
