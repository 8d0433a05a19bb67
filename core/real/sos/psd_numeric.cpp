// The numeric search of one Gram family: the solver from nine fixed starts,
// the best two refined, and the best six rounded over a ladder of
// denominator bounds and tested exactly.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <gmp.h>

#include "core/budget/budget.hpp"
#include "core/real/sos/psd.hpp"

namespace vantorel::sos::psd {
namespace {

constexpr std::size_t kStarts = 9, kRefined = 2, kRounded = 6;
constexpr std::size_t kRefineIterations = 15000;
constexpr double kTiny = 1e-12;
constexpr std::uint64_t kSeed = 0x00C0FFEED15EA5E5ULL;
constexpr std::uint64_t kLadder[] = {1, 4, 16, 64, 256, 1024, 4096, 16384, 65536};

bool stopped() {
  if (auto ok = budget::check(); !ok) {
    budget::store_trip(ok.error());
    return true;
  }
  return false;
}

// SplitMix64: one fixed stream, so every search starts from the same points.
struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// Truncated toward zero, as GMP converts.
sdp::Mat to_doubles(const RatMat& a) {
  sdp::Mat m(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j) m(i, j) = a[i][j].sign() == 0 ? 0.0 : mpq_get_d(a[i][j].get());
  return m;
}

void sort_by_score(std::vector<std::pair<double, sdp::Vec>>& c) {
  std::stable_sort(c.begin(), c.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
}

// Σᵢⱼ aᵢⱼ·bᵢⱼ.
BigRat frobenius(const RatMat& a, const RatMat& b) {
  BigRat s;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j)
      if (a[i][j].sign() != 0 && b[i][j].sign() != 0) s = s + a[i][j] * b[i][j];
  return s;
}

// Σ over fixed rational points u of v(u)·v(u)ᵀ, v(u) the basis monomials at
// u, scaled to entries of at most 1: PSD, and orthogonal to every direction,
// as each direction is a Gram matrix of the zero polynomial (v(u)ᵀ·A·v(u) is
// that polynomial at u). Enough points make it positive definite.
RatMat point_moments(const GramFamily& family) {
  const std::size_t m = family.basis.size();
  RatMat out(m, RatVec(m));
  for (std::size_t pt = 0; pt < m + family.n + 2; ++pt) {
    RatVec u(family.n);
    for (std::size_t i = 0; i < family.n; ++i)
      u[i] = BigRat(BigInt(static_cast<long>((pt * 7 + i * 5 + pt * i * 3) % 9) - 4), BigInt(3));
    RatVec v(m);
    for (std::size_t b = 0; b < m; ++b) {
      BigRat x(BigInt(1), BigInt(1));
      for (std::size_t i = 0; i < family.n && i < family.basis[b].size(); ++i)
        for (std::uint32_t e = 0; e < family.basis[b][i]; ++e) x = x * u[i];
      v[b] = std::move(x);
    }
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j) out[i][j] = out[i][j] + v[i] * v[j];
  }
  BigRat top;
  for (const RatVec& row : out)
    for (const BigRat& x : row)
      if (x > top) top = x;
  if (top.sign() > 0)
    for (RatVec& row : out)
      for (BigRat& x : row) x = x / top;
  return out;
}

// Whether no G(t) = G₀ + Σ tᵢ·Aᵢ is PSD, proved by a rational Y ⪰ 0 (exact
// LDLᵀ) with ⟨Aᵢ, Y⟩ = 0 for every direction and ⟨G₀, Y⟩ < 0: then
// ⟨G(t), Y⟩ = ⟨G₀, Y⟩ < 0 for every t, while ⟨M, Y⟩ ≥ 0 for every PSD M.
// For a family apart from the cone the Douglas–Rachford step tends to such
// a Y (the gap from the family to the cone). It is rounded and projected
// exactly onto the complement of the directions; as it is mostly singular,
// the rounding leaves tiny negative eigenvalues, which a small multiple of
// point_moments (orthogonal to the directions too) lifts while ⟨G₀, Y⟩
// stays negative.
bool proved_apart(const GramFamily& family, const sdp::Mat& step) {
  const std::size_t m = family.g0.size(), k = family.dirs.size();
  if (step.n != m || m == 0 || family.basis.size() != m) return false;
  double scale = 0;
  for (double v : step.a) scale = std::max(scale, std::fabs(v));
  if (!(scale > 0) || !std::isfinite(scale)) return false;
  RatMat gram(k, RatVec(k));
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i; j < k; ++j) gram[i][j] = gram[j][i] = frobenius(family.dirs[i], family.dirs[j]);
  // Checked as it stands rather than trusted from the construction.
  const auto orthogonal = [&](const RatMat& y) {
    for (const RatMat& a : family.dirs)
      if (frobenius(a, y).sign() != 0) return false;
    return true;
  };
  std::optional<RatMat> lift;
  for (std::uint64_t bound : {std::uint64_t{1} << 12, std::uint64_t{1} << 24}) {
    if (stopped()) return false;
    RatMat y(m, RatVec(m));
    bool ok = true;
    for (std::size_t i = 0; i < m && ok; ++i)
      for (std::size_t j = i; j < m && ok; ++j) {
        auto c = rationalize_f64((step(i, j) + step(j, i)) / (2 * scale), bound);
        ok = c.has_value();
        if (ok) y[i][j] = y[j][i] = std::move(*c);
      }
    if (!ok) continue;
    RatVec rhs(k);
    for (std::size_t i = 0; i < k; ++i) rhs[i] = frobenius(family.dirs[i], y);
    auto c = linalg::solve_affine(gram, rhs);
    if (!c) continue;
    for (std::size_t d = 0; d < k; ++d) {
      const BigRat& cd = c->particular[d];
      if (cd.sign() == 0) continue;
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < m; ++j)
          if (family.dirs[d][i][j].sign() != 0) y[i][j] = y[i][j] - cd * family.dirs[d][i][j];
    }
    const BigRat g0y = frobenius(family.g0, y);
    if (g0y.sign() >= 0) continue;
    if (orthogonal(y) && linalg::ldl(y)) return true;
    if (stopped()) return false;
    if (!lift) lift = point_moments(family);
    // ε with ⟨G₀, Y + ε·M⟩ ≤ ⟨G₀, Y⟩/2 < 0.
    const BigRat g0m = frobenius(family.g0, *lift);
    const BigRat eps = g0m.sign() > 0 ? (BigRat() - g0y) / (g0m * BigRat(BigInt(2), BigInt(1)))
                                      : BigRat(BigInt(1), BigInt(1));
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j) y[i][j] = y[i][j] + eps * (*lift)[i][j];
    if (frobenius(family.g0, y).sign() < 0 && orthogonal(y) && linalg::ldl(y)) return true;
  }
  return false;
}

}  // namespace

