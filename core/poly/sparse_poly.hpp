#pragma once
// Sparse multivariate polynomials over a field, written once: SparsePoly<F>
// for any field F of field_poly.hpp (QField, PrimeField, NumberField,
// FracField<…>), in n variables numbered by slot.
//
// A SparsePoly is a plain value: copies are deep and nothing refers to a
// pool. No term with a zero coefficient is ever stored, so zero is the empty
// map, and every key has exactly n exponents. Terms are ordered by their
// exponent vectors compared slot by slot (slot 0 most significant, the lex
// order), so the last term is the leading one; that order fixes every
// iteration, and callers may rely on it for the rows they build and the
// texts they print.
//
// A polynomial built without a count (SparsePoly{}) is a zero that takes the
// count of whatever it meets: the zero of sums that start empty. Two
// nonzero operands of different counts are a caller's mistake and stop the
// call with a panic.
//
// Over ℚ the coefficient work runs in place (mpq_*), which is what keeps the
// sum-of-squares and telescoping engines at their speed; other fields go
// through the field's own operations. Expression conversion over ℚ lives in
// sparse_poly_convert.hpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/common/monomial.hpp"
#include "core/common/panic.hpp"
#include "core/poly/field_poly.hpp"

namespace vantorel {

using SparseExponents = std::vector<std::uint32_t>;

namespace sparse_detail {

// acc += t, acc -= t and out = a·b, in place where the field allows it.
template <class F>
void add_in(const F& f, typename F::Elem& acc, const typename F::Elem& t) {
  if constexpr (field_poly::is_q<F>) mpq_add(acc.get(), acc.get(), t.get());
  else acc = f.add(acc, t);
}
template <class F>
void sub_in(const F& f, typename F::Elem& acc, const typename F::Elem& t) {
  if constexpr (field_poly::is_q<F>) mpq_sub(acc.get(), acc.get(), t.get());
  else acc = f.sub(acc, t);
}
template <class F>
void neg_in(const F& f, typename F::Elem& a) {
  if constexpr (field_poly::is_q<F>) mpq_neg(a.get(), a.get());
  else a = f.sub(f.zero(), a);
}
template <class F>
void mul_to(const F& f, typename F::Elem& out, const typename F::Elem& a, const typename F::Elem& b) {
  if constexpr (field_poly::is_q<F>) mpq_mul(out.get(), a.get(), b.get());
  else out = f.mul(a, b);
}

// a^k by squaring; over ℚ by powering numerator and denominator, which
// keeps the fraction canonical without a gcd.
template <class F>
typename F::Elem power(const F& f, const typename F::Elem& a, std::uint64_t k) {
  if constexpr (field_poly::is_q<F>) {
    BigInt num, den;
    mpz_pow_ui(num.get(), mpq_numref(a.get()), k);
    mpz_pow_ui(den.get(), mpq_denref(a.get()), k);
    return BigRat::raw(num, den);
  } else {
    typename F::Elem r = f.one(), b = a;
    for (; k > 0; k >>= 1) {
      if (k & 1) r = f.mul(r, b);
      if (k > 1) b = f.mul(b, b);
    }
    return r;
  }
}

inline bool divides(const SparseExponents& d, const SparseExponents& e) {
  for (std::size_t i = 0; i < d.size(); ++i)
    if (d[i] > e[i]) return false;
  return true;
}

}  // namespace sparse_detail

template <class F>
class SparsePoly {
 public:
  using field_type = F;
  using Elem = typename F::Elem;
  using Exponents = SparseExponents;
  using Terms = std::map<Exponents, Elem>;

  SparsePoly() = default;
  explicit SparsePoly(std::size_t n, F f = F{}) : n_(n), f_(std::move(f)) {}
  static SparsePoly constant(std::size_t n, const Elem& c, F f = F{}) {
    return monomial(n, Exponents(n, 0), c, std::move(f));
  }
  static SparsePoly monomial(std::size_t n, Exponents e, const Elem& c, F f = F{}) {
    if (e.size() != n) panic("SparsePoly: exponent vector of the wrong length");
    SparsePoly p(n, std::move(f));
    if (!p.f_.is_zero(c)) p.terms_.emplace(std::move(e), c);
    return p;
  }
  // x_slot.
  static SparsePoly variable(std::size_t n, std::size_t slot, F f = F{}) {
    if (slot >= n) panic("SparsePoly: variable slot out of range");
    Exponents e(n, 0);
    e[slot] = 1;
    Elem one = f.one();
    return monomial(n, std::move(e), one, std::move(f));
  }

