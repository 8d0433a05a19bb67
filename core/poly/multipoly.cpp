// MultiPoly ring arithmetic, degrees, content and text forms.
#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/common/monomial.hpp"
#include "core/common/panic.hpp"
#include "core/kernel/pool.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/terms.hpp"
#include "core/poly/walk.hpp"

namespace vantorel {

namespace poly::detail {

// Adds c to the coefficient under key and keeps the map free of zeros: a new key stores a copy of
// c, an existing one is summed in place and erased when the sum is zero, so 3x plus -3x leaves no
// entry. A zero c under a new key would be stored, and the key is taken as it stands, so callers
// must pass a non-zero c and a key without trailing zeros.
void mterms_add(TermMap& m, const Exponents& key, const BigInt& c) {
  auto [it, inserted] = m.try_emplace(key, c);
  if (inserted) return;
  mpz_add(it->second.get(), it->second.get(), c.get());
  if (it->second.is_zero()) m.erase(it);
}

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// Products with at least this many pairs of terms go to FLINT; below it the
// crossing costs more than the schoolbook product.
constexpr std::size_t kFlintPairs = 64;

// FLINT's product or power in a context of n variables (every key fits it).
// FLINT keeps a canonical polynomial, so the terms read back are the
// schoolbook's map; the result is kept in FLINT's form until read.
// A stop asked through keep_going answers nothing.
std::optional<TermStore> through_flint(std::size_t n, const TermStore& a, const TermStore* b, std::uint32_t e,
                                       bool (*keep_going)() = nullptr) {
  FmpzMPolyCtxRef ctx;
  // The loop does not stop at the first match, so b's context wins when both operands are held
  // with n variables; a new context is made only when neither fits.
  for (const TermStore* s : {&a, b}) {
    if (s && s->flint() && s->flint()->ctx_ref()->nvars() == n) ctx = s->flint()->ctx_ref();
  }
  if (!ctx) ctx = FmpzMPolyCtx::make(n);
  std::optional<FmpzMPoly> sa, sb;
  const FmpzMPoly& fa = a.in_context(ctx, sa);
  std::shared_ptr<FmpzMPoly> r;
  // A null b selects the power and is the only case that reads e; a product ignores e.
  if (!b) {
    r = std::make_shared<FmpzMPoly>(FmpzMPoly::pow(fa, e));
  } else if (!keep_going) {
    r = std::make_shared<FmpzMPoly>(FmpzMPoly::mul(fa, b->in_context(ctx, sb)));
  } else {
    auto p = FmpzMPoly::mul_checked(fa, b->in_context(ctx, sb), keep_going);
    if (!p) return std::nullopt;
    r = std::make_shared<FmpzMPoly>(std::move(*p));
  }
  return TermStore(std::shared_ptr<const FmpzMPoly>(std::move(r)));
}

std::expected<TermMap, PolyConversionError> schoolbook_mul(const TermMap& a, const TermMap& b) {
  TermMap out;
  Exponents key;
  BigInt prod;
  for (const auto& [k1, c1] : a) {
    for (const auto& [k2, c2] : b) {
      // Keys drop trailing zeros and so may differ in length; a missing slot counts as exponent 0.
      // For example {2} and {0, 1} give {2, 1}.
      const std::size_t len = std::max(k1.size(), k2.size());
      key.assign(len, 0);
      for (std::size_t i = 0; i < len; ++i) {
        // The sum is taken in 64 bits, so 4294967295 + 1 is seen as 4294967296 and refused instead
        // of wrapping to 0.
        const std::uint64_t s = std::uint64_t{i < k1.size() ? k1[i] : 0u} + (i < k2.size() ? k2[i] : 0u);
        if (s > kU32Max) return std::unexpected(PolyConversionError(PolyConversionError::Kind::ExponentOverflow));
        key[i] = static_cast<std::uint32_t>(s);
      }
      while (!key.empty() && key.back() == 0) key.pop_back();
      mpz_mul(prod.get(), c1.get(), c2.get());
      mterms_add(out, key, prod);
    }
  }
  return out;
}

// Halves the exponent down to 1: for e = 5 it builds m^2, squares it to m^4 and multiplies by m
// once more. The recursion ends only at 1, so e must not be 0.
TermMap square_and_multiply(const TermMap& m, std::uint32_t e) {
  if (e == 1) return m;
  TermMap half = square_and_multiply(m, e / 2);
  auto r = schoolbook_mul(half, half);
  if (r && e % 2 == 1) r = schoolbook_mul(*r, m);
  // An overflow here breaks the caller's promise that each exponent times e fits 32 bits, which
  // refuse_large_power checks before MultiLeaves::pow gets this far; hence a panic and not an
  // error value.
  if (!r) panic("MultiPoly: a checked exponent left 32 bits in a power");
  return std::move(*r);
}

}  // namespace

std::expected<TermStore, PolyConversionError> mterms_mul(const TermStore& a, const TermStore& b, std::size_t nvars,
                                                         bool (*keep_going)()) {
  // Counted in pairs, not terms: 7 by 9 terms makes 63 pairs and stays here, while 8 by 8 makes 64
  // and goes on to the exponent checks.
  if (a.empty() || b.empty() || a.size() * b.size() < kFlintPairs) return schoolbook_mul(a.map(), b.map());
  const std::vector<std::uint64_t> ta = a.slot_maxima(), tb = b.slot_maxima();
  const std::size_t n = std::max(ta.size(), tb.size());
  bool dense_safe = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t s = (i < ta.size() ? ta[i] : 0) + (i < tb.size() ? tb[i] : 0);
    // Some pair of terms reaches this sum: the schoolbook product fails there.
    if (s > kU32Max) return std::unexpected(PolyConversionError(PolyConversionError::Kind::ExponentOverflow));
    // The loop goes on after a slot passes the dense limit, so that an overflow in a later slot is
    // still refused before any terms are multiplied.
    dense_safe = dense_safe && s <= poly::kMaxDenseDegree;
  }
  // FLINT may expand densely beyond the dense limit and abort: schoolbook there.
  if (!dense_safe) return schoolbook_mul(a.map(), b.map());
  // The context must hold the longest key and the declared variable list, and has at least one
  // variable. Only this route asks keep_going; the schoolbook routes run to their end.
  auto r = through_flint(std::max({n, nvars, std::size_t{1}}), a, &b, 0, keep_going);
  // The product is absent only when keep_going was given and asked for a stop, so callers that
  // pass no callback never see this error.
  if (!r) return std::unexpected(PolyConversionError::unsupported_function("(stopped by the budget)"));
  return std::move(*r);
}

