// Certificates of Gosper sums: the antidifference G(k+1) − G(k) = F(k),
// proved by simp and ring, telescoped over Finset.range n or Icc lo hi.
// The sum is rebuilt by the summation engine and must be the one the result
// states.
#include <string>

#include "core/budget/budget.hpp"
#include "core/kernel/visit.hpp"
#include "core/lean/records.hpp"
#include "core/lean/shapes.hpp"
#include "core/lean/sums.hpp"
#include "core/sum/gosper/sums.hpp"

namespace vantorel::lean {
namespace {

using detail::small_integer;
using detail::withheld;

namespace sums_text {
// The ascription makes Lean cast the natural index to ℝ, so index t prints as "(t : ℝ)" and the
// arithmetic around it is real.
constexpr std::string_view index_term = "({} : ℝ)";
constexpr std::string_view integer_term = "({} : ℝ)";
constexpr std::string_view rational_term = "({} / {} : ℝ)";
// The exponent goes in bare, without an ascription: power() passes an index exponent as plain ℕ
// text such as "k" or "(k + 1)", and a non-integer one as a term that already carries its own ":
// ℝ".
constexpr std::string_view power_index = "({}) ^ {}";
constexpr std::string_view inverse = "({})⁻¹";
constexpr std::string_view inverse_power = "({})⁻¹ ^ ({} : ℕ)";
constexpr std::string_view natural_power = "({}) ^ ({} : ℕ)";
constexpr std::string_view joined = "({})";

constexpr std::string_view indefinite_head =
    "-- Gosper antidifference: G(k+1) − G(k) = F(k)\n"
    "example (k : ℕ) :\n"
    "    (fun t : ℕ => {0}) (k + 1) - (fun t : ℕ => {0}) k = {1} := by\n";
constexpr std::string_view plain_tactics = "  simp\n  ring\n";
// pow_succ turns 2 ^ (k + 1) into 2 ^ k * 2, so both sides share the factor 2 ^ k before ring
// runs. The `try` lets the script go on when rw finds no such power.
constexpr std::string_view pow_succ_tactics = "  simp\n  try rw [pow_succ]\n  ring\n";
// {0} G at t, {1} F at k, {2} the binder, {3} the tactics of hΔ.
constexpr std::string_view indefinite_telescope =
    "\n"
    "-- The difference telescopes on Finset.range.\n"
    "example (n : ℕ) :\n"
    "    ∑ {2} ∈ range n, {1} = (fun t : ℕ => {0}) n - (fun t : ℕ => {0}) 0 := by\n"
    "  let G : ℕ → ℝ := fun t => {0}\n"
    "  have hΔ : ∀ k : ℕ, G (k + 1) - G k = {1} := by\n"
    "{3}"
    "  calc\n"
    "    ∑ {2} ∈ range n, {1}\n"
    "        = ∑ k ∈ range n, (G (k + 1) - G k) := sum_congr rfl fun k _ => (hΔ k).symm\n"
    "    _ = G n - G 0 := sum_range_sub G n\n"
    "    _ = (fun t : ℕ => {0}) n - (fun t : ℕ => {0}) 0 := by simp [G]\n";
constexpr std::string_view plain_step = "    intro k\n    simp [G]\n    ring\n";
constexpr std::string_view pow_succ_step = "    intro k\n    simp [G, pow_succ]\n    ring\n";
// Here hΔ is stated on the range, so the step also introduces the membership hk. omega gets k ≠ 0
// from the lower end of Icc, which works only for a lower bound of at least 1; sum_certificate
// turns away a bound of 0 when the index is in a denominator.
constexpr std::string_view denominator_step =
    "    intro k hk\n"
    "    have hk0 : k ≠ 0 := by\n"
    "      rw [mem_Icc] at hk\n"
    "      omega\n"
    "    simp [G]\n"
    "    field_simp [hk0]\n"
    "    ring\n";

constexpr std::string_view range = "Icc ({} : ℕ) {}";
constexpr std::string_view numeric_head = "example";
constexpr std::string_view named_head = "example ({} : ℕ)";
constexpr std::string_view named_successor = "G ({} + 1)";
constexpr std::string_view numeric_successor = "G {}";
constexpr std::string_view lower_value = "G {}";
constexpr std::string_view delta_on_range = "∀ k ∈ {}, G (k + 1) - G k = {}";
constexpr std::string_view delta_everywhere = "∀ k : ℕ, G (k + 1) - G k = {}";
// Must go with delta_on_range, whose hΔ takes the membership proof as a second argument;
// congr_everywhere goes with delta_everywhere, whose hΔ takes k alone.
constexpr std::string_view congr_on_range = "sum_congr rfl fun k hk => (hΔ k hk).symm";
constexpr std::string_view congr_everywhere = "sum_congr rfl fun k _ => (hΔ k).symm";
// Icc 0 hi becomes Ico 0 (hi + 1) and then range (hi + 1), so the slot takes hi + 1, not hi. For
// hi = 5 the lemma is applied at 6 and gives G 6 - G 0.
constexpr std::string_view from_zero =
    "    rw [← Nat.Ico_succ_right, Nat.Ico_zero_eq_range]\n"
    "    exact sum_range_sub G ({})\n";
// Shifting the range to start at 0 leaves hi terms of G (i + 1), so the slot takes the upper bound
// itself: for 1..5 the five differences give G 6 - G 1.
constexpr std::string_view from_one =
    "    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n"
    "    try simp only [Nat.succ_sub_one]\n"
    "    convert sum_range_sub (fun i => G (i + 1)) {} using 1\n"
    "    try simp [add_assoc, add_comm, add_left_comm]\n";
// Slots: the lower bound, then the number of terms hi - lo + 1. For 3..7 that is 3 and 5, and G (3
// + i) over i < 5 telescopes to G 8 - G 3.
constexpr std::string_view from_higher =
    "    rw [← Nat.Ico_succ_right, sum_Ico_eq_sum_range]\n"
    "    convert sum_range_sub (fun i => G ({} + i)) {} using 1\n"
    "    try simp [add_assoc, add_comm, add_left_comm]\n";
constexpr std::string_view named_plus_one = "({} + 1)";
// {0} lo, {1} hi, {2} head, {3} binder, {4} range, {5} F at k, {6} value,
// {7} G at t, {8} delta, {9} its proof, {10} G at hi + 1, {11} G at lo,
// {12} telescoping lines, {13} congruence.
constexpr std::string_view definite =
    "-- Σ_{{k={0}..{1}}} F(k) = G(hi+1) − G(lo)  (Gosper antidifference; Finset.sum telescope)\n"
    "{2} :\n"
    "    ∑ {3} ∈ {4}, {5} = {6} := by\n"
    "  let G : ℕ → ℝ := fun t => {7}\n"
    "  have hΔ : {8} := by\n"
    "{9}"
    "  have htel : ∑ k ∈ {4}, (G (k + 1) - G k) = {10} - {11} := by\n"
    "{12}"
    "  calc\n"
    "    ∑ {3} ∈ {4}, {5}\n"
    "        = ∑ k ∈ {4}, (G (k + 1) - G k) := {13}\n"
    "    _ = {10} - {11} := htel\n"
    "    _ = {6} := by\n"
    "        simp [G]\n"
    "        try simp [pow_zero]\n"
    "        try field_simp\n"
    "        try ring\n"
    "        try norm_num\n";

// The names the definite proof binds beside the upper bound's.
constexpr std::string_view proof_names[] = {"k", "t", "G", "i", "hk", "hk0", "hΔ", "htel"};
}  // namespace sums_text

using SumTermMemo = kernel::NodeMemo<std::optional<std::string>>;

// Walks that stop at the first node of `bad` kind: the recursive predicates
// over sums, products, powers and (where they say so) calls.
template <class Bad>
bool any_node(const ExprPool& pool, ExprId e, Bad&& bad) {
  return kernel::walk_dag(pool, e, [&](ExprId id, const ExprData& n, auto enter) {
    if (bad(id, n)) return true;
    n.for_each_child(enter);
    return false;
  });
}

// Accepts an Integer of magnitude at least 2 that fits 64 bits; the comparison is on the absolute
// value, so -2 passes while 0, 1 and -1 do not.
bool integer_base_ok(const ExprPool& pool, ExprId id) {
  const auto* i = pool.node(id).get_if<node::Integer>();
  if (!i || !i->value.fits_i64()) return false;
  return mpz_cmpabs_ui(i->value.get(), 2) >= 0;
}

// The coefficients (constant first) of e as a polynomial in k, for e built
// from k, numbers, sums, products and non-negative integer powers; nothing
// past degree 64 or for any other node.
constexpr std::size_t kMaxPoleDegree = 64;
using Coefficients = std::vector<BigRat>;

// An empty list stands for the zero polynomial and must be caught first, since the size a + b - 1
// would wrap for two empty lists. Example: {1, 1} times {2, 1}, that is (1 + k)(2 + k), gives {2,
// 3, 1}.
Coefficients poly_mul(const Coefficients& a, const Coefficients& b) {
  if (a.empty() || b.empty()) return {};
  Coefficients out(a.size() + b.size() - 1, BigRat());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] = out[i + j] + a[i] * b[j];
  return out;
}

// The test for k comes first because a Symbol node otherwise falls to the default and yields
// nothing. High coefficients that cancel are kept as zeros: k + (-1)·k gives {0, 0}, and
// integer_roots strips them before it divides by the leading one.
std::optional<Coefficients> poly_in(const ExprPool& pool, ExprId e, ExprId k) {
  if (e == k) return Coefficients{BigRat(BigInt(0), BigInt(1)), BigRat(BigInt(1), BigInt(1))};
  const ExprData& n = pool.node(e);
  switch (n.kind()) {
    case ExprKind::Integer: return Coefficients{BigRat(n.as<node::Integer>().value, BigInt(1))};
    case ExprKind::Rational: return Coefficients{n.as<node::Rational>().value};
    case ExprKind::Add: {
      Coefficients sum;
      for (ExprId c : n.as<node::Add>().terms) {
        auto t = poly_in(pool, c, k);
        if (!t) return std::nullopt;
        if (t->size() > sum.size()) sum.resize(t->size(), BigRat());
        for (std::size_t i = 0; i < t->size(); ++i) sum[i] = sum[i] + (*t)[i];
      }
      return sum;
    }
    case ExprKind::Mul: {
      Coefficients product{BigRat(BigInt(1), BigInt(1))};
      for (ExprId c : n.as<node::Mul>().factors) {
        auto t = poly_in(pool, c, k);
        // A list of n coefficients has degree n - 1, so the product has degree size + size - 2,
        // and the test refuses exactly the degrees above 64: sizes 33 and 33 pass (degree 64), 33
        // and 34 do not.
        if (!t || product.size() + t->size() > kMaxPoleDegree + 2) return std::nullopt;
        product = poly_mul(product, *t);
      }
      return product;
    }
    case ExprKind::Pow: {
      const auto& pw = n.as<node::Pow>();
      auto m = small_integer(pool, pw.exp);
      // The sign is tested before the cast, since a negative exponent cast to unsigned would
      // become huge. Exponent 0 passes and leaves the product at {1}.
      if (!m || *m < 0 || static_cast<std::uint64_t>(*m) > kMaxPoleDegree) return std::nullopt;
      auto base = poly_in(pool, pw.base, k);
      if (!base) return std::nullopt;
      Coefficients product{BigRat(BigInt(1), BigInt(1))};
      for (std::int64_t i = 0; i < *m; ++i) {
        if (product.size() + base->size() > kMaxPoleDegree + 2) return std::nullopt;
        product = poly_mul(product, *base);
      }
      return product;
    }
    default: return std::nullopt;
  }
}

// Appends the integer roots of c to `out`: every one lies within Cauchy's
// bound 1 + max |c_i / c_d|, and each integer there is tried, so the list is
// complete. False for the zero polynomial (zero everywhere), a bound above
// kMaxPoleSearch, or a budget stop.
constexpr long kMaxPoleSearch = 4096;

// Takes c by value because it trims it. Roots are added after what `out` already holds, so repeats
// across calls are possible, and on a budget stop `out` may hold a partial list that the caller
// has to drop. For 2k - 6, c is {-6, 2}, the largest ratio is 3, the search covers -4..4 and finds
// 3.
bool integer_roots(Coefficients c, std::vector<BigInt>& out) {
  while (!c.empty() && c.back().sign() == 0) c.pop_back();
  if (c.empty()) return false;
  BigRat bound;
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    BigRat q = c[i] / c.back();
    if (q.sign() < 0) q = -q;
    if (q > bound) bound = q;
  }
  // `bound` is the maximum ratio without Cauchy's added 1. Refusing 4096 and above keeps its floor
  // at 4095 or less, so `reach` is at most 4096 and the conversion to long cannot overflow.
  if (bound >= BigRat(BigInt(kMaxPoleSearch), BigInt(1))) return false;
  BigInt whole;
  // Rounding down loses nothing: an integer no larger than 1 + bound is also no larger than 1 +
  // floor(bound), which is `reach`.
  mpz_fdiv_q(whole.get(), mpq_numref(bound.get()), mpq_denref(bound.get()));
  const long reach = static_cast<long>(whole.to_i64()) + 1;
  for (long r = -reach; r <= reach; ++r) {
    if (r % 256 == 0 && !budget::check()) return false;
    const BigRat x(BigInt(r), BigInt(1));
    BigRat acc;
    // Horner's rule from the highest coefficient down, in exact rationals, so the zero test has no
    // rounding error.
    for (std::size_t i = c.size(); i-- > 0;) acc = acc * x + c[i];
    if (acc.sign() == 0) out.push_back(BigInt(r));
  }
  return true;
}

}  // namespace

