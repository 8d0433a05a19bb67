#pragma once
// The common scheme of the series rules, shared by the rule files of this
// module: expand f at the midpoint x0 of the argument's constant term. With
// v = T − x0 ranging over B_h, Taylor's theorem gives
// f(T) = Σ a_k v^k + f^(n+1)(ξ)/(n+1)! · v^(n+1) with ξ in B_T = x0 + B_h, so
// the coefficients a_k = f^(k)(x0)/k! (as balls), a bound D of the last
// factor over B_T and the power bound U of |v|^(n+1) make the model rigorous.
// A rule may instead bound the tail Σ_{k>n} a_k v^k directly; it then hands
// its bound R to finish_with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/ball/float_ops.hpp"
#include "core/eval/ball_eval.hpp"
#include "core/validated/taylor/taylor.hpp"

namespace vantorel::taylor::scheme {

struct Labels {
  const char* argument;
  const char* result;
};

// x0, its ball X0, the deviation h = T − X0, and the enclosures of h and T.
struct Expansion {
  std::uint32_t p;
  std::size_t n;
  BigFloat x0;
  ArbBall X0;
  TaylorModel h;
  ArbBall Bh;
  ArbBall BT;
};

// The argument check with labels.argument, then the split.
Validated<Expansion> expand(const TaylorModel& t, const Labels& labels);
// expand, and refuse an argument whose enclosure is not finite (the rules
// whose coefficients come from values at x0 cannot bound an infinite B_T).
Validated<Expansion> expand_finite(const TaylorModel& t, const Labels& labels);

inline ArbBall counting(std::size_t k, std::uint32_t p) {
  return ball::integer_ball(BigInt(static_cast<long>(k)), p);
}
inline ArbBall one(std::uint32_t p) { return ArbBall::exact_si(1, p); }
inline ArbBall point(const BigFloat& x, std::uint32_t p) { return ArbBall::enclose_float(x, p); }
inline ArbBall negated_if(bool flip, ArbBall b) { return flip ? ArbBall::neg(std::move(b)) : b; }
inline bool finite(const ArbBall& b) { return ball::is_finite(b.mid()) && ball::is_finite(b.rad()); }
inline bool positive(const BigFloat& v) { return !ball::is_nan(v) && mpfr_sgn(v.get()) > 0; }
// The ends of a ball after its rounding slack.
inline BigFloat lower_end(const ArbBall& b) { return b.with_rounding_slack().lower(); }
inline BigFloat upper_end(const ArbBall& b) { return b.with_rounding_slack().upper(); }

// U: an upper bound of |v|^(n+1) over B_h, as a point ball.
ArbBall power_bound(const Expansion& x);
// upper(D · U): the Lagrange remainder of a derivative bound D.
BigFloat lagrange_bound(const Expansion& x, const ArbBall& D);
// The smaller of two optional candidates (the first kept on ties).
void keep_smaller(std::optional<BigFloat>& best, const BigFloat& candidate);

// Composition with the remainder R and the result check.
Validated<TaylorModel> finish_with(const Expansion& x, const std::vector<ArbBall>& a, const BigFloat& R,
                                   const Labels& labels);
// R = upper(D · U), then finish_with.
Validated<TaylorModel> finish(const Expansion& x, const std::vector<ArbBall>& a, const ArbBall& D,
                              const Labels& labels);

// a_k = c_k / k! for the given numerators.
Validated<std::vector<ArbBall>> over_factorials(const std::vector<ArbBall>& c, std::uint32_t p);

// a_0 = value, a_k = g_(k−1)/k: the coefficients of a function from those of
// its derivative.
Validated<std::vector<ArbBall>> integrated(ArbBall value, const std::vector<ArbBall>& g, std::uint32_t p);

// Appends term(k) for k = from … to, negated where flip(k) holds (the signs
// of an alternating series); the first term that fails is the error.
inline bool never(std::size_t) { return false; }
template <class Term, class Flip = bool (*)(std::size_t)>
Validated<void> append_terms(std::vector<ArbBall>& a, std::size_t from, std::size_t to, Term&& term,
                             Flip&& flip = never) {
  for (std::size_t k = from; k <= to; ++k) {
    Validated<ArbBall> c = term(k);
    if (!c) return std::unexpected(c.error());
    a.push_back(negated_if(flip(k), std::move(*c)));
  }
  return {};
}

}  // namespace vantorel::taylor::scheme