std::vector<sdp::Vec> starting_points(std::size_t k) {
  SplitMix64 rng{kSeed};
  std::vector<sdp::Vec> starts{sdp::Vec(k, 0.0)};
  for (std::size_t s = 1; s < kStarts; ++s) {
    const double scale = s <= 4 ? 1.0 : 4.0;
    sdp::Vec v(k);
    for (double& x : v) x = (2 * rng.unit() - 1) * scale;
    starts.push_back(std::move(v));
  }
  return starts;
}

std::vector<std::pair<double, sdp::Vec>> score_candidates(const sdp::AffineFamily& f,
                                                          const std::vector<sdp::Vec>& starts) {
  std::vector<std::pair<double, sdp::Vec>> out;
  for (const sdp::Vec& s : starts) {
    sdp::Vec y = sdp::solve_with_schedule(f, s);
    out.emplace_back(sdp::min_eigenvalue(sdp::affine_matrix(f, y)), std::move(y));
  }
  return out;
}

std::optional<Squares> extract_squares(const GramFamily& family, const RatVec& t) {
  RatMat g = family.g0;
  const std::size_t m = g.size();
  for (std::size_t i = 0; i < std::min(family.dirs.size(), t.size()); ++i) {
    if (t[i].sign() == 0) continue;
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t c = 0; c < m; ++c)
        if (family.dirs[i][r][c].sign() != 0) g[r][c] = g[r][c] + t[i] * family.dirs[i][r][c];
  }
  auto factors = linalg::ldl(g);
  if (!factors) return std::nullopt;
  Squares squares;
  for (const linalg::LdlFactor& f : *factors) {
    if (f.d.sign() <= 0) continue;
    RatPoly q(family.n);
    for (std::size_t j = 0; j < m; ++j)
      if (f.l[j].sign() != 0) q = q.add(RatPoly::monomial(family.n, family.basis[j], f.l[j]));
    push_square(squares, f.d, std::move(q));
  }
  if (weighted_squares_sum(squares, family.n) != family.target) return std::nullopt;
  return squares;
}