namespace sums {

// Gathers the integer zeros of the bases that contain k under a negative integer exponent; 1/(k·(k
// + 2)) written as two inverse powers gives 0 and -2. The result is empty (no list) as soon as one
// such base is not a polynomial poly_in can read or its roots cannot be settled, which differs
// from a list with no entries.
std::optional<std::vector<BigInt>> integer_poles(const ExprPool& pool, ExprId e, ExprId k) {
  std::vector<BigInt> poles;
  bool readable = true;
  kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto* i = pool.node(p->exp).get_if<node::Integer>();
      if (i && i->value.sign() < 0 && detail::occurs(pool, p->base, k)) {
        auto c = poly_in(pool, p->base, k);
        if (!c) {
          readable = false;
          return true;
        }
        if (!integer_roots(*c, poles)) {
          readable = false;
          return true;
        }
        // The base need not be entered: poly_in has read it, and it accepts no negative exponent,
        // so no further pole can sit inside.
        return false;
      }
    }
    n.for_each_child(enter);
    return false;
  });
  if (!readable) return std::nullopt;
  return poles;
}

// Symbols other than k are not among the accepted kinds, so a summand with a parameter, such as
// a·k, fails here, as does a call.
bool exact_in_index(const ExprPool& pool, ExprId e, ExprId k) {
  return !any_node(pool, e, [&](ExprId id, const ExprData& n) {
    const ExprKind kind = n.kind();
    return id != k && kind != ExprKind::Integer && kind != ExprKind::Rational && kind != ExprKind::Add &&
           kind != ExprKind::Mul && kind != ExprKind::Pow;
  });
}

