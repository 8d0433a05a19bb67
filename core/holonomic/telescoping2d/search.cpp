/*
 * Sets up and solves one exact linear system per probe. The identity, divided by F, is multiplied
 * by the product of the W_t, which turns both sides into polynomials; an unknown coefficient then
 * owns a column and a monomial a row. `search` builds the columns, `select_null_vector` eliminates
 * and picks a solution, and `normalise` fixes its scale before `search` cuts it back into
 * coefficients and certificates. The numbering of the unknowns used to build the columns must
 * match the one used to read the solution.
 */
#include "core/holonomic/telescoping2d/search.hpp"

#include <map>
#include <utility>

#include "core/flint/matrix.hpp"
#include "core/flint/rref.hpp"

namespace vantorel::telescoping2d {
namespace {

using P = SparseRatPoly;


// The empty product is the constant 1 in k variables, which `search` relies on when J = 0 or m = 1
// leaves no other factors.
P product(const std::vector<const P*>& fs, std::size_t k) {
  P out = P::constant(k, one());
  for (const P* f : fs) out = out.mul(*f);
  return out;
}

P monomial(std::size_t k, std::size_t slot, std::uint32_t e) {
  Exponents g(k, 0);
  g[slot] = e;
  return P::monomial(k, std::move(g), one());
}

// The linear system by columns: column c holds the polynomial whose
// coefficients are its entries, one row per monomial that occurs in any
// column (rows in monomial order).
struct System {
  std::vector<P> columns;
};

void add_column(System& sys, std::size_t U, const P& column, std::size_t position) {
  // Sized to U on the first call, so a column whose polynomial is zero still keeps its position
  // and counts as an unknown.
  if (sys.columns.size() < U) sys.columns.resize(U);
  P& slot = sys.columns[position];
  slot = slot.is_zero() ? column : slot.add(column);
}

// The stop test of the elimination: a stop met there is kept (and parked in
// the trip slot) for the search to return.
thread_local std::optional<Telescoping2dError> elimination_stop;
// The elimination takes a callback that answers just yes or no, so the error itself travels
// through the thread-local above.
bool budget_ok() {
  elimination_stop = check_budget();
  return !elimination_stop;
}

// The reduced row echelon form of the system (rows scaled to integers; the
// elimination gives it as R/den) and the null vector of the first free
// column whose a_J block is non-zero. The system has thousands of rows on
// larger probes: laying it out and eliminating it test for a stop between
// columns and between pieces of the elimination.
std::expected<std::optional<std::vector<BigRat>>, Telescoping2dError> select_null_vector(const System& sys,
                                                                                          std::size_t U,
                                                                                          std::size_t aj_lo,
                                                                                          std::size_t aj_hi) {
  // Filled in two passes: the keys first, with 0 as a placeholder, then the row numbers once the
  // map has put the monomials in order.
  std::map<Exponents, std::size_t> index;
  for (const P& col : sys.columns) {
    if (auto stop = check_budget()) return std::unexpected(*stop);
    for (const auto& [g, c] : col.terms()) index.emplace_hint(index.end(), g, 0);
  }
  std::size_t rows = 0;
  for (auto& [g, i] : index) i = rows++;
  // One look-up per term, shared by the row scales and the fill.
  std::vector<std::vector<std::size_t>> row_of(sys.columns.size());
  // Per row, the least common multiple of its denominators. Multiplying a row by a non-zero number
  // leaves the null space unchanged: entries 1/2 and 1/3 get the scale 6 and become 3 and 2.
  std::vector<BigInt> scale(rows, BigInt(1));
  for (std::size_t col = 0; col < sys.columns.size(); ++col) {
    if (auto stop = check_budget()) return std::unexpected(*stop);
    for (const auto& [g, c] : sys.columns[col].terms()) {
      const auto it = index.find(g);
      row_of[col].push_back(it->second);
      BigInt& l = scale[it->second];
      mpz_lcm(l.get(), l.get(), mpq_denref(c.get()));
    }
  }
  flint::IntMatrix a(rows, U);
  BigInt v;
  for (std::size_t col = 0; col < sys.columns.size(); ++col) {
    if (auto stop = check_budget()) return std::unexpected(*stop);
    std::size_t t = 0;
    for (const auto& [g, c] : sys.columns[col].terms()) {
      // Relies on the terms being walked in the same order as when row_of was filled.
      const std::size_t r = row_of[col][t++];
      mpz_divexact(v.get(), scale[r].get(), mpq_denref(c.get()));
      mpz_mul(v.get(), v.get(), mpq_numref(c.get()));
      fmpz_set_mpz(a.at(r, col), v.get());
    }
  }
  // Frees the look-up table before the elimination, which is done with the matrices alone.
  row_of = {};
  flint::IntMatrix reduced(rows, U);
  flint::Fmpz den;
  const auto rank_or = flint::rref_checked(reduced, den, a, &budget_ok);
  // A refusal of the elimination is taken to come from budget_ok, which has then set
  // elimination_stop. The exchange empties the slot so that no old stop is left for a later call
  // on this thread.
  if (!rank_or) return std::unexpected(*std::exchange(elimination_stop, std::nullopt));
  const std::size_t rank = *rank_or;
  std::vector<std::size_t> pivot_of_row;
  std::vector<bool> is_pivot(U, false);
  // The pivots move strictly to the right from row to row in echelon form, so c carries over and
  // is never reset.
  for (std::size_t k = 0, c = 0; k < rank; ++k) {
    while (fmpz_is_zero(reduced.at(k, c))) ++c;
    pivot_of_row.push_back(c);
    is_pivot[c] = true;
  }
  BigInt d, e;
  // With rank 0 there is no pivot row, and d is not used below.
  if (rank > 0) fmpz_get_mpz(d.get(), den.get());
  for (std::size_t c = 0; c < U; ++c) {
    if (is_pivot[c]) continue;
    if (auto stop = check_budget()) return std::unexpected(*stop);
    // Sets the free unknown c to 1 and the other free ones to 0, then reads the pivot unknowns
    // from R/den. A row (2 0 6) with den 2 says x_0 + 3·x_2 = 0, so x_2 = 1 gives x_0 = −3.
    std::vector<BigRat> v(U);
    v[c] = one();
    for (std::size_t k = 0; k < rank; ++k) {
      fmpz_get_mpz(e.get(), reduced.at(k, c));
      if (e.sign() == 0) continue;
      mpz_neg(e.get(), e.get());
      v[pivot_of_row[k]] = BigRat(e, d);
    }
    // Without a non-zero a_J the recurrence would have a lower order than J. Testing these basis
    // vectors is enough: if the block is zero in all of them, it is zero in every combination.
    for (std::size_t i = aj_lo; i <= aj_hi; ++i)
      if (v[i].sign() != 0) return std::optional<std::vector<BigRat>>(std::move(v));
  }
  return std::optional<std::vector<BigRat>>{};
}

// Integer entries, coprime, the last non-zero one positive.
void normalise(std::vector<BigRat>& v) {
  // g starts at 0 because gcd(0, x) = |x|. Example: (1/2, −1/3) has l = 6 and becomes (3, −2) with
  // g = 1; the last entry is negative, so g turns to −1 and the result is (−3, 2).
  BigInt l(1), g(0), t;
  for (const BigRat& x : v)
    if (x.sign() != 0) mpz_lcm(l.get(), l.get(), mpq_denref(x.get()));
  std::vector<BigInt> z(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].sign() == 0) continue;
    mpz_divexact(t.get(), l.get(), mpq_denref(v[i].get()));
    mpz_mul(z[i].get(), t.get(), mpq_numref(v[i].get()));
    mpz_gcd(g.get(), g.get(), z[i].get());
  }
  int last = 0;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (z[i].sign() != 0) last = z[i].sign();
  if (last < 0) mpz_neg(g.get(), g.get());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (z[i].sign() != 0) mpz_divexact(z[i].get(), z[i].get(), g.get());
    v[i] = BigRat(z[i], BigInt(1));
  }
}

}  // namespace

