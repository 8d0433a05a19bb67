// Working polynomials: layout, conversions, the merge and the normal form.
#include "core/poly/groebner/work_poly.hpp"


#include <algorithm>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>

#include "core/common/panic.hpp"

namespace vantorel::groebner {

namespace {

// Degree words are 32 bits wide, so sums made in 64 bits are held against this bound before they
// are narrowed.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// The gcd of the coefficients of a from `from` on and of b (0 for none).
void joint_content(fmpz_t c, const WorkPoly& a, std::size_t from, const WorkPoly& b) {
  // Starting from 0 works because gcd(0, x) is |x|. Both loops stop once the gcd reaches 1, as no
  // later coefficient can lower it further.
  fmpz_zero(c);
  for (std::size_t t = from; t < a.size() && !fmpz_is_one(c); ++t) flint::gcd(c, c, a.coeff[t].get());
  for (std::size_t t = 0; t < b.size() && !fmpz_is_one(c); ++t) flint::gcd(c, c, b.coeff[t].get());
}

// Exact division: c must be non-zero and divide every coefficient from `from` on, as a content
// taken over the same range does.
void divide_all(WorkPoly& a, std::size_t from, const fmpz_t c) {
  for (std::size_t t = from; t < a.size(); ++t) flint::divexact(a.coeff[t].get(), a.coeff[t].get(), c);
}

}  // namespace

void Ring::exponent_overflow() { panic("Gröbner computation reached an exponent or total degree beyond 32 bits"); }

// Fills word 0, and word 1 when there is a block, from the slot words, which must be written
// first. The sum runs in 64 bits so that an overflow shows instead of wrapping. The block's degree
// is part of the total, so testing the total covers both.
void Ring::set_degrees(std::uint32_t* m) const {
  const std::size_t first = block_ ? 2 : 1, w = width();
  std::uint64_t deg = 0, in_block = 0;
  for (std::size_t i = first; i < w; ++i) {
    deg += m[i];
    if (i < first + block_) in_block += m[i];
  }
  if (deg > kU32Max) panic("Gröbner computation reached an exponent or total degree beyond 32 bits");
  m[0] = static_cast<std::uint32_t>(deg);
  if (block_) m[1] = static_cast<std::uint32_t>(in_block);
}

// The maximum is taken over slots only, because the degree of an lcm is not the maximum of the
// degrees: x^2·y and x·y^3 have degrees 3 and 4, their lcm x^2·y^3 has 5. set_degrees rebuilds
// those words afterwards.
void Ring::lcm(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out) const {
  for (std::size_t i = block_ ? 2 : 1, w = width(); i < w; ++i) out[i] = std::max(a[i], b[i]);
  set_degrees(out);
}

// Writes every word of the record: word_of maps the variables onto all slot words, and set_degrees
// then derives the degree words from them, so `out` needs width() words but no clearing.
void Ring::encode(const Exponents& e, std::uint32_t* out) const {
  if (e.size() != n_) panic("GbPoly term has an exponent vector of another length than its slot count");
  for (std::size_t v = 0; v < n_; ++v) out[word_of(v)] = e[v];
  set_degrees(out);
}

Exponents Ring::decode(const std::uint32_t* m) const {
  Exponents e(n_);
  for (std::size_t v = 0; v < n_; ++v) e[v] = m[word_of(v)];
  return e;
}

int Ring::cmp_exponents(const Exponents& a, const Exponents& b) const {
  // The short path needs no records but must agree with cmp() on encoded ones. A block order, or a
  // vector of another length, takes the path below, where encode panics on the wrong length.
  if (!block_ && a.size() == n_ && b.size() == n_) {
    // The order of the records, read off the exponents directly.
    auto degree = [](const Exponents& e) {
      std::uint64_t d = 0;
      for (std::uint32_t x : e) d += x;
      return d;
    };
    if (order_ != MonomialOrder::Lex) {
      const std::uint64_t da = degree(a), db = degree(b);
      if (da != db) return da > db ? 1 : -1;
    }
    // At equal degree the last differing variable decides and the smaller exponent there wins:
    // x^2·z beats x·y·z, since z ties and y has exponent 0 against 1.
    if (order_ == MonomialOrder::GrevLex) {
      for (std::size_t v = n_; v-- > 0;)
        if (a[v] != b[v]) return a[v] < b[v] ? 1 : -1;
      return 0;
    }
    for (std::size_t v = 0; v < n_; ++v)
      if (a[v] != b[v]) return a[v] > b[v] ? 1 : -1;
    return 0;
  }
  // Kept per thread so that repeated comparisons reuse their storage without threads sharing a
  // buffer.
  thread_local std::vector<std::uint32_t> ra, rb;
  ra.resize(width());
  rb.resize(width());
  encode(a, ra.data());
  encode(b, rb.data());
  return cmp(ra.data(), rb.data());
}

// Every term is read because the leading one need not have the largest degree: under Lex, x
// precedes y^5. The zero polynomial gives 0.
std::uint32_t WorkPoly::max_degree(const Ring& ring) const {
  std::uint32_t d = 0;
  for (std::size_t t = 0; t < size(); ++t) d = std::max(d, term(t, ring.width())[0]);
  return d;
}

// Clears denominators with their lcm, then sorts the terms into the ring's order. For x/2 + 2/3
// the lcm is 6 and the result is 3x + 4 with den 6. The zero polynomial gives an empty poly and
// den 1.
Scaled to_work(const GbPoly& p, const Ring& ring) {
  const std::size_t w = ring.width();
  Scaled out;
  fmpz_one(out.den.get());
  flint::Fmpz d, c;
  for (const auto& [e, q] : p.terms) {
    fmpz_set_mpz(d.get(), mpq_denref(q.get()));
    fmpz_lcm(out.den.get(), out.den.get(), d.get());
  }
  std::vector<std::uint32_t> records(p.terms.size() * w);
  std::vector<flint::Fmpz> coeffs(p.terms.size());
  std::size_t t = 0;
  // A second pass is needed because a numerator can be scaled only once the full lcm is known:
  // each is multiplied by den / its own denominator, a division that leaves no remainder.
  for (const auto& [e, q] : p.terms) {
    ring.encode(e, records.data() + t * w);
    fmpz_set_mpz(d.get(), mpq_denref(q.get()));
    fmpz_divexact(c.get(), out.den.get(), d.get());
    fmpz_set_mpz(coeffs[t].get(), mpq_numref(q.get()));
    fmpz_mul(coeffs[t].get(), coeffs[t].get(), c.get());
    ++t;
  }
  // Indices are sorted rather than terms, since a term is split between a fixed-width record and
  // an integer; each is then placed once. The map's key order is lexicographic, so it cannot serve
  // for the other orders.
  std::vector<std::size_t> idx(t);
  std::iota(idx.begin(), idx.end(), std::size_t{0});
  std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    return ring.cmp(records.data() + a * w, records.data() + b * w) > 0;
  });
  out.poly.mono.reserve(records.size());
  out.poly.coeff.reserve(t);
  for (std::size_t i : idx) {
    out.poly.mono.insert(out.poly.mono.end(), records.begin() + i * w, records.begin() + (i + 1) * w);
    out.poly.coeff.push_back(std::move(coeffs[i]));
  }
  return out;
}

