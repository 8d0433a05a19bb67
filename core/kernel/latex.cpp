// The LaTeX printer.
#include "core/kernel/latex.hpp"

#include <algorithm>

#include "core/kernel/display.hpp"

namespace vantorel::display {

namespace {

// A leading minus lowers the precedence from kAtom to kNegative (25), which base_wraps tests
// against kPower (30). So −2 as the base of a power is parenthesized, while 5 stays bare.
DisplayFragment signed_number(std::string text) {
  const std::uint32_t p = text.starts_with('-') ? prec::kNegative : prec::kAtom;
  return {std::move(text), p};
}

// Both parts go in unwrapped because the braces delimit them, so a sum needs no parentheses as a
// numerator or denominator.
std::string frac(std::string_view num, std::string_view den) {
  std::string s = R"(\frac{)";
  s += num;
  s += "}{";
  s += den;
  s += '}';
  return s;
}

// base^e, braced unless the exponent is a single character.
std::string superscript(std::string base, std::string_view exp) {
  // Counting scalars rather than bytes lets a one-character exponent that takes several bytes go
  // unbraced too: "2" gives x^2, while "10" and "-1" need x^{10} and x^{-1}, since ^ takes just
  // one token. The base must arrive already wrapped.
  if (scalar_count(exp) == 1) {
    base += '^';
    base += exp;
  } else {
    base += "^{";
    base += exp;
    base += '}';
  }
  return base;
}

std::string latex_symbol_command(std::string_view name) {
  const SymbolName* s = find_symbol_name(name);
  return std::string(s ? s->latex : name);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Pieces joined by a space, or by "\cdot" before a piece that starts like a number.
std::string latex_join_factors(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) {
      const char c = pieces[i].empty() ? '\0' : pieces[i][0];
      // Math mode ignores plain spaces, so "2" followed by "3^x" would read as 23^x without the
      // dot. A piece that starts with a letter or a command needs only the space.
      out += (is_ascii_digit(c) || c == '.') ? R"( \cdot )" : " ";
    }
    out += pieces[i];
  }
  return out;
}

// At least one list must be non-empty, which product_text ensures. A fractional coefficient stays
// a piece of the numerator, so 2/3 · x · y^-1 becomes \frac{\frac{2}{3} x}{y}.
std::string latex_quotient(const std::vector<std::string>& num, const std::vector<std::string>& den) {
  if (num.empty()) return frac("1", latex_join_factors(den));
  if (den.empty()) return latex_join_factors(num);
  return frac(latex_join_factors(num), latex_join_factors(den));
}

std::string latex_fraction(const BigInt& n, const BigInt& d) { return frac(n.to_string(), d.to_string()); }

// Indexed by the value of PredicateKind, so the entries must keep the enum's order. The last three
// (Not, True, False) are empty because predicate_text returns before it asks for their operator.
constexpr std::string_view kLatexOps[kPredicateKindCount] = {
    "<", R"(\le)", ">", R"(\ge)", "=", R"(\ne)", R"(\land)", R"(\lor)", "", "", ""};

// Ties the shared layout back to this printer: latex() hands a sum, product or predicate to
// layout.cpp together with kLatex, and the layout calls render, which is latex() again, for the
// children. The designated initializers must follow the member order of Notation.
constexpr Notation kLatex{
    .render = latex,
    .open = R"(\left()",
    .close = R"(\right))",
    .fraction = latex_fraction,
    .power = superscript,
    .quotient = latex_quotient,
    .reciprocal_wraps_as_factor = true,
    .top = R"(\top)",
    .bottom = R"(\bot)",
    .not_prefix = R"(\lnot )",
    .empty_not = R"(\lnot \left(\right))",
    .op = [](PredicateKind k) { return kLatexOps[static_cast<int>(k)]; },
};

std::string wrapped(DisplayFragment f, bool wrap) { return display::wrapped(kLatex, std::move(f), wrap); }

std::string latex_power(const ExprPool& pool, ExprId base, ExprId exp) {
  const ExprData& e = pool.node(exp);
  if (const auto* r = e.get_if<node::Rational>()) {
    const BigInt q = r->value.den();
    // Only unit fractions become roots: 1/3 gives \sqrt[3]{x}, while 2/3 and −1/2 fall through to
    // a superscript. The test q > 1 keeps the Rational 1/1 from printing as a first root, and a
    // denominator beyond 64 bits also stays a superscript.
    if (mpz_cmp_ui(mpq_numref(r->value.get()), 1) == 0 && q.fits_i64() && q.to_i64() > 1) {
      const std::string b = latex(pool, base).text;
      if (q.to_i64() == 2) return R"(\sqrt{)" + b + "}";
      return R"(\sqrt[)" + q.to_string() + "]{" + b + "}";
    }
  }
  // Just the Integer −1 turns into a fraction here. A lone x^-2 prints as x^{-2}; inside a
  // product, denominator_factor moves it below the bar instead.
  if (const auto* i = e.get_if<node::Integer>(); i && mpz_cmp_si(i->value.get(), -1) == 0) {
    DisplayFragment b = latex(pool, base);
    // The wrap decision has to be made before the call: it reads b.text, which the move may empty,
    // and the evaluation order of function arguments is unspecified.
    const bool wrap = factor_wraps(b);
    return frac("1", wrapped(std::move(b), wrap));
  }
  DisplayFragment b = latex(pool, base);
  // base_wraps also holds for precedence equal to kPower, so a power of a power prints as
  // \left(x^2\right)^3. Without the parentheses, x^2^3 is a double superscript error in LaTeX.
  const bool wrap = base_wraps(b);
  return superscript(wrapped(std::move(b), wrap), latex(pool, exp).text);
}

// The head its function row gives, else \operatorname{name}.
std::string function_head(const node::Func& f) {
  const std::string_view name = f.name;
  // The check against FnId::none comes first, so function_info is asked only about functions that
  // have an id. A row with an empty latex field uses the generic head as well.
  if (f.id != FnId::none && !function_info(f.id).latex.empty())
    return std::string(function_info(f.id).latex);
  // A bare underscore would start a subscript, so my_fn is written as my\_fn.
  return R"(\operatorname{)" + escape_char(name, '_', R"(\_)") + "}";
}

// Whole forms need their arguments; with too few, the call falls back to the
// generic head(args) form, which shows exactly what the node holds.
std::string latex_special_function(const ExprPool& pool, const node::Func& f) {
  // Arguments are rendered once, up front and without parentheses, since each form below brings
  // its own delimiters.
  std::vector<std::string> a;
  a.reserve(f.args.size());
  for (ExprId arg : f.args) a.push_back(latex(pool, arg).text);
  const std::size_t n = a.size();
  if (n >= 1) {
    if (f.id == FnId::exp) return superscript("e", a[0]);
    if (f.id == FnId::sqrt) return R"(\sqrt{)" + a[0] + "}";
    if (f.id == FnId::abs) return R"(\left|)" + a[0] + R"(\right|)";
    if (f.id == FnId::floor) return R"(\lfloor )" + a[0] + R"( \rfloor)";
    if (f.id == FnId::ceil) return R"(\lceil )" + a[0] + R"( \rceil)";
    if (f.id == FnId::EllipticK) return R"(K\!\left()" + a[0] + R"(\right))";
    // EllipticE has two whole forms. The test n == 1 keeps a two-argument call out of this one, so
    // that it reaches the form with the bar below.
    if (f.id == FnId::EllipticE && n == 1) return R"(E\!\left()" + a[0] + R"(\right))";
  }
  if (n >= 2) {
    if (f.id == FnId::EllipticE)
      return R"(E\!\left()" + a[0] + R"(\,\middle|\,)" + a[1] + R"(\right))";
    if (f.id == FnId::EllipticF)
      return R"(F\!\left()" + a[0] + R"(\,\middle|\,)" + a[1] + R"(\right))";
  }
  if (n >= 3 && f.id == FnId::EllipticPi)
    return R"(\Pi\!\left()" + a[0] + ";" + a[1] + R"(\,\middle|\,)" + a[2] + R"(\right))";
  std::string out = function_head(f) + R"(\!\left()";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += a[i];
  }
  return out + R"(\right))";
}

