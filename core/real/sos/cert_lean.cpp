// The Lean 4 text of a positivity certificate: an identity theorem closed by
// `ring`, non-negativity from it by `positivity` or `nlinarith`, and for a
// multiplier certificate a case split at the origin. The text is written
// only when it can stand on its own; otherwise there is none.
#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "core/common/lean_keywords.hpp"
#include "core/real/sos/cert.hpp"

namespace vantorel::sos {
namespace {

// Words of this text that a variable name would collide with: tactic names
// (Mathlib's tactic syntax makes them tokens), the lemmas the hints apply,
// the theorem and hypothesis names the proofs refer to, and ℝ, ℕ (in
// Lean's letter-like block, yet the types of every binder).
constexpr std::string_view kTextWords[] = {
    "ℝ", "ℕ", "ring", "positivity", "nlinarith", "norm_num", "subst", "rcases", "by_cases", "rw",
    "sq_nonneg", "mul_nonneg", "sq_pos_of_ne_zero", "pow_pos", "not_and_or", "hz", "hid", "hrhs", "hs0", "hs",
    "vantorel_multiplier_factor", "vantorel_rhs_nonneg", "vantorel_nonneg", "vantorel_positivstellensatz_identity",
    "vantorel_sos_identity",
};

// One code point of UTF-8 at i (advancing i), or none for a bad sequence.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The leading byte gives the length: 0xCE shifted right by 5 is 6, hence two bytes, while a lone
  // continuation byte such as 0x80 matches no pattern and gives 0.
  const int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  // The mask keeps the payload bits of the leading byte, five for length 2, four for 3, three for
  // 4. For α, bytes CE B1, c starts at 0x0E and the loop makes (0x0E << 6) | 0x31 = 0x3B1.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t >> 6) != 0x2) return std::nullopt;
    c = (c << 6) | (t & 0x3F);
  }
  i += len;
  return c;
}

// The letters Lean 4 reads inside identifiers beyond ASCII: Greek (but λ, Π,
// Σ, which are notation), Coptic, Greek Extended, the letter-like block and
// the mathematical alphanumerics.
bool letter_like(char32_t c) {
  return (c >= 0x3B1 && c <= 0x3C9 && c != 0x3BB) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A0 && c != 0x3A3) ||
         (c >= 0x3CA && c <= 0x3FB) || (c >= 0x1F00 && c <= 0x1FFE) || (c >= 0x2100 && c <= 0x214F) ||
         (c >= 0x1D49C && c <= 0x1D59F);
}

// h0, h1, …, hg0, hg1, …: hypothesis names of the proofs.
bool hypothesis_name(std::string_view name) {
  // Both prefixes are tested because hg0 fails under h, g being no digit. A bare h or hg is not
  // matched, since the proofs number these names.
  for (std::string_view prefix : {std::string_view("hg"), std::string_view("h")})
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  return false;
}

std::string real_rational(const BigRat& c) {
  if (c.den_is_one()) return fmt::format("({} : ℝ)", rational_text(c));
  // Numerator and denominator are printed separately, each ascribed to ℝ, so that Lean divides
  // reals and not natural numbers, where 3 / 4 would be 0.
  BigRat num(BigInt(), BigInt(1));
  mpq_set_z(num.get(), mpq_numref(c.get()));
  BigRat den(BigInt(), BigInt(1));
  mpq_set_z(den.get(), mpq_denref(c.get()));
  return fmt::format("(({} : ℝ) / ({} : ℝ))", rational_text(num), rational_text(den));
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  return fmt::format("{}", fmt::join(parts, sep));
}

bool is_mul_nonneg(const std::string& t) { return t.starts_with("mul_nonneg "); }
// Lean takes the words after a function as its separate arguments, so a nested mul_nonneg term
// needs parentheses to stay one argument; a bare hg0 does not.
std::string wrapped(const std::string& t) { return is_mul_nonneg(t) ? "(" + t + ")" : t; }

}  // namespace

bool is_lean_identifier(std::string_view name) {
  if (name.empty() || lean_text::is_keyword(name) || hypothesis_name(name)) return false;
  if (std::find(std::begin(kTextWords), std::end(kTextWords), name) != std::end(kTextWords)) return false;
  bool first = true;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = next_code_point(name, i);
    if (!c) return false;
    const bool alpha = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || *c == '_' || letter_like(*c);
    // A digit passes only after the first code point: x1 is accepted, 1x is not. The apostrophe is
    // refused everywhere, which is why the hz' of the case split needs no entry in kTextWords.
    if (!alpha && (first || !(*c >= '0' && *c <= '9'))) return false;
    first = false;
  }
  return true;
}