  std::size_t nvars() const { return n_; }
  const F& field() const { return f_; }
  const Terms& terms() const { return terms_; }
  bool is_zero() const { return terms_.empty(); }
  std::size_t size() const { return terms_.size(); }

  // Adds c·x^e in place, dropping the term when its coefficient becomes 0.
  void add_term(const Exponents& e, const Elem& c) { accumulate(e, c, false); }
  // Subtracts c·x^e in place.
  void sub_term(const Exponents& e, const Elem& c) { accumulate(e, c, true); }

  SparsePoly add(const SparsePoly& q) const {
    SparsePoly r = with_count_of(q);
    for (const auto& [e, c] : q.terms_) r.add_term(e, c);
    return r;
  }
  SparsePoly sub(const SparsePoly& q) const {
    SparsePoly r = with_count_of(q);
    for (const auto& [e, c] : q.terms_) r.sub_term(e, c);
    return r;
  }
  SparsePoly neg() const {
    SparsePoly r(*this);
    for (auto& [e, c] : r.terms_) sparse_detail::neg_in(f_, c);
    return r;
  }
  SparsePoly mul(const SparsePoly& q) const {
    SparsePoly r(count_with(q), f_);
    if (is_zero() || q.is_zero()) return r;
    require_room(q);
    if constexpr (field_poly::is_q<F>) {
      r.mul_cleared(*this, q);
      return r;
    }
    Elem prod = f_.zero();
    Exponents s(r.n_);  // reused: a product landing on an existing term allocates nothing
    for (const auto& [a, c] : terms_) {
      for (const auto& [b, d] : q.terms_) {
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = a[i] + b[i];
        sparse_detail::mul_to(f_, prod, c, d);
        // One search: the bound is the term itself or the hint for the new one.
        auto it = r.terms_.lower_bound(s);
        if (it != r.terms_.end() && it->first == s) sparse_detail::add_in(f_, it->second, prod);
        else r.terms_.emplace_hint(it, s, prod);
      }
    }
    // Cancellation is rare; one sweep at the end costs less than a test per product.
    std::erase_if(r.terms_, [&](const auto& t) { return f_.is_zero(t.second); });
    return r;
  }
  // Every coefficient times c.
  SparsePoly scaled(const Elem& c) const {
    SparsePoly r(n_, f_);
    if (f_.is_zero(c)) return r;
    for (const auto& [e, d] : terms_) {
      auto it = r.terms_.emplace_hint(r.terms_.end(), e, d);
      sparse_detail::mul_to(f_, it->second, d, c);
    }
    return r;
  }
  // p^0 is the constant 1, the zero polynomial included.
  SparsePoly pow(std::uint32_t k) const {
    // A single term is raised directly: x^(2^31) is one term, not 31 squarings.
    if (terms_.size() == 1) {
      const auto& [e, c] = *terms_.begin();
      Exponents r(e);
      for (std::uint32_t& x : r) {
        // A wrapped exponent would be another polynomial: never formed.
        if (k != 0 && x > UINT32_MAX / k) panic("SparsePoly: an exponent of the power passes 32 bits");
        x *= k;
      }
      return monomial(n_, std::move(r), sparse_detail::power(f_, c, k), f_);
    }
    SparsePoly result = constant(n_, f_.one(), f_);
    if (k == 0) return result;
    if (is_zero()) return SparsePoly(n_, f_);
    SparsePoly base(*this);
    while (k > 0) {
      if (k & 1u) result = result.mul(base);
      k >>= 1;
      if (k > 0) base = base.mul(base);
    }
    return result;
  }

