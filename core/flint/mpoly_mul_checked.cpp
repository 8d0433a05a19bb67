// Products by runs of terms: with a = a_1 + … + a_k, each a_i a run of
// consecutive terms of a, a·b = a_1·b + … + a_k·b. Every piece is a FLINT
// product of the size of one quick call; the pieces are summed as a binary
// counter sums, so two sums of equal depth meet and the merging stays
// within a log factor of the output.
#include "core/flint/mpoly_mul_checked.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <flint/mpoly.h>

namespace vantorel::flint {
namespace {

bool go_on(bool (*keep_going)()) { return keep_going == nullptr || keep_going(); }

std::uint64_t words_of(const fmpz_mpoly_t p, const fmpz_mpoly_ctx_t ctx) {
  const slong b = _fmpz_vec_max_bits(p->coeffs, fmpz_mpoly_length(p, ctx));
  return static_cast<std::uint64_t>((b < 0 ? -b : b) / FLINT_BITS + 1);
}

// A polynomial of the context, cleared on every exit.
struct Owned {
  explicit Owned(const fmpz_mpoly_ctx_struct* c) : ctx(c) { fmpz_mpoly_init(p, ctx); }
  Owned(Owned&& o) noexcept : ctx(o.ctx) {
    fmpz_mpoly_init(p, ctx);
    fmpz_mpoly_swap(p, o.p, ctx);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned& operator=(Owned&&) = delete;
  ~Owned() { fmpz_mpoly_clear(p, ctx); }
  fmpz_mpoly_t p;
  const fmpz_mpoly_ctx_struct* ctx;
};

// out = the terms [from, to) of a: still sorted and distinct, so canonical.
void run_of(fmpz_mpoly_t out, const fmpz_mpoly_t a, slong from, slong to, const fmpz_mpoly_ctx_t ctx) {
  const slong n = to - from;
  const slong words = mpoly_words_per_exp(a->bits, ctx->minfo);
  fmpz_mpoly_fit_length_reset_bits(out, n, a->bits, ctx);
  for (slong i = 0; i < n; ++i) fmpz_set(out->coeffs + i, a->coeffs + from + i);
  std::copy(a->exps + from * words, a->exps + to * words, out->exps);
  _fmpz_mpoly_set_length(out, n, ctx);
}

}  // namespace

bool mpoly_mul_checked(fmpz_mpoly_t r, const fmpz_mpoly_t a, const fmpz_mpoly_t b, const fmpz_mpoly_ctx_t ctx,
                       bool (*keep_going)(), std::uint64_t split_work, std::uint64_t split_ratio) {
  if (!go_on(keep_going)) return false;
  const slong la = fmpz_mpoly_length(a, ctx), lb = fmpz_mpoly_length(b, ctx);
  const std::uint64_t weight = std::max(words_of(a, ctx), words_of(b, ctx));
  const std::uint64_t work = static_cast<std::uint64_t>(la) * static_cast<std::uint64_t>(lb) * weight;
  const auto shorter = static_cast<std::uint64_t>(std::min(la, lb));
  const auto longer = static_cast<std::uint64_t>(std::max(la, lb));
  if (work <= split_work || longer < 2 || longer < split_ratio * shorter) {
    fmpz_mpoly_mul(r, a, b, ctx);
    return true;
  }
  // Cut the longer operand so each piece is about split_work.
  const fmpz_mpoly_struct* lng = la >= lb ? a : b;
  const fmpz_mpoly_struct* sht = la >= lb ? b : a;
  const slong ll = std::max(la, lb);
  const std::uint64_t per_term = static_cast<std::uint64_t>(std::min(la, lb)) * weight;
  // A piece's output spans its run and the shorter operand: a run at least
  // split_ratio times the shorter operand keeps the overlap of the pieces'
  // outputs, which a dense product pays for, within 1/split_ratio.
  const slong run = static_cast<slong>(
      std::max({std::uint64_t{1}, split_work / std::max<std::uint64_t>(per_term, 1), split_ratio * shorter}));
  // The stack holds partial sums of 2^depth pieces, deepest at the bottom.
  std::vector<std::pair<Owned, unsigned>> stack;
  Owned piece(ctx);
  for (slong from = 0; from < ll; from += run) {
    if (!go_on(keep_going)) return false;
    run_of(piece.p, lng, from, std::min(ll, from + run), ctx);
    Owned prod(ctx);
    fmpz_mpoly_mul(prod.p, piece.p, sht, ctx);
    unsigned depth = 0;
    while (!stack.empty() && stack.back().second == depth) {
      if (!go_on(keep_going)) return false;
      fmpz_mpoly_add(prod.p, prod.p, stack.back().first.p, ctx);
      stack.pop_back();
      ++depth;
    }
    stack.emplace_back(std::move(prod), depth);
  }
  while (stack.size() > 1) {
    if (!go_on(keep_going)) return false;
    Owned top = std::move(stack.back().first);
    stack.pop_back();
    fmpz_mpoly_add(stack.back().first.p, stack.back().first.p, top.p, ctx);
  }
  fmpz_mpoly_swap(r, stack.back().first.p, ctx);
  return true;
}

}  // namespace vantorel::flint
