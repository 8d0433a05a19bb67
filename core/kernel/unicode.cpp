// The Unicode printer: its own notation for the layout it shares with the
// LaTeX printer (layout.hpp), and its own forms of the other nodes.
#include "core/kernel/unicode.hpp"

#include <algorithm>
#include <vector>

namespace vantorel::display {

namespace {

// Indexed by digit value. Strings, not chars, because each of these takes several bytes in UTF-8.
constexpr std::string_view kSuperscripts[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};

struct VulgarFraction {
  unsigned n, d;
  std::string_view text;
};
// Pairs are matched exactly as listed, in lowest terms and positive: 2/4 or -1/2 would not find
// "½".
constexpr VulgarFraction kVulgarFractions[] = {
    {1, 2, "½"}, {1, 3, "⅓"}, {1, 4, "¼"}, {1, 5, "⅕"}, {1, 6, "⅙"}, {1, 7, "⅐"},
    {1, 8, "⅛"}, {1, 9, "⅑"}, {1, 10, "⅒"}, {2, 3, "⅔"}, {2, 5, "⅖"}, {3, 4, "¾"},
    {3, 5, "⅗"}, {3, 8, "⅜"}, {4, 5, "⅘"}, {5, 6, "⅚"}, {5, 8, "⅝"}, {7, 8, "⅞"},
};


// base followed by the superscript exponent, or base^(exponent).
std::string superscript_power(std::string base, std::string_view exp) {
  // An exponent of "-2" gives e⁻², while "x+1" has a character without a superscript here and
  // gives e^(x+1).
  if (auto sup = superscript(exp)) return base + *sup;
  return base + "^(" + std::string(exp) + ")";
}

std::string join_dot(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += "·";
    out += pieces[i];
  }
  return out;
}

// An empty numerator prints as 1. With one denominator piece, a·b over c is "a·b/c"; with several,
// both sides are bracketed, as in "(a)/(b·c)", so that the slash covers the whole product.
std::string unicode_quotient(const std::vector<std::string>& num, const std::vector<std::string>& den) {
  if (den.empty()) return join_dot(num);
  const std::string n = num.empty() ? "1" : join_dot(num);
  const std::string d = join_dot(den);
  return den.size() == 1 ? n + "/" + d : "(" + n + ")/(" + d + ")";
}

// The table that the shared layout code works through. Its render entry is unicode itself, so
// sums, products and predicates laid out there come back here for their operands.
constexpr Notation kUnicode{
    .render = unicode,
    .open = "(",
    .close = ")",
    .fraction = unicode_fraction,
    .power = superscript_power,
    .quotient = unicode_quotient,
    .reciprocal_wraps_as_factor = false,
    .top = "⊤",
    .bottom = "⊥",
    .not_prefix = "¬",
    .empty_not = "¬()",
    .op = predicate_kind_symbol,
};

std::string wrapped(DisplayFragment f, bool wrap) {
  return display::wrapped(kUnicode, std::move(f), wrap);
}

std::string wrapped_base(const ExprPool& pool, ExprId id) {
  DisplayFragment f = unicode(pool, id);
  // Decided before f is moved from on the next line.
  const bool wrap = base_wraps(f);
  return wrapped(std::move(f), wrap);
}

// Tries a root sign first, then a superscript, then the general ^(...) form. Each to_i64 is
// guarded by fits_i64, so an exponent too large for 64 bits ends in the last form.
std::string unicode_power(const ExprPool& pool, ExprId base, ExprId exp) {
  const ExprData& e = pool.node(exp);
  if (const auto* r = e.get_if<node::Rational>()) {
    const BigInt p = r->value.num(), q = r->value.den();
    // Only a numerator of exactly 1 makes a root: x^(1/2) is √x and x^(1/5) is ⁵√x, but x^(2/3)
    // falls through to x^(⅔) and x^(-1/2) to x^(-½).
    if (p.fits_i64() && p.to_i64() == 1 && q.fits_i64() && q.to_i64() >= 2) {
      const std::string b = wrapped_base(pool, base);
      switch (q.to_i64()) {
        case 2: return "√" + b;
        case 3: return "∛" + b;
        case 4: return "∜" + b;
        default: return *superscript(q.to_string()) + "√" + b;
      }
    }
  }
  const std::string b = wrapped_base(pool, base);
  std::optional<BigInt> k;
  if (const auto* i = e.get_if<node::Integer>()) k = i->value;
  else if (const auto* r = e.get_if<node::Rational>(); r && r->value.den_is_one()) k = r->value.num();
  if (k && k->fits_i64()) {
    if (k->to_i64() == 1) return b;
    // The decimal text of an integer holds only digits and perhaps a leading minus, so superscript
    // has a value here.
    return b + *superscript(k->to_string());
  }
  return b + "^(" + unicode(pool, exp).text + ")";
}

std::string unicode_function(const ExprPool& pool, const node::Func& f) {
  std::vector<std::string> a;
  a.reserve(f.args.size());
  for (ExprId arg : f.args) a.push_back(unicode(pool, arg).text);
  const std::string_view name = f.name;
  // Whole forms need their argument; without one the call falls back to the
  // generic name(args) form.
  if (!a.empty()) {
    // Bars look the same on both sides, so an argument that already contains one is bracketed: the
    // absolute value of |x| prints as |(|x|)|.
    if (f.id == FnId::abs)
      return a[0].find('|') == std::string::npos ? "|" + a[0] + "|" : "|(" + a[0] + ")|";
    if (f.id == FnId::exp) return superscript_power("e", a[0]);
    // Rendered again from the id, because the plain text in a[0] no longer carries the level that
    // decides about brackets.
    if (f.id == FnId::sqrt) return "√" + wrapped_base(pool, f.args[0]);
    if (f.id == FnId::floor) return "⌊" + a[0] + "⌋";
    if (f.id == FnId::ceil) return "⌈" + a[0] + "⌉";
  }
  // The id is tested first, so function_info is not asked about FnId::none. Without a Unicode head
  // the stored name is used.
  const bool has_head = f.id != FnId::none && !function_info(f.id).unicode.empty();
  std::string out(has_head ? function_info(f.id).unicode : name);
  out += '(';
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i) out += ", ";
    out += a[i];
  }
  return out + ")";
}