  Elem coeff(const Exponents& e) const {
    auto it = terms_.find(e);
    return it == terms_.end() ? f_.zero() : it->second;
  }
  // 0 for the zero polynomial, c for a lone constant term, else none.
  std::optional<Elem> constant_value() const {
    if (terms_.empty()) return f_.zero();
    if (terms_.size() != 1) return std::nullopt;
    const auto& [e, c] = *terms_.begin();
    if (std::any_of(e.begin(), e.end(), [](std::uint32_t x) { return x != 0; })) return std::nullopt;
    return c;
  }
  // The product's exponents fit in 32 bits: the largest exponents of each
  // slot add up to a term of the product that nothing cancels, so a sum past
  // 32 bits would wrap into another polynomial. Readers refuse such input
  // before it gets here; this is the last line, not the error path.
  void require_room(const SparsePoly& q) const {
    const std::size_t n = std::min(n_, q.n_);
    for (std::size_t i = 0; i < n; ++i)
      if (std::uint64_t{degree_in(i)} + q.degree_in(i) > UINT32_MAX)
        panic("SparsePoly: an exponent of the product passes 32 bits");
  }
  std::uint32_t degree_in(std::size_t slot) const {
    if (slot >= n_) panic("SparsePoly: variable slot out of range");
    std::uint32_t d = 0;
    for (const auto& [e, c] : terms_) d = std::max(d, e[slot]);
    return d;
  }
  std::uint32_t total_degree() const { return static_cast<std::uint32_t>(max_total_degree(terms_)); }