NumericResult numeric_gram_search(const GramFamily& family, Trace& trace) {
  const std::size_t k = family.dirs.size(), m = family.basis.size();
  if (k == 0) return {extract_squares(family, {}), {}};
  if (k > kMaxParameters) {
    trace.push_back(ceiling_line(m, false, k));
    return {};
  }
  trace.push_back(fmt::format("PSD Gram search: searching a {}-parameter affine family over a {}-monomial basis", k, m));

  // Modified Gram–Schmidt in the Frobenius product; t = R⁻¹·y.
  std::vector<sdp::Mat> q;
  std::vector<double> r(k * k, 0.0);
  for (std::size_t i = 0; i < k; ++i) {
    sdp::Mat a = to_doubles(family.dirs[i]);
    for (std::size_t j = 0; j < i; ++j) {
      const double rji = sdp::inner(a, q[j]);
      r[j * k + i] = rji;
      for (std::size_t e = 0; e < a.a.size(); ++e) a.a[e] -= rji * q[j].a[e];
    }
    const double norm = std::sqrt(sdp::inner(a, a));
    r[i * k + i] = norm;
    if (norm > kTiny)
      for (double& v : a.a) v /= norm;
    q.push_back(std::move(a));
  }
  const sdp::AffineFamily f = sdp::make_family(to_doubles(family.g0), std::move(q));
  // A family that keeps a settled distance from the PSD cone has no PSD
  // point, and neither has any family cut out of it: no start, rounding or
  // reduction can help, so the search ends here (undecided, no candidates).
  // The settled step is only a sign (it also settles near a family that
  // touches the cone at a singular matrix), so the family is dropped only
  // once the step, made exact, proves that it misses the cone.
  sdp::Mat gap_matrix;
  if (auto gap = sdp::separation(f, sdp::Vec(k, 0.0), kRefineIterations, &gap_matrix);
      gap && proved_apart(family, gap_matrix)) {
    trace.push_back(fmt::format(
        "PSD Gram search: the family stays about {:.1e} away from the PSD cone (the distance a numeric estimate, "
        "the miss proved by an exact separating matrix); no candidate was rounded and no reduced family was searched",
        *gap));
    return {};
  }

  auto candidates = score_candidates(f, starting_points(k));
  sort_by_score(candidates);
  for (std::size_t c = 0; c < std::min(kRefined, candidates.size()); ++c) {
    if (stopped()) break;
    auto y = sdp::solve_family(0, 1, f, candidates[c].second, kRefineIterations);
    if (!y) continue;
    const double lambda = sdp::min_eigenvalue(sdp::affine_matrix(f, *y));
    if (lambda > candidates[c].first) candidates[c] = {lambda, std::move(*y)};
  }
  sort_by_score(candidates);
  NumericResult out;
  for (const auto& [score, y] : candidates) out.candidates.push_back(sdp::affine_matrix(f, y));

  for (std::size_t c = 0; c < std::min(kRounded, candidates.size()); ++c) {
    if (stopped()) return out;
    const sdp::Vec& y = candidates[c].second;
    sdp::Vec t(k);
    bool solvable = true;
    for (std::size_t i = k; i-- > 0 && solvable;) {
      const double rii = r[i * k + i];
      if (std::fabs(rii) < kTiny) {
        solvable = false;
        break;
      }
      double s = y[i];
      for (std::size_t j = i + 1; j < k; ++j) s -= r[i * k + j] * t[j];
      t[i] = s / rii;
    }
    if (!solvable) continue;
    for (std::uint64_t bound : kLadder) {
      auto rational = rationalize_all(t, bound);
      if (!rational) continue;
      if (auto squares = extract_squares(family, *rational)) {
        out.certificate = std::move(squares);
        return out;
      }
    }
  }
  return out;
}

}  // namespace vantorel::sos::psd