// The square of variable #skip is positive by h and the other squares are non-negative, so the
// listed facts add up to a positive sum. h must therefore name a proof that this very variable is
// non-zero.
std::string nlinarith_hint(const Names& names, std::string_view h, std::size_t skip) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (i != skip) list.push_back("sq_nonneg " + names[i]);
  if (list.empty()) return fmt::format("nlinarith [sq_pos_of_ne_zero {}]", h);
  return fmt::format("nlinarith [sq_pos_of_ne_zero {}, {}]", h, join(list, ", "));
}

// Needs h to negate the conjunction of xᵢ = 0 from #depth on. not_and_or splits off the first
// equation: h0 denies it, hz' denies the rest and serves as h one level down. For x, y, z the
// first level splits off x and the second ends with y against z.
std::string lean_nonzero_split(const Names& names, std::size_t n, std::size_t depth, std::string_view h,
                               std::size_t indent) {
  const std::string pad(indent, ' ');
  if (depth + 1 >= n) return fmt::format("{}{}\n", pad, nlinarith_hint(names, h, depth));
  // The deeper proof starts on its own line, two blanks further in, so that Lean reads it as the
  // body of the second bullet.
  if (depth + 2 < n)
    return fmt::format("{0}rcases not_and_or.mp {1} with h0 | hz'\n{0}· {2}\n{0}·\n{3}", pad, h,
                       nlinarith_hint(names, "h0", depth),
                       lean_nonzero_split(names, n, depth + 1, "hz'", indent + 2));
  return fmt::format("{0}rcases not_and_or.mp {1} with h0 | hz'\n{0}· {2}\n{0}· {3}\n", pad, h,
                     nlinarith_hint(names, "h0", depth), nlinarith_hint(names, "hz'", depth + 1));
}