// The hint at the end affects only the speed of insertion; the map places each term by its key,
// whatever order the ring uses.
GbPoly to_gbpoly(const WorkPoly& w, const Ring& ring, const fmpq* factor) {
  GbPoly out{{}, ring.n_vars()};
  fmpq_t q;
  fmpq_init(q);
  for (std::size_t t = 0; t < w.size(); ++t) {
    if (factor) {
      fmpq_mul_fmpz(q, factor, w.coeff[t].get());
    } else {
      fmpq_set_fmpz_frac(q, w.coeff[t].get(), flint::Fmpz(1).get());
    }
    BigRat c;
    fmpq_get_mpq(c.get(), q);
    out.terms.emplace_hint(out.terms.end(), ring.decode(w.term(t, ring.width())), std::move(c));
  }
  fmpq_clear(q);
  return out;
}

GbPoly to_monic_gbpoly(const WorkPoly& w, const Ring& ring) {
  if (w.empty()) return GbPoly{{}, ring.n_vars()};
  // This copies the raw word of the fmpz. It is the coefficient's value only when COEFF_IS_MPZ is
  // false, otherwise a handle to a big integer, so the word is used as a number only on the small
  // path.
  const fmpz lead = *w.coeff[0].get();
  bool small = !COEFF_IS_MPZ(lead);
  for (std::size_t t = 0; t < w.size() && small; ++t) small = !COEFF_IS_MPZ(*w.coeff[t].get());
  if (small) {
    // Word-sized coefficients (the usual case): each c / lead reduced by
    // one word gcd, without rational arithmetic.
    GbPoly out{{}, ring.n_vars()};
    // Magnitudes are taken unsigned and the sign is restored separately. With lead −6 and c = 4: l
    // = 6, a = 4, g = 2, giving 2/3, negated because the signs differ. As l is non-zero, so is g.
    const ulong l = lead < 0 ? -static_cast<ulong>(lead) : static_cast<ulong>(lead);
    for (std::size_t t = 0; t < w.size(); ++t) {
      const slong c = *w.coeff[t].get();
      const ulong a = c < 0 ? -static_cast<ulong>(c) : static_cast<ulong>(c);
      const ulong g = std::gcd(a, l);
      // Made in its node: a BigRat moved in would be one more to allocate.
      BigRat& q = out.terms.emplace_hint(out.terms.end(), std::piecewise_construct,
                                         std::forward_as_tuple(ring.decode(w.term(t, ring.width()))),
                                         std::forward_as_tuple())
                      ->second;
      mpz_set_ui(mpq_numref(q.get()), a / g);
      if ((c < 0) != (lead < 0)) mpz_neg(mpq_numref(q.get()), mpq_numref(q.get()));
      if (l != g) mpz_set_ui(mpq_denref(q.get()), l / g);
    }
    return out;
  }
  // With a big coefficient somewhere, the reciprocal of the leading one is passed as the factor,
  // and rational multiplication does the reducing.
  fmpq_t inv;
  fmpq_init(inv);
  fmpq_set_fmpz_frac(inv, flint::Fmpz(1).get(), w.coeff[0].get());
  GbPoly out = to_gbpoly(w, ring, inv);
  fmpq_clear(inv);
  return out;
}

