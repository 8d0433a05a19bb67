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
// One thread per call; the pool is only read.
#include <cstdint>
#include <span>
#include <vector>

#include "core/ball/arb_ball.hpp"
#include "core/kernel/expr.hpp"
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

// ---- entry points ---------------------------------------------------------------------
// The range of `expr` over a box of doubles (taken exactly).
Validated<Enclosure> enclose_range(ExprId expr, const ExprPool& pool, std::span<const BoxEntry> box,
                                   const BoundsOptions& options);
// The same over a working box.
Validated<Enclosure> range_enclosure(ExprId expr, const ExprPool& pool, const WorkingBox& box,
                                     const BoundsOptions& options);
// One search; in sign mode it stops as soon as g > 0 is proven on the whole box.
Validated<SideBound> branch_and_bound(ExprId expr, const ExprPool& pool, const WorkingBox& box,
                                      const BoundsOptions& options, Side side, bool sign_mode);

// ---- pieces ---------------------------------------------------------------------------
// The enclosure of f over one box by one Taylor model.
Validated<ArbBall> enclose_on_box(ExprId expr, const ExprPool& pool, const WorkingBox& box, std::size_t order,
                                  std::uint32_t prec);
// An enclosure, nothing (a domain or finiteness failure on a box wider than
// w_min: split it first), or the error.
Validated<std::optional<ArbBall>> enclose_or_defer(double w_min, ExprId expr, const ExprPool& pool,
                                                   const WorkingBox& box, std::size_t order, std::uint32_t prec);
// Halves the first widest entry; both halves share the midpoint.
std::pair<WorkingBox, WorkingBox> bisect_box(const WorkingBox& box, std::uint32_t prec);
// The widest entry's hi − lo, rounded upward to a double; 0 for no entries.
double box_width(const WorkingBox& box, std::uint32_t prec);
// A lower and an upper bound of g (f, or −f for Side::Upper) from an enclosure of f.
BigFloat side_key(Side side, const ArbBall& enclosure);
BigFloat side_upper(Side side, const ArbBall& enclosure);

}  // namespace vantorel::bounds
