// The two drivers: the witness grid, the constant cases, the stage order
// (diagonally dominant Gram search, the PSD stage, the Reznick multiplier
// loop) and the Handelman programme, each writing the trace a refusal
// carries.
#include "core/real/sos/sos.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "core/budget/budget.hpp"
#include "core/kernel/display.hpp"
#include "core/kernel/pool.hpp"
#include "core/real/sos/gram.hpp"
#include "core/real/sos/lp.hpp"
#include "core/real/sos/psd.hpp"

namespace vantorel::sos {
namespace {

using Trace = std::vector<std::string>;

// The most constraint products one Handelman programme takes on (one LP
// column each); above it the search is refused as NOT SEARCHED.
constexpr std::size_t kMaxHandelmanProducts = 5000;
// With 3 values per coordinate, nine variables give 3^9 = 19683 points and still fit; ten give
// 59049, so from n = 10 on the grid is skipped altogether.
constexpr std::size_t kMaxWitnessPoints = 20000;

SosError no_certificate(std::string detail) { return sos_error::NoCertificate{std::move(detail)}; }

// The name of the first variable whose domain leaves out its coordinate of
// `x`, or none. The searches read every variable as real, so a negative value
// found outside a declared domain refutes nothing about p on the domains.
std::optional<std::string> outside_domains(const ExprPool& pool, const IdList& vars, const std::vector<BigRat>& x) {
  // Ids that are not symbols carry no domain and are passed over. Signs and denominators are
  // exact, so the boundary is sharp: 0 is inside NonNegative but outside Positive and NonZero.
  for (std::size_t i = 0; i < vars.size() && i < x.size(); ++i) {
    const auto* s = pool.node(vars[i]).get_if<node::Symbol>();
    if (!s) continue;
    const int sign = x[i].sign();
    bool inside = true;
    switch (s->domain) {
      case Domain::Real: break;
      case Domain::Positive: inside = sign > 0; break;
      case Domain::NonNegative: inside = sign >= 0; break;
      case Domain::NonZero: inside = sign != 0; break;
      case Domain::Integer: inside = x[i].den_is_one(); break;
      // No point counts as inside a complex domain, so with such a variable a negative value is
      // always reported as undecided, never as a refutation.
      case Domain::Complex: inside = false; break;
    }
    if (!inside) return s->name;
  }
  return std::nullopt;
}

// Used wherever a stage ends because a stop was parked. The trace so far goes into the message, so
// the work done before the stop stays visible.
SosError stopped(const Trace& trace) {
  return no_certificate("the search was stopped by the budget before it finished\nwhat the search actually did:" +
                        trace_text(trace));
}

// Every certificate built below leaves through here. `verify` yields a text only on failure, so a
// wrong result from the numeric or LP stages turns into an error instead of an answer.
SosResult<PositivityCertificate> finish_certificate(PositivityCertificate cert) {
  if (auto failure = cert.verify()) return std::unexpected(sos_error::VerificationFailed{*failure});
  return cert;
}

// The ids' texts, and the target read as a polynomial in them.
struct Setup {
  Names names;
  RatPoly p;
};

SosResult<Setup> read_target(const ExprPool& pool, ExprId expr, const IdList& vars) {
  // The polynomial is only a placeholder in the right number of variables until the conversion
  // below succeeds.
  Setup s{to_texts(pool, vars), RatPoly(vars.size())};
  auto p = from_expr(pool, expr, vars);
  if (!p) return std::unexpected(sos_error::NotPolynomial{std::move(p.error())});
  s.p = std::move(*p);
  return s;
}

// Fills what all certificates share and copies names and target, so the setup stays usable for
// messages. The caller still has to add blocks, degree and, for Handelman, the constraints and
// kind.
PositivityCertificate certificate(const IdList& vars, const Setup& s, Trace log) {
  PositivityCertificate c;
  c.variables = vars;
  c.names = s.names;
  c.target = s.p;
  c.log = std::move(log);
  return c;
}

// ---- the Reznick multiplier loop ---------------------------------------------------
struct MultiplierFound {
  std::vector<WeightedSquare> squares;
  // Degree of the monomial basis used for σ·p, which is larger than the one p alone would need.
  std::uint32_t degree;
};
enum class SearchEnd { Found, Nothing, Stopped };

// Tries σ = (Σxᵢ²)^N for N = 1, 2, … and writes `found` only when it answers Found. Nothing covers
// both an exhausted loop and a basis over the ceiling; the trace tells them apart. At the top of
// each round sigma equals s^N, kept so by the one multiplication in the loop header.
SearchEnd multiplier_search(const RatPoly& p, std::optional<std::uint32_t> basis_degree, Trace& trace,
                            MultiplierFound& found) {
  const std::size_t n = p.nvars();
  const RatPoly s = sum_of_squares(n);
  RatPoly sigma = s;
  for (std::uint32_t N = 1; N <= kMaxMultiplierPower; ++N, sigma = sigma.mul(s)) {
    if (auto ok = budget::check(); !ok) {
      budget::store_trip(ok.error());
      return SearchEnd::Stopped;
    }
    const RatPoly sp = p.mul(sigma);
    const std::uint32_t e = sp.total_degree();
    // A requested degree counts only if it reaches half the degree of σ·p, since squares of a
    // smaller basis cannot produce the top terms. For p of degree 4 and N = 1, e = 6: a request of
    // 2 is raised to 3, a request of 5 is kept.
    const std::uint32_t f = basis_degree && *basis_degree >= e / 2 ? *basis_degree : e / 2;
    const std::size_t before = monomial_basis_size(n, f);
    const std::size_t m = psd::half_newton_basis(sp, f).first.size();
    // The ceiling applies to the reduced basis, not to the full count. The loop ends here rather
    // than moving on, because each further power raises the degree of σ·p by 2.
    if (m > kMaxMultiplierBasis) {
      trace.push_back(fmt::format(
          "multiplier search: N={0} NOT SEARCHED — σ·p would need a degree-{1} basis of {2} monomials ({3} "
          "before the homogeneity and half-Newton reductions), over the search budget of {4}; stopping here, "
          "so no multiplier power from N={0} up was searched at all",
          N, f, m, before, kMaxMultiplierBasis));
      return SearchEnd::Nothing;
    }
    trace.push_back(fmt::format(
        "multiplier search: trying σ = (Σxᵢ²)^{}, searching the full PSD Gram cone for σ·p over the "
        "degree-{} monomial basis ({} monomials, {} before reduction)",
        N, f, m, before));
    auto squares = psd::gram_search(sp, f, trace);
    // An empty answer from the Gram search may mean failure or a stop, so the slot is read before
    // the result is judged. Otherwise an interrupted power would be logged as one that produced no
    // certificate.
    if (budget::trip_slot()) return SearchEnd::Stopped;
    if (squares) {
      trace.push_back(fmt::format("multiplier search succeeded at N={}", N));
      found = {std::move(*squares), f};
      return SearchEnd::Found;
    }
    trace.push_back(fmt::format(
        "multiplier search: N={} produced no certificate (see the lines above for what ran at this power "
        "and what was skipped)",
        N));
  }
  return SearchEnd::Nothing;
}

// The order matters: the first 3, 5 or 9 entries are each symmetric about zero, and the witness
// grid uses exactly such prefixes. The index must stay below 9.
const BigRat& grid_value(std::size_t i) {
  static const BigRat kGrid[] = {BigRat(0, 1),  BigRat(1, 1),  BigRat(-1, 1), BigRat(1, 2), BigRat(-1, 2),
                                 BigRat(2, 1),  BigRat(-2, 1), BigRat(3, 1),  BigRat(-3, 1)};
  return kGrid[i];
}

// The result keeps the order of the ids, because the products refer to constraints by position.
// One constraint that is not a polynomial refuses the whole call.
SosResult<std::vector<RatPoly>> read_constraints(const ExprPool& pool, const IdList& constraints,
                                                 const IdList& vars) {
  std::vector<RatPoly> g;
  for (ExprId c : constraints) {
    auto q = from_expr(pool, c, vars);
    if (!q) return std::unexpected(sos_error::NotPolynomial{std::move(q.error())});
    g.push_back(std::move(*q));
  }
  return g;
}

}  // namespace

std::string point_text(const Names& names, const Point& point) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < point.size() && i < names.size(); ++i)
    parts.push_back(fmt::format("{} = {}", names[i], rational_text(point[i])));
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Each line brings its own leading newline, so callers append the result directly to a heading.
std::string trace_text(const std::vector<std::string>& trace) {
  std::string out;
  for (const std::string& line : trace) out += "\n  - " + line;
  return out;
}

