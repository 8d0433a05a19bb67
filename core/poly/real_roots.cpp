// Real-root isolation by continued fractions (Descartes' rule of signs on
// Möbius-transformed integer polynomials) and refinement by bisection.
#include "core/poly/real_roots.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/budget/budget.hpp"
#include "core/flint/poly.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

namespace {

using Coeffs = std::vector<BigInt>;  // lowest degree first

void trim(Coeffs& p) {
  while (!p.empty() && p.back().is_zero()) p.pop_back();
}

Coeffs primitive_part(Coeffs p) {
  BigInt g;
  for (const BigInt& c : p) mpz_gcd(g.get(), g.get(), c.get());
  if (mpz_cmp_ui(g.get(), 1) > 0)
    for (BigInt& c : p) mpz_divexact(c.get(), c.get(), g.get());
  return p;
}

// A shift of a long polynomial is quadratic in its length (seconds from
// about ten thousand coefficients): it looks at the budget every few passes
// and gives up, coefficients half shifted, when a stop is parked.
constexpr std::size_t kCheckedShiftLength = 256;
constexpr std::size_t kPassesPerCheck = 16;
bool shift_stopped(std::size_t n, std::size_t pass) {
  return n > kCheckedShiftLength && pass % kPassesPerCheck == 0 && budget::parked_stop();
}

// P(x + s) in place: for each pass, c[k-1] += s·c[k] from the top down;
// false when a stop cut it short.
[[nodiscard]] bool taylor_shift(Coeffs& c, const BigInt& s) {
  const std::size_t n = c.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (shift_stopped(n, i)) return false;
    for (std::size_t k = n - 1; k > i; --k) mpz_addmul(c[k - 1].get(), s.get(), c[k].get());
  }
  return true;
}

static_assert(GMP_NUMB_BITS == 64 && GMP_NAIL_BITS == 0);

__int128 get_i128(const BigInt& z) {
  const unsigned __int128 m = (static_cast<unsigned __int128>(mpz_getlimbn(z.get(), 1)) << 64) | mpz_getlimbn(z.get(), 0);
  const auto v = static_cast<__int128>(m);
  return z.sign() < 0 ? -v : v;
}

void set_i128(BigInt& z, __int128 v) {
  const unsigned __int128 m = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  const auto lo = static_cast<mp_limb_t>(m), hi = static_cast<mp_limb_t>(m >> 64);
  if (hi == 0) {
    mpz_set_ui(z.get(), lo);
  } else {
    mp_limb_t* d = mpz_limbs_write(z.get(), 2);
    d[0] = lo;
    d[1] = hi;
    mpz_limbs_finish(z.get(), 2);
  }
  if (v < 0) mpz_neg(z.get(), z.get());
}

// P(x + 1) in place: for each pass, c[k-1] += c[k] from the top down. Each
// value the passes form is sum_i p_i·m_i with 0 <= m_i <= C(i, k) (the
// multiplicities only grow towards those of the result), so it is below
// 2^(bits + n) for n coefficients of at most `bits` bits: when that stays
// below 2^126 the passes run on 128-bit words. False when a stop cut it
// short.
[[nodiscard]] bool taylor_shift_one(Coeffs& c, std::vector<__int128>& words) {
  const std::size_t n = c.size();
  std::size_t bits = 0;
  for (const BigInt& x : c) bits = std::max(bits, mpz_sizeinbase(x.get(), 2));
  if (bits + n <= 126) {
    words.resize(n);
    for (std::size_t k = 0; k < n; ++k) words[k] = get_i128(c[k]);
    for (std::size_t i = 0; i + 1 < n; ++i)
      for (std::size_t k = n - 1; k > i; --k) words[k - 1] += words[k];
    for (std::size_t k = 0; k < n; ++k) set_i128(c[k], words[k]);
    return true;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (shift_stopped(n, i)) return false;
    for (std::size_t k = n - 1; k > i; --k) mpz_add(c[k - 1].get(), c[k - 1].get(), c[k].get());
  }
  return true;
}

