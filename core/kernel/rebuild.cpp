#include "core/kernel/rebuild.hpp"

#include <locale.h>
#include <wctype.h>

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

std::vector<std::pair<ExprId, ExprId>> drop_false_branches(
    const ExprPool& pool, const std::vector<std::pair<ExprId, ExprId>>& branches) {
  std::vector<std::pair<ExprId, ExprId>> out;
  for (const auto& br : branches) {
    const auto* p = pool.node(br.first).get_if<node::Predicate>();
    if (!(p && p->kind == PredicateKind::False)) out.push_back(br);
  }
  return out;
}

}  // namespace kernel


}  // namespace vantorel