bool index_in_denominator(const ExprPool& pool, ExprId e, ExprId k) {
  return kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* p = n.get_if<node::Pow>()) {
      const auto* i = pool.node(p->exp).get_if<node::Integer>();
      if (i && i->value.sign() < 0 && detail::occurs(pool, p->base, k)) return true;
    }
    kernel::for_each_arith_child(n, enter);
    return false;
  });
}

// An exponent without k is not entered, as nothing below it can contain k. Arguments of calls are
// searched too.
bool has_index_exponential(const ExprPool& pool, ExprId e, ExprId k) {
  return kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* p = n.get_if<node::Pow>()) {
      if (detail::occurs(pool, p->exp, k)) return true;
      enter(p->base);
      return false;
    }
    if (n.kind() == ExprKind::Add || n.kind() == ExprKind::Mul || n.kind() == ExprKind::Func) n.for_each_child(enter);
    return false;
  });
}

// True also when no exponent contains k. 2^(k + 1) passes; (1/2)^k fails because its base is a
// Rational. Exponents are entered as well, so 2^(k^k) fails on the inner power, whose base is k.
bool integer_base_exponentials(const ExprPool& pool, ExprId e, ExprId k) {
  return !kernel::walk_dag(pool, e, [&](ExprId, const ExprData& n, auto enter) {
    if (const auto* p = n.get_if<node::Pow>()) {
      if (detail::occurs(pool, p->exp, k) && !integer_base_ok(pool, p->base)) return true;
      enter(p->base);
      enter(p->exp);
      return false;
    }
    if (n.kind() == ExprKind::Add || n.kind() == ExprKind::Mul) n.for_each_child(enter);
    return false;
  });
}

