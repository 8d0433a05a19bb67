// Pantelides index reduction: fixed cases from the method's behaviour, and a
// random family of mechanical systems in Hessenberg form whose structural
// index is known by construction, checked against a brute-force matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "core/common/function.hpp"
#include "core/dae/dae.hpp"
#include "core/kernel/display.hpp"

namespace vantorel {
namespace {

using dae::DAE;

ExprId neg(ExprPool& p, ExprId e) { return p.mul({p.integer(-1), e}); }
ExprId sub(ExprPool& p, ExprId a, ExprId b) { return p.add({a, neg(p, b)}); }

// Whether the equations can be matched one to one to distinct unknowns they
// mention, by exhaustive search (independent of the augmenting paths).
bool perfect_matching(const std::vector<std::vector<bool>>& incident, std::size_t n_unknowns) {
  if (incident.size() != n_unknowns) return false;
  std::vector<bool> used(n_unknowns, false);
  std::function<bool(std::size_t)> place = [&](std::size_t e) {
    if (e == incident.size()) return true;
    for (std::size_t u = 0; u < n_unknowns; ++u)
      if (incident[e][u] && !used[u]) {
        used[u] = true;
        if (place(e + 1)) return true;
        used[u] = false;
      }
    return false;
  };
  return place(0);
}

// The highest derivative present per derivative chain of the reduced system,
// over its active equations.
IdList highest_derivatives(const dae::PantelidesResult& r, const ExprPool& pool) {
  const DAE& d = r.reduced;
  IdList out;
  for (std::size_t i = 0; i < d.paired(); ++i) {
    const ExprId dx = d.derivatives[i];
    if (std::find(d.variables.begin(), d.variables.end(), dx) != d.variables.end()) continue;
    bool present = false;
    for (std::uint32_t e : r.active) present |= dae::depends_on(pool, d.equations[e], dx);
    out.push_back(present ? dx : d.variables[i]);
  }
  return out;
}

void expect_perfect(const dae::PantelidesResult& r, const ExprPool& pool) {
  const IdList unknowns = highest_derivatives(r, pool);
  std::vector<std::vector<bool>> incident;
  for (std::uint32_t e : r.active) {
    incident.emplace_back();
    for (ExprId u : unknowns) incident.back().push_back(dae::depends_on(pool, r.reduced.equations[e], u));
  }
  EXPECT_TRUE(perfect_matching(incident, unknowns.size())) << r.reduced.fmt_display(pool);
}

struct Syms {
  ExprPool& p;
  ExprId operator()(const std::string& s) { return p.symbol(s); }
};

TEST(Pantelides, FixedCases) {
  ExprPool p;
  Syms s{p};
  const ExprId t = s("t"), x = s("x"), dx = s("dx"), y = s("y"), dy = s("dy");
  // Already matched: returned unchanged with index 0.
  auto matched = dae::pantelides(DAE{std::nullopt, {sub(p, dx, x)}, {x}, {dx}, t}, p);
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->reduced.index, 0u);
  EXPECT_EQ(matched->reduced.equations.size(), 1u);
  // Empty system.
  auto empty = dae::pantelides(DAE{std::nullopt, {}, {}, {}, t}, p);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->reduced.index, 0u);
  // x' = y, 0 = x − t²: the constraint is differentiated once.
  const ExprId c = sub(p, x, p.pow(t, p.integer(2)));
  auto r = dae::pantelides(DAE{std::nullopt, {sub(p, dx, y), c}, {x, y}, {dx, dy}, t}, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reduced.index, 1u);
  EXPECT_EQ(r->n_differentiated, 1u);
  EXPECT_EQ(r->diff_counts, (std::vector<std::uint32_t>{0, 0, 1}));
  expect_perfect(*r, p);
}