std::string unicode_piecewise(const ExprPool& pool, const node::Piecewise& p) {
  std::string out = "{ ";
  for (const auto& [cond, value] : p.branches) {
    out += unicode(pool, value).text;
    out += "  if ";
    out += unicode(pool, cond).text;
    // The two spaces put the next line under the text that follows "{ ".
    out += "\n  ";
  }
  out += unicode(pool, p.default_value).text;
  out += "  otherwise }";
  return out;
}

}  // namespace

// Empty text gives an empty string, not nullopt.
std::optional<std::string> superscript(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += kSuperscripts[c - '0'];
    else if (c == '+') out += "⁺";
    else if (c == '-') out += "⁻";
    else return std::nullopt;
  }
  return out;
}

std::string unicode_fraction(const BigInt& n, const BigInt& d) {
  for (const VulgarFraction& v : kVulgarFractions)
    if (mpz_cmp_ui(n.get(), v.n) == 0 && mpz_cmp_ui(d.get(), v.d) == 0) return std::string(v.text);
  // The "/" matters to the caller, which looks for it to choose the precedence level.
  return n.to_string() + "/" + d.to_string();
}

std::string_view unicode_symbol_name(std::string_view name) {
  const SymbolName* s = find_symbol_name(name);
  // An unlisted name comes back as the same view, so the result lives only as long as the caller's
  // string.
  return s ? s->unicode : name;
}