// The value may mention the upper bound when that is a symbol, and no other symbol. With a numeric
// bound a symbol of whatever name fails, and a leftover index k fails in both cases.
bool closed_in_upper(const ExprPool& pool, ExprId v, ExprId k, bool upper_is_symbol, ExprId upper) {
  return !any_node(pool, v, [&](ExprId id, const ExprData& n) {
    switch (n.kind()) {
      case ExprKind::Integer:
      case ExprKind::Rational:
      case ExprKind::Add:
      case ExprKind::Mul:
      case ExprKind::Pow: return false;
      case ExprKind::Symbol: return id == k || !upper_is_symbol || id != upper;
      default: return true;
    }
  });
}

// Sorts a bound into a natural number, a name the certificate can bind as n : ℕ, or Rejected.
// Negative integers are out because the sum runs over naturals, and π is out because it is a
// Symbol node but not a variable. A name is tested against proof_names, as a clash would be
// shadowed inside the proof.
BoundKind bound_kind(ExprPool& pool, ExprId bound, ExprId k, std::span<const std::string_view> proof_names) {
  if (bound == k || bound == pool.pos_infinity()) return Rejected{};
  const ExprData& n = pool.node(bound);
  if (const auto* i = n.get_if<node::Integer>()) {
    if (i->value.sign() < 0 || !i->value.fits_i64()) return Rejected{};
    return static_cast<std::uint64_t>(i->value.to_i64());
  }
  if (n.kind() == ExprKind::Symbol && !pool.is_pi(bound)) {
    std::string name = lean::symbol_name(pool, bound);
    if (!detail::bindable(name, proof_names)) return Rejected{};
    return name;
  }
  return Rejected{};
}