  // p(point); the point needs a coordinate for every slot that occurs.
  Elem eval(const std::vector<Elem>& point) const {
    // Powers are memoised per (slot, exponent): the terms of one polynomial
    // share most of them.
    std::vector<std::map<std::uint32_t, Elem>> powers(n_);
    Elem sum = f_.zero(), term = f_.zero();
    for (const auto& [e, c] : terms_) {
      term = c;
      for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i] == 0) continue;
        if (i >= point.size()) panic("SparsePoly: evaluation point has too few coordinates");
        auto it = powers[i].find(e[i]);
        if (it == powers[i].end()) it = powers[i].emplace(e[i], sparse_detail::power(f_, point[i], e[i])).first;
        sparse_detail::mul_to(f_, term, term, it->second);
      }
      sparse_detail::add_in(f_, sum, term);
    }
    return sum;
  }

  // p with x_slot replaced by q (a polynomial in the same variables).
  SparsePoly substitute(std::size_t slot, const SparsePoly& q) const {
    if (is_zero()) return SparsePoly(count_with(q), f_);
    if (slot >= n_) panic("SparsePoly: variable slot out of range");
    // Group the terms by their exponent of x_slot: p = Σ_t c_t·x_slot^t,
    // then one product per distinct t.
    std::map<std::uint32_t, SparsePoly> parts;
    for (const auto& [e, c] : terms_) {
      auto [it, fresh] = parts.try_emplace(e[slot], n_, f_);
      Exponents e0 = e;
      e0[slot] = 0;
      it->second.terms_.emplace_hint(it->second.terms_.end(), std::move(e0), c);
    }
    SparsePoly out(count_with(q), f_);
    std::uint32_t have = 0;
    SparsePoly qpow = constant(n_, f_.one(), f_);
    for (auto& [t, c] : parts) {
      qpow = qpow.mul(q.pow(t - have));
      have = t;
      out = out.add(t == 0 ? c : c.mul(qpow));
    }
    return out;
  }
  // p with x_slot replaced by x_slot + a.
  SparsePoly shift(std::size_t slot, std::int64_t a) const {
    if (a == 0 || is_zero()) return *this;
    return substitute(slot, variable(n_, slot, f_).add(constant(n_, f_.from_i64(a), f_)));
  }

  // p / q when q is nonzero and divides p; none otherwise. `step` is called
  // once per quotient term; a false from it ends the division with none.
  // Exact: in the lex order the leading term of a multiple of q is the
  // leading term of q times a term of the quotient, so a leading term that q's
  // does not divide proves q ∤ p.
  template <class Step = field_poly::NoStep>
  std::optional<SparsePoly> exact_div(const SparsePoly& q, Step&& step = Step{}) const {
    if (q.is_zero()) return std::nullopt;
    if (!is_zero() && q.n_ != n_) panic("SparsePoly: operands over different variable counts");
    const auto& [lq, lc] = *q.terms_.rbegin();
    const auto inv = f_.inv(lc);
    if (!inv) return std::nullopt;
    SparsePoly r(*this), quot(q.n_, f_);
    r.n_ = q.n_;
    Exponents e(q.n_);
    Elem c = f_.zero(), t = f_.zero();
    while (!r.is_zero()) {
      if (!step()) return std::nullopt;
      const auto& [lr, rc] = *r.terms_.rbegin();
      if (!sparse_detail::divides(lq, lr)) return std::nullopt;
      for (std::size_t i = 0; i < e.size(); ++i) e[i] = lr[i] - lq[i];
      sparse_detail::mul_to(f_, c, rc, *inv);
      quot.terms_.emplace(e, c);
      // r −= c·x^e·q; the leading terms cancel by construction.
      r.terms_.erase(std::prev(r.terms_.end()));
      for (auto it = std::next(q.terms_.rbegin()); it != q.terms_.rend(); ++it) {
        Exponents s = it->first;
        for (std::size_t i = 0; i < s.size(); ++i) s[i] += e[i];
        sparse_detail::mul_to(f_, t, c, it->second);
        r.sub_term(s, t);
      }
    }
    return quot;
  }

  bool operator==(const SparsePoly& q) const { return n_ == q.n_ && terms_ == q.terms_; }

 private:
  void accumulate(const Exponents& e, const Elem& c, bool negate) {
    if (f_.is_zero(c)) return;
    if (e.size() != n_) panic("SparsePoly: exponent vector of the wrong length");
    auto [it, fresh] = terms_.try_emplace(e, c);
    if (fresh) {
      if (negate) sparse_detail::neg_in(f_, it->second);
      return;
    }
    if (negate) sparse_detail::sub_in(f_, it->second, c);
    else sparse_detail::add_in(f_, it->second, c);
    if (f_.is_zero(it->second)) terms_.erase(it);
  }

  // r = a·b over ℚ with the denominators cleared first: the products
  // accumulate as integers (no gcd per product, which is where a product of
  // rationals spends its time) and each result term is reduced once.
  void mul_cleared(const SparsePoly& a, const SparsePoly& b)
    requires field_poly::is_q<F>
  {
    BigInt da, db;
    const std::vector<BigInt> na = cleared(a, da), nb = cleared(b, db);
    Exponents s(n_);
    std::size_t i = 0;
    for (const auto& [x, c] : a.terms_) {
      std::size_t j = 0;
      for (const auto& [y, d] : b.terms_) {
        for (std::size_t k = 0; k < s.size(); ++k) s[k] = x[k] + y[k];
        auto it = terms_.lower_bound(s);
        if (it != terms_.end() && it->first == s) mpz_addmul(mpq_numref(it->second.get()), na[i].get(), nb[j].get());
        else mpz_mul(mpq_numref(terms_.emplace_hint(it, s, BigRat())->second.get()), na[i].get(), nb[j].get());
        ++j;
      }
      ++i;
    }
    mpz_mul(da.get(), da.get(), db.get());
    const bool whole = mpz_cmp_ui(da.get(), 1) == 0;
    for (auto it = terms_.begin(); it != terms_.end();) {
      if (mpz_sgn(mpq_numref(it->second.get())) == 0) {
        it = terms_.erase(it);
        continue;
      }
      if (!whole) {
        mpz_set(mpq_denref(it->second.get()), da.get());
        mpq_canonicalize(it->second.get());
      }
      ++it;
    }
  }
  // The numerators of p over the lcm `den` of its denominators, in term order.
  static std::vector<BigInt> cleared(const SparsePoly& p, BigInt& den)
    requires field_poly::is_q<F>
  {
    mpz_set_ui(den.get(), 1);
    for (const auto& [e, c] : p.terms_) mpz_lcm(den.get(), den.get(), mpq_denref(c.get()));
    std::vector<BigInt> out(p.terms_.size());
    std::size_t i = 0;
    for (const auto& [e, c] : p.terms_) {
      mpz_divexact(out[i].get(), den.get(), mpq_denref(c.get()));
      mpz_mul(out[i].get(), out[i].get(), mpq_numref(c.get()));
      ++i;
    }
    return out;
  }

  // The count of a result from this and q: a zero without a count adopts
  // the other's.
  std::size_t count_with(const SparsePoly& q) const {
    if (n_ == q.n_) return n_;
    if (is_zero() && n_ == 0) return q.n_;
    if (q.is_zero() && q.n_ == 0) return n_;
    panic("SparsePoly: operands over different variable counts");
  }
  SparsePoly with_count_of(const SparsePoly& q) const {
    SparsePoly r(*this);
    r.n_ = count_with(q);
    return r;
  }

  std::size_t n_ = 0;
  [[no_unique_address]] F f_{};
  Terms terms_;
};

extern template class SparsePoly<QField>;

}  // namespace vantorel
