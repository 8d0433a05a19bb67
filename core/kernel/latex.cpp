// The LaTeX printer, and the coefficient, run and name helpers it shares with
// the Unicode printer.
#include "core/kernel/latex.hpp"

#include <algorithm>
#include <limits>

#include "core/kernel/display.hpp"

namespace vantorel::display {

// ---- shared helpers -------------------------------------------------------------

namespace {

constexpr SymbolName kSymbolNames[] = {
    {"alpha", R"(\alpha)", "α"}, {"Alpha", R"(\Alpha)", "Α"},
    {"beta", R"(\beta)", "β"}, {"Beta", R"(\Beta)", "Β"},
    {"gamma", R"(\gamma)", "γ"}, {"Gamma", R"(\Gamma)", "Γ"},
    {"delta", R"(\delta)", "δ"}, {"Delta", R"(\Delta)", "Δ"},
    {"epsilon", R"(\epsilon)", "ε"}, {"Epsilon", R"(\Epsilon)", "Ε"},
    {"zeta", R"(\zeta)", "ζ"}, {"Zeta", R"(\Zeta)", "Ζ"},
    {"eta", R"(\eta)", "η"}, {"Eta", R"(\Eta)", "Η"},
    {"theta", R"(\theta)", "θ"}, {"Theta", R"(\Theta)", "Θ"},
    {"iota", R"(\iota)", "ι"}, {"Iota", R"(\Iota)", "Ι"},
    {"kappa", R"(\kappa)", "κ"}, {"Kappa", R"(\Kappa)", "Κ"},
    {"lambda", R"(\lambda)", "λ"}, {"lamda", R"(\lambda)", "λ"},
    {"Lambda", R"(\Lambda)", "Λ"},
    {"mu", R"(\mu)", "μ"}, {"Mu", R"(\Mu)", "Μ"},
    {"nu", R"(\nu)", "ν"}, {"Nu", R"(\Nu)", "Ν"},
    {"xi", R"(\xi)", "ξ"}, {"Xi", R"(\Xi)", "Ξ"},
    {"pi", R"(\pi)", "π"}, {"Pi", R"(\Pi)", "Π"},
    {"rho", R"(\rho)", "ρ"}, {"Rho", R"(\Rho)", "Ρ"},
    {"sigma", R"(\sigma)", "σ"}, {"Sigma", R"(\Sigma)", "Σ"},
    {"tau", R"(\tau)", "τ"}, {"Tau", R"(\Tau)", "Τ"},
    {"upsilon", R"(\upsilon)", "υ"}, {"Upsilon", R"(\Upsilon)", "Υ"},
    {"phi", R"(\phi)", "φ"}, {"Phi", R"(\Phi)", "Φ"},
    {"chi", R"(\chi)", "χ"}, {"Chi", R"(\Chi)", "Χ"},
    {"psi", R"(\psi)", "ψ"}, {"Psi", R"(\Psi)", "Ψ"},
    {"omega", R"(\omega)", "ω"}, {"Omega", R"(\Omega)", "Ω"},
    {"oo", R"(\infty)", "∞"}, {"inf", R"(\infty)", "∞"},
};

constexpr std::uint32_t kPredicatePrec[kPredicateKindCount] = {
    prec::kCompare, prec::kCompare, prec::kCompare, prec::kCompare, prec::kCompare,
    prec::kCompare, prec::kAnd,     prec::kOr,      prec::kNot,     prec::kAtom,
    prec::kAtom};

}  // namespace

std::uint32_t predicate_prec(PredicateKind k) { return kPredicatePrec[static_cast<int>(k)]; }

const SymbolName* find_symbol_name(std::string_view name) {
  for (const SymbolName& s : kSymbolNames)
    if (s.name == name) return &s;
  return nullptr;
}

std::size_t scalar_count(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

Coefficient gather_coefficient(const ExprPool& pool, const IdList& factors) {
  Coefficient c;
  for (ExprId f : factors) {
    const ExprData& n = pool.node(f);
    if (const auto* i = n.get_if<node::Integer>()) {
      mpz_mul(c.num.get(), c.num.get(), i->value.get());
    } else if (const auto* r = n.get_if<node::Rational>()) {
      mpz_mul(c.num.get(), c.num.get(), mpq_numref(r->value.get()));
      mpz_mul(c.den.get(), c.den.get(), mpq_denref(r->value.get()));
    } else {
      c.others.push_back(f);
    }
  }
  return c;
}

std::vector<FactorRun> group_factor_runs(const IdList& ids) {
  std::vector<FactorRun> runs;
  for (ExprId id : ids) {
    if (!runs.empty() && runs.back().id == id) ++runs.back().count;
    else runs.push_back({id, 1});
  }
  return runs;
}

std::optional<DenominatorFactor> denominator_factor(const ExprPool& pool, const FactorRun& run) {
  const auto* p = pool.node(run.id).get_if<node::Pow>();
  if (!p) return std::nullopt;
  const auto* e = pool.node(p->exp).get_if<node::Integer>();
  if (!e || e->value.sign() >= 0 || !e->value.fits_i64()) return std::nullopt;
  const std::int64_t ev = e->value.to_i64();
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // |e| as unsigned is exact even for the most negative value.
  const std::uint64_t mag = 0 - static_cast<std::uint64_t>(ev);
  std::uint64_t h = 0;
  if (__builtin_mul_overflow(mag, run.count, &h) || h > kMax) h = kMax;
  return DenominatorFactor{p->base, h, ev == -1 && run.count == 1};
}

std::string magnitude_text(const BigInt& v) {
  std::string s = v.to_string();
  if (s.starts_with('-')) s.erase(0, 1);
  return s;
}

std::string join_signed_terms(const ExprPool& pool, const IdList& terms,
                              SignedTerm (*term)(const ExprPool&, ExprId)) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    SignedTerm t = term(pool, terms[i]);
    if (i == 0) out += t.sign < 0 ? "-" : "";
    else out += t.sign < 0 ? " - " : " + ";
    out += t.text;
  }
  return out;
}