// Terms of ℝ in which the index prints as "({name} : ℝ)".
class SumPrinter {
 public:
  // The memo stores finished text, which contains `name`, so each printed name needs its own
  // SumPrinter. The budget, in contrast, lives in the shared Printer.
  SumPrinter(Printer& p, ExprId k, std::string name) : p_(p), k_(k), name_(std::move(name)) {}

  std::optional<std::string> term_or_index(ExprId e) {
    if (e == k_) return detail::fill(sums_text::index_term, name_);
    return term(e);
  }

  // Failures are remembered along with texts, so a node is charged to the budget once. An empty
  // result can mean either an unprintable node or a spent budget; the caller tells them apart
  // through the Printer's stop(). The index has no text here: it must come in through
  // term_or_index.
  std::optional<std::string> term(ExprId e) {
    if (const auto* known = memo_.find(e)) return *known;
    std::optional<std::string> t = p_.charge() ? print(e) : std::nullopt;
    memo_.put(e, t);
    return t;
  }

  // A natural-number exponent with the index as the bare name.
  std::optional<std::string> exponent(ExprId e) {
    // Leaves casts out, since the exponent must stay in ℕ: k + 1 prints as "(k + 1)". Negative
    // integers are refused, so 2^(k + (-1)) gets no text rather than one that would read as
    // truncated natural subtraction or fail to type-check.
    const ExprPool& pool = p_.pool();
    if (e == k_) return name_;
    const ExprData& n = pool.node(e);
    if (auto i = small_integer(pool, e)) {
      if (*i < 0) return std::nullopt;
      return std::to_string(*i);
    }
    const IdList* children = n.kind() == ExprKind::Add   ? &n.as<node::Add>().terms
                             : n.kind() == ExprKind::Mul ? &n.as<node::Mul>().factors
                                                         : nullptr;
    if (!children) return std::nullopt;
    return joined(*children, n.kind() == ExprKind::Add ? " + " : " * ", [&](ExprId c) { return exponent(c); });
  }

 private:
  template <class Part>
  std::optional<std::string> joined(const IdList& children, std::string_view sep, Part&& part) {
    std::string inner;
    for (ExprId c : children) {
      auto t = part(c);
      if (!t) return std::nullopt;
      if (!inner.empty()) inner += sep;
      inner += *t;
    }
    // The parentheses keep the grouping when a sum is later placed inside a product or under a
    // power.
    return detail::fill(sums_text::joined, inner);
  }