TermStore mterms_pow(const TermStore& m, std::uint32_t e, std::size_t nvars) {
  if (e == 1) return m;
  // Zero or a single term stays small under repeated squaring, so its exponents may pass the dense
  // limit without involving FLINT.
  if (m.size() < 2) return square_and_multiply(m.map(), e);
  const std::vector<std::uint64_t> top = m.slot_maxima();
  for (std::uint64_t d : top) {
    // With d = 5000000 and e = 4 the result would reach degree 20000000, above the limit of
    // 16777216, so the power is computed term by term.
    if (d * e > poly::kMaxDenseDegree) return square_and_multiply(m.map(), e);
  }
  // Dereferenced without a test because through_flint answers nothing only for a product with a
  // keep_going callback.
  return std::move(*through_flint(std::max({top.size(), nvars, std::size_t{1}}), m, nullptr, e));
}
}  // namespace poly::detail

namespace {

// Exponents are matched by slot, so the order of the list counts: [x, y] against [y, x] panics,
// since combining them would add powers of different variables.
void require_same_vars(const MultiPoly& a, const MultiPoly& b) {
  if (a.vars == b.vars) return;
  const auto ids = [](const IdList& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += fmt::format("{}ExprId({})", i ? ", " : "", v[i].raw);
    return s + "]";
  };
  panic(fmt::format("MultiPoly arithmetic requires both operands to share the same variable list (left: {}, right: {})",
                    ids(a.vars), ids(b.vars)));
}

}  // namespace

