// Moore–Skelboe branch and bound for each end of a range enclosure.
//
// A search minimises g (f for the lower end, −f for the upper end) over a
// work list of sub-boxes keyed by a lower bound of g. It keeps the incumbent
// U, the smallest upper bound of g seen on any sub-box (so an upper bound of
// min g), and the retired bound R of boxes too narrow to split. Boxes whose
// key exceeds U cannot hold the minimum and are dropped; the answer is the
// smallest key left (with R), a lower bound of min g because every dropped
// box lay above a value g takes.
#include "core/validated/bounds/bounds.hpp"
#include "core/validated/bounds/box_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ball/float_ops.hpp"
#include "core/budget/budget.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel::bounds {
namespace {


ValidatedError not_finite() { return ValidatedError::not_finite("range enclosure"); }

std::uint32_t working_prec(std::uint32_t prec) { return std::max(prec, taylor::kMinWorkingPrecision); }

struct Item {
  BigFloat key;  // −∞ for a box without an enclosure yet
  WorkingBox box;
};

bool less_or_equal(const BigFloat& a, const BigFloat& b) { return mpfr_lessequal_p(a.get(), b.get()) != 0; }

// `cur` replaced by `later` only when cur ≤ later is false (NaN keys never win).
void keep_smaller(std::optional<BigFloat>& cur, const BigFloat& later) {
  if (!cur || !less_or_equal(*cur, later)) cur = later;
}

std::size_t smallest_key(const std::vector<Item>& list) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < list.size(); ++i)
    if (!less_or_equal(list[best].key, list[i].key)) best = i;
  return best;
}

class Search {
 public:
  Search(BoxMemo& memo, const BoundsOptions& options, Side side, bool sign_mode)
      : memo_(memo), options_(options), side_(side), sign_mode_(sign_mode), prec_(memo.prec()),
        tol_(ball::float_from_d(options.tol, prec_)) {}

  Validated<SideBound> run(const WorkingBox& box) {
    w_min_ = box.empty() ? 0.0 : min_box_width(box, prec_);
    if (auto pushed = push(box); !pushed) return std::unexpected(pushed.error());
    while (!list_.empty()) {
      const std::size_t at = smallest_key(list_);
      Item item = std::move(list_[at]);
      if (at + 1 != list_.size()) list_[at] = std::move(list_.back());
      list_.pop_back();
      const BigFloat lb = R_ && mpfr_less_p(R_->get(), item.key.get()) ? *R_ : item.key;
      if (sign_mode_ && ball::is_finite(lb) && mpfr_sgn(lb.get()) > 0) {
        list_.push_back(std::move(item));
        break;
      }
      if (U_ && mpfr_greater_p(item.key.get(), U_->get())) continue;
      if (!sign_mode_ && U_) {
        BigFloat gap(prec_);
        mpfr_sub(gap.get(), U_->get(), lb.get(), MPFR_RNDN);
        if (less_or_equal(gap, tol_)) {
          list_.push_back(std::move(item));
          break;
        }
      }
      if (s_ < options_.max_subdivisions) stop_ = budget_stop();
      if (s_ >= options_.max_subdivisions || stop_) {
        list_.push_back(std::move(item));
        exhausted_ = true;
        break;
      }
      if (box_width(item.box, prec_) > w_min_) {
        auto [left, right] = bisect_box(item.box, prec_);
        ++s_;
        for (WorkingBox* child : {&left, &right})
          if (auto pushed = push(std::move(*child)); !pushed) return std::unexpected(pushed.error());
      } else {
        keep_smaller(R_, item.key);
      }
    }
    return finish();
  }

 private:
  // Encloses a box and lists it; an error ends the search.
  Validated<void> push(WorkingBox box) {
    auto r = enclose_or_defer(w_min_, memo_, box);
    if (!r) return std::unexpected(r.error());
    if (!*r) {
      list_.push_back({ball::neg_inf_float(prec_), std::move(box)});
      return {};
    }
    const BigFloat up = side_upper(side_, **r);
    if (!U_ || !less_or_equal(*U_, up)) U_ = up;
    list_.push_back({side_key(side_, **r), std::move(box)});
    return {};
  }

  Validated<SideBound> finish() {
    std::optional<BigFloat> c;
    for (const Item& item : list_) keep_smaller(c, item.key);
    if (R_) keep_smaller(c, *R_);
    if (!c) return std::unexpected(ValidatedError::invalid_request("no enclosure was produced"));
    if (list_.empty() && R_) exhausted_ = true;
    if (U_ && mpfr_greater_p(c->get(), U_->get())) c = *U_;
    if (!ball::is_finite(*c)) {
      // A box still without an enclosure: with a budget stop behind it the
      // stop is the answer, not the missing enclosure.
      if (stop_) budget::store_trip(*stop_);
      return std::unexpected(not_finite());
    }
    if (side_ == Side::Upper) mpfr_neg(c->get(), c->get(), MPFR_RNDN);
    return SideBound{std::move(*c), s_, exhausted_};
  }

