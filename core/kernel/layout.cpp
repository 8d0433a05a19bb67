// The layout the LaTeX and Unicode printers share, and the coefficient, run
// and name helpers it is built from.
#include "core/kernel/layout.hpp"

#include <algorithm>
#include <limits>

namespace vantorel::display {

namespace {

// Names must match in full and in case, so "pi" and "Pi" are separate rows. Two spellings may
// share a symbol, as "lambda" and "lamda" do. The order of rows has no effect while names are
// unique.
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

// Indexed by the value of PredicateKind, so it must be kept in the enum's order: six relations,
// then And, Or, Not, True and False.
constexpr std::uint32_t kPredicatePrec[kPredicateKindCount] = {
    prec::kCompare, prec::kCompare, prec::kCompare, prec::kCompare, prec::kCompare,
    prec::kCompare, prec::kAnd,     prec::kOr,      prec::kNot,     prec::kAtom,
    prec::kAtom};

}  // namespace

std::uint32_t predicate_prec(PredicateKind k) { return kPredicatePrec[static_cast<int>(k)]; }

// The result points into the static table, so it stays valid for the whole run and is not the
// caller's to free.
const SymbolName* find_symbol_name(std::string_view name) {
  for (const SymbolName& s : kSymbolNames)
    if (s.name == name) return &s;
  return nullptr;
}

std::size_t scalar_count(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts the first
    // byte of each character: "α" is the bytes CE B1 and counts as 1. The input must be
    // well-formed UTF-8.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Starts from 1/1, so a product without numbers has coefficient 1. For example −2 · 3/4 · x gives
// num −6, den 4 and others {x}.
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
    // Only neighbours are merged, which keeps the stored order for factors that may not commute:
    // x, x, y, x gives the runs x twice, y once, x once.
    if (!runs.empty() && runs.back().id == id) ++runs.back().count;
    else runs.push_back({id, 1});
  }
  return runs;
}

// An empty result leaves the run in the numerator. That covers factors that aren't powers,
// exponents that are not Integer nodes (a Rational −1/2, for instance), exponents of zero or more,
// and those too large for 64 bits.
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
  // Three copies of b^-2 give 2 · 3 = 6. The second test is needed because an exponent of −2^63
  // has magnitude 2^63, which fits the unsigned type without overflow but exceeds the limit.
  if (__builtin_mul_overflow(mag, run.count, &h) || h > kMax) h = kMax;
  return DenominatorFactor{p->base, h, ev == -1 && run.count == 1};
}

std::string magnitude_text(const BigInt& v) {
  std::string s = v.to_string();
  if (s.starts_with('-')) s.erase(0, 1);
  return s;
}

std::string wrapped(const Notation& nt, DisplayFragment f, bool wrap) {
  if (!wrap) return std::move(f.text);
  std::string out(nt.open);
  out += f.text;
  out += nt.close;
  return out;
}

namespace {

// A term of a sum: products and exact numbers carry their sign apart, and so
// does a negative float.
SignedTerm signed_term(const Notation& nt, const ExprPool& pool, ExprId term) {
  const ExprData& n = pool.node(term);
  // Products go to product_text rather than through render, so that their sign comes back apart
  // from the text: x plus −2·y then reads "x - 2 y" instead of "x + -2 y".
  if (const auto* m = n.get_if<node::Mul>()) return product_text(nt, pool, m->factors);
  if (const auto* r = n.get_if<node::Rational>()) {
    const BigInt p = r->value.num();
    BigInt mag = p;
    mpz_abs(mag.get(), mag.get());
    std::string text = r->value.den_is_one() ? mag.to_string() : nt.fraction(mag, r->value.den());
    return {p.sign() < 0 ? -1 : 1, std::move(text)};
  }
  if (const auto* i = n.get_if<node::Integer>())
    return {i->value.sign() < 0 ? -1 : 1, magnitude_text(i->value)};
  DisplayFragment f = nt.render(pool, term);
  // A float has no separate magnitude helper, so its minus is cut from the rendered text. Other
  // kinds keep whatever text they render to and count as positive.
  if (n.is<node::Float>() && f.text.starts_with('-')) return {-1, f.text.substr(1)};
  return {1, std::move(f.text)};
}

// The child as the base of a power.
std::string base_text(const Notation& nt, const ExprPool& pool, ExprId id) {
  DisplayFragment f = nt.render(pool, id);
  const bool wrap = base_wraps(f);
  return wrapped(nt, std::move(f), wrap);
}

}  // namespace

std::string sum_text(const Notation& nt, const ExprPool& pool, const IdList& terms) {
  std::string out;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    SignedTerm t = signed_term(nt, pool, terms[i]);
    // The first term takes a tight "-" or nothing, later ones a spaced operator: −x and 3 give "-x
    // + 3". An empty list gives an empty string.
    if (i == 0) out += t.sign < 0 ? "-" : "";
    else out += t.sign < 0 ? " - " : " + ";
    out += t.text;
  }
  return out;
}