// Zero gives an empty map, because is_zero tests for emptiness and a stored zero coefficient would
// break the canonical form.
MultiPoly MultiPoly::constant_like(IdList vars, std::int64_t n) {
  MultiPoly out{std::move(vars), {}};
  if (n != 0) out.terms.emplace(Exponents{}, BigInt::from_i64(n));
  return out;
}

MultiPoly MultiPoly::constant_from_bigint(const IdList& vars, const BigInt& c) {
  MultiPoly out{vars, {}};
  if (!c.is_zero()) out.terms.emplace(Exponents{}, c);
  return out;
}

namespace {

// Both operands held by FLINT in contexts of one size: the sum or difference
// there, else nothing.
std::optional<TermStore> flint_sum(const TermStore& a, const TermStore& b, bool subtract) {
  // Only the number of variables is compared, so the two contexts may be separate objects; the
  // result is built in a's context.
  const FmpzMPoly* fa = a.flint();
  const FmpzMPoly* fb = b.flint();
  if (!fa || !fb || fa->ctx_ref()->nvars() != fb->ctx_ref()->nvars()) return std::nullopt;
  auto r = std::make_shared<FmpzMPoly>(fa->ctx_ref());
  if (subtract) fmpz_mpoly_sub(r->get(), fa->get(), fb->get(), fa->ctx());
  else fmpz_mpoly_add(r->get(), fa->get(), fb->get(), fa->ctx());
  return TermStore(std::shared_ptr<const FmpzMPoly>(std::move(r)));
}

}  // namespace

MultiPoly MultiPoly::add(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  if (auto s = flint_sum(a.terms, b.terms, false)) return MultiPoly{std::move(a.vars), std::move(*s)};
  // When the operands are not both in a matching FLINT form, b's terms are merged into a's own
  // map; a was passed by value, so the caller's copy is not the one named here.
  TermMap& acc = a.terms.map();
  for (const auto& [key, c] : std::as_const(b.terms)) poly::detail::mterms_add(acc, key, c);
  return a;
}

MultiPoly MultiPoly::sub(MultiPoly a, MultiPoly b) {
  require_same_vars(a, b);
  if (auto s = flint_sum(a.terms, b.terms, true)) return MultiPoly{std::move(a.vars), std::move(*s)};
  // The fallback adds the negated b, so equal terms cancel and vanish through mterms_add.
  return add(std::move(a), neg(std::move(b)));
}

std::expected<MultiPoly, PolyConversionError> MultiPoly::checked_mul(const MultiPoly& a, const MultiPoly& b) {
  require_same_vars(a, b);
  auto t = poly::detail::mterms_mul(a.terms, b.terms, a.vars.size());
  if (!t) return std::unexpected(t.error());
  return MultiPoly{a.vars, std::move(*t)};
}

std::expected<MultiPoly, PolyConversionError> MultiPoly::stoppable_mul(const MultiPoly& a, const MultiPoly& b) {
  require_same_vars(a, b);
  // The callback inverts the question: a parked stop makes keep_going false. It captures nothing,
  // as it must convert to the plain function pointer that mterms_mul takes.
  auto t = poly::detail::mterms_mul(a.terms, b.terms, a.vars.size(), [] { return !budget::parked_stop(); });
  if (!t) return std::unexpected(t.error());
  return MultiPoly{a.vars, std::move(*t)};
}

MultiPoly MultiPoly::mul(MultiPoly a, MultiPoly b) {
  auto r = checked_mul(a, b);
  // checked_mul passes no callback, so exponent overflow is the one failure that can arrive here.
  if (!r) panic("MultiPoly product has an exponent beyond u32::MAX");
  return std::move(*r);
}