  BoxMemo& memo_;
  const BoundsOptions& options_;
  Side side_;
  bool sign_mode_;
  std::uint32_t prec_;
  BigFloat tol_;
  double w_min_ = 0;
  std::vector<Item> list_;
  std::optional<BigFloat> U_, R_;
  std::uint64_t s_ = 0;
  bool exhausted_ = false;
  std::optional<BudgetExceeded> stop_;
};

}  // namespace

std::optional<BudgetExceeded> budget_stop() {
  // The full check: cancellation, clock and steps, and the memory limit,
  // which the balls and panels of a long subdivision outgrow.
  if (auto s = budget::check(); !s) return std::move(s.error());
  return std::nullopt;
}

namespace {

// The largest hi − lo of the entries (0 for none), in MPFR, where it is finite.
BigFloat widest_entry(const WorkingBox& box, std::uint32_t prec) {
  BigFloat widest = ball::zero_float(prec), d(prec);
  for (const taylor::BoxEntry& e : box) {
    mpfr_sub(d.get(), e.hi.get(), e.lo.get(), MPFR_RNDN);
    if (mpfr_greater_p(d.get(), widest.get())) mpfr_set(widest.get(), d.get(), MPFR_RNDN);
  }
  return widest;
}

}  // namespace

double box_width(const WorkingBox& box, std::uint32_t prec) {
  return mpfr_get_d(widest_entry(box, prec).get(), MPFR_RNDU);
}

double min_box_width(const WorkingBox& box, std::uint32_t prec) {
  BigFloat widest = widest_entry(box, prec);
  const double w = mpfr_get_d(widest.get(), MPFR_RNDU);
  if (std::isfinite(w)) return w * kMinWidthFactor;
  // The same product with the scaling in MPFR.
  mpfr_mul_d(widest.get(), widest.get(), kMinWidthFactor, MPFR_RNDU);
  return mpfr_get_d(widest.get(), MPFR_RNDU);
}

std::pair<WorkingBox, WorkingBox> bisect_box(const WorkingBox& box, std::uint32_t prec) {
  std::size_t split = 0;
  BigFloat best(prec), w(prec);
  for (std::size_t i = 0; i < box.size(); ++i) {
    mpfr_sub(w.get(), box[i].hi.get(), box[i].lo.get(), MPFR_RNDN);
    if (i == 0 || mpfr_greater_p(w.get(), best.get())) {
      split = i;
      mpfr_set(best.get(), w.get(), MPFR_RNDN);
    }
  }
  WorkingBox left = box, right = box;
  if (box.empty()) return {std::move(left), std::move(right)};
  BigFloat m(prec);
  mpfr_add(m.get(), box[split].lo.get(), box[split].hi.get(), MPFR_RNDN);
  mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
  left[split].hi = m;
  right[split].lo = std::move(m);
  return {std::move(left), std::move(right)};
}

namespace {
// One end of the enclosure of g = f (lower side) or g = −f (upper side):
// −f's lower end is minus f's upper end, and the other way round.
BigFloat end_of_g(Side side, const ArbBall& enclosure, bool lower_end) {
  const ArbBall b = enclosure.with_rounding_slack();
  const bool negated = side != Side::Lower;
  BigFloat e = lower_end != negated ? b.lower() : b.upper();
  if (negated) mpfr_neg(e.get(), e.get(), MPFR_RNDN);
  return e;
}
}  // namespace

BigFloat side_key(Side side, const ArbBall& enclosure) { return end_of_g(side, enclosure, true); }

BigFloat side_upper(Side side, const ArbBall& enclosure) { return end_of_g(side, enclosure, false); }

Validated<ArbBall> enclose_on_box(ExprId expr, const ExprPool& pool, const WorkingBox& box, std::size_t order,
                                  std::uint32_t prec) {
  auto context = taylor::setup_box(pool, box, order, prec);
  if (!context) return std::unexpected(context.error());
  auto model = taylor::from_expr(*context, expr);
  if (!model) return std::unexpected(model.error());
  ArbBall B = model->range();
  if (!ball::is_finite(B.mid()) || !ball::is_finite(B.rad())) return std::unexpected(not_finite());
  return B;
}