// Scratch numbers of one search, reused from item to item so that the
// inner loops do not allocate once their limbs have grown.
struct Scratch {
  BigInt acc, g;
  Coeffs rev;
  std::vector<__int128> words;
  bool stopped = false;  // a shift was cut short by a stop
};

int eval_sign_u64(const Coeffs& p, std::uint64_t m, BigInt& acc) {
  mpz_set_ui(acc.get(), 0);
  for (std::size_t i = p.size(); i-- > 0;) {
    mpz_mul_ui(acc.get(), acc.get(), m);
    mpz_add(acc.get(), acc.get(), p[i].get());
  }
  return acc.sign();
}

// Divides p by the gcd of its coefficients, in place.
void make_primitive(Coeffs& p, BigInt& g) {
  mpz_set_ui(g.get(), 0);
  for (const BigInt& c : p) {
    mpz_gcd(g.get(), g.get(), c.get());
    if (mpz_cmp_ui(g.get(), 1) == 0) return;
  }
  if (mpz_cmp_ui(g.get(), 1) > 0)
    for (BigInt& c : p) mpz_divexact(c.get(), c.get(), g.get());
}

// dst = src, into dst's existing numbers where it has them.
void assign(Coeffs& dst, const Coeffs& src) {
  dst.resize(src.size());
  for (std::size_t i = 0; i < src.size(); ++i) mpz_set(dst[i].get(), src[i].get());
}

// The sign of P(r): sum c_k·p^k·q^(n-k) has it, since q > 0. The numbers
// are kept from call to call: a bisection evaluates many times.
class SignAt {
 public:
  int operator()(const Coeffs& c, const BigRat& r) {
    if (c.empty()) return 0;
    mpz_srcptr p = mpq_numref(r.get()), q = mpq_denref(r.get());
    mpz_set(acc_.get(), c.back().get());
    mpz_set_ui(qpow_.get(), 1);
    for (std::size_t k = c.size() - 1; k-- > 0;) {
      mpz_mul(qpow_.get(), qpow_.get(), q);
      mpz_mul(acc_.get(), acc_.get(), p);
      mpz_addmul(acc_.get(), c[k].get(), qpow_.get());
    }
    return acc_.sign();
  }

 private:
  BigInt acc_, qpow_;
};

int sign_at(const Coeffs& c, const BigRat& r) { return SignAt()(c, r); }

std::size_t variations(const Coeffs& p) {
  std::size_t v = 0;
  int last = 0;
  for (const BigInt& c : p) {
    const int s = c.sign();
    if (s == 0) continue;
    if (last != 0 && s != last) ++v;
    last = s;
  }
  return v;
}

BigRat ratio(const BigInt& n, const BigInt& d) { return BigRat(n, d); }

BigRat midpoint(const BigRat& a, const BigRat& b) {
  BigRat m;
  mpq_add(m.get(), a.get(), b.get());
  mpq_div_2exp(m.get(), m.get(), 1);
  return m;
}

struct Item {
  Coeffs p;
  BigInt a, b, c, d;  // x ↦ (a·x + b)/(c·x + d)
  bool divided = false;
};

void swap(Item& x, Item& y) noexcept {
  x.p.swap(y.p);
  mpz_swap(x.a.get(), y.a.get());
  mpz_swap(x.b.get(), y.b.get());
  mpz_swap(x.c.get(), y.c.get());
  mpz_swap(x.d.get(), y.d.get());
  std::swap(x.divided, y.divided);
}

// A stack whose slots are never destroyed while the search runs: a popped
// item leaves its numbers behind for the next push to write into.
class ItemStack {
 public:
  bool empty() const { return top_ == 0; }
  // The slot the next push fills (its old contents are to be overwritten).
  Item& next() {
    if (top_ == slots_.size()) slots_.emplace_back();
    return slots_[top_];
  }
  void push() { ++top_; }
  // Moves `cur` onto the stack; cur takes the slot's old storage.
  void push_swapped(Item& cur) {
    swap(next(), cur);
    push();
  }
  void pop_into(Item& cur) { swap(cur, slots_[--top_]); }