// Renders one node and recurses into its children. The level returned with the text tells the
// enclosing node how tightly it binds, so the parent decides about brackets.
DisplayFragment unicode(const ExprPool& pool, ExprId id) {
  return std::visit(
      [&](const auto& n) -> DisplayFragment {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Symbol>) {
          return {std::string(unicode_symbol_name(n.name)), prec::kAtom};
        } else if constexpr (std::is_same_v<T, node::Integer>) {
          std::string t = n.value.to_string();
          const std::uint32_t p = t.starts_with('-') ? prec::kNegative : prec::kAtom;
          return {std::move(t), p};
        } else if constexpr (std::is_same_v<T, node::Rational>) {
          // The sign is split off and the magnitude rendered alone, since the fraction table holds
          // positive pairs. -1/2 becomes "½" with "-" put in front.
          const BigInt p = n.value.num();
          BigInt mag = p;
          mpz_abs(mag.get(), mag.get());
          std::string t = n.value.den_is_one() ? mag.to_string() : unicode_fraction(mag, n.value.den());
          // "½" is a single character and counts as an atom, whereas "7/9" shows a slash and binds
          // like a product.
          const std::uint32_t level = t.find('/') != std::string::npos ? prec::kProduct : prec::kAtom;
          if (p.sign() >= 0) return {std::move(t), level};
          return {"-" + t, std::min(level, prec::kNegative)};
        } else if constexpr (std::is_same_v<T, node::Float>) {
          std::string t = n.value.to_display_string();
          // The exponent is tested before the sign, so "-1.5e10" gets the product level, not the
          // negative one.
          const std::uint32_t p = t.find_first_of("eE") != std::string::npos ? prec::kProduct
                                  : t.starts_with('-')                      ? prec::kNegative
                                                                            : prec::kAtom;
          return {std::move(t), p};
        } else if constexpr (std::is_same_v<T, node::Add>) {
          return sum_fragment(kUnicode, pool, n.terms);
        } else if constexpr (std::is_same_v<T, node::Mul>) {
          return product_fragment(kUnicode, pool, n.factors);
        } else if constexpr (std::is_same_v<T, node::Pow>) {
          return {unicode_power(pool, n.base, n.exp), prec::kPower};
        } else if constexpr (std::is_same_v<T, node::Func>) {
          // e² and √x have no closing delimiter, so they bind as powers; bars, floor and ceiling
          // signs and name(...) enclose their content.
          const bool tight = n.id == FnId::exp || n.id == FnId::sqrt;
          return {unicode_function(pool, n), tight ? prec::kPower : prec::kAtom};
        } else if constexpr (std::is_same_v<T, node::Piecewise>) {
          return {unicode_piecewise(pool, n), prec::kAtom};
        } else if constexpr (std::is_same_v<T, node::Predicate>) {
          return predicate_fragment(kUnicode, pool, n);
        } else if constexpr (std::is_same_v<T, node::Forall> || std::is_same_v<T, node::Exists>) {
          std::string out = std::is_same_v<T, node::Forall> ? "∀" : "∃";
          out += unicode(pool, n.var).text;
          out += '.';
          out += unicode(pool, n.body).text;
          return {std::move(out), prec::kQuantifier};
        } else if constexpr (std::is_same_v<T, node::BigO>) {
          return {"O(" + unicode(pool, n.arg).text + ")", prec::kAtom};
        } else {
          // The last branch takes whatever is left, so a node kind added to the variant without a
          // branch of its own stops the build here.
          static_assert(std::is_same_v<T, node::RootSum>);
          DisplayFragment body = unicode(pool, n.body);
          const bool wrap = body_wraps(body);
          // Reads as the sum of the body over the roots of poly, in the form ∑_{a:P=0} B. The wrap
          // flag is computed above, before body is moved.
          std::string out = "∑_{" + unicode(pool, n.var).text + ":" + unicode(pool, n.poly).text +
                            "=0} " + wrapped(std::move(body), wrap);
          return {std::move(out), prec::kSum};
        }
      },
      static_cast<const ExprVariant&>(pool.node(id)));
}

std::string to_unicode(const ExprPool& pool, ExprId id) { return unicode(pool, id).text; }

}  // namespace vantorel::display