// A system whose equations cannot be matched to distinct chains at all is
// structurally singular, never "index too high"; a chain of integrators past
// ten rounds is.
TEST(Pantelides, StructurallySingularIsNotAHighIndex) {
  ExprPool p;
  Syms s{p};
  const ExprId t = s("t"), x = s("x"), dx = s("dx"), y = s("y"), dy = s("dy");
  const ExprId t2 = p.pow(t, p.integer(2));
  struct Case {
    const char* what;
    IdList equations;
  };
  const Case singular[] = {
      {"the constant 1 mentions no unknown", {p.integer(1)}},
      {"y appears nowhere", {sub(p, x, t), sub(p, p.pow(x, p.integer(2)), t2)}},
      {"three equations, two chains", {sub(p, dx, y), sub(p, x, t), sub(p, dy, p.integer(2))}},
      {"an equation in t alone", {sub(p, dx, y), p.func(fn::sin, {t})}},
      // Identically zero as built: y is fixed by nothing, though y is written.
      {"0·x + y − y cancels", {sub(p, dx, y), p.add({p.mul({p.integer(0), x}), sub(p, y, y)})}},
  };
  for (const Case& c : singular) {
    auto r = dae::pantelides(DAE{std::nullopt, c.equations, {x, y}, {dx, dy}, t}, p);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), "DAE is structurally inconsistent") << c.what;
  }
  IdList xs, ds, chain;
  for (int i = 0; i < 12; ++i) {
    xs.push_back(s("x" + std::to_string(i)));
    ds.push_back(s("dx" + std::to_string(i)));
  }
  for (int i = 0; i < 11; ++i) chain.push_back(sub(p, ds[i], xs[i + 1]));
  chain.push_back(sub(p, xs[0], t2));
  auto high = dae::pantelides(DAE{std::nullopt, chain, xs, ds, t}, p);
  ASSERT_FALSE(high);
  EXPECT_EQ(high.error().message(), "DAE structural index too high (> 10)");
}

// Fewer equations than chains leave an unknown that no equation fixes, in
// every round: refused with the counts, never reported as index 0. A chain
// counts once however far it was promoted, an unpaired variable not at all.
TEST(Pantelides, FewerEquationsThanChainsIsUnderdetermined) {
  ExprPool p;
  Syms s{p};
  const ExprId t = s("t"), x = s("x"), dx = s("dx"), y = s("y"), dy = s("dy"), ddx = s("ddx"), z = s("z");
  struct Case {
    const char* what;
    IdList equations, variables, derivatives;
    const char* error;  // null: reduced
  };
  const Case cases[] = {
      {"y is free", {sub(p, dx, x)}, {x, y}, {dx, dy},
       "DAE is structurally underdetermined: fewer equations (1) than unknowns (2, one per derivative chain)"},
      {"no equation at all", {}, {x}, {dx},
       "DAE is structurally underdetermined: fewer equations (0) than unknowns (1, one per derivative chain)"},
      {"a constraint on x alone, y free", {sub(p, x, t)}, {x, y}, {dx, dy},
       "DAE is structurally underdetermined: fewer equations (1) than unknowns (2, one per derivative chain)"},
      {"x'' = −x with dx promoted: one chain", {p.add({ddx, x})}, {x, dx}, {dx, ddx}, nullptr},
      {"z unpaired is a constant", {sub(p, dx, z)}, {x, z}, {dx}, nullptr},
  };
  for (const Case& c : cases) {
    auto r = dae::pantelides(DAE{std::nullopt, c.equations, c.variables, c.derivatives, t}, p);
    if (!c.error) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().message();
      EXPECT_EQ(r->reduced.index, 0u) << c.what;
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.error) << c.what;
  }
}

TEST(Pantelides, DifferentiationFailureOnlyWhenDifferentiated) {
  ExprPool p;
  Syms s{p};
  const ExprId t = s("t"), x = s("x"), dx = s("dx"), z = s("z"), dz = s("dz");
  const ExprId opaque = p.func("opaque_fn", {x});
  // Unmatched (an algebraic constraint on the state x): differentiated, fails.
  auto bad = dae::pantelides(DAE{std::nullopt, {sub(p, dx, z), sub(p, opaque, t)}, {x, z}, {dx, dz}, t}, p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "differentiation error: cannot differentiate unknown function 'opaque_fn'");
  // Matched at once (it mentions dx): no harm.
  auto ok = dae::pantelides(DAE{std::nullopt, {sub(p, dx, opaque)}, {x}, {dx}, t}, p);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->reduced.index, 0u);
}