// Grows the lists one length at a time: [begin, end) holds those of the previous length, and each
// is extended by one index. For k = 2 and level = 2 the result is [], [0], [1], [0,0], [0,1],
// [1,1], with the empty list standing for the constant product 1.
std::vector<std::vector<std::uint64_t>> handelman_products(std::size_t k, std::uint32_t level) {
  std::vector<std::vector<std::uint64_t>> out{{}};
  std::size_t begin = 0;
  for (std::uint32_t step = 0; step < level; ++step) {
    const std::size_t end = out.size();
    for (std::size_t i = begin; i < end; ++i) {
      // Extending only with indices from the last one upward keeps lists non-decreasing, so [0,1]
      // appears but its duplicate [1,0] does not.
      const std::uint64_t from = out[i].empty() ? 0 : out[i].back();
      for (std::uint64_t j = from; j < k; ++j) {
        // A copy is needed, since the push_back below can reallocate `out` and would invalidate a
        // reference into it.
        std::vector<std::uint64_t> next = out[i];
        next.push_back(j);
        out.push_back(std::move(next));
      }
    }
    begin = end;
  }
  return out;
}

std::optional<Point> negative_witness(const RatPoly& p, const std::vector<RatPoly>& constraints, std::size_t n) {
  const std::size_t c = n < 3 ? 9 : n <= 4 ? 5 : 3;
  std::size_t points = 1;
  for (std::size_t i = 0; i < n; ++i) {
    points *= c;
    // Testing after each factor keeps the product small, so it cannot overflow for large n. None
    // here means the grid was not tried, not that p is non-negative.
    if (points > kMaxWitnessPoints) return std::nullopt;
  }
  Point x(n);
  for (std::size_t g = 0; g < points; ++g) {
    // The first check comes at g = 255, so the 81 points of a two-variable grid run without any. A
    // stop also answers none, and the caller must look at the trip slot to tell it from a clean
    // pass.
    if (g % 256 == 255) {
      if (auto ok = budget::check(); !ok) {
        budget::store_trip(ok.error());
        return std::nullopt;
      }
    }
    // The point number is read in base c, coordinate 0 being the lowest digit. With n = 2 and c =
    // 9, g = 10 has digits 1 and 1, which gives the point (1, 1); g = 0 is the origin.
    for (std::size_t i = 0, digits = g; i < n; ++i, digits /= c) x[i] = grid_value(digits % c);
    // With no constraints this is true for every point, which is how the unconstrained search
    // covers the whole grid. Evaluation is exact, so a reported sign needs no tolerance.
    const bool admissible = std::all_of(constraints.begin(), constraints.end(),
                                        [&](const RatPoly& q) { return q.eval(x).sign() >= 0; });
    if (admissible && p.eval(x).sign() < 0) return x;
  }
  return std::nullopt;
}

