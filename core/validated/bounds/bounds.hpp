#pragma once
// Rigorous range enclosures over boxes: [L, U] with f(x) in [L, U] for every
// x of an axis-aligned box.
//
// Each end comes from its own Moore–Skelboe branch and bound over sub-boxes,
// every sub-box enclosed by one Taylor model. A search stops when the bracket
// around its extremum is narrower than `tol`, or when its work runs out
// (`max_subdivisions` bisections, the process-wide cancellation flag, the
// calling thread's step and wall-clock budget): then the enclosure is
// returned all the same, flagged `budget_exhausted` — wide but true.
// Sub-boxes whose model leaves a function's domain are split again until
// they are 2^-60 of the box wide; a search that still holds such a box when
// it ends refuses with NotFinite("range enclosure") rather than guess.
//
// On top of the enclosures: sign verdicts, the absence of roots and
// integrals over an interval, each proven or answered "undecided", never
// guessed. These add nodes to the pool (derivatives, exact substitutions).
//
// One thread per call; the enclosures only read the pool.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/budget/budget.hpp"
#include "core/kernel/expr.hpp"
#include "core/validated/interval/interval.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel::bounds {

struct BoundsOptions {
  std::size_t order = 6;               // Taylor order, 1 … 24
  double tol = 1e-9;                   // absolute gap at which a search stops
  std::uint64_t max_subdivisions = 2048;  // bisections per search
  std::uint32_t prec = 128;            // working precision in bits (at least 64 is used)
};

// One variable and its closed interval, as callers give it.
struct BoxEntry {
  ExprId var;
  double lo, hi;
};

// The range of an expression over a box.
struct Enclosure {
  ArbBall ball;
  std::uint64_t subdivisions = 0;  // bisections of both searches together
  bool budget_exhausted = false;   // a search stopped before reaching tol
};

using WorkingBox = std::vector<taylor::BoxEntry>;

enum class Side : std::uint8_t { Lower, Upper };

// One search's result: a lower bound of min f (Lower) or an upper bound of max f (Upper).
struct SideBound {
  BigFloat bound;
  std::uint64_t subdivisions = 0;
  bool budget_exhausted = false;
};

// The one-model enclosures of the sub-boxes that the searches of one call
// have built, for one expression, Taylor order and precision. Both searches
// of a range enclosure, and the sign or root search after it, bisect the
// same boxes from the same start, and a model costs far more than a lookup.
// A model is a pure function of the box, so a remembered one is the one a
// rebuild would give; failures are not kept (they are cheap and may come
// from a cancellation).
class BoxMemo {
 public:
  BoxMemo(ExprId expr, const ExprPool& pool, std::size_t order, std::uint32_t prec)
      : expr_(expr), pool_(pool), order_(order), prec_(prec) {}
  ExprId expr() const { return expr_; }
  const ExprPool& pool() const { return pool_; }
  std::size_t order() const { return order_; }
  std::uint32_t prec() const { return prec_; }
  Validated<ArbBall> enclose(const WorkingBox& box);

 private:
  // Lexicographic over (variable, lo, hi) in MPFR's total order.
  struct BoxLess {
    bool operator()(const WorkingBox& a, const WorkingBox& b) const;
  };
  // Bounds the memory a search without a subdivision cap can hold.
  static constexpr std::size_t kMaxBoxes = std::size_t{1} << 14;

  ExprId expr_;
  const ExprPool& pool_;
  std::size_t order_;
  std::uint32_t prec_;
  std::map<WorkingBox, ArbBall, BoxLess> done_;
};

// ---- entry points ---------------------------------------------------------------------
// The range of `expr` over a box of doubles (taken exactly).
Validated<Enclosure> enclose_range(ExprId expr, const ExprPool& pool, std::span<const BoxEntry> box,
                                   const BoundsOptions& options);
// The same over a working box.
Validated<Enclosure> range_enclosure(ExprId expr, const ExprPool& pool, const WorkingBox& box,
                                     const BoundsOptions& options);
// The same through a memo of the caller's, whose expression is `memo.expr()`
// at options.order and the working precision of options.prec.
Validated<Enclosure> enclose_range(BoxMemo& memo, std::span<const BoxEntry> box, const BoundsOptions& options);
Validated<Enclosure> range_enclosure(BoxMemo& memo, const WorkingBox& box, const BoundsOptions& options);
// One search; in sign mode it stops as soon as g > 0 is proven on the whole box.
Validated<SideBound> branch_and_bound(ExprId expr, const ExprPool& pool, const WorkingBox& box,
                                      const BoundsOptions& options, Side side, bool sign_mode);
Validated<SideBound> branch_and_bound(BoxMemo& memo, const WorkingBox& box, const BoundsOptions& options, Side side,
                                      bool sign_mode);
// The memo for `expr` that the entry points above would use.
BoxMemo memo_for(ExprId expr, const ExprPool& pool, const BoundsOptions& options);

// ---- pieces ---------------------------------------------------------------------------
// The enclosure of f over one box by one Taylor model.
Validated<ArbBall> enclose_on_box(ExprId expr, const ExprPool& pool, const WorkingBox& box, std::size_t order,
                                  std::uint32_t prec);