  std::optional<std::string> print(ExprId e) {
    const ExprPool& pool = p_.pool();
    const ExprData& n = pool.node(e);
    switch (n.kind()) {
      case ExprKind::Integer: {
        const BigInt& v = n.as<node::Integer>().value;
        if (!v.fits_i64()) return std::nullopt;
        return detail::fill(sums_text::integer_term, v.to_string());
      }
      case ExprKind::Rational: {
        const BigRat& q = n.as<node::Rational>().value;
        const BigInt num = q.num(), den = q.den();
        if (!num.fits_i64() || !den.fits_i64()) return std::nullopt;
        // The ascription covers the whole quotient, so "(1 / 2 : ℝ)" is real division; in ℕ it
        // would be 0.
        return detail::fill(sums_text::rational_term, num.to_string(), den.to_string());
      }
      case ExprKind::Add:
        return joined(n.as<node::Add>().terms, " + ", [&](ExprId c) { return term_or_index(c); });
      case ExprKind::Mul:
        return joined(n.as<node::Mul>().factors, " * ", [&](ExprId c) { return term_or_index(c); });
      case ExprKind::Pow: return power(n.as<node::Pow>());
      default: return std::nullopt;
    }
  }

  // The order of cases matters: exponents with the index are handled first as naturals, then
  // integer constants by sign, then the rest as real terms. With index name k, the exponent -1 on
  // k gives "((k : ℝ))⁻¹", -3 gives "((k : ℝ))⁻¹ ^ (3 : ℕ)", and 1/2 gives "((k : ℝ)) ^ (1 / 2 :
  // ℝ)".
  std::optional<std::string> power(const node::Pow& pw) {
    const ExprPool& pool = p_.pool();
    auto base = term_or_index(pw.base);
    if (!base) return std::nullopt;
    if (pw.exp == k_) return detail::fill(sums_text::power_index, *base, name_);
    if (detail::occurs(pool, pw.exp, k_)) {
      auto e = exponent(pw.exp);
      if (!e) return std::nullopt;
      return detail::fill(sums_text::power_index, *base, *e);
    }
    if (const auto* i = pool.node(pw.exp).get_if<node::Integer>()) {
      const BigInt& v = i->value;
      if (mpz_cmp_si(v.get(), -1) == 0) return detail::fill(sums_text::inverse, *base);
      // substr(1) drops the minus sign, which the inverse already expresses. A negative exponent
      // beyond 64 bits passes on to the general case, where print refuses it.
      if (v.sign() < 0 && v.fits_i64()) return detail::fill(sums_text::inverse_power, *base, v.to_string().substr(1));
      if (v.sign() >= 0) return detail::fill(sums_text::natural_power, *base, v.to_string());
    }
    auto e = term_or_index(pw.exp);
    if (!e) return std::nullopt;
    return detail::fill(sums_text::power_index, *base, *e);
  }

  Printer& p_;
  ExprId k_;
  std::string name_;
  SumTermMemo memo_;
};

}  // namespace sums