Validated<std::optional<ArbBall>> enclose_or_defer(double w_min, BoxMemo& memo, const WorkingBox& box) {
  auto B = memo.enclose(box);
  if (B) return std::optional<ArbBall>(std::move(*B));
  const auto kind = B.error().kind();
  if (kind != ValidatedError::Kind::DomainViolation && kind != ValidatedError::Kind::NotFinite)
    return std::unexpected(B.error());
  if (w_min >= box_width(box, memo.prec())) return std::unexpected(B.error());
  return std::optional<ArbBall>();
}

bool BoxMemo::BoxLess::operator()(const WorkingBox& a, const WorkingBox& b) const {
  // x < y in the total order (which also places NaNs and signed zeros).
  auto less = [](const BigFloat& x, const BigFloat& y) { return !mpfr_total_order_p(y.get(), x.get()); };
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].var != b[i].var) return a[i].var < b[i].var;
    if (less(a[i].lo, b[i].lo)) return true;
    if (less(b[i].lo, a[i].lo)) return false;
    if (less(a[i].hi, b[i].hi)) return true;
    if (less(b[i].hi, a[i].hi)) return false;
  }
  return false;
}

Validated<ArbBall> BoxMemo::enclose(const WorkingBox& box) {
  if (auto it = done_.find(box); it != done_.end()) return it->second;
  auto B = enclose_on_box(expr_, pool_, box, order_, prec_);
  if (B && done_.size() < kMaxBoxes) done_.emplace(box, *B);
  return B;
}

BoxMemo memo_for(ExprId expr, const ExprPool& pool, const BoundsOptions& options) {
  return BoxMemo(expr, pool, options.order, working_prec(options.prec));
}

Validated<SideBound> branch_and_bound(ExprId expr, const ExprPool& pool, const WorkingBox& box,
                                      const BoundsOptions& options, Side side, bool sign_mode) {
  BoxMemo memo = memo_for(expr, pool, options);
  return branch_and_bound(memo, box, options, side, sign_mode);
}

Validated<SideBound> branch_and_bound(BoxMemo& memo, const WorkingBox& box, const BoundsOptions& options, Side side,
                                      bool sign_mode) {
  // Only the variables the expression contains are bisected: splitting
  // another one doubles the boxes without tightening any enclosure (tanh(x − y)
  // over an (x, y, z) box took minutes for seconds over (x, y)).
  WorkingBox used;
  for (const taylor::BoxEntry& e : box)
    if (occurs_free(memo.pool(), memo.expr(), e.var)) used.push_back(e);
  if (used.empty() && !box.empty()) used.push_back(box.front());
  return Search(memo, options, side, sign_mode).run(used);
}

Validated<Enclosure> range_enclosure(ExprId expr, const ExprPool& pool, const WorkingBox& box,
                                     const BoundsOptions& options) {
  BoxMemo memo = memo_for(expr, pool, options);
  return range_enclosure(memo, box, options);
}

Validated<Enclosure> range_enclosure(BoxMemo& memo, const WorkingBox& box, const BoundsOptions& options) {
  if (box.empty()) return std::unexpected(ValidatedError::invalid_request("the box must constrain at least one variable"));
  if (options.order < 1 || options.order > taylor::MAX_TAYLOR_ORDER)
    return std::unexpected(ValidatedError::invalid_request(
        "Taylor order must be in 1..=" + std::to_string(taylor::MAX_TAYLOR_ORDER)));
  auto L = branch_and_bound(memo, box, options, Side::Lower, false);
  if (!L) return std::unexpected(L.error());
  auto H = branch_and_bound(memo, box, options, Side::Upper, false);
  if (!H) return std::unexpected(H.error());
  ArbBall ball = ArbBall::span(L->bound, H->bound, working_prec(options.prec));
  if (!ball::is_finite(ball.mid()) || !ball::is_finite(ball.rad())) return std::unexpected(not_finite());
  return Enclosure{std::move(ball), L->subdivisions + H->subdivisions, L->budget_exhausted || H->budget_exhausted};
}

Validated<Enclosure> enclose_range(ExprId expr, const ExprPool& pool, std::span<const BoxEntry> box,
                                   const BoundsOptions& options) {
  BoxMemo memo = memo_for(expr, pool, options);
  return enclose_range(memo, box, options);
}

Validated<Enclosure> enclose_range(BoxMemo& memo, std::span<const BoxEntry> box, const BoundsOptions& options) {
  const std::uint32_t prec = working_prec(options.prec);
  WorkingBox working;
  working.reserve(box.size());
  for (const BoxEntry& e : box)
    working.push_back({e.var, ball::float_from_d(e.lo, prec), ball::float_from_d(e.hi, prec)});
  return range_enclosure(memo, working, options);
}

}  // namespace vantorel::bounds