 private:
  std::vector<Item> slots_;
  std::size_t top_ = 0;
};

// The shift s >= 1 to apply to P before subdividing, or none.
std::optional<std::uint64_t> shift_search(const Coeffs& p, std::size_t v, Scratch& w) {
  const int s0 = p[0].sign();
  std::uint64_t m = 1, t = 2;
  for (;;) {
    const int st = eval_sign_u64(p, t, w.acc);
    if (st == 0 || st != s0) break;
    m = t;
    if (t > 500000) return std::nullopt;
    t *= 2;
  }
  while (t - m > 1) {
    const std::uint64_t u = m + (t - m) / 2;
    const int su = eval_sign_u64(p, u, w.acc);
    if (su != 0 && su == s0) m = u;
    else t = u;
  }
  std::uint64_t s = m;
  if (v <= 2) return s;
  // Confirm that no root lies in (0, s): (x + 1)^n·P(s/(x + 1)) must show
  // no sign variation.
  Coeffs& rev = w.rev;
  BigInt& spow = w.g;
  while (s > 0) {
    rev.resize(p.size());
    mpz_set_ui(spow.get(), 1);
    for (std::size_t i = 0; i < p.size(); ++i) {
      mpz_mul(rev[p.size() - 1 - i].get(), p[i].get(), spow.get());
      mpz_mul_ui(spow.get(), spow.get(), s);
    }
    if (variations(rev) == 0) return s;
    if (!taylor_shift_one(rev, w.words)) {
      w.stopped = true;
      return std::nullopt;
    }
    if (variations(rev) == 0) return s;
    s /= 2;
  }
  return std::nullopt;
}

// A power of two s >= 1 below every positive root of P (P(0) != 0), or
// none when the bound is below 1. The positive roots of P are the
// reciprocals of those of x^n·P(1/x), which lie below
// 2·max_k (|p_k|/|p_0|)^(1/k); each ratio is bounded by bit lengths.
std::optional<BigInt> positive_root_lower_bound(const Coeffs& p) {
  const long bits0 = static_cast<long>(mpz_sizeinbase(p[0].get(), 2));
  std::optional<long> worst;
  for (std::size_t k = 1; k < p.size(); ++k) {
    if (p[k].is_zero()) continue;
    const long num = static_cast<long>(mpz_sizeinbase(p[k].get(), 2)) - bits0 + 1;
    const long kk = static_cast<long>(k);
    const long e = num >= 0 ? (num + kk - 1) / kk : -((-num) / kk);  // ⌈num / k⌉
    worst = worst ? std::max(*worst, e) : e;
  }
  if (!worst || *worst > -2) return std::nullopt;
  BigInt s;
  mpz_setbit(s.get(), static_cast<mp_bitcnt_t>(-1 - *worst));
  return s;
}