namespace {

using sums::BoundKind;

// gt is the text of G with the index named t, fk that of F with the index named k. The two flags
// are not both set, because sum_certificate withholds sums that have an index exponential together
// with an index denominator.
struct Pieces {
  std::string gt, fk, binder;
  bool in_denominator, pow_succ;
};

// Expects `hi` to be a number no less than lo, or a name with lo at most 1. The last branch for
// the telescope reads hi_number unconditionally, and its count hi - lo + 1 would wrap if lo were
// more than hi + 1; sum_certificate checks both beforehand.
std::string definite_text(const Pieces& s, std::uint64_t lo, const BoundKind& hi, const std::string& value) {
  const auto* hi_number = std::get_if<std::uint64_t>(&hi);
  const std::string hi_text = hi_number ? std::to_string(*hi_number) : std::get<std::string>(hi);
  const std::string lo_text = std::to_string(lo);
  const std::string range = detail::fill(sums_text::range, lo_text, hi_text);
  const std::string head = hi_number ? std::string(sums_text::numeric_head) : detail::fill(sums_text::named_head, hi_text);
  // H < 2^63, so H + 1 fits an unsigned 64-bit integer.
  const std::string successor = hi_number ? detail::fill(sums_text::numeric_successor, *hi_number + 1)
                                          : detail::fill(sums_text::named_successor, hi_text);
  const std::string delta = s.in_denominator ? detail::fill(sums_text::delta_on_range, range, s.fk)
                                             : detail::fill(sums_text::delta_everywhere, s.fk);
  const std::string_view step = s.in_denominator ? sums_text::denominator_step
                                : s.pow_succ     ? sums_text::pow_succ_step
                                                 : sums_text::plain_step;
  std::string telescope;
  if (lo == 0) {
    telescope = detail::fill(sums_text::from_zero, hi_number ? std::to_string(*hi_number + 1) : detail::fill(sums_text::named_plus_one, hi_text));
  } else if (lo == 1) {
    telescope = detail::fill(sums_text::from_one, hi_text);
  } else {
    telescope = detail::fill(sums_text::from_higher, lo_text, *hi_number - lo + 1);
  }
  // The arguments fill the slots of `definite` by position, so a change in their order must be
  // made in the template too.
  return std::string(detail::sum_imports) + detail::fill(sums_text::definite, lo_text, hi_text, head, s.binder, range, s.fk, value, s.gt, delta, step, successor,
              detail::fill(sums_text::lower_value, lo_text), telescope,
              s.in_denominator ? sums_text::congr_on_range : sums_text::congr_everywhere);
}

std::string indefinite_text(const Pieces& s) {
  return std::string(detail::sum_imports) + detail::fill(sums_text::indefinite_head, s.gt, s.fk) + std::string(s.pow_succ ? sums_text::pow_succ_tactics : sums_text::plain_tactics) +
         detail::fill(sums_text::indefinite_telescope, s.gt, s.fk, s.binder, s.pow_succ ? sums_text::pow_succ_step : sums_text::plain_step);
}

// No pole of F on [lo, hi], of G on [lo, hi + 1] (G is read at k and k + 1),
// nor, for a named upper bound n, of the value at any n : ℕ; with a named
// upper bound the range has no end.
bool poles_clear(const ExprPool& pool, ExprId F, ExprId G, ExprId k, std::uint64_t lo, const std::uint64_t* hi,
                 ExprId value, std::optional<ExprId> upper) {
  // Bounds are compared as big integers because a pole can be negative or beyond 64 bits. For
  // 1/(k(k + 1)) on 1..5 with G = -1/k, F has poles 0 and -1 and G has 0; all lie below 1, so the
  // sum passes.
  const BigInt low = BigInt::from_u64(lo);
  auto on_range = [&](ExprId e, ExprId var, const BigInt& from, std::optional<BigInt> to) {
    auto poles = sums::integer_poles(pool, e, var);
    if (!poles) return false;
    for (const BigInt& p : *poles)
      if (p >= from && (!to || p <= *to)) return false;
    return true;
  };
  // An empty end means the range is unbounded above, which is what a named upper bound leaves in
  // place.
  std::optional<BigInt> f_end, g_end;
  if (hi) {
    f_end = BigInt::from_u64(*hi);
    g_end = BigInt::from_u64(*hi + 1);
  }
  if (!on_range(F, k, low, f_end) || !on_range(G, k, low, g_end)) return false;
  // The check starts at 0 rather than lo because the certificate is stated for n : ℕ with no lower
  // limit. A value n/(n + 1) passes with its pole at -1, while one containing 1/n is refused.
  return !upper || on_range(value, *upper, BigInt(0), std::nullopt);
}

}  // namespace