MultiPoly MultiPoly::neg(MultiPoly a) {
  if (const FmpzMPoly* f = a.terms.flint()) {
    // The FLINT polynomial is held through a pointer to const, so the negation goes into a new
    // object. f points into a.terms, so the result must be complete before it replaces them.
    auto r = std::make_shared<FmpzMPoly>(f->ctx_ref());
    fmpz_mpoly_neg(r->get(), f->get(), f->ctx());
    a.terms = TermStore(std::shared_ptr<const FmpzMPoly>(std::move(r)));
    return a;
  }
  // Changing signs cannot produce a zero or alter a key, so the map stays canonical without any
  // erasing.
  for (auto& [key, c] : a.terms) mpz_neg(c.get(), c.get());
  return a;
}

std::uint64_t MultiPoly::total_degree() const { return max_total_degree(terms); }

std::uint32_t MultiPoly::degree_in(std::size_t slot) const {
  std::uint32_t best = 0;
  // A key too short to reach the slot has exponent 0 there, so a slot beyond all keys yields 0.
  for (const auto& [key, c] : terms)
    if (slot < key.size()) best = std::max(best, key[slot]);
  return best;
}

BigInt MultiPoly::integer_content() const {
  BigInt g;
  // Since gcd(0, c) is |c|, starting from zero needs no special first step. For 6x - 9 the
  // constant comes first: gcd(0, -9) = 9, then gcd(9, 6) = 3.
  for (const auto& [key, c] : terms) mpz_gcd(g.get(), g.get(), c.get());
  return g;
}

MultiPoly MultiPoly::primitive_part() const {
  BigInt g = integer_content();
  MultiPoly out = *this;
  if (g.is_zero()) return out;
  // mpz_divexact is valid only when the division leaves no remainder, which holds because g
  // divides each coefficient. g is positive here, so 6x - 9 becomes 2x - 3 with its signs kept.
  for (auto& [key, c] : out.terms) mpz_divexact(c.get(), c.get(), g.get());
  return out;
}

namespace {

// Terms appear in key order, the constant first, with the sign written apart from the absolute
// value: the keys {}, {0, 1} and {2} with coefficients -3, -1 and 2 give "-3 - x1 + 2x0^2".
template <class NameOf>
std::string render(const MultiPoly& p, NameOf&& name_of) {
  if (p.terms.empty()) return "0";
  std::string out;
  bool first = true;
  BigInt a;
  for (const auto& [key, c] : p.terms) {
    const bool negative = c.sign() < 0;
    if (first) out += negative ? "-" : "";
    else out += negative ? " - " : " + ";
    first = false;
    mpz_abs(a.get(), c.get());
    const bool has_var = std::any_of(key.begin(), key.end(), [](std::uint32_t e) { return e != 0; });
    // A coefficient of 1 is dropped only when a variable follows; otherwise the constant 1 would
    // print as nothing.
    if (!(has_var && mpz_cmp_ui(a.get(), 1) == 0)) out += a.to_string();
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (key[i] == 0) continue;
      out += name_of(i);
      if (key[i] != 1) out += fmt::format("^{}", key[i]);
    }
  }
  return out;
}

}  // namespace

std::string MultiPoly::to_string() const {
  return render(*this, [](std::size_t i) { return fmt::format("x{}", i); });
}

std::string MultiPoly::to_string_in_pool(const ExprPool& pool) const {
  return render(*this, [&](std::size_t i) {
    // The bound check keeps a slot beyond the variable list from reading past its end; such a slot
    // gets the x<slot> name.
    if (i < vars.size()) {
      if (const auto* s = pool.node(vars[i]).get_if<node::Symbol>()) return s->name;
    }
    return fmt::format("x{}", i);
  });
}

}  // namespace vantorel