// The intervals of the positive roots of a square-free Q with Q(0) != 0;
// none when the work-item limit or the budget stops the search (the
// budget's stop is parked).
std::optional<real_roots::Intervals> positive_roots(const Coeffs& q, std::uint64_t max_items) {
  real_roots::Intervals out;
  out.reserve(q.size());
  ItemStack stack;
  Scratch w;
  {
    Item& first = stack.next();
    assign(first.p, q);
    mpz_set_ui(first.a.get(), 1);
    mpz_set_ui(first.d.get(), 1);
    stack.push();
  }
  Item it;
  std::uint64_t processed = 0;
  while (!stack.empty()) {
    if (processed >= max_items || budget::parked_stop()) return std::nullopt;
    stack.pop_into(it);
    ++processed;
    trim(it.p);
    if (it.p.empty()) continue;
    if (it.p[0].is_zero()) {
      const BigRat r = ratio(it.b, it.d);
      out.push_back({r, r});
      it.p.erase(it.p.begin());
      trim(it.p);
      if (!it.p.empty()) {
        it.divided = true;
        stack.push_swapped(it);
      }
      continue;
    }
    BigInt& sum = w.acc;
    mpz_set_ui(sum.get(), 0);
    for (const BigInt& c : it.p) mpz_add(sum.get(), sum.get(), c.get());
    if (sum.is_zero()) {
      {
        BigInt num, den;
        mpz_add(num.get(), it.a.get(), it.b.get());
        mpz_add(den.get(), it.c.get(), it.d.get());
        const BigRat r = ratio(num, den);
        out.push_back({r, r});
      }
      // Synthetic division by x - 1 in place: the quotient's coefficient
      // of x^(k-1) is p_k + ... + p_n.
      const std::size_t n = it.p.size() - 1;
      for (std::size_t k = n; k-- > 1;) mpz_add(it.p[k].get(), it.p[k].get(), it.p[k + 1].get());
      it.p.erase(it.p.begin());
      trim(it.p);
      if (!it.p.empty()) {
        it.divided = true;
        stack.push_swapped(it);
      }
      continue;
    }
    const std::size_t v = variations(it.p);
    if (v == 0) continue;
    if (v == 1 && !it.divided && !it.c.is_zero()) {
      BigRat x = ratio(it.b, it.d), y = ratio(it.a, it.c);
      if (y < x) std::swap(x, y);
      out.push_back({std::move(x), std::move(y)});
      continue;
    }
    if (it.p.size() < 2) continue;
    if (eval_sign_u64(it.p, 1, w.acc) == it.p[0].sign()) {
      // The doubling search gives up on roots beyond its range; a lower
      // bound of the roots still shifts far (unit steps would take as many
      // items as the root is large).
      std::optional<BigInt> shift;
      if (auto s = shift_search(it.p, v, w))
        shift = BigInt::from_u64(*s);
      else if (w.stopped)
        return std::nullopt;
      else
        shift = positive_root_lower_bound(it.p);
      if (shift) {
        const BigInt& sb = *shift;
        if (!(mpz_cmp_ui(sb.get(), 1) == 0 ? taylor_shift_one(it.p, w.words) : taylor_shift(it.p, sb)))
          return std::nullopt;
        make_primitive(it.p, w.g);
        trim(it.p);
        mpz_addmul(it.b.get(), it.a.get(), sb.get());
        mpz_addmul(it.d.get(), it.c.get(), sb.get());
        if (!it.p.empty()) {
          it.divided = false;
          stack.push_swapped(it);
        }
        continue;
      }
    }
    // Right half x ↦ x + 1: (a, a + b, c, c + d); left half x ↦ 1/(x + 1):
    // (b, a + b, d, c + d). The left one goes on top.
    {
      Item& right = stack.next();
      assign(right.p, it.p);
      if (!taylor_shift_one(right.p, w.words)) return std::nullopt;
      make_primitive(right.p, w.g);
      trim(right.p);
      if (!right.p.empty()) {
        mpz_set(right.a.get(), it.a.get());
        mpz_add(right.b.get(), it.a.get(), it.b.get());
        mpz_set(right.c.get(), it.c.get());
        mpz_add(right.d.get(), it.c.get(), it.d.get());
        right.divided = false;
        stack.push();
      }
    }
    std::reverse(it.p.begin(), it.p.end());
    if (!taylor_shift_one(it.p, w.words)) return std::nullopt;
    make_primitive(it.p, w.g);
    trim(it.p);
    if (!it.p.empty()) {
      mpz_add(it.a.get(), it.a.get(), it.b.get());
      mpz_swap(it.a.get(), it.b.get());
      mpz_add(it.c.get(), it.c.get(), it.d.get());
      mpz_swap(it.c.get(), it.d.get());
      it.divided = false;
      stack.push_swapped(it);
    }
  }
  return out;
}

