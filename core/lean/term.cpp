// Expressions as Lean terms of type ℝ.
#include <algorithm>

#include "core/common/lean_keywords.hpp"
#include "core/lean/lean.hpp"

namespace vantorel::lean {
namespace {

// The functions with a Mathlib name; every other function prints under its
// own name, which the reader of the file must then supply.
struct MathlibName {
  FnId id;
  std::string_view lean;
};
constexpr MathlibName kMathlibNames[] = {
    {FnId::sin, "Real.sin"},   {FnId::cos, "Real.cos"},       {FnId::tan, "Real.tan"},
    {FnId::exp, "Real.exp"},   {FnId::log, "Real.log"},       {FnId::sqrt, "Real.sqrt"},
    {FnId::sinh, "Real.sinh"}, {FnId::cosh, "Real.cosh"},     {FnId::tanh, "Real.tanh"},
    {FnId::atan, "Real.arctan"}, {FnId::asin, "Real.arcsin"}, {FnId::gamma, "Real.Gamma"},
};

// Lean reads these Greek letters as letters; λ, Π and Σ are notation, and
// so is π once the certificates' `open Real` has made it Real.pi.
bool greek_letter(char32_t c) {
  return (c >= U'α' && c <= U'ω' && c != U'λ' && c != U'π') ||
         (c >= U'Α' && c <= U'Ω' && c != U'Π' && c != U'Σ');
}

// The hypotheses the proofs name: a variable of one of these names would be
// shadowed by its own hypothesis, and the text would no longer check.
constexpr std::string_view kHypothesisNames[] = {
    "h", "ha", "hb", "hd", "hf", "hg", "hx", "hne", "hinv", "hderiv", "hint", "hk0", "hsq", "htel", "hxpos"};

// The next code point of a two-byte UTF-8 sequence at s[i], or 0.
char32_t two_byte(std::string_view s, std::size_t i) {
  // The lead byte gives five bits and the continuation byte six. For α, bytes CE B1, 0x0E << 6 is
  // 0x380, and 0x31 completes it to 0x3B1. A sequence cut short by the end of the text gives 0.
  if (i + 1 >= s.size()) return 0;
  const auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]);
  if ((b0 & 0xE0) != 0xC0 || (b1 & 0xC0) != 0x80) return 0;
  return static_cast<char32_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string integer_text(const BigInt& n) { return n.to_string(); }

std::string parenthesised(std::string_view inner) {
  std::string out;
  out.reserve(inner.size() + 2);
  out += '(';
  out += inner;
  out += ')';
  return out;
}

// The ascription fixes the type of the whole text. A bare 1 / 2 with nothing else to type it
// defaults to ℕ in Lean, where the quotient is 0.
std::string real_literal(std::string_view text) {
  std::string out = "(";
  out += text;
  out += " : ℝ)";
  return out;
}

}  // namespace