// ---- LaTeX ---------------------------------------------------------------------

namespace {


DisplayFragment signed_number(std::string text) {
  const std::uint32_t p = text.starts_with('-') ? prec::kNegative : prec::kAtom;
  return {std::move(text), p};
}

std::string frac(std::string_view num, std::string_view den) {
  std::string s = R"(\frac{)";
  s += num;
  s += "}{";
  s += den;
  s += '}';
  return s;
}

std::string wrapped(DisplayFragment f, bool wrap) {
  if (!wrap) return std::move(f.text);
  return R"(\left()" + f.text + R"(\right))";
}

// base^e, braced unless the exponent is a single character.
std::string superscript(std::string base, std::string_view exp) {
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

SignedTerm latex_product(const ExprPool& pool, const IdList& factors);

SignedTerm latex_signed_term(const ExprPool& pool, ExprId term) {
  const ExprData& n = pool.node(term);
  if (const auto* m = n.get_if<node::Mul>()) return latex_product(pool, m->factors);
  if (const auto* r = n.get_if<node::Rational>()) {
    const BigInt p = r->value.num();
    std::string mag = magnitude_text(p);
    if (!r->value.den_is_one()) mag = frac(mag, r->value.den().to_string());
    return {p.sign() < 0 ? -1 : 1, std::move(mag)};
  }
  if (const auto* i = n.get_if<node::Integer>())
    return {i->value.sign() < 0 ? -1 : 1, magnitude_text(i->value)};
  DisplayFragment f = latex(pool, term);
  if (n.is<node::Float>() && f.text.starts_with('-')) return {-1, f.text.substr(1)};
  return {1, std::move(f.text)};
}

std::string latex_sum(const ExprPool& pool, const IdList& terms) {
  return join_signed_terms(pool, terms, latex_signed_term);
}

// Pieces joined by a space, or by "\cdot" before a piece that starts like a number.
std::string latex_join_factors(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) {
      const char c = pieces[i].empty() ? '\0' : pieces[i][0];
      out += (is_ascii_digit(c) || c == '.') ? R"( \cdot )" : " ";
    }
    out += pieces[i];
  }
  return out;
}