SosResult<PositivityCertificate> sos_decompose(const ExprPool& pool, ExprId expr, const IdList& vars,
                                               std::optional<std::uint32_t> basis_degree) {
  // The code below takes a filled trip slot as a sign that this call was stopped, so a leftover
  // from an earlier call would end the search wrongly.
  budget::take_pending_error();
  const std::size_t n = vars.size();
  if (n == 0) return std::unexpected(sos_error::InvalidInput{"at least one variable is required"});
  auto setup = read_target(pool, expr, vars);
  if (!setup) return std::unexpected(std::move(setup.error()));
  const RatPoly& p = setup->p;
  Trace trace;

  if (auto c = p.constant_value()) {
    if (c->sign() < 0)
      return std::unexpected(
          sos_error::Negative{fmt::format("the target is the negative constant {}", rational_text(*c))});
    trace.push_back(fmt::format("target is the non-negative constant {}", rational_text(*c)));
    PositivityCertificate cert = certificate(vars, *setup, std::move(trace));
    cert.blocks.push_back({});
    // The constant c is certified as the weighted square c·1² in a block without constraint
    // factors.
    push_square(cert.blocks[0].squares, *c, RatPoly::constant(n, BigRat(1, 1)));
    return finish_certificate(std::move(cert));
  }

  const std::uint32_t t = p.total_degree();
  auto refutation = [&](const Point& v, std::string_view where) -> SosError {
    if (auto name = outside_domains(pool, vars, v))
      return no_certificate(fmt::format(
          "undecided, not a refutation — p({}) = {} < 0, but that point lies outside the declared domain of {}; "
          "the search reads every variable as real, so it neither proves nor refutes p >= 0 on the domains",
          point_text(setup->names, v), rational_text(p.eval(v)), *name));
    return sos_error::Negative{
        fmt::format("p({}) = {} < 0{}", point_text(setup->names, v), rational_text(p.eval(v)), where)};
  };
  // The grid runs before the parity test because a negative point is the stronger answer: x³ is
  // refuted at x = -1 instead of merely being reported as odd.
  if (auto v = negative_witness(p, {}, n)) return std::unexpected(refutation(*v, ""));
  // The leading parts of real squares cannot cancel each other, so a sum of squares has even total
  // degree.
  if (t % 2 == 1)
    return std::unexpected(no_certificate(fmt::format(
        "total degree {} is odd, so p cannot be a sum of squares (no witness point was found on the sampling "
        "grid, so this is a statement about the SOS question, not a claim that p is negative)",
        t)));
  if (auto v = descent_witness(p, n)) return std::unexpected(refutation(*v, ""));
  // Both witness searches answer none when stopped, so this is where such a stop is told apart
  // from finding no negative point.
  if (budget::trip_slot()) return std::unexpected(stopped(trace));
  // Squares of polynomials of degree d reach degree 2d, so t/2 is the smallest basis degree that
  // can match p.
  const std::uint32_t d = basis_degree.value_or(t / 2);
  if (d > kMaxBasisDegree)
    return std::unexpected(sos_error::InvalidInput{
        "basis_degree above 12 is refused: the monomial basis (and the exact LP over it) grows too fast to "
        "be useful"});

  // Moves the trace into the certificate, so it may be called once and its result must be returned
  // at once. The empty list in the block means that the squares are multiplied by no constraint.
  auto sos_certificate = [&](std::vector<WeightedSquare> squares, std::uint32_t degree) {
    PositivityCertificate cert = certificate(vars, *setup, std::move(trace));
    cert.blocks.push_back({{}, std::move(squares)});
    cert.degree = degree;
    return finish_certificate(std::move(cert));
  };

  trace.push_back(fmt::format("searching the diagonally dominant cone over the degree-{} monomial basis", d));
  // Only Found and Stopped end the call. A programme that is too large is logged and, like a plain
  // failure, falls through to the PSD search, which covers a wider cone.
  DdResult dd = dd_search(p, d);
  if (dd.status == DdStatus::Found) return sos_certificate(std::move(dd.squares), d);
  if (dd.status == DdStatus::Stopped) return std::unexpected(stopped(trace));
  if (dd.status == DdStatus::TooLarge)
    trace.push_back(fmt::format(
        "diagonally dominant search: NOT SEARCHED — the degree-{} basis has {} monomials, so the programme "
        "would have {} generators, over the ceiling of {}",
        d, dd.basis_size, dd.generators, kMaxDdGenerators));
  trace.push_back("diagonally dominant search failed; trying the full PSD Gram cone directly");
  if (auto squares = psd::gram_search(p, d, trace)) {
    trace.push_back("full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally dominant)");
    return sos_certificate(std::move(*squares), d);
  }
  if (budget::trip_slot()) return std::unexpected(stopped(trace));

  MultiplierFound found;
  // The caller's optional degree is passed on rather than d, so that each power can choose a
  // degree fitting σ·p.
  switch (multiplier_search(p, basis_degree, trace, found)) {
    case SearchEnd::Found: return sos_certificate(std::move(found.squares), found.degree);
    case SearchEnd::Stopped: return std::unexpected(stopped(trace));
    case SearchEnd::Nothing: break;
  }
  return std::unexpected(no_certificate(fmt::format(
      "undecided, not a refutation — no diagonally dominant or general PSD Gram matrix over the degree-{} "
      "monomial basis reproduces p, and no Reznick multiplier (Σxᵢ²)^N up to N={} that was actually searched "
      "made σ·p SOS either. None of this is a proof that p is not SOS (with or without a multiplier), and "
      "still less that p is not non-negative — only that no certificate of these shapes was found at this "
      "size. Read the trace below before treating this as exhaustive: a line marked NOT SEARCHED is a budget "
      "that fired, not a search that came up empty. Raise basis_degree, or fall back to vantorel.decide.\n{}{}",
      d, kMaxMultiplierPower, "what the search actually did:", trace_text(trace))));
}