// Each row prints the value before its condition, the reverse of the stored pair. The default
// closes the list as the "otherwise" row, and it is the only row when there are no branches.
std::string latex_piecewise(const ExprPool& pool, const node::Piecewise& p) {
  std::string out = R"(\begin{cases} )";
  for (const auto& [cond, value] : p.branches) {
    out += latex(pool, value).text;
    out += R"( & \text{if } )";
    out += latex(pool, cond).text;
    out += R"( \\ )";
  }
  out += latex(pool, p.default_value).text;
  out += R"( & \text{otherwise} \end{cases})";
  return out;
}

}  // namespace

DisplayFragment latex_float(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  // An "e" at the very end has no exponent after it and is left in the text. Otherwise "1.5e+10"
  // splits into "1.5" and "10" and gives 1.5 \times 10^{10}; a minus in the exponent is kept.
  if (e != std::string_view::npos && e + 1 < text.size()) {
    std::string_view exp = text.substr(e + 1);
    if (exp.starts_with('+')) exp.remove_prefix(1);
    std::string out(text.substr(0, e));
    out += R"( \times 10^{)";
    out += exp;
    out += '}';
    // The text is now a product, so a power of it is parenthesized. A negative mantissa needs no
    // lower precedence, because factor_wraps looks at the leading minus itself.
    return {std::move(out), prec::kProduct};
  }
  return signed_number(std::string(text));
}

