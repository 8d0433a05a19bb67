// Two ways to shrink a Gram family whose numeric search found no rational
// PSD point: impose approximate kernel vectors of the numeric candidates as
// exact equations G·v = 0 (a face of the cone the solution may lie on), or
// average over the signed permutations of the variables that fix p (an
// invariant Gram matrix exists whenever any PSD one does).
#include <algorithm>

#include "core/budget/budget.hpp"
#include "core/common/panic.hpp"
#include "core/real/sos/psd.hpp"

namespace vantorel::sos::psd {
namespace {

// A call tries at most 2 candidates × 3 vector counts × 2 denominator bounds = 12 combinations,
// but runs no more than kKernelAttempts numeric searches over all of them.
constexpr std::size_t kKernelAttempts = 3, kKernelCandidates = 2, kKernelVectors = 3;
constexpr std::uint64_t kKernelBounds[] = {64, 4096};
// The variable cap bounds the enumeration in symmetries: 6 variables already give 6!·2^6 = 46080
// signed permutations, each checked against the terms of p.
constexpr std::size_t kMaxSymmetryVars = 6, kMinSymmetryParameters = 100;

// Exact product a·v. Zero factors are skipped because rational arithmetic costs far more than a
// sign test. Each row of a needs at least v.size() entries.
RatVec times(const RatMat& a, const RatVec& v) {
  RatVec out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < v.size(); ++j)
      if (a[i][j].sign() != 0 && v[j].sign() != 0) out[i] = out[i] + a[i][j] * v[j];
  return out;
}

// base + Σ cⱼ·Aⱼ.
RatMat combine(const RatMat& base, const std::vector<RatMat>& dirs, const RatVec& c) {
  RatMat g = base;
  for (std::size_t j = 0; j < dirs.size(); ++j) {
    if (c[j].sign() == 0) continue;
    for (std::size_t r = 0; r < g.size(); ++r)
      for (std::size_t s = 0; s < g.size(); ++s)
        if (dirs[j][r][s].sign() != 0) g[r][s] = g[r][s] + c[j] * dirs[j][r][s];
  }
  return g;
}

RatMat zero_matrix(std::size_t m) { return RatMat(m, RatVec(m)); }

// The family confined to the matrices with these vectors in their kernel,
// or none when the equations have no solution.
std::optional<GramFamily> with_kernel(const GramFamily& family, const std::vector<RatVec>& vectors) {
  const std::size_t k = family.dirs.size();
  RatMat rows;
  RatVec rhs;
  for (const RatVec& v : vectors) {
    const RatVec g0v = times(family.g0, v);
    std::vector<RatVec> av;
    for (const RatMat& a : family.dirs) av.push_back(times(a, v));
    // Each vector gives one equation per basis monomial: row i reads Σⱼ cⱼ·(Aⱼv)ᵢ = −(G₀v)ᵢ. Two
    // vectors over a basis of 5 monomials give 10 rows.
    for (std::size_t i = 0; i < family.basis.size(); ++i) {
      RatVec row(k);
      for (std::size_t j = 0; j < k; ++j) row[j] = av[j][i];
      rows.push_back(std::move(row));
      rhs.push_back(-g0v[i]);
    }
  }
  auto solution = linalg::solve_affine(rows, rhs);
  if (!solution) return std::nullopt;
  // With c = c* + Σ tₗ·nₗ, the new base is the Gram matrix at c*, and each null-space vector nₗ
  // becomes the direction Σⱼ nₗⱼ·Aⱼ. The zero base below keeps G₀ from being added a second time.
  GramFamily reduced{family.n, family.basis, combine(family.g0, family.dirs, solution->particular), {},
                     family.target};
  for (const RatVec& nl : solution->basis)
    reduced.dirs.push_back(combine(zero_matrix(family.basis.size()), family.dirs, nl));
  return reduced;
}

}  // namespace