TEST(Pantelides, ShorterDerivativeListPairsThePrefixOnly) {
  ExprPool p;
  Syms s{p};
  const ExprId t = s("t"), x = s("x"), dx = s("dx"), y = s("y"), dy = s("dy"), z = s("z");
  // z has no derivative entry: promoted jets go before it, pairs keep their places.
  auto r = dae::pantelides(DAE{std::nullopt, {sub(p, dx, y), sub(p, x, t)}, {x, y, z}, {dx, dy}, t}, p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reduced.index, 1u);
  EXPECT_EQ(r->reduced.variables, (IdList{x, y, dx, z}));
  EXPECT_EQ(r->reduced.derivatives, (IdList{dx, dy, s("ddx/dt")}));
  expect_perfect(*r, p);
  // Unpaired, z is a constant to the method: x' = z, x = t is overdetermined.
  auto over = dae::pantelides(DAE{std::nullopt, {sub(p, dx, z), sub(p, x, t)}, {x, z}, {dx}, t}, p);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "DAE is structurally inconsistent");
}

TEST(Pantelides, CartesianPendulum) {
  ExprPool p;
  Syms s{p};
  const ExprId t = s("t"), g = s("g");
  const ExprId x = s("x"), y = s("y"), u = s("u"), v = s("v"), lam = s("lam");
  const ExprId dx = s("dx"), dy = s("dy"), du = s("du"), dv = s("dv"), dlam = s("dlam");
  const IdList eqs{sub(p, dx, u), sub(p, dy, v), p.add({du, p.mul({lam, x})}),
                   p.add({dv, p.mul({lam, y}), neg(p, g)}),
                   p.add({p.pow(x, p.integer(2)), p.pow(y, p.integer(2)), p.integer(-1)})};
  auto r = dae::pantelides(DAE{std::nullopt, eqs, {x, y, u, v, lam}, {dx, dy, du, dv, dlam}, t}, p);
  ASSERT_TRUE(r);
  // The constraint twice, the two velocity equations once: two rounds (the
  // differentiation index is 3).
  EXPECT_EQ(r->reduced.index, 2u);
  EXPECT_EQ(r->n_differentiated, 4u);
  EXPECT_EQ(*std::max_element(r->diff_counts.begin(), r->diff_counts.end()), 2u);
  expect_perfect(*r, p);
}

// Blocks of index 1, 2 or 3 in Hessenberg form, coupled through the states
// of other blocks in the dynamics; the structural index is the largest
// block's index minus one.
TEST(Pantelides, RandomHessenbergSystems) {
  std::mt19937 rng(7301);
  for (int trial = 0; trial < 40; ++trial) {
    ExprPool p;
    Syms s{p};
    const ExprId t = s("t");
    auto coeff = [&] { return p.integer(static_cast<int>(rng() % 7) + 1); };
    const int blocks = 1 + static_cast<int>(rng() % 3);
    DAE d{std::nullopt, {}, {}, {}, t};
    IdList states;
    int expected = 0;
    for (int b = 0; b < blocks; ++b) states.push_back(s("x" + std::to_string(b)));
    for (int b = 0; b < blocks; ++b) {
      const int index = 1 + static_cast<int>(rng() % 3);
      expected = std::max(expected, index - 1);
      const std::string k = std::to_string(b);
      const ExprId x = states[b], dx = s("dx" + k), z = s("z" + k), dz = s("dz" + k);
      const ExprId other = states[rng() % states.size()];
      // A polynomial force in the block's own variables and one other state.
      auto force = [&](ExprId w) {
        return p.add({p.mul({coeff(), p.pow(x, p.integer(2))}), p.mul({coeff(), z, w}), p.mul({coeff(), other})});
      };
      if (index == 3) {
        const ExprId v = s("v" + k), dv = s("dv" + k);
        d.equations.push_back(sub(p, dx, v));
        d.equations.push_back(sub(p, dv, force(x)));
        d.variables.insert(d.variables.end(), {x, v, z});
        d.derivatives.insert(d.derivatives.end(), {dx, dv, dz});
      } else {
        d.equations.push_back(sub(p, dx, force(x)));
        d.variables.insert(d.variables.end(), {x, z});
        d.derivatives.insert(d.derivatives.end(), {dx, dz});
      }
      const ExprId constraint = p.add({p.mul({coeff(), p.pow(x, p.integer(3))}), p.mul({coeff(), t}), p.integer(-1)});
      d.equations.push_back(index == 1 ? p.add({constraint, p.mul({coeff(), z})}) : constraint);
    }
    auto r = dae::pantelides(d, p);
    ASSERT_TRUE(r) << d.fmt_display(p);
    EXPECT_EQ(r->reduced.index, static_cast<std::uint64_t>(expected)) << d.fmt_display(p);
    EXPECT_EQ(r->active.size(), d.equations.size());
    expect_perfect(*r, p);
  }
}

}  // namespace
}  // namespace vantorel