// Finds the antidifference G of F anew, prints both, and returns the indefinite certificate
// without bounds or the definite one with them. There are two ways to fail: a budget stop comes
// back as an error, whereas a sum outside the supported shapes or a claim that does not match is
// withheld. The cheap structural tests come before printing and before the definite value is
// computed.
Text sum_certificate(ExprId F, ExprId k, std::optional<SumBounds> bounds, ExprId claimed, ExprPool& pool) {
  using namespace sums;
  if (pool.kind(k) != ExprKind::Symbol) return withheld();
  if (F != k && !exact_in_index(pool, F, k)) return withheld();
  auto rebuilt = gosper::sum_indefinite(pool, F, k);
  if (!rebuilt) {
    if (auto stop = detail::stop_behind_failure()) return std::unexpected(*stop);
    return withheld();
  }
  const ExprId G = rebuilt->value;
  if (G != k && !exact_in_index(pool, G, k)) return withheld();
  Pieces s;
  s.in_denominator = index_in_denominator(pool, F, k) || index_in_denominator(pool, G, k);
  s.pow_succ = false;
  if (has_index_exponential(pool, F, k) || has_index_exponential(pool, G, k)) {
    // None of the tactic scripts handles both features at once, so a summand such as 2^k/k gets no
    // certificate.
    if (s.in_denominator) return withheld();
    if (!integer_base_exponentials(pool, F, k) || !integer_base_exponentials(pool, G, k)) return withheld();
    s.pow_succ = true;
  }
  Printer p(pool);
  SumPrinter at_t(p, k, "t"), at_k(p, k, "k");
  auto gt = at_t.term_or_index(G);
  auto fk = at_k.term_or_index(F);
  // Must come before the test for missing text: a spent budget also leaves gt or fk empty and
  // would otherwise be reported as merely withheld.
  if (p.stop()) return std::unexpected(*p.stop());
  if (!gt || !fk) return withheld();
  s.gt = std::move(*gt);
  s.fk = std::move(*fk);
  // A constant summand leaves the bound variable unused; the leading underscore keeps Lean's
  // unused-variable linter quiet.
  s.binder = detail::occurs(pool, F, k) ? "k" : "_k";
  if (!bounds) {
    // The indefinite statement covers k = 0 as well, and its steps have no range hypothesis from
    // which k ≠ 0 could follow.
    if (s.in_denominator) return withheld();
    if (!detail::same_value(G, claimed, pool)) return withheld();
    return detail::finished(p, indefinite_text(s));
  }
  if (detail::is_infinite_bound(pool, bounds->lower) || detail::is_infinite_bound(pool, bounds->upper)) {
    return withheld();
  }
  const BoundKind lo = bound_kind(pool, bounds->lower, k, sums_text::proof_names);
  const BoundKind hi = bound_kind(pool, bounds->upper, k, sums_text::proof_names);
  const auto* L = std::get_if<std::uint64_t>(&lo);
  if (!L || std::holds_alternative<Rejected>(hi)) return withheld();
  const auto* H = std::get_if<std::uint64_t>(&hi);
  // A numeric range must not be empty. With a named n the formula G(n + 1) - G(lo) must hold even
  // at n = 0: for lo = 1 it gives G(1) - G(1) = 0, matching the empty sum, but for lo = 2 it gives
  // G(1) - G(2), which is generally not 0.
  if (H ? *L > *H : *L > 1) return withheld();
  if (s.in_denominator && *L == 0) return withheld();
  // sum_definite's value, from the antidifference already found.
  auto total = gosper::sum_definite_from(pool, F, G, k, bounds->lower, bounds->upper);
  if (!total) {
    if (auto stop = detail::stop_behind_failure()) return std::unexpected(*stop);
    return withheld();
  }
  const ExprId value = total->value;
  if (!closed_in_upper(pool, value, k, H == nullptr, bounds->upper)) return withheld();
  if (!detail::same_value(value, claimed, pool)) return withheld();
  // Lean reads x / 0 as 0, so a summand or antidifference with a pole on the
  // range states a different sum, and a value with a pole at some n states a
  // false one there; the proof has no hypothesis that could exclude such
  // points, so those sums get no certificate.
  if (s.in_denominator && !poles_clear(pool, F, G, k, *L, H, value, H ? std::nullopt : std::optional(bounds->upper))) {
    // integer_roots also reports failure on a budget stop, so poles_clear returning false may hide
    // one.
    if (auto stop = detail::stop_behind_failure()) return std::unexpected(*stop);
    return withheld();
  }
  std::optional<std::string> v;
  // A numeric upper bound leaves a value without symbols, which the plain Printer writes. A named
  // one has to appear as a cast natural, "(n : ℝ)", so a SumPrinter is made with the bound in the
  // role of the index.
  if (H) {
    v = p.term(value);
  } else {
    SumPrinter at_upper(p, bounds->upper, std::get<std::string>(hi));
    v = at_upper.term_or_index(value);
  }
  if (p.stop()) return std::unexpected(*p.stop());
  if (!v) return withheld();
  return detail::finished(p, definite_text(s, *L, hi, *v));
}

}  // namespace vantorel::lean