// Takes the r eigenvectors nearest the kernel, first one, then two, then three, and rounds each to
// rationals under a coarse bound before a fine one. Only systems that are solvable and really
// shrink the family reach the numeric search, so cheap rejections use up no attempt.
std::optional<Squares> kernel_reduced_search(const GramFamily& family, const std::vector<sdp::Mat>& candidates,
                                             Trace& trace) {
  std::size_t attempts = kKernelAttempts;
  for (std::size_t c = 0; c < std::min(kKernelCandidates, candidates.size()); ++c) {
    const std::vector<sdp::Vec> v = sdp::near_kernel_vectors(candidates[c], kKernelVectors);
    for (std::size_t r = 1; r <= v.size(); ++r)
      for (std::uint64_t bound : kKernelBounds) {
        std::vector<RatVec> exact;
        for (std::size_t i = 0; i < r; ++i) {
          auto q = rationalize_all(v[i], bound);
          if (!q) break;
          exact.push_back(std::move(*q));
        }
        // A vector that could not be rationalised ended the loop early; imposing the shorter list
        // would only repeat the system of a smaller r.
        if (exact.size() < r) continue;
        auto reduced = with_kernel(family, exact);
        // An unchanged number of directions means the equations removed no freedom, so a search
        // would cover the same family again.
        if (!reduced || reduced->dirs.size() >= family.dirs.size()) continue;
        if (attempts == 0) return std::nullopt;
        NumericResult result = numeric_gram_search(*reduced, trace);
        if (result.certificate) return result.certificate;
        // A parked budget trip ends the whole search, even with attempts left.
        if (budget::trip_slot()) return std::nullopt;
        --attempts;
      }
  }
  return std::nullopt;
}

// Substitutes signs[i]·x_perm[i] for xᵢ in the monomial and returns the resulting exponents with
// the sign pulled out. For alpha = (3, 1), perm = (1, 0) and signs = (−1, 1), x₀³·x₁ becomes
// −x₀·x₁³, that is {(1, 3), −1}. Even powers absorb a sign flip.
std::pair<Exponents, int> act_on_monomial(const Exponents& alpha, const std::vector<std::size_t>& perm,
                                          const std::vector<int>& signs) {
  Exponents r(alpha.size(), 0);
  int sign = 1;
  for (std::size_t i = 0; i < alpha.size(); ++i) {
    r[perm[i]] = alpha[i];
    if (signs[i] < 0 && alpha[i] % 2 == 1) sign = -sign;
  }
  return {std::move(r), sign};
}

// Entry i holds the index and sign that g gives basis monomial i, so g can act on Gram matrices by
// moving entries. A basis not closed under g panics, since the averaged matrix could not be
// expressed in it.
std::vector<std::pair<std::size_t, int>> basis_action(const std::vector<Exponents>& basis,
                                                      const SignedPermutation& g) {
  std::vector<std::pair<std::size_t, int>> out;
  for (const Exponents& b : basis) {
    auto [image, sign] = act_on_monomial(b, g.perm, g.signs);
    auto it = std::find(basis.begin(), basis.end(), image);
    if (it == basis.end()) panic("basis is closed under variable permutation/sign flip");
    out.emplace_back(static_cast<std::size_t>(it - basis.begin()), sign);
  }
  return out;
}

// Averages the images of m over the group. For the basis (x, y) and the group {identity, swap},
// diag(1, 3) sums to diag(4, 4) and becomes diag(2, 2). The actions must come from a whole group:
// with only some of its elements the average need not be invariant.
RatMat symmetrize_gram(const RatMat& m, const std::vector<std::vector<std::pair<std::size_t, int>>>& actions) {
  const std::size_t size = m.size();
  RatMat h = zero_matrix(size);
  for (const auto& act : actions)
    for (std::size_t i = 0; i < size; ++i)
      for (std::size_t j = 0; j < size; ++j) {
        if (m[i][j].sign() == 0) continue;
        const auto [si, ei] = act[i];
        const auto [sj, ej] = act[j];
        // Entry (i, j) stands for the product bᵢ·bⱼ, so it picks up both signs; two flips cancel.
        h[si][sj] = ei * ej > 0 ? h[si][sj] + m[i][j] : h[si][sj] - m[i][j];
      }
  const BigRat count(BigInt(static_cast<long>(actions.size())), BigInt(1));
  for (RatVec& row : h)
    for (BigRat& x : row)
      if (x.sign() != 0) x = x / count;
  return h;
}