// Turns an interval around a rational root of Q into the exact point when
// the denominator of the root divides L = |lc Q| (at most 128 bits).
void rational_root_pass(const Coeffs& q, real_roots::Intervals& list) {
  BigInt l = q.back();
  mpz_abs(l.get(), l.get());
  if (mpz_sizeinbase(l.get(), 2) > 128) return;
  BigRat step = ratio(BigInt(1), l);
  SignAt sign_at;
  for (RootInterval& iv : list) {
    if (iv.is_exact()) continue;
    const int slo = sign_at(q, iv.lo), shi = sign_at(q, iv.hi);
    if (slo == 0 || shi == 0 || slo == shi) continue;
    BigRat lo = iv.lo, hi = iv.hi, width;
    bool done = false;
    for (int k = 0; k < 512; ++k) {
      mpq_sub(width.get(), hi.get(), lo.get());
      if (width < step) break;
      BigRat m = midpoint(lo, hi);
      const int sm = sign_at(q, m);
      if (sm == 0) {
        iv = {m, m};
        done = true;
        break;
      }
      if (sm == slo) lo = std::move(m);
      else hi = std::move(m);
    }
    if (done) continue;
    const BigRat lq(l, BigInt(1));
    BigRat t;
    mpq_mul(t.get(), lo.get(), lq.get());
    BigInt k0, k1;
    mpz_cdiv_q(k0.get(), mpq_numref(t.get()), mpq_denref(t.get()));
    mpq_mul(t.get(), hi.get(), lq.get());
    mpz_fdiv_q(k1.get(), mpq_numref(t.get()), mpq_denref(t.get()));
    for (BigInt k = k0; k <= k1; mpz_add_ui(k.get(), k.get(), 1)) {
      BigRat r = ratio(k, l);
      if (sign_at(q, r) == 0) {
        iv = {r, r};
        break;
      }
    }
  }
}

// A subdivision child can inherit, as an end, a rational root that its
// parent divided out: [2, 3] beside the exact [2, 2], or [0, 1] beside the
// root 0 divided out before the search. As a closed interval
// it then holds two roots of Q, so its zero ends are moved inwards by
// bisection around the one interior root. Q is square-free, so its roots
// are simple and the sign of Q just inside a zero end is the sign of Q'
// there (negated at the upper end).
void detach_root_ends(const Coeffs& q, real_roots::Intervals& list) {
  Coeffs dq;
  SignAt sign_at;
  for (RootInterval& iv : list) {
    if (iv.is_exact()) continue;
    int slo = sign_at(q, iv.lo), shi = sign_at(q, iv.hi);
    if (slo != 0 && shi != 0) continue;
    if (dq.empty())
      for (std::size_t k = 1; k < q.size(); ++k) {
        BigInt c;
        mpz_mul_ui(c.get(), q[k].get(), k);
        dq.push_back(std::move(c));
      }
    const int inside_lo = slo != 0 ? slo : sign_at(dq, iv.lo);
    while (slo == 0 || shi == 0) {
      BigRat m = midpoint(iv.lo, iv.hi);
      const int sm = sign_at(q, m);
      if (sm == 0) {
        iv = {m, m};
        break;
      }
      if (sm == inside_lo) {
        iv.lo = std::move(m);
        slo = sm;
      } else {
        iv.hi = std::move(m);
        shi = sm;
      }
    }
  }
}

std::pair<std::string, std::string> exact_texts(const BigRat& r) { return {r.num().to_string(), r.den().to_string()}; }

Coeffs squarefree_primitive(const UniPoly& p) {
  Coeffs q = primitive_part(p.squarefree_part().coefficients());
  trim(q);
  if (!q.empty() && q.back().sign() < 0)
    for (BigInt& c : q) mpz_neg(c.get(), c.get());
  return q;
}

// The coefficients of an expanded polynomial with integer coefficients, the
// form most callers hand over: a sum of terms c, x, x^k, c·x and c·x^k.
// Nothing for any other shape (the general conversion takes it), or when
// the degree passes kDirectMaxDegree. The conversion of such a sum walks a
// map of terms per node, a fifth of the time of a degree-20 isolation.
constexpr unsigned long kDirectMaxDegree = 1u << 16;