SignedTerm latex_product(const ExprPool& pool, const IdList& factors) {
  Coefficient co = gather_coefficient(pool, factors);
  int sign = 1;
  if (co.num.sign() < 0) {
    sign = -1;
    mpz_neg(co.num.get(), co.num.get());
  }
  std::vector<std::string> num, den;
  for (const FactorRun& run : group_factor_runs(co.others)) {
    if (auto d = denominator_factor(pool, run)) {
      DisplayFragment b = latex(pool, d->base);
      if (d->plain_reciprocal) {
        const bool wrap = factor_wraps(b);
        den.push_back(wrapped(std::move(b), wrap));
      } else {
        const bool wrap = base_wraps(b);
        den.push_back(superscript(wrapped(std::move(b), wrap), std::to_string(d->power)));
      }
      continue;
    }
    DisplayFragment f = latex(pool, run.id);
    if (run.count == 1) {
      const bool wrap = factor_wraps(f);
      num.push_back(wrapped(std::move(f), wrap));
    } else {
      const bool wrap = base_wraps(f);
      num.push_back(superscript(wrapped(std::move(f), wrap), std::to_string(run.count)));
    }
  }
  const bool den_one = mpz_cmp_ui(co.den.get(), 1) == 0;
  if (!(den_one && mpz_cmp_ui(co.num.get(), 1) == 0)) {
    num.insert(num.begin(),
               den_one ? co.num.to_string() : frac(co.num.to_string(), co.den.to_string()));
  }
  std::string text;
  if (num.empty() && den.empty()) text = "1";
  else if (num.empty()) text = frac("1", latex_join_factors(den));
  else if (den.empty()) text = latex_join_factors(num);
  else text = frac(latex_join_factors(num), latex_join_factors(den));
  return {sign, std::move(text)};
}

std::string latex_power(const ExprPool& pool, ExprId base, ExprId exp) {
  const ExprData& e = pool.node(exp);
  if (const auto* r = e.get_if<node::Rational>()) {
    const BigInt q = r->value.den();
    if (mpz_cmp_ui(mpq_numref(r->value.get()), 1) == 0 && q.fits_i64() && q.to_i64() > 1) {
      const std::string b = latex(pool, base).text;
      if (q.to_i64() == 2) return R"(\sqrt{)" + b + "}";
      return R"(\sqrt[)" + q.to_string() + "]{" + b + "}";
    }
  }
  if (const auto* i = e.get_if<node::Integer>(); i && mpz_cmp_si(i->value.get(), -1) == 0) {
    DisplayFragment b = latex(pool, base);
    const bool wrap = factor_wraps(b);
    return frac("1", wrapped(std::move(b), wrap));
  }
  DisplayFragment b = latex(pool, base);
  const bool wrap = base_wraps(b);
  return superscript(wrapped(std::move(b), wrap), latex(pool, exp).text);
}

// The head its function row gives, else \operatorname{name}.
std::string function_head(const node::Func& f) {
  const std::string_view name = f.name;
  if (f.id != FnId::none && !function_info(f.id).latex.empty())
    return std::string(function_info(f.id).latex);
  return R"(\operatorname{)" + escape_char(name, '_', R"(\_)") + "}";
}