SosResult<PositivityCertificate> prove_nonneg(const ExprPool& pool, ExprId expr, const IdList& vars,
                                              const IdList& constraints,
                                              std::optional<std::uint32_t> basis_degree, std::uint32_t level) {
  // Done before anything else because the delegate makes its own checks and clears the slot
  // itself. From here on `level` governs the search and `basis_degree` plays no part.
  if (constraints.empty()) return sos_decompose(pool, expr, vars, basis_degree);
  budget::take_pending_error();
  const std::size_t n = vars.size();
  if (n == 0) return std::unexpected(sos_error::InvalidInput{"at least one variable is required"});
  if (level < kMinLevel || level > kMaxLevel)
    return std::unexpected(sos_error::InvalidInput{"level must be between 1 and 8"});
  auto setup = read_target(pool, expr, vars);
  if (!setup) return std::unexpected(std::move(setup.error()));
  auto g = read_constraints(pool, constraints, vars);
  if (!g) return std::unexpected(std::move(g.error()));
  const RatPoly& p = setup->p;

  if (auto v = negative_witness(p, *g, n)) {
    if (auto name = outside_domains(pool, vars, *v))
      return std::unexpected(no_certificate(fmt::format(
          "undecided, not a refutation — p({}) = {} < 0 at a point satisfying every constraint, but it lies "
          "outside the declared domain of {}; the search reads every variable as real",
          point_text(setup->names, *v), rational_text(p.eval(*v)), *name)));
    return std::unexpected(sos_error::Negative{fmt::format("p({}) = {} < 0 at a point satisfying every constraint",
                                                           point_text(setup->names, *v),
                                                           rational_text(p.eval(*v)))});
  }

  const std::size_t k = g->size();
  // Counted before any product is built, so an oversized request costs nothing. Three constraints
  // at level 2 give C(5,2) = 10 products; ten at level 8 give C(18,8) = 43758 and are refused.
  const std::size_t count = monomial_basis_size(k, level);  // C(k + level, level)
  if (count > kMaxHandelmanProducts)
    return std::unexpected(no_certificate(fmt::format(
        "undecided, not a refutation — Handelman search NOT SEARCHED: {} constraints up to level {} give {} "
        "constraint products, over the ceiling of {}; lower level or pass fewer constraints",
        k, level, count, kMaxHandelmanProducts)));

  // Each product is an earlier one times its last factor.
  const auto products = handelman_products(k, level);
  std::vector<RatPoly> polys;
  // Maps an index list to its position in `polys`, which runs parallel to `products`.
  std::map<std::vector<std::uint64_t>, std::size_t> index;
  for (const auto& prod : products) {
    if (auto ok = budget::check(); !ok) {
      budget::store_trip(ok.error());
      return std::unexpected(stopped({}));
    }
    if (prod.empty()) {
      polys.push_back(RatPoly::constant(n, BigRat(1, 1)));
    } else {
      // The prefix is one shorter and shorter lists come first, so the lookup always succeeds.
      // [0,0,1] is the stored [0,0] times constraint 1, one multiplication per product.
      const std::vector<std::uint64_t> prefix(prod.begin(), prod.end() - 1);
      polys.push_back(polys[index.at(prefix)].mul((*g)[prod.back()]));
    }
    index.emplace(prod, polys.size() - 1);
  }

  // Column j belongs to product j, so the solution entry x[j] is the weight of that product in the
  // identity for p.
  const LinearProgram lp =
      coefficient_rows(p, polys.size(), [&](std::size_t j) -> const auto& { return polys[j].terms(); });

  const LpOutcome out = solve_exact(lp);
  if (out.status == LpStatus::Stopped) return std::unexpected(stopped({}));
  // Every status other than Optimal is reported as undecided: it rules out this level only, and a
  // higher one may still succeed.
  if (out.status != LpStatus::Optimal)
    return std::unexpected(no_certificate(fmt::format(
        "undecided, not a refutation — no non-negative combination of constraint products up to level {} "
        "reproduces the target. Raise level, or the claim may need a Putinar-style certificate with SOS (not "
        "merely non-negative constant) multipliers. Record this as unknown, not as a closed branch",
        level)));

  PositivityCertificate cert = certificate(
      vars, *setup, {fmt::format("Handelman search over {} constraint products up to level {}", products.size(), level)});
  // The constraints are moved out last, once the products no longer need them. Their order must
  // stay unchanged, since the blocks name them by index.
  cert.constraints = std::move(*g);
  for (std::size_t j = 0; j < products.size(); ++j) {
    // Products with weight zero add nothing and are left out. A weight of 3 on [0,1] becomes a
    // block with factors 0 and 1 and the square 3·1².
    if (out.x[j].sign() == 0) continue;
    SosBlock block{products[j], {}};
    push_square(block.squares, out.x[j], RatPoly::constant(n, BigRat(1, 1)));
    cert.blocks.push_back(std::move(block));
  }
  // For this kind the field holds the product level, not a basis degree as in the sum-of-squares
  // certificates.
  cert.degree = level;
  cert.kind = CertificateKind::Handelman;
  return finish_certificate(std::move(cert));
}

}  // namespace vantorel::sos