void make_primitive(WorkPoly& w) {
  if (w.empty()) return;
  flint::Fmpz c;
  joint_content(c.get(), w, 0, WorkPoly{});
  // Giving the content the sign of the leading coefficient lets one division do both jobs: −4x + 6
  // has content 2, which becomes −2, and the result is 2x − 3.
  if (w.coeff[0].sign() < 0) fmpz_neg(c.get(), c.get());
  if (!fmpz_is_one(c.get())) divide_all(w, 0, c.get());
}

// Merges two sorted term lists. A monomial shift keeps a list sorted, so only the two front
// records are ever compared. `out` must be a different object from both operands, as its slots are
// overwritten while they are still being read.
void combine(const Ring& ring, const Operand& a, const Operand& b, WorkPoly& out) {
  const std::size_t w = ring.width();
  const std::size_t na = a.poly.size(), nb = b.poly.size();
  // An upper bound, reached when no monomials coincide. The tests keep the unsigned subtraction
  // from wrapping when skip lies past the end.
  const std::size_t cap = (na > a.skip ? na - a.skip : 0) + (nb > b.skip ? nb - b.skip : 0);
  // The slots `out` already holds are overwritten in place: their integers
  // keep their storage, so a run of reduction steps that swaps two working
  // polynomials allocates almost nothing.
  out.mono.resize(cap * w);
  if (out.coeff.size() < cap) out.coeff.resize(cap);
  std::vector<std::uint32_t> shifted(2 * w);
  // Without a shift this points straight into the operand. With one, the product goes into a
  // buffer; each operand has its own half of `shifted`, because both front records are alive at
  // once.
  auto record = [&](const Operand& op, std::size_t t, std::uint32_t* buf) -> const std::uint32_t* {
    const std::uint32_t* m = op.poly.term(t, w);
    if (!op.shift) return m;
    ring.mul(op.shift, m, buf);
    return buf;
  };
  std::uint32_t* const ma = shifted.data();
  std::uint32_t* const mb = shifted.data() + w;
  std::size_t i = a.skip, j = b.skip, n = 0;
  const std::uint32_t* ra = i < na ? record(a, i, ma) : nullptr;
  const std::uint32_t* rb = j < nb ? record(b, j, mb) : nullptr;
  while (ra || rb) {
    // An exhausted side loses the comparison, so the other is drained through the same branches.
    const int c = !ra ? -1 : !rb ? 1 : ring.cmp(ra, rb);
    fmpz* dst = out.coeff[n].get();
    if (c > 0) {
      std::copy(ra, ra + w, out.mono.data() + n * w);
      // The swap leaves the slot's old integer in `spent`, whose coefficients mean nothing
      // afterwards. `spent` must be the polynomial behind a.poly.
      if (a.spent && !a.factor) fmpz_swap(dst, a.spent->coeff[i].get());
      else if (a.factor) fmpz_mul(dst, a.poly.coeff[i].get(), a.factor);
      else fmpz_set(dst, a.poly.coeff[i].get());
      ++n;
      ra = ++i < na ? record(a, i, ma) : nullptr;
    } else if (c < 0) {
      std::copy(rb, rb + w, out.mono.data() + n * w);
      if (b.factor) fmpz_mul(dst, b.poly.coeff[j].get(), b.factor);
      else fmpz_set(dst, b.poly.coeff[j].get());
      fmpz_neg(dst, dst);
      ++n;
      rb = ++j < nb ? record(b, j, mb) : nullptr;
    } else {
      if (a.factor) fmpz_mul(dst, a.poly.coeff[i].get(), a.factor);
      else fmpz_set(dst, a.poly.coeff[i].get());
      if (b.factor) fmpz_submul(dst, b.poly.coeff[j].get(), b.factor);
      else fmpz_sub(dst, dst, b.poly.coeff[j].get());
      // On cancellation n stays put and the next term reuses the slot, which keeps zero
      // coefficients out of the result.
      if (!fmpz_is_zero(dst)) {
        std::copy(ra, ra + w, out.mono.data() + n * w);
        ++n;
      }
      ra = ++i < na ? record(a, i, ma) : nullptr;
      rb = ++j < nb ? record(b, j, mb) : nullptr;
    }
  }
  // Drops the slots that cancelled or merged terms left over, along with stale integers from
  // earlier use of `out`.
  out.mono.resize(n * w);
  out.coeff.resize(n);
}