std::optional<std::uint64_t> probe_unknowns(std::uint64_t J, std::uint64_t m, std::uint64_t da, std::uint64_t dc) {
  // The loop runs m + 1 times, once per variable including n. With J = 1, m = 2, da = 1, dc = 1
  // the power is 2³ = 8 and the count 2·2 + 2·8 = 20.
  std::uint64_t p = 1;
  for (std::uint64_t i = 0; i <= m; ++i)
    if (__builtin_mul_overflow(p, dc + 1, &p)) return std::nullopt;
  std::uint64_t a = 0, b = 0, u = 0;
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  if (__builtin_mul_overflow(J + 1, da + 1, &a)) a = kMax;
  if (__builtin_mul_overflow(m, p, &b)) b = kMax;
  if (__builtin_add_overflow(a, b, &u)) u = kMax;
  return u;
}

// Expects m ≥ 1, J + 1 entries in N and D, m entries in nu and delta, and bounds small enough for
// the unknown count to fit, since the count is not checked for overflow here.
std::expected<std::optional<TelescopingResult>, Telescoping2dError> search(const ProbeInput& in) {
  const std::size_t m = in.m, k = m + 1, J = in.J, da = in.da, dc = in.dc;
  std::vector<const P*> all_d;
  for (const P& x : in.D) all_d.push_back(&x);
  const P D = product(all_d, k);
  std::vector<P> Q(m), Qp(m), W(m);
  for (std::size_t t = 0; t < m; ++t) {
    Q[t] = in.delta[t].mul(D);
    // The shift x_t → x_t + 1; the variable slot is t + 1 because slot 0 holds n.
    Qp[t] = Q[t].shift(t + 1, 1);
    // W_t clears the t-th term of the right-hand side: Δ_t(P/Q·F)/F = (P⁺·ν·Q − P·Q⁺·δ)/(Q·Q⁺·δ).
    W[t] = Q[t].mul(Qp[t]).mul(in.delta[t]);
  }
  // The products below grow with the order and the variables: a budget
  // check between them.
  if (auto stop = check_budget()) return std::unexpected(*stop);
  std::vector<const P*> rest_w;
  for (std::size_t t = 1; t < m; ++t) rest_w.push_back(&W[t]);
  // The product of all W_t divided by D. Q_0 contains D as a factor, so it is left out here
  // instead of being divided away later.
  const P tail = in.delta[0].mul(Qp[0]).mul(in.delta[0]).mul(product(rest_w, k));
  const std::size_t per_cert = [&] {
    std::size_t p = 1;
    for (std::size_t i = 0; i <= m; ++i) p *= dc + 1;
    return p;
  }();
  const std::size_t U = (J + 1) * (da + 1) + m * per_cert;
  System sys;

  for (std::size_t i = 0; i <= J; ++i) {
    if (auto stop = check_budget()) return std::unexpected(*stop);
    std::vector<const P*> others;
    for (std::size_t l = 0; l <= J; ++l)
      if (l != i) others.push_back(&in.D[l]);
    // N_i/D_i times the product of the W_t: D_i cancels against D, and the other D_l remain as
    // factors.
    const P col = in.N[i].mul(product(others, k).mul(tail));
    for (std::size_t v = 0; v <= da; ++v) add_column(sys, U, monomial(k, 0, v).mul(col), i * (da + 1) + v);
  }
  std::vector<P> omega(m);
  for (std::size_t t = 0; t < m; ++t) {
    if (auto stop = check_budget()) return std::unexpected(*stop);
    std::vector<const P*> ws;
    for (std::size_t s = 0; s < m; ++s)
      if (s != t) ws.push_back(&W[s]);
    omega[t] = product(ws, k);
  }
  // x_s^e, (x_s + 1)^e and n^e for e = 0 … d_c.
  std::vector<std::vector<P>> xp(k), xp1(k);
  for (std::size_t s = 0; s < k; ++s)
    for (std::size_t e = 0; e <= dc; ++e) {
      xp[s].push_back(monomial(k, s, static_cast<std::uint32_t>(e)));
      // Slot 0 gets no shifted powers, because Δ_t moves a bound index and never n.
      if (s > 0) xp1[s].push_back(xp[s].back().shift(s, 1));
    }
  std::vector<P> left(m), right(m);  // ν_t·Q_t·ω_t and Q_t⁺·δ_t·ω_t
  for (std::size_t t = 0; t < m; ++t) {
    if (auto stop = check_budget()) return std::unexpected(*stop);
    left[t] = in.nu[t].mul(Q[t]).mul(omega[t]);
    right[t] = Qp[t].mul(in.delta[t]).mul(omega[t]);
  }
  const std::size_t base = (J + 1) * (da + 1);
  std::vector<std::uint32_t> g(k);
  for (std::size_t beta = 0; beta < per_cert; ++beta) {
    if (auto stop = check_budget()) return std::unexpected(*stop);
    // Reads beta as a number in base dc + 1 whose last digit belongs to the last index. With dc =
    // 2 and k = 2, beta = 5 gives g = (1, 2), the monomial n·x_1².
    std::size_t rest = beta;
    for (std::size_t s = k; s-- > 0;) {
      g[s] = static_cast<std::uint32_t>(rest % (dc + 1));
      rest /= dc + 1;
    }
    P M = xp[0][g[0]];
    for (std::size_t s = 1; s < k; ++s) M = M.mul(xp[s][g[s]]);
    for (std::size_t t = 0; t < m; ++t) {
      P Mp = xp[0][g[0]];
      for (std::size_t s = 1; s < k; ++s) Mp = Mp.mul(s == t + 1 ? xp1[s][g[s]] : xp[s][g[s]]);
      // Negated because the certificate side is moved to the left, so that the identity reads as a
      // sum of columns equal to zero.
      const P col = Mp.mul(left[t]).sub(M.mul(right[t])).neg();
      add_column(sys, U, col, base + t * per_cert + beta);
    }
  }
  if (auto stop = check_budget()) return std::unexpected(*stop);
  auto found = select_null_vector(sys, U, J * (da + 1), J * (da + 1) + da);
  if (!found) return std::unexpected(found.error());
  if (auto stop = check_budget()) return std::unexpected(*stop);
  auto& v = *found;
  // No solution for this J and these degree bounds; it says nothing about larger ones.
  if (!v) return std::optional<TelescopingResult>{};
  normalise(*v);
  TelescopingResult out;
  out.order = J;
  for (std::size_t i = 0; i <= J; ++i) {
    // Cuts the solution back by the same positions as above: coefficient e of a_i sits at i·(da +
    // 1) + e.
    P a;
    for (std::size_t e = 0; e <= da; ++e)
      a = a.add(monomial(k, 0, static_cast<std::uint32_t>(e)).scaled((*v)[i * (da + 1) + e]));
    out.coeffs.push_back(std::move(a));
  }
  for (std::size_t t = 0; t < m; ++t) {
    P num;
    for (std::size_t beta = 0; beta < per_cert; ++beta) {
      const BigRat& c = (*v)[base + t * per_cert + beta];
      if (c.sign() == 0) continue;
      // The same digit decoding as for the columns; a change to one needs the same change in the
      // other.
      std::size_t rest = beta;
      for (std::size_t s = k; s-- > 0;) {
        g[s] = static_cast<std::uint32_t>(rest % (dc + 1));
        rest /= dc + 1;
      }
      P M = xp[0][g[0]];
      for (std::size_t s = 1; s < k; ++s) M = M.mul(xp[s][g[s]]);
      num = num.add(M.scaled(c));
    }
    out.certs.push_back(SparseRatFrac{std::move(num), Q[t]});
  }
  return std::optional<TelescopingResult>(std::move(out));
}

}  // namespace vantorel::telescoping2d
