#include "core/kernel/rebuild.hpp"

#include <locale.h>
#include <wctype.h>

#include "core/simplify/rules.hpp"

namespace vantorel {

namespace {

// Decodes the first UTF-8 code point of s (0xFFFD when malformed).
char32_t first_code_point(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return c;
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || s.size() < static_cast<std::size_t>(len)) return 0xFFFD;
  char32_t cp = c & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return cp;
}

bool starts_lowercase(std::string_view name) {
  if (name.empty()) return false;
  const char32_t cp = first_code_point(name);
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  // Unicode's lowercase property from the C.UTF-8 tables, independent of the
  // process locale.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return utf8 && iswlower_l(static_cast<wint_t>(cp), utf8);
}

}  // namespace

namespace kernel {

ExprId substitute_by_name(ExprPool& pool, ExprId id, const std::map<std::string, ExprId>& bindings) {
  const ExprData& n = pool.node(id);
  auto rebuild_all = [&](const IdList& ids) {
    IdList out;
    out.reserve(ids.size());
    for (ExprId c : ids) out.push_back(substitute_by_name(pool, c, bindings));
    return out;
  };
  switch (n.kind()) {
    case ExprKind::Symbol: {
      const auto& s = n.as<node::Symbol>();
      if (!starts_lowercase(s.name)) return id;
      auto it = bindings.find(s.name);
      return it == bindings.end() ? id : it->second;
    }
    case ExprKind::Add: return pool.add(rebuild_all(n.as<node::Add>().terms));
    case ExprKind::Mul: return pool.mul(rebuild_all(n.as<node::Mul>().factors));
    case ExprKind::Pow: {
      const auto p = n.as<node::Pow>();
      return pool.pow(substitute_by_name(pool, p.base, bindings),
                      substitute_by_name(pool, p.exp, bindings));
    }
    case ExprKind::Func: {
      const auto& f = n.as<node::Func>();
      return pool.func(f.name, rebuild_all(f.args));
    }
    default: return id;
  }
}

IdList pow_each(ExprPool& pool, const IdList& bases, ExprId exponent) {
  IdList out;
  out.reserve(bases.size());
  for (ExprId b : bases) out.push_back(pool.pow(b, exponent));
  return out;
}

std::vector<std::pair<ExprId, ExprId>> drop_false_branches(
    const ExprPool& pool, const std::vector<std::pair<ExprId, ExprId>>& branches) {
  std::vector<std::pair<ExprId, ExprId>> out;
  for (const auto& br : branches) {
    const auto* p = pool.node(br.first).get_if<node::Predicate>();
    if (!(p && p->kind == PredicateKind::False)) out.push_back(br);
  }
  return out;
}

std::vector<IdList> integer_pairs(ExprPool& pool,
                                  const std::vector<std::pair<BigInt, BigInt>>& pairs) {
  std::vector<IdList> out;
  out.reserve(pairs.size());
  for (const auto& [a, b] : pairs) out.push_back({pool.integer_big(a), pool.integer_big(b)});
  return out;
}

IdList scaled_terms(ExprPool& pool, ExprId factor, std::size_t n, const IdList& terms) {
  IdList out;
  for (std::size_t i = 0; i < terms.size() && i < n; ++i) {
    out.push_back(rules::simplify(pool.mul({factor, terms[i]}), pool).value);
  }
  return out;
}

}  // namespace kernel

namespace expand {
IdList distribute_over_terms(ExprPool& pool, const IdList& terms, const IdList& others) {
  IdList out;
  out.reserve(terms.size());
  for (ExprId t : terms) {
    if (others.empty()) {
      out.push_back(t);
    } else {
      IdList f{t};
      f.insert(f.end(), others.begin(), others.end());
      out.push_back(pool.mul(std::move(f)));
    }
  }
  return out;
}
}  // namespace expand

}  // namespace vantorel