std::optional<std::string> PositivityCertificate::to_lean() const {
  if (verify()) return std::nullopt;
  if (num_squares() == 0 && !target.is_zero()) return std::nullopt;
  if (!std::all_of(names.begin(), names.end(), [](const std::string& s) { return is_lean_identifier(s); }))
    return std::nullopt;
  const std::size_t n = variables.size();

  // The multiplier theorems bind every variable because the sum of squares names them all. The
  // other theorems bind only variables that occur in the target, a constraint or a square: for x²
  // = x² over x, y they bind x alone.
  std::string all_binders, used_binders;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string binder = fmt::format("({} : ℝ) ", names[i]);
    all_binders += binder;
    bool used = target.degree_in(i) > 0;
    for (const RatPoly& g : constraints) used = used || g.degree_in(i) > 0;
    for_each_square(blocks, [&](const SosBlock&, const WeightedSquare& s) { used = used || s.q.degree_in(i) > 0; });
    if (used) used_binders += binder;
  }
  const std::string p = poly_lean(target, names);
  std::vector<std::string> terms;
  for_each_square(blocks, [&](const SosBlock& b, const WeightedSquare& s) {
    std::vector<std::string> factors;
    if (!is_one(s.sigma)) factors.push_back(real_rational(s.sigma));
    for (std::uint64_t i : b.multiplier) factors.push_back(poly_lean(constraints.at(i), names));
    factors.push_back(poly_lean(s.q, names) + " ^ (2 : ℕ)");
    terms.push_back(join(factors, " * "));
  });
  const std::string rhs = terms.empty() ? std::string("(0 : ℝ)") : "(" + join(terms, " + ") + ")";

  std::string text = fmt::format("import Mathlib.Tactic\n\n-- Vantorel positivity certificate ({}, degree {})\n-- {}\n\n",
                                 kind_text(kind), degree, claim());
  if (auto m = multiplier()) {
    // The factor (x_1² + … + x_n²)^N has degree 2N, so degree 4 gives N = 2.
    const std::uint32_t N = m->total_degree() / 2;
    std::vector<std::string> squares;
    for (const std::string& name : names) squares.push_back(name + " ^ 2");
    const std::string sumsq = join(squares, " + ");
    const std::string base = "(" + sumsq + ")";
    const std::string sigma = N == 1 ? base : fmt::format("({}) ^ {}", sumsq, N);
    const std::string spaced = join(names, " ");
    text += fmt::format("theorem vantorel_multiplier_factor {}:\n    {} * ({}) = {} := by\n  ring\n\n", all_binders,
                        sigma, p, rhs);
    text += fmt::format("theorem vantorel_rhs_nonneg {}:\n    (0 : ℝ) ≤ {} := by\n  positivity\n\n", all_binders, rhs);
    text += fmt::format("theorem vantorel_nonneg {}:\n    (0 : ℝ) ≤ {} := by\n", all_binders, p);
    text += fmt::format("  have hid := vantorel_multiplier_factor {}\n  have hrhs := vantorel_rhs_nonneg {}\n", spaced,
                        spaced);
    // The origin needs a case of its own: the factor is 0 there, so hid says nothing about p, and
    // norm_num has to settle p(0) directly. With one variable hz is a plain equation, not a
    // conjunction to take apart.
    if (n == 1) {
      text += fmt::format("  by_cases hz : {} = 0\n  · subst hz\n    norm_num\n", names[0]);
      text += fmt::format("  · have hs0 : (0 : ℝ) < {} := by\n      nlinarith [sq_pos_of_ne_zero hz]\n", base);
    } else {
      std::vector<std::string> zeros, hs, substs;
      for (std::size_t i = 0; i < n; ++i) {
        zeros.push_back(names[i] + " = 0");
        hs.push_back(fmt::format("h{}", i + 1));
        substs.push_back(fmt::format("    subst h{}", i + 1));
      }
      text += fmt::format("  by_cases hz : {}\n", join(zeros, " ∧ "));
      text += fmt::format("  · obtain ⟨{}⟩ := hz\n{}\n    norm_num\n", join(hs, ", "), join(substs, "\n"));
      text += fmt::format("  · have hs0 : (0 : ℝ) < {} := by\n{}", base, lean_nonzero_split(names, n, 0, "hz", 6));
    }
    // Off the origin the factor is positive, and factor · p = RHS ≥ 0 then rules out p < 0. For N
    // = 1 hs0 states this already; a higher power needs hs first.
    if (N == 1) text += "    nlinarith [hid, hrhs, hs0]\n";
    else text += fmt::format("    have hs : (0 : ℝ) < {} := pow_pos hs0 {}\n    nlinarith [hid, hrhs, hs]\n", sigma, N);
  } else if (!constraints.empty()) {
    std::string hyps;
    for (std::size_t i = 0; i < constraints.size(); ++i)
      hyps += fmt::format("(hg{} : (0 : ℝ) ≤ {}) ", i, poly_lean(constraints[i], names));
    std::vector<std::string> hints;
    for_each_square(blocks, [&](const SosBlock& b, const WeightedSquare& s) {
      const std::string square = "sq_nonneg " + poly_lean(s.q, names);
      if (b.multiplier.empty()) {
        hints.push_back(square);
        return;
      }
      // Products nest to the left: multiplier {0, 2, 1} gives mul_nonneg (mul_nonneg hg0 hg2) hg1,
      // to which the square is then joined. The numbers are constraint indices, as in hyps.
      std::string product = fmt::format("hg{}", b.multiplier[0]);
      for (std::size_t j = 1; j < b.multiplier.size(); ++j)
        product = fmt::format("mul_nonneg {} hg{}", wrapped(product), b.multiplier[j]);
      hints.push_back(fmt::format("mul_nonneg {} ({})", wrapped(product), square));
    });
    // std::unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(hints.begin(), hints.end());
    hints.erase(std::unique(hints.begin(), hints.end()), hints.end());
    text += fmt::format("theorem vantorel_positivstellensatz_identity {}:\n    {} = {} := by\n  ring\n\n", used_binders,
                        p, rhs);
    // The rewrite turns the goal 0 ≤ p into 0 ≤ RHS, and each hint shows one term of RHS, up to
    // its σ, to be non-negative.
    text += fmt::format(
        "theorem vantorel_nonneg {}{}:\n    (0 : ℝ) ≤ {} := by\n  rw [vantorel_positivstellensatz_identity]\n  "
        "nlinarith [{}]\n",
        used_binders, hyps, p, join(hints, ", "));
  } else {
    text += fmt::format("theorem vantorel_sos_identity {}:\n    {} = {} := by\n  ring\n\n", used_binders, p, rhs);
    // Without constraints each term is a coefficient times an even power, which positivity can
    // judge from its shape once the goal is rewritten to RHS.
    text += fmt::format("theorem vantorel_nonneg {}:\n    (0 : ℝ) ≤ {} := by\n  rw [vantorel_sos_identity]\n  positivity\n",
                        used_binders, p);
  }
  // The search covers the whole text, comment lines and variable names included, so a bound
  // variable named admitted also yields none.
  if (text.find("sorry") != std::string::npos || text.find("admit") != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace vantorel::sos