// Traced in LaTeX for −2 · x · x · y^-1: the sign becomes −1 and the coefficient 2, the run of x
// goes into the numerator as x^2, y goes into the denominator, and the text is \frac{2 x^2}{y}.
// The caller must print the sign.
SignedTerm product_text(const Notation& nt, const ExprPool& pool, const IdList& factors) {
  Coefficient co = gather_coefficient(pool, factors);
  int sign = 1;
  if (co.num.sign() < 0) {
    sign = -1;
    mpz_neg(co.num.get(), co.num.get());
  }
  std::vector<std::string> num, den;
  for (const FactorRun& run : group_factor_runs(co.others)) {
    if (auto d = denominator_factor(pool, run)) {
      if (!d->plain_reciprocal) {
        // The base is wrapped before the power is added, so two copies of (a + b)^-1 keep their
        // parentheses around a + b.
        den.push_back(nt.power(base_text(nt, pool, d->base), std::to_string(d->power)));
      } else if (nt.reciprocal_wraps_as_factor) {
        DisplayFragment b = nt.render(pool, d->base);
        const bool wrap = factor_wraps(b);
        den.push_back(wrapped(nt, std::move(b), wrap));
      } else {
        den.push_back(base_text(nt, pool, d->base));
      }
      continue;
    }
    if (run.count == 1) {
      DisplayFragment f = nt.render(pool, run.id);
      const bool wrap = factor_wraps(f);
      num.push_back(wrapped(nt, std::move(f), wrap));
    } else {
      // The run's own node is the base here, so x^2 stored twice prints as the square of a
      // parenthesized x^2; exponents are not added up.
      num.push_back(nt.power(base_text(nt, pool, run.id), std::to_string(run.count)));
    }
  }
  const bool den_one = mpz_cmp_ui(co.den.get(), 1) == 0;
  // Runs after the loop, so the coefficient lands in front of the factors collected there. A
  // coefficient of 1 is left out, but an unreduced one such as 6/6 is still printed, because the
  // denominator is compared with 1 exactly.
  if (!(den_one && mpz_cmp_ui(co.num.get(), 1) == 0))
    num.insert(num.begin(), den_one ? co.num.to_string() : nt.fraction(co.num, co.den));
  // An empty product, or one made only of ones, leaves both lists empty. Returning here keeps the
  // rule that quotient gets at least one piece.
  if (num.empty() && den.empty()) return {sign, "1"};
  return {sign, nt.quotient(num, den)};
}

std::string predicate_text(const Notation& nt, const ExprPool& pool, const node::Predicate& p) {
  switch (p.kind) {
    case PredicateKind::True: return std::string(nt.top);
    case PredicateKind::False: return std::string(nt.bottom);
    case PredicateKind::Not: {
      // A Not without its argument only comes from a foreign file: show the gap.
      if (p.args.empty()) return std::string(nt.empty_not);
      DisplayFragment a = nt.render(pool, p.args[0]);
      // Equal precedence wraps too, so a Not inside a Not is parenthesized, as is a relation; True
      // and False stay bare.
      const bool wrap = not_wraps(a);
      return std::string(nt.not_prefix) + wrapped(nt, std::move(a), wrap);
    }
    default: break;
  }
  const std::uint32_t own = predicate_prec(p.kind);
  std::string sep = " ";
  sep += nt.op(p.kind);
  sep += ' ';
  std::string out;
  for (std::size_t i = 0; i < p.args.size(); ++i) {
    if (i) out += sep;
    DisplayFragment a = nt.render(pool, p.args[i]);
    // The comparison is strict, so an And directly inside an And stays bare, while an Or (4)
    // inside an And (6) is parenthesized: a ∧ (b ∨ c).
    const bool wrap = a.prec < own;
    out += wrapped(nt, std::move(a), wrap);
  }
  return out;
}

DisplayFragment sum_fragment(const Notation& nt, const ExprPool& pool, const IdList& terms) {
  return {sum_text(nt, pool, terms), prec::kSum};
}

DisplayFragment product_fragment(const Notation& nt, const ExprPool& pool, const IdList& factors) {
  SignedTerm t = product_text(nt, pool, factors);
  // The precedence stays kProduct whatever the sign. A parent product still notices a negative
  // one, since factor_wraps also checks for the leading minus.
  return {t.sign < 0 ? "-" + t.text : std::move(t.text), prec::kProduct};
}

DisplayFragment predicate_fragment(const Notation& nt, const ExprPool& pool, const node::Predicate& p) {
  return {predicate_text(nt, pool, p), predicate_prec(p.kind)};
}

}  // namespace vantorel::display