std::optional<Coeffs> expanded_coefficients(const ExprPool& pool, ExprId expr, ExprId var) {
  const auto* sum = pool.node(expr).get_if<node::Add>();
  if (!sum || !pool.node(var).is<node::Symbol>()) return std::nullopt;
  // The degree of x or x^k, or nothing.
  const auto degree = [&](ExprId e) -> std::optional<unsigned long> {
    if (e == var) return 1;
    const auto* p = pool.node(e).get_if<node::Pow>();
    if (!p || p->base != var) return std::nullopt;
    const auto* k = pool.node(p->exp).get_if<node::Integer>();
    if (!k || k->value.sign() < 0 || mpz_cmp_ui(k->value.get(), kDirectMaxDegree) > 0) return std::nullopt;
    return mpz_get_ui(k->value.get());
  };
  Coeffs out;
  const auto add = [&](unsigned long k, const BigInt* c) {
    if (out.size() <= k) out.resize(k + 1);
    if (c) mpz_add(out[k].get(), out[k].get(), c->get());
    else mpz_add_ui(out[k].get(), out[k].get(), 1);
  };
  for (ExprId t : sum->terms) {
    const ExprData& n = pool.node(t);
    if (const auto* z = n.get_if<node::Integer>()) {
      add(0, &z->value);
      continue;
    }
    if (auto k = degree(t)) {
      add(*k, nullptr);
      continue;
    }
    const auto* m = n.get_if<node::Mul>();
    if (!m || m->factors.size() != 2) return std::nullopt;
    const ExprData& first = pool.node(m->factors[0]);
    const auto* c = first.get_if<node::Integer>();
    auto k = degree(m->factors[1]);
    if (!c) {
      c = pool.node(m->factors[1]).get_if<node::Integer>();
      k = degree(m->factors[0]);
    }
    if (!c || !k) return std::nullopt;
    add(*k, &c->value);
  }
  return out;
}

}  // namespace

double RootInterval::lo_f64() const { return mpq_get_d(lo.get()); }
double RootInterval::hi_f64() const { return mpq_get_d(hi.get()); }
std::pair<std::string, std::string> RootInterval::lo_exact() const { return exact_texts(lo); }
std::pair<std::string, std::string> RootInterval::hi_exact() const { return exact_texts(hi); }

std::string RealRootError::message() const {
  switch (kind_) {
    case Kind::NotPolynomial: return fmt::format("not a polynomial: {}", inner_.message());
    case Kind::ZeroPolynomial: return "zero polynomial has infinitely many roots (E-ROOT-002)";
    case Kind::IsolationIncomplete:
      return fmt::format("real-root isolation stopped after {} work items; roots may be missing (E-ROOT-003)",
                         real_roots::kMaxWorkItems);
  }
  return {};
}