// A name starts with an ASCII or accepted Greek letter; digits, underscores and primes may follow,
// so x_1' passes and 1x fails. The empty name, keywords and the hypothesis names are refused
// before the scan.
bool is_identifier(std::string_view name) {
  if (name.empty() || lean_text::is_keyword(name)) return false;
  if (std::ranges::find(kHypothesisNames, name) != std::end(kHypothesisNames)) return false;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    const bool first = i == 0;
    if (ascii_letter(c) || (!first && ((c >= '0' && c <= '9') || c == '_' || c == '\''))) {
      ++i;
      continue;
    }
    // two_byte answers 0 for anything but a well-formed pair, and 0 lies outside both Greek
    // ranges, so punctuation and longer sequences fall through to the refusal below.
    if (greek_letter(two_byte(name, i))) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

// A plain substring search: the two words also count when they sit inside a longer name.
bool has_gap(std::string_view text) {
  return text.find("sorry") != std::string_view::npos || text.find("admit") != std::string_view::npos;
}

// The first refusal is kept in stop_, and later calls fail at once without asking the budget
// again, so the rest of the print ends quickly.
bool Printer::charge() {
  if (stop_) return false;
  if (auto s = budget::check_step(); !s) {
    stop_ = s.error();
    return false;
  }
  return true;
}

// Shared subterms are printed and charged once, since the memo is keyed by id. Failures are
// memoised as kSorry too. print() comes back here for its operands, so the depth, budget and size
// limits hold at each level of the recursion.
const std::string& Printer::term(ExprId id) {
  if (const std::string* known = memo_.find(id)) return *known;
  // The depth test comes first, so a node that is too deep costs no budget step and is not
  // descended into.
  std::string text = pool_.depth(id) > DepthLimitError::kLimit || !charge() ? std::string(kSorry) : print(id);
  if (text.size() > kMaxTermBytes) text = kSorry;
  memo_.put(id, std::move(text));
  // The text was moved into the memo, so the reference has to come from there and not from the
  // local string.
  return *memo_.find(id);
}

// A valid name that would clash with a scope name, a step name or the result name gets the rename
// suffix. An invalid one becomes kSorry, which callers compare against.
std::string printed_name(std::string_view name) {
  if (!is_identifier(name)) return std::string(kSorry);
  std::string out(name);
  if (lean_text::is_scope_name(name) || name.starts_with(kStepPrefix) || name == kResultName) out += kRenameSuffix;
  return out;
}

// Undoes the renaming and redoes it: a name with the suffix counts only if its stem really needs
// one. If the stem prints unchanged, the comparison fails.
bool is_printed_name(std::string_view name) {
  if (name.ends_with(kRenameSuffix)) return printed_name(name.substr(0, name.size() - kRenameSuffix.size())) == name;
  return printed_name(name) == name;
}

std::string Printer::var_name(ExprId id) const {
  const auto* s = pool_.node(id).get_if<node::Symbol>();
  if (!s) return "x";
  return printed_name(s->name);
}

// Unlike var_name, which falls back to "x", this gives an empty string for a node that is no
// symbol.
std::string Printer::symbol_name(ExprId id) const {
  const auto* s = pool_.node(id).get_if<node::Symbol>();
  if (!s) return {};
  return printed_name(s->name);
}

std::string Printer::print(ExprId id) {
  const ExprData& n = pool_.node(id);
  switch (n.kind()) {
    case ExprKind::Symbol: {
      const std::string name = var_name(id);
      // The failure mark goes out bare, without the ℝ ascription a real name gets.
      return name == kSorry ? name : real_literal(name);
    }
    case ExprKind::Integer: {
      const BigInt& v = n.as<node::Integer>().value;
      return v.fits_i64() ? real_literal(integer_text(v)) : std::string(kSorry);
    }
    case ExprKind::Rational: {
      const BigRat& q = n.as<node::Rational>().value;
      const BigInt num = q.num(), den = q.den();
      // Both parts must fit 64 bits. The quotient then shares one ascription: −3/4 prints as (-3 /
      // 4 : ℝ).
      if (!num.fits_i64() || !den.fits_i64()) return std::string(kSorry);
      return real_literal(integer_text(num) + " / " + integer_text(den));
    }
    case ExprKind::Float: {
      const BigFloat& f = n.as<node::Float>().value;
      if (f.is_nan() || mpfr_inf_p(f.get())) return std::string(kSorry);
      return real_literal(f.to_display_string());
    }
    case ExprKind::Add: {
      std::string out = "(";
      bool first = true;
      for (ExprId t : n.as<node::Add>().terms) {
        if (!first) out += " + ";
        first = false;
        out += term(t);
        // Testing inside the loop stops a long sum early, before the remaining terms are printed.
        if (out.size() > kMaxTermBytes) return std::string(kSorry);
      }
      out += ')';
      return out;
    }
    case ExprKind::Mul: return product(n.as<node::Mul>());
    case ExprKind::Pow: return power(n.as<node::Pow>());
    case ExprKind::Func: return function(n.as<node::Func>());
    default: return std::string(kSorry);
  }
}

// With negate_ set, a single factor −1 becomes a leading minus: −1 · a · b prints as (-((a : ℝ) *
// (b : ℝ))). Otherwise the factors are joined in their stored order.
std::string Printer::product(const node::Mul& m) {
  const IdList* factors = &m.factors;
  IdList rest;
  bool negated = false;
  if (negate_) {
    auto is_minus_one = [&](ExprId f) {
      const auto* i = pool_.node(f).get_if<node::Integer>();
      return i && mpz_cmp_si(i->value.get(), -1) == 0;
    };
    // Exactly one, because the filter below removes each −1 while one minus sign is printed; with
    // two of them the sign would come out wrong.
    if (std::count_if(m.factors.begin(), m.factors.end(), is_minus_one) == 1) {
      for (ExprId f : m.factors)
        if (!is_minus_one(f)) rest.push_back(f);
      factors = &rest;
      negated = true;
    }
  }
  std::string out;
  // A lone remaining factor needs no product parentheses: −1 · x gives (-(x : ℝ)).
  if (negated && factors->size() == 1) {
    out = term(factors->front());
  } else {
    out = "(";
    bool first = true;
    for (ExprId f : *factors) {
      if (!first) out += " * ";
      first = false;
      out += term(f);
      if (out.size() > kMaxTermBytes) return std::string(kSorry);
    }
    out += ')';
  }
  return negated ? "(-" + out + ")" : out;
}

std::string Printer::power(const node::Pow& p) {
  // The parentheses make the inverse and the power apply to the whole base.
  std::string base = parenthesised(term(p.base));
  // Integer exponents are written over ℕ, with negative ones moved onto the inverse: for −3,
  // substr(1) drops the sign and the result ends in ⁻¹ ^ (3 : ℕ). A negative exponent outside 64
  // bits falls through to term(), which prints kSorry for it.
  if (const auto* e = pool_.node(p.exp).get_if<node::Integer>()) {
    const BigInt& k = e->value;
    if (mpz_cmp_si(k.get(), -1) == 0) return base + "⁻¹";
    // −2^63 ≤ k ≤ −2: a natural power of the inverse.
    if (k.sign() < 0 && k.fits_i64()) return base + "⁻¹ ^ (" + integer_text(k).substr(1) + " : ℕ)";
    if (k.sign() >= 0) return base + " ^ (" + integer_text(k) + " : ℕ)";
  }
  // What remains goes through term(), so an exponent 1/2 appears as (1 / 2 : ℝ) and the power is a
  // real one.
  return base + " ^ " + term(p.exp);
}

std::string Printer::function(const node::Func& f) {
  const auto* known = std::find_if(std::begin(kMathlibNames), std::end(kMathlibNames),
                                   [&](const MathlibName& m) { return m.id == f.id; });
  if (known != std::end(kMathlibNames)) {
    // These take one argument; a node with another count is not the function.
    if (f.args.size() != 1) return std::string(kSorry);
    return std::string(known->lean) + " (" + term(f.args[0]) + ")";
  }
  if (!is_identifier(f.name)) return std::string(kSorry);
  // Several arguments are joined by commas inside one pair of parentheses, which Lean reads as a
  // single tuple argument.
  std::string out = f.name + " (";
  bool first = true;
  for (ExprId a : f.args) {
    if (!first) out += ", ";
    first = false;
    out += term(a);
    if (out.size() > kMaxTermBytes) return std::string(kSorry);
  }
  out += ')';
  return out;
}

// The printer lives for this one call, so its memo and any budget stop are not carried to the
// next.
std::string term(const ExprPool& pool, ExprId id, bool negate) {
  Printer p(pool, negate);
  return p.term(id);
}

std::string var_name(const ExprPool& pool, ExprId id) { return Printer(pool).var_name(id); }

std::string symbol_name(const ExprPool& pool, ExprId id) { return Printer(pool).symbol_name(id); }

// The probe only decides whether the value is literally 0 or 1; in other cases the text comes from
// id, not from the probe.
std::string const_term(const ExprPool& pool, ExprId probe, ExprId id) {
  if (const auto* i = pool.node(probe).get_if<node::Integer>()) {
    if (i->value.is_zero()) return "(0 : ℝ)";
    if (mpz_cmp_si(i->value.get(), 1) == 0) return "(1 : ℝ)";
  }
  return term(pool, id, false);
}

}  // namespace vantorel::lean