// Depth-first generation by swaps on one shared array. n = 0 yields a single empty permutation.
std::vector<std::vector<std::size_t>> permutations(std::size_t n) {
  std::vector<std::vector<std::size_t>> out;
  std::vector<std::size_t> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = i;
  auto rec = [&](auto&& self, std::size_t depth) -> void {
    if (depth >= n) {
      out.push_back(p);
      return;
    }
    for (std::size_t i = depth; i < n; ++i) {
      std::swap(p[depth], p[i]);
      self(self, depth + 1);
      // Undoing the swap restores p, so the next i starts from the same prefix and no permutation
      // is repeated or lost.
      std::swap(p[depth], p[i]);
    }
  };
  rec(rec, 0);
  return out;
}

// Tries all n!·2ⁿ signed permutations and keeps those that map p to itself. Checking the terms of
// p is enough: distinct monomials have distinct images, so if every image is again a term with the
// right coefficient, the images exhaust p.
std::vector<SignedPermutation> symmetries(const RatPoly& p) {
  const std::size_t n = p.nvars();
  std::vector<SignedPermutation> out;
  for (const auto& perm : permutations(n))
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << n); ++mask) {
      SignedPermutation g{perm, std::vector<int>(n, 1)};
      for (std::size_t i = 0; i < n; ++i)
        if (mask >> i & 1) g.signs[i] = -1;
      const bool fixes = std::all_of(p.terms().begin(), p.terms().end(), [&](const auto& term) {
        auto [image, sign] = act_on_monomial(term.first, g.perm, g.signs);
        const BigRat c = p.coeff(image);
        return sign > 0 ? c == term.second : c == -term.second;
      });
      if (fixes) out.push_back(std::move(g));
    }
  return out;
}

std::optional<Squares> symmetric_search(const GramFamily& family, Trace& trace) {
  const std::size_t k = family.dirs.size(), m = family.basis.size();
  if (family.n < 1 || family.n > kMaxSymmetryVars || k < kMinSymmetryParameters) return std::nullopt;
  const std::vector<SignedPermutation> group = symmetries(family.target);
  // The identity always fixes p, so a group of one element offers nothing to average over.
  if (group.size() <= 1) return std::nullopt;
  std::vector<std::vector<std::pair<std::size_t, int>>> actions;
  for (const SignedPermutation& g : group) actions.push_back(basis_action(family.basis, g));

  // Gauss–Jordan on the averaged directions, as rows, to a basis of their span.
  std::vector<RatVec> rows;
  // Averaging can make directions dependent or zero, so they are flattened to rows and reduced.
  // The upper triangle suffices because the matrices are symmetric.
  for (const RatMat& a : family.dirs) rows.push_back(upper_triangle(symmetrize_gram(a, actions)));
  std::size_t rank = 0;
  const std::size_t width = rows.empty() ? 0 : rows[0].size();
  for (std::size_t c = 0; c < width && rank < rows.size(); ++c) {
    std::size_t r = rank;
    while (r < rows.size() && rows[r][c].sign() == 0) ++r;
    if (r == rows.size()) continue;
    std::swap(rows[r], rows[rank]);
    const BigRat lead = rows[rank][c];
    for (BigRat& x : rows[rank])
      if (x.sign() != 0) x = x / lead;
    // Clearing the column above the pivot as well as below gives the reduced form; the first
    // `rank` rows are then independent.
    for (std::size_t o = 0; o < rows.size(); ++o) {
      if (o == rank || rows[o][c].sign() == 0) continue;
      const BigRat f = rows[o][c];
      for (std::size_t e = 0; e < width; ++e)
        if (rows[rank][e].sign() != 0) rows[o][e] = rows[o][e] - f * rows[rank][e];
    }
    ++rank;
  }
  // Averaging that leaves as many parameters as before makes the problem no smaller.
  if (rank >= k) return std::nullopt;
  GramFamily invariant{family.n, family.basis, symmetrize_gram(family.g0, actions), {}, family.target};
  for (std::size_t i = 0; i < rank; ++i) invariant.dirs.push_back(from_upper_triangle(m, rows[i]));
  NumericResult result = numeric_gram_search(invariant, trace);
  if (result.certificate) return result.certificate;
  if (result.candidates.empty() || budget::trip_slot()) return std::nullopt;
  // The candidates are matrices of the invariant family, so the kernel equations are imposed on
  // that family and not on the original one.
  return kernel_reduced_search(invariant, result.candidates, trace);
}

}  // namespace vantorel::sos::psd