namespace real_roots {

std::expected<Intervals, RealRootError> real_roots_entry(const ExprPool& pool, ExprId expr, ExprId var) {
  if (auto c = expanded_coefficients(pool, expr, var)) return isolate_real_roots(std::move(*c));
  auto p = UniPoly::from_symbolic_rational(expr, var, pool);
  if (!p) return std::unexpected(RealRootError::not_polynomial(p.error()));
  return isolate_real_roots(*p);
}

std::expected<Intervals, RealRootError> isolate_real_roots(const UniPoly& p) {
  return isolate_real_roots(p.coefficients());
}

std::expected<Intervals, RealRootError> isolate_real_roots(std::vector<BigInt> coefficients, std::uint64_t max_items) {
  trim(coefficients);
  if (coefficients.empty()) return std::unexpected(RealRootError::zero_polynomial());
  if (coefficients.size() == 1) return Intervals{};
  Coeffs q = squarefree_primitive(UniPoly(FmpzPoly::from_integers(coefficients), ExprId{}));
  // The ends are checked against every root, 0 included: the subdivision
  // of x·Q starts from [0, ∞) and its first interval may end at 0.
  const Coeffs whole = q;
  Intervals out;
  out.reserve(q.size());
  if (q[0].is_zero()) {
    out.push_back({BigRat(), BigRat()});
    q.erase(q.begin());
  }
  if (q.size() >= 2) {
    auto pos = positive_roots(q, max_items);
    if (!pos) return std::unexpected(RealRootError::isolation_incomplete());
    Coeffs mirrored = q;
    for (std::size_t i = 1; i < mirrored.size(); i += 2) mpz_neg(mirrored[i].get(), mirrored[i].get());
    auto neg = positive_roots(mirrored, max_items);
    if (!neg) return std::unexpected(RealRootError::isolation_incomplete());
    for (RootInterval& iv : *pos) out.push_back(std::move(iv));
    for (RootInterval& iv : *neg) {
      BigRat lo, hi;
      mpq_neg(lo.get(), iv.hi.get());
      mpq_neg(hi.get(), iv.lo.get());
      out.push_back({std::move(lo), std::move(hi)});
    }
    detach_root_ends(whole, out);
    rational_root_pass(whole, out);
  }
  std::stable_sort(out.begin(), out.end(), [](const RootInterval& a, const RootInterval& b) { return a.lo < b.lo; });
  return out;
}

bool isolates_root(const UniPoly& p, const RootInterval& interval) {
  if (p.is_zero() || interval.hi < interval.lo) return false;
  const Coeffs q = squarefree_primitive(p);
  if (interval.is_exact()) return sign_at(q, interval.lo) == 0;
  return sign_at(q, interval.lo) * sign_at(q, interval.hi) < 0;
}

ArbBall interval_ball(const BigRat& lo, const BigRat& hi, std::uint32_t prec) {
  const BigRat c = midpoint(lo, hi);
  const double g = mpq_get_d(c.get());  // toward zero
  if (!std::isfinite(g)) return ArbBall::whole_line(prec);
  BigRat gq, r1, r2;
  mpq_set_d(gq.get(), g);
  mpq_sub(r1.get(), gq.get(), lo.get());
  mpq_sub(r2.get(), hi.get(), gq.get());
  const BigRat& r = r1 < r2 ? r2 : r1;
  double rad = 0.0;
  if (r.sign() > 0) {
    rad = mpq_get_d(r.get());
    BigRat back;
    if (std::isfinite(rad)) {
      mpq_set_d(back.get(), rad);
      if (back < r) rad = std::nextafter(rad, INFINITY);
    }
  }
  return ArbBall::from_parts(BigFloat::from_double(g, prec), BigFloat::from_double(rad, prec), prec);
}

ArbBall refine_root(const UniPoly& p, const RootInterval& interval, std::uint32_t prec) {
  const std::uint32_t w = std::max<std::uint32_t>(prec, 53);
  BigRat lo = interval.lo, hi = interval.hi;
  if (lo == hi) return interval_ball(lo, hi, w);
  Coeffs c = p.coefficients();
  SignAt sign_at;
  const int slo = sign_at(c, lo), shi = sign_at(c, hi);
  if (slo == 0) return interval_ball(lo, lo, w);
  if (shi == 0) return interval_ball(hi, hi, w);
  if (slo == shi) return interval_ball(lo, hi, w);
  BigRat tol(BigInt(1), BigInt(1)), width;
  mpq_div_2exp(tol.get(), tol.get(), w);
  const std::uint32_t rounds = w < 2046 ? 2 * w + 4 : 4096;
  for (std::uint32_t k = 0; k < rounds; ++k) {
    mpq_sub(width.get(), hi.get(), lo.get());
    if (width <= tol) break;
    BigRat m = midpoint(lo, hi);
    const int sm = sign_at(c, m);
    if (sm == 0) return interval_ball(m, m, w);
    if (sm == slo) lo = std::move(m);
    else hi = std::move(m);
  }
  return interval_ball(lo, hi, w);
}

}  // namespace real_roots
}  // namespace vantorel