// The whole name is looked up first, then split at the first underscore, then at trailing digits.
// Only the part before the split is looked up as a Greek name; the subscript is copied as it
// stands.
std::string latex_symbol(std::string_view name) {
  if (const SymbolName* s = find_symbol_name(name)) return std::string(s->latex);
  if (const std::size_t u = name.find('_'); u != std::string_view::npos) {
    return "{" + latex_symbol_command(name.substr(0, u)) + "}_{" + std::string(name.substr(u + 1)) +
           "}";
  }
  const auto digit = std::find_if(name.begin(), name.end(), is_ascii_digit);
  // Splits only letters followed by digits up to the end: "x12" becomes {x}_{12}, while "x1y" and
  // "12" are printed unchanged.
  if (digit != name.end() && digit != name.begin() &&
      std::all_of(name.begin(), digit, is_ascii_letter) &&
      std::all_of(digit, name.end(), is_ascii_digit)) {
    const auto at = static_cast<std::size_t>(digit - name.begin());
    return "{" + latex_symbol_command(name.substr(0, at)) + "}_{" + std::string(name.substr(at)) +
           "}";
  }
  return std::string(name);
}

DisplayFragment latex(const ExprPool& pool, ExprId id) {
  return std::visit(
      [&](const auto& n) -> DisplayFragment {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, node::Symbol>) {
          return {latex_symbol(n.name), prec::kAtom};
        } else if constexpr (std::is_same_v<T, node::Integer>) {
          return signed_number(n.value.to_string());
        } else if constexpr (std::is_same_v<T, node::Rational>) {
          const BigInt p = n.value.num();
          if (n.value.den_is_one()) return signed_number(p.to_string());
          std::string t = frac(magnitude_text(p), n.value.den().to_string());
          // The minus stands before the fraction, not in its numerator: −2/3 gives -\frac{2}{3}.
          // As a factor it is then parenthesized because of its first character.
          return {p.sign() < 0 ? "-" + t : t, prec::kProduct};
        } else if constexpr (std::is_same_v<T, node::Float>) {
          return latex_float(n.value.to_display_string());
        } else if constexpr (std::is_same_v<T, node::Add>) {
          return sum_fragment(kLatex, pool, n.terms);
        } else if constexpr (std::is_same_v<T, node::Mul>) {
          return product_fragment(kLatex, pool, n.factors);
        } else if constexpr (std::is_same_v<T, node::Pow>) {
          return {latex_power(pool, n.base, n.exp), prec::kPower};
        } else if constexpr (std::is_same_v<T, node::Func>) {
          // exp prints as e^{…}, so it carries the precedence of a power and is parenthesized when
          // raised again. The other forms are closed by their own delimiters and count as atoms.
          return {latex_special_function(pool, n), n.id == FnId::exp ? prec::kPower : prec::kAtom};
        } else if constexpr (std::is_same_v<T, node::Piecewise>) {
          return {latex_piecewise(pool, n), prec::kAtom};
        } else if constexpr (std::is_same_v<T, node::Predicate>) {
          return predicate_fragment(kLatex, pool, n);
        } else if constexpr (std::is_same_v<T, node::Forall> || std::is_same_v<T, node::Exists>) {
          std::string out = std::is_same_v<T, node::Forall> ? R"(\forall )" : R"(\exists )";
          out += latex(pool, n.var).text;
          out += R"( \, . \, )";
          out += latex(pool, n.body).text;
          // The body is not wrapped, as it runs to the end of the text. The lowest precedence
          // makes an enclosing And, Or, Not or relation parenthesize the whole quantifier.
          return {std::move(out), prec::kQuantifier};
        } else if constexpr (std::is_same_v<T, node::BigO>) {
          return {R"(\mathcal{O}\!\left()" + latex(pool, n.arg).text + R"(\right))", prec::kAtom};
        } else {
          // The last branch takes whatever is left, so the assertion stops the build if a new node
          // kind is added without a branch of its own.
          static_assert(std::is_same_v<T, node::RootSum>);
          DisplayFragment body = latex(pool, n.body);
          // A body that is itself a sum is parenthesized; otherwise its later terms would seem to
          // stand outside the \sum.
          const bool wrap = body_wraps(body);
          std::string out = R"(\sum_{)" + latex(pool, n.var).text + R"( \, : \, )" +
                            latex(pool, n.poly).text + " = 0} " + wrapped(std::move(body), wrap);
          return {std::move(out), prec::kSum};
        }
      },
      static_cast<const ExprVariant&>(pool.node(id)));
}

std::string to_latex(const ExprPool& pool, ExprId id) { return latex(pool, id).text; }

}  // namespace vantorel::display
