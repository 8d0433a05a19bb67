#pragma once
// A temporary MPFR float for the ball arithmetic: its significand lives in
// the object itself up to kScratchBits bits, so the working values of a
// product or a widening cost no allocation at the usual precisions. Larger
// precisions fall back to MPFR's own storage. The precision is fixed for the
// object's life (MPFR's custom interface forbids changing it).
#include <gmp.h>
#include <mpfr.h>

#include <cstdint>

#include "core/common/bignum.hpp"

namespace vantorel::ball {

class ScratchFloat {
 public:
  static constexpr mpfr_prec_t kScratchBits = 8 * GMP_NUMB_BITS;

  explicit ScratchFloat(std::uint32_t prec) noexcept : heap_(static_cast<mpfr_prec_t>(prec) > kScratchBits) {
    if (heap_) {
      mpfr_init2(v_, prec);
    } else {
      mpfr_custom_init(limbs_, prec);
      mpfr_custom_init_set(v_, MPFR_NAN_KIND, 0, prec, limbs_);
    }
  }
  ~ScratchFloat() {
    if (heap_) mpfr_clear(v_);
  }
  ScratchFloat(const ScratchFloat&) = delete;
  ScratchFloat& operator=(const ScratchFloat&) = delete;

  mpfr_ptr get() noexcept { return v_; }
  mpfr_srcptr get() const noexcept { return v_; }

 private:
  mp_limb_t limbs_[kScratchBits / GMP_NUMB_BITS];
  mpfr_t v_;
  bool heap_;
};

// x rounded in direction rnd to a float of prec bits (prec >= 1).
inline BigFloat rounded_float(const ScratchFloat& x, std::uint32_t prec, mpfr_rnd_t rnd) {
  BigFloat f(prec);
  mpfr_set(f.get(), x.get(), rnd);
  return f;
}

}  // namespace vantorel::ball