SPairFactors s_pair_factors(const Ring& ring, const WorkPoly& f, const WorkPoly& g) {
  SPairFactors out;
  s_pair_factors(ring, f, g, out);
  return out;
}

// Both polynomials must be non-zero, as their first terms are read. For leading terms 4x^2·y and
// 6x·y^3 the lcm is x^2·y^3, so u = y^2 and v = x; the gcd 2 gives a = 3 and b = 2, and both
// products lead with 12x^2·y^3.
void s_pair_factors(const Ring& ring, const WorkPoly& f, const WorkPoly& g, SPairFactors& out) {
  const std::size_t w = ring.width();
  out.u.resize(w);
  out.v.resize(w);
  // The lcm goes into u first: v is read off it, then u in place.
  ring.lcm(f.term(0, w), g.term(0, w), out.u.data());
  ring.quotient(out.u.data(), g.term(0, w), out.v.data());
  ring.quotient(out.u.data(), f.term(0, w), out.u.data());
  flint::Fmpz d;
  flint::gcd(d.get(), f.coeff[0].get(), g.coeff[0].get());
  flint::divexact(out.a.get(), g.coeff[0].get(), d.get());
  flint::divexact(out.b.get(), f.coeff[0].get(), d.get());
}

WorkPoly s_polynomial(const Ring& ring, const WorkPoly& f, const WorkPoly& g) {
  const SPairFactors s = s_pair_factors(ring, f, g);
  WorkPoly out;
  // Both operands skip their first term: the factors make the leading products equal, so they
  // would only cancel.
  combine(ring, {f, 1, s.u.data(), s.a.get()}, {g, 1, s.v.data(), s.b.get()}, out);
  return out;
}

}  // namespace vantorel::groebner