// An enclosure, nothing (a domain or finiteness failure on a box wider than
// w_min: split it first), or the error.
Validated<std::optional<ArbBall>> enclose_or_defer(double w_min, BoxMemo& memo, const WorkingBox& box);
// The stop that ends a search or an integration now, if any: the
// cancellation flag, else one charged step against the wall clock and the
// step budget. A routine that still has a valid, wider result drops it; one
// left without a result parks it (budget::store_trip), so the call raises the
// budget error rather than the failure the stop caused.
std::optional<BudgetExceeded> budget_stop();
// Halves the first widest entry; both halves share the midpoint.
std::pair<WorkingBox, WorkingBox> bisect_box(const WorkingBox& box, std::uint32_t prec);
// The widest entry's hi − lo, rounded upward to a double; 0 for no entries.
double box_width(const WorkingBox& box, std::uint32_t prec);
// The width below which no sub-box of `box` is split: 2^-60 of box_width,
// and finite even when hi − lo exceeds the largest double (a box from
// −1e308 to 1e308, whose box_width is +∞).
double min_box_width(const WorkingBox& box, std::uint32_t prec);
// A lower and an upper bound of g (f, or −f for Side::Upper) from an enclosure of f.
BigFloat side_key(Side side, const ArbBall& enclosure);
BigFloat side_upper(Side side, const ArbBall& enclosure);

// ---- point evaluations and sign tests (points.cpp) -------------------------------------
// Of a ball after its rounding slack: 1 proven positive, 0 proven negative, 2 neither.
int strict_sign(const ArbBall& b);
// The ball is exactly {0}.
bool is_exact_zero(const ArbBall& b);
// The midpoint of the enclosure at x: a guess to steer a search, never a bound.
std::optional<BigFloat> approx_value_at(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& x,
                                        std::size_t order, std::uint32_t prec);
// The enclosure at x contains 0 (false when there is no enclosure).
bool encloses_zero_at(ExprId expr, const ExprPool& pool, ExprId var, const BigFloat& x, std::size_t order,
                      std::uint32_t prec);
// The exact value at a point box (lo = hi everywhere) simplifies to the
// number 0. False means "not certified zero", not "non-zero".
bool exact_value_at(ExprId expr, ExprPool& pool, const WorkingBox& point);
bool exact_zero_at(ExprId expr, ExprPool& pool, ExprId var, const BigFloat& x);
// A point box of one variable at x, at x's own precision.
WorkingBox point_box(ExprId var, const BigFloat& x);

// ---- verified sign (sign.cpp) ----------------------------------------------------------
enum class SignPredicate : std::uint8_t { Positive, Negative, Nonnegative, Nonpositive };
enum class Verdict : std::uint8_t { True, False, Undecided };

// g near one endpoint s of [lo, hi]: for 0 ≤ t ≤ width, g at distance t
// inside equals t^k·(lead + Σ a_j t^j + ρ t^4), |a_j| ≤ tail[j−1], |ρ| ≤ remainder.
struct Collar {
  unsigned k = 0;  // the derivatives below k vanish exactly at s
  ArbBall lead;    // g^(k)(s)/k!, negated at the right end for odd k
  std::vector<ArbBall> tail;  // |g^(j)(s)|/j!, j = k+1 … k+3
  ArbBall remainder;          // sup |g^(k+4)| / (k+4)! over [lo, hi]
  BigFloat width;             // hi − lo rounded down
};

Validated<Verdict> verified_sign(ExprId expr, ExprPool& pool, std::span<const BoxEntry> box,
                                 SignPredicate predicate, const BoundsOptions& options);
// branch_and_bound in sign mode over a box of doubles.
Validated<SideBound> sign_mode_bound(BoxMemo& memo, std::span<const BoxEntry> box, const BoundsOptions& options,
                                     Side side);
// The collar stage of one-variable boxes: True, False or no decision.
std::optional<Verdict> sign_search(ExprId expr, ExprPool& pool, std::span<const BoxEntry> box,
                                   SignPredicate predicate, const BoundsOptions& options);
// side +1: the collar at lo; −1: at hi.
std::optional<Collar> endpoint_collar(ExprId g, ExprPool& pool, ExprId var, const BigFloat& lo, const BigFloat& hi,
                                      int side, const BoundsOptions& options);
// (t, sign): lead's sign (1 positive, 0 negative) holds for every offset up to t.
std::optional<std::pair<BigFloat, int>> collar_width(const Collar& collar, std::uint32_t prec);
// Appends the simplified derivative of the last entry; false when it has none.
bool derivatives(ExprId var, ExprPool& pool, IdList& list);
// A one-variable box that stops short of 0, extended to reach it.
std::optional<std::vector<BoxEntry>> extend_to_zero(std::span<const BoxEntry> box);

// ---- verified absence of roots (roots.cpp) -----------------------------------------------
Validated<Verdict> verified_no_roots(ExprId expr, ExprPool& pool, std::span<const BoxEntry> box,
                                     const BoundsOptions& options);
// 0 proven negative, 1 proven positive, 2 a root there, 4 nothing known.
int point_sign(ExprId expr, ExprPool& pool, const WorkingBox& point, std::size_t order, std::uint32_t prec,
               bool check_exact);

// ---- verified integral (integral.cpp, panel.cpp) -----------------------------------------
// A ball containing ∫_a^b f(x) dx over finite a ≤ b; `subdivisions` counts
// panel bisections and `budget_exhausted` says some accepted panel is wider
// than its share of tol.
Validated<Enclosure> verified_integral(ExprId f, ExprPool& pool, ExprId var, double a, double b,
                                       const BoundsOptions& options);
// The refusal of the panel [lo, hi] of [A, B] that nothing could enclose.
ValidatedError integrand_failure(const ValidatedError& error, const BigFloat& lo, const BigFloat& hi,
                                 const BigFloat& A, const BigFloat& B);
// (b − a) × the interval range of f over [a, b], derivative-free: none when
// the range is unbounded or not evaluable.
std::optional<ArbBall> width_times_range(ExprId f, const ExprPool& pool, ExprId var, const BigFloat& a,
                                         const BigFloat& b, std::uint32_t prec);

}  // namespace vantorel::bounds
