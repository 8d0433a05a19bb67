// Certificates of a product and of limits: ∏_{k=1}^{n} k = n! by Mathlib's
// prod_Ico_id_eq_factorial, and Filter.Tendsto statements for a catalogue of
// limits, each closed by one Mathlib lemma.
#include <string>

#include "core/lean/records.hpp"
#include "core/lean/shapes.hpp"
#include "core/lean/sums.hpp"

namespace vantorel::lean {
namespace {

using detail::is_integer;
using detail::small_integer;
using detail::two_factors;
using detail::two_terms;
using detail::withheld;

namespace limits_text {
// Mathlib's lemma is stated over Ico 1 (n + 1), so the rw first turns the closed interval Icc 1 n
// into that half-open form; without it exact would not match.
constexpr std::string_view product =
    "-- ∏_{{k=1}}^{{n}} k = n!  (Mathlib Finset.prod_Ico_id_eq_factorial)\n"
    "{0} : ∏ k ∈ Icc (1 : ℕ) {1}, k = Nat.factorial {1} := by\n"
    "  rw [← Nat.Ico_succ_right]\n"
    "  exact prod_Ico_id_eq_factorial {1}\n";
constexpr std::string_view numeric_head = "example";
constexpr std::string_view named_head = "example ({} : ℕ)";
constexpr std::string_view product_proof_names[] = {"k"};

constexpr std::string_view limit_imports =
    "import Mathlib.Tactic\n"
    "import Mathlib.Analysis.SpecialFunctions.ExpDeriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Pow.Real\n"
    "import Mathlib.Analysis.SpecialFunctions.Pow.Deriv\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Deriv\n"
    "import Mathlib.Analysis.Calculus.Deriv.Slope\n"
    "import Mathlib.Topology.Algebra.Order.LiminfLimsup\n"
    "\n"
    "open Real Filter Topology\n"
    "\n";
// {0} point, {1} value, {2} x, {3} f, {4} source, {5} target, {6} proof.
constexpr std::string_view limit =
    "-- Filter.Tendsto certificate: lim_{{{0}}} f(x) = {1}\n"
    "example : Filter.Tendsto (fun ({2} : ℝ) => {3}) {4} {5} :=\n"
    "  {6}\n";
constexpr std::string_view infinite_value = "+∞";
constexpr std::string_view at_top = "Filter.atTop";
constexpr std::string_view nhds = "(nhds {})";
constexpr std::string_view nhds_wrapped = "(nhds ({}))";
// The {0} here is Lean's set holding zero, not a placeholder: this text reaches fill as an
// argument, not as a template. Zero has to be left out because Lean takes 0⁻¹ as 0, so x⁻¹ * sin x
// is 0 at x = 0 and does not tend to 1 over the full neighbourhood.
constexpr std::string_view punctured_zero = "(nhdsWithin (0 : ℝ) ({0} : Set ℝ)ᶜ)";
constexpr std::string_view at_zero = "x→0";
constexpr std::string_view at_infinity = "x→+∞";

// The derivative of sin at 0 is the limit of its slope on the punctured neighbourhood, and cos 0 =
// 1 gives the value. convert then leaves the equality of the slope and the printed f, which ext
// and simp are there to close point by point.
constexpr std::string_view sinc_proof =
    "by\n"
    "    have h := hasDerivAt_iff_tendsto_slope.mp (Real.hasDerivAt_sin (0 : ℝ))\n"
    "    simp only [cos_zero] at h\n"
    "    convert h using 1\n"
    "    ext x\n"
    "    simp [slope, sin_zero, sub_zero, smul_eq_mul, mul_comm]";
constexpr std::string_view compound_interest_proof =
    "by\n    simpa [div_eq_mul_inv, one_div, mul_comm] using tendsto_one_plus_div_rpow_exp ({} : ℝ)";
constexpr std::string_view exp_neg_proof = "tendsto_exp_neg_atTop_nhds_zero";
constexpr std::string_view pow_exp_neg_proof = "by\n    simpa [mul_comm] using tendsto_pow_mul_exp_neg_atTop_nhds_zero {}";
constexpr std::string_view exp_proof = "tendsto_exp_atTop";
constexpr std::string_view id_proof = "tendsto_id";
// The lemma asks for a non-zero exponent, and Nat.succ_ne_zero m proves m + 1 ≠ 0, so the slot
// takes the exponent less one: for x^3 it is filled with 2.
constexpr std::string_view pow_proof = "tendsto_pow_atTop (Nat.succ_ne_zero {})";
constexpr std::string_view inverse_proof = "by\n    simpa [mul_one] using tendsto_inv_atTop_zero";
}  // namespace limits_text

// Factorials of numeric upper bounds are compared up to this bound; a
// larger product is certified only with a value left as Γ(H + 1).
constexpr std::uint64_t kMaxFactorialCompared = 100000;

bool is_inverse_of(const ExprPool& pool, ExprId e, ExprId x) {
  const auto* p = pool.node(e).get_if<node::Pow>();
  return p && p->base == x && is_integer(pool, p->exp, -1);
}

// Accepts x^n for a literal n from 1 to 64. The lower end keeps n - 1 non-negative for pow_proof;
// a bare x is no Pow node and gives nullopt, so callers test for it themselves.
std::optional<std::int64_t> power_of(const ExprPool& pool, ExprId e, ExprId x) {
  const auto* p = pool.node(e).get_if<node::Pow>();
  if (!p || p->base != x) return std::nullopt;
  auto n = small_integer(pool, p->exp);
  if (!n || *n < 1 || *n > 64) return std::nullopt;
  return n;
}

bool is_exp_neg(const ExprPool& pool, ExprId e, ExprId x) {
  const auto* f = detail::unary(pool, e);
  if (!f || f->id != FnId::exp) return false;
  auto fs = two_factors(pool, f->args[0]);
  return fs && ((fs->first == x && is_integer(pool, fs->second, -1)) ||
                (fs->second == x && is_integer(pool, fs->first, -1)));
}

// Two factors, one satisfying `a` and the other `b`, in either order.
template <class A, class B>
bool pair_of(const ExprPool& pool, ExprId e, A&& a, B&& b) {
  auto fs = two_factors(pool, e);
  return fs && ((a(fs->first) && b(fs->second)) || (a(fs->second) && b(fs->first)));
}

bool is_sinc(const ExprPool& pool, ExprId e, ExprId x) {
  return pair_of(
      pool, e,
      [&](ExprId f) {
        const auto* s = detail::call_of(pool, f, x);
        return s && s->id == FnId::sin;
      },
      [&](ExprId f) { return is_inverse_of(pool, f, x); });
}

bool is_one_times_inverse(const ExprPool& pool, ExprId e, ExprId x) {
  return pair_of(
      pool, e, [&](ExprId f) { return is_integer(pool, f, 1); }, [&](ExprId f) { return is_inverse_of(pool, f, x); });
}

// (1 + k/x)^x: k from the product of the integers beside x⁻¹.
std::optional<std::int64_t> compound_interest(const ExprPool& pool, ExprId e, ExprId x) {
  const auto* p = pool.node(e).get_if<node::Pow>();
  if (!p || p->exp != x) return std::nullopt;
  auto ts = two_terms(pool, p->base);
  if (!ts) return std::nullopt;
  ExprId other;
  if (is_integer(pool, ts->first, 1)) other = ts->second;
  else if (is_integer(pool, ts->second, 1)) other = ts->first;
  else return std::nullopt;
  if (is_inverse_of(pool, other, x)) return 1;
  const auto* m = pool.node(other).get_if<node::Mul>();
  if (!m) return std::nullopt;
  std::int64_t k = 1;
  int inverses = 0;
  // Multiplies the integer factors and counts the inverses: 2·3·x⁻¹ gives k = 6 with one inverse.
  // A factor that is neither, or a product beyond 64 bits, ends the match.
  for (ExprId f : m->factors) {
    if (is_inverse_of(pool, f, x)) {
      ++inverses;
      continue;
    }
    auto c = small_integer(pool, f);
    if (!c || __builtin_mul_overflow(k, *c, &k)) return std::nullopt;
  }
  // With no inverse the term is a constant, and with two it is k/x², so neither has the form k/x.
  if (inverses != 1) return std::nullopt;
  return k;
}

std::optional<std::int64_t> exp_of_integer(const ExprPool& pool, ExprId e) {
  const auto* f = detail::unary(pool, e);
  if (!f || f->id != FnId::exp) return std::nullopt;
  return small_integer(pool, f->args[0]);
}

struct Row {
  std::string proof;
  bool at_zero = false;  // the punctured neighbourhood of 0, else +∞
};

// Picks the row by the claimed value and the shape of f together, since each lemma proves one
// particular limit. No match gives nullopt, and the caller then withholds the certificate. Only
// the sinc row sets at_zero; the others hold for x→+∞.
std::optional<Row> catalogue(ExprPool& pool, ExprId f, ExprId x, ExprId value) {
  const bool infinite = value == pool.pos_infinity();
  const bool zero = is_integer(pool, value, 0);
  if (is_integer(pool, value, 1) && is_sinc(pool, f, x)) return Row{std::string(limits_text::sinc_proof), true};
  if (auto k = exp_of_integer(pool, value)) {
    // An empty result never equals *k, so this one comparison rejects both a wrong shape and a
    // wrong constant: (1 + 3/x)^x passes for exp(3) and fails for exp(2).
    if (compound_interest(pool, f, x) == *k) return Row{detail::fill(limits_text::compound_interest_proof, *k)};
  }
  if (zero && is_exp_neg(pool, f, x)) return Row{std::string(limits_text::exp_neg_proof)};
  if (zero) {
    if (auto fs = two_factors(pool, f)) {
      // power_of refuses a bare x, so it is counted here as exponent 1; x·exp(-x) then uses the
      // lemma with n = 1.
      auto power = [&](ExprId e) { return e == x ? std::optional<std::int64_t>(1) : power_of(pool, e, x); };
      for (auto [a, b] : {std::pair{fs->first, fs->second}, std::pair{fs->second, fs->first}}) {
        if (auto n = power(a); n && is_exp_neg(pool, b, x)) return Row{detail::fill(limits_text::pow_exp_neg_proof, *n)};
      }
    }
  }
  if (infinite) {
    const auto* e = detail::call_of(pool, f, x);
    if (e && e->id == FnId::exp) return Row{std::string(limits_text::exp_proof)};
    if (f == x) return Row{std::string(limits_text::id_proof)};
    if (auto n = power_of(pool, f, x)) return Row{detail::fill(limits_text::pow_proof, *n - 1)};
  }
  if (zero && (is_inverse_of(pool, f, x) || is_one_times_inverse(pool, f, x))) {
    return Row{std::string(limits_text::inverse_proof)};
  }
  return std::nullopt;
}

// The product's stated value is n!: the integer H! or Γ(n + 1).
bool is_factorial(ExprPool& pool, ExprId claimed, ExprId upper, const sums::BoundKind& hi) {
  // Up to the cap the factorial is computed exactly and the claim must be that Integer: for H = 5
  // only 120 passes, and a claim left as Γ(6) is refused.
  if (const auto* h = std::get_if<std::uint64_t>(&hi); h && *h <= kMaxFactorialCompared) {
    const auto* i = pool.node(claimed).get_if<node::Integer>();
    if (!i) return false;
    BigInt f;
    mpz_fac_ui(f.get(), *h);
    return mpz_cmp(f.get(), i->value.get()) == 0;
  }
  return detail::same_value(claimed, pool.func(fn::gamma, {pool.add({upper, pool.integer(1)})}), pool);
}

}  // namespace

// Certifies only a product whose term is its own index and whose lower bound is 1, with a claim
// equal to n!. Input that fails a test yields the empty text from withheld(), not an error.
Text product_certificate(ExprId term, ExprId k, ExprId lower, ExprId upper, ExprId claimed, ExprPool& pool) {
  if (term != k) return withheld();
  if (detail::is_infinite_bound(pool, lower) || detail::is_infinite_bound(pool, upper)) return withheld();
  const sums::BoundKind lo = sums::bound_kind(pool, lower, k, limits_text::product_proof_names);
  const sums::BoundKind hi = sums::bound_kind(pool, upper, k, limits_text::product_proof_names);
  if (lo != sums::BoundKind(std::uint64_t{1})) return withheld();
  const auto* h = std::get_if<std::uint64_t>(&hi);
  // Rejected must be ruled out before n is read below, where a bound without h is taken as a name
  // by std::get<std::string>. An upper bound of 0, the empty product, is withheld as well.
  if (std::holds_alternative<sums::Rejected>(hi) || (h && *h == 0)) return withheld();
  if (!is_factorial(pool, claimed, upper, hi)) return withheld();
  const std::string n = h ? std::to_string(*h) : std::get<std::string>(hi);
  const std::string head = h ? std::string(limits_text::numeric_head) : detail::fill(limits_text::named_head, n);
  Printer p(pool);
  return detail::finished(p, std::string(detail::sum_imports) + detail::fill(limits_text::product, head, n));
}

Text limit_certificate(ExprId f, ExprId x, ExprId value, std::optional<ExprId> point, ExprPool& pool) {
  if (!detail::names_distinct(pool, {f, x, value})) return withheld();
  Printer p(pool);
  const std::string name = p.var_name(x);
  if (pool.kind(x) == ExprKind::Symbol && !detail::bindable(name)) return withheld();
  auto row = catalogue(pool, f, x, value);
  if (!row) return withheld();
  // The record's own point, when it has one, is the point the row proves.
  if (point && (row->at_zero ? !is_integer(pool, *point, 0) : *point != pool.pos_infinity())) return withheld();
  Printer negating(pool, true);
  const std::string ft = negating.term(f);
  // f has a printer of its own and finished() looks at p alone, so a stop met while printing f has
  // to be returned here or it would be lost.
  if (negating.stop()) return std::unexpected(*negating.stop());
  std::string lt, target;
  // +∞ is not a real number, so it has no nhds here: the target becomes the atTop filter and the
  // heading text is fixed instead of printed.
  if (value == pool.pos_infinity()) {
    lt = limits_text::infinite_value;
    target = limits_text::at_top;
  } else {
    lt = p.term(value);
    target = detail::fill(lt.starts_with('(') ? limits_text::nhds : limits_text::nhds_wrapped, lt);
  }
  const std::string_view source = row->at_zero ? limits_text::punctured_zero : limits_text::at_top;
  std::string out(limits_text::limit_imports);
  out += detail::fill(limits_text::limit, row->at_zero ? limits_text::at_zero : limits_text::at_infinity, lt, name, ft, source, target, row->proof);
  return detail::finished(p, std::move(out));
}

}  // namespace vantorel::lean