// Whole forms need their arguments; with too few, the call falls back to the
// generic head(args) form, which shows exactly what the node holds.
std::string latex_special_function(const ExprPool& pool, const node::Func& f) {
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

constexpr std::string_view kLatexOps[kPredicateKindCount] = {
    "<", R"(\le)", ">", R"(\ge)", "=", R"(\ne)", R"(\land)", R"(\lor)", "", "", ""};

std::string latex_predicate(const ExprPool& pool, const node::Predicate& p) {
  switch (p.kind) {
    case PredicateKind::True: return R"(\top)";
    case PredicateKind::False: return R"(\bot)";
    case PredicateKind::Not: {
      // A Not without its argument only comes from a foreign file: show the gap.
      if (p.args.empty()) return R"(\lnot \left(\right))";
      DisplayFragment a = latex(pool, p.args[0]);
      const bool wrap = not_wraps(a);
      return R"(\lnot )" + wrapped(std::move(a), wrap);
    }
    default: break;
  }
  const std::uint32_t own = predicate_prec(p.kind);
  const std::string sep = fmt::format(" {} ", kLatexOps[static_cast<int>(p.kind)]);
  std::string out;
  for (std::size_t i = 0; i < p.args.size(); ++i) {
    if (i) out += sep;
    DisplayFragment a = latex(pool, p.args[i]);
    const bool wrap = a.prec < own;
    out += wrapped(std::move(a), wrap);
  }
  return out;
}

}  // namespace

DisplayFragment latex_float(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  if (e != std::string_view::npos && e + 1 < text.size()) {
    std::string_view exp = text.substr(e + 1);
    if (exp.starts_with('+')) exp.remove_prefix(1);
    std::string out(text.substr(0, e));
    out += R"( \times 10^{)";
    out += exp;
    out += '}';
    return {std::move(out), prec::kProduct};
  }
  return signed_number(std::string(text));
}

std::string latex_symbol(std::string_view name) {
  if (const SymbolName* s = find_symbol_name(name)) return std::string(s->latex);
  if (const std::size_t u = name.find('_'); u != std::string_view::npos) {
    return "{" + latex_symbol_command(name.substr(0, u)) + "}_{" + std::string(name.substr(u + 1)) +
           "}";
  }
  const auto digit = std::find_if(name.begin(), name.end(), is_ascii_digit);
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
          return {p.sign() < 0 ? "-" + t : t, prec::kProduct};
        } else if constexpr (std::is_same_v<T, node::Float>) {
          return latex_float(n.value.to_display_string());
        } else if constexpr (std::is_same_v<T, node::Add>) {
          return {latex_sum(pool, n.terms), prec::kSum};
        } else if constexpr (std::is_same_v<T, node::Mul>) {
          SignedTerm t = latex_product(pool, n.factors);
          return {t.sign < 0 ? "-" + t.text : std::move(t.text), prec::kProduct};
        } else if constexpr (std::is_same_v<T, node::Pow>) {
          return {latex_power(pool, n.base, n.exp), prec::kPower};
        } else if constexpr (std::is_same_v<T, node::Func>) {
          return {latex_special_function(pool, n), n.id == FnId::exp ? prec::kPower : prec::kAtom};
        } else if constexpr (std::is_same_v<T, node::Piecewise>) {
          return {latex_piecewise(pool, n), prec::kAtom};
        } else if constexpr (std::is_same_v<T, node::Predicate>) {
          return {latex_predicate(pool, n), predicate_prec(n.kind)};
        } else if constexpr (std::is_same_v<T, node::Forall> || std::is_same_v<T, node::Exists>) {
          std::string out = std::is_same_v<T, node::Forall> ? R"(\forall )" : R"(\exists )";
          out += latex(pool, n.var).text;
          out += R"( \, . \, )";
          out += latex(pool, n.body).text;
          return {std::move(out), prec::kQuantifier};
        } else if constexpr (std::is_same_v<T, node::BigO>) {
          return {R"(\mathcal{O}\!\left()" + latex(pool, n.arg).text + R"(\right))", prec::kAtom};
        } else {
          static_assert(std::is_same_v<T, node::RootSum>);
          DisplayFragment body = latex(pool, n.body);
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
