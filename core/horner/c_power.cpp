// Integer powers in the emitted C without a pow call.
//
// b^n is computed by binary powering with every product kept as an
// unevaluated sum h + l of two doubles: h is the rounded product, and l
// gathers the rounding errors of all the products, each found exactly (fma,
// or Dekker's product where the compiler has no fused multiply-add) and
// carried forward to first order. The result h + l is rounded once, so it
// is within 0.5 ulp plus a term of order (|n|·2^-53)² of b^n: as close as
// pow, where a plain product chain drifts by several ulp. A negative power
// divides 1 by h + l and corrects the quotient once by its residual.
//
// The error terms are exact only while no product overflows or reaches the
// subnormal range. The powers h_k of the chain move monotonically from b to
// the final h, so the final h alone decides: outside [2^-968, 2^995] (also
// b = ±0, ±inf, NaN and subnormal b) the value is pow's. 2^-968 leaves the
// error of every product above the subnormal range; 2^995 keeps Dekker's
// splitting factor 2^27 + 1 times a value finite.
//
// Dekker's splitting is exact only without contraction of a·b + c into one
// fused operation, so it is used only where the compiler has no fused
// multiply-add to contract with. Where doubles are evaluated in a wider
// format (x87) or the compiler may reassociate (-ffast-math), neither form
// is exact: there the last error term is pow's value minus the chain's,
// exact by Sterbenz's lemma, and the sum gives pow's value.
#include <map>

#include "detail.hpp"

namespace vantorel::horner {
namespace {

constexpr std::string_view kInexact =
    "#if defined(__FAST_MATH__) || (defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0)";
constexpr std::string_view kHasFma =
    "#elif defined(__FMA__) || defined(__FP_FAST_FMA) || defined(FP_FAST_FMA)";
constexpr std::string_view kSplitFactor = "134217729.0";  // 2^27 + 1

class PowerText {
 public:
  PowerText(std::string base, std::vector<std::string>& lines, std::uint64_t& next_temp)
      : base_(std::move(base)), lines_(lines), next_temp_(next_temp) {}

  std::string power(std::int64_t n) {
    const std::uint64_t m = n < 0 ? std::uint64_t(-n) : std::uint64_t(n);
    // The chain of rounded products, shared by every form of the errors.
    struct Step {
      std::string h, a, b, l, l_in;  // h = a·b rounded; l its error plus the carried one
      bool square;
    };
    std::vector<Step> steps;
    std::string h = base_, l;
    int top = 63;
    while (!(m >> top & 1)) --top;
    for (int bit = top - 1; bit >= 0; --bit) {
      steps.push_back({temp(), h, h, temp(), l, true});
      h = steps.back().h, l = steps.back().l;
      if (m >> bit & 1) {
        steps.push_back({temp(), h, base_, temp(), l, false});
        h = steps.back().h, l = steps.back().l;
      }
    }
    for (const Step& s : steps) define(s.h, s.a + " * " + s.b);
    std::string q, r, c;
    if (n < 0) {
      q = temp(), r = temp(), c = temp();
      define(q, "1.0 / " + h);
    }
    const std::string pow_call = "pow(" + base_ + ", " + std::to_string(n) + ".0)";

    // l' = err(a·b) + 2·a·l for a square, err(a·b) + l·b for a product by
    // the base (l·l and the base's own error, zero, are dropped).
    auto errors = [&](auto&& product_error, auto&& residual) {
      for (const Step& s : steps) {
        std::string t = product_error(s.a, s.b, s.h);
        if (!s.l_in.empty())
          t += s.square ? " + (" + s.a + " + " + s.a + ") * " + s.l_in : " + " + s.l_in + " * " + s.b;
        define(s.l, t);
      }
      // 1 − q·(h + l), with 1 − q·h exact; the quotient's correction q·r.
      if (n < 0) define(r, residual() + " - " + q + " * " + l), define(c, q + " * " + r);
    };
    lines_.emplace_back(kInexact);
    define(n < 0 ? c : l, pow_call + " - " + (n < 0 ? q : h));
    lines_.emplace_back(kHasFma);
    errors([](const std::string& a, const std::string& b, const std::string& p) {
             return "fma(" + a + ", " + b + ", -" + p + ")";
           },
           [&] { return "fma(-" + q + ", " + h + ", 1.0)"; });
    lines_.emplace_back("#else");
    errors([&](const std::string& a, const std::string& b, const std::string& p) { return dekker(a, b, p); },
           [&] {
             const std::string p = temp();
             define(p, q + " * " + h);
             return "(1.0 - " + p + ") - (" + dekker(q, h, p) + ")";
           });
    lines_.emplace_back("#endif");

    const std::string value = n < 0 ? "(" + q + " + " + c + ")" : "(" + h + " + " + l + ")";
    return "((fabs(" + h + ") >= 0x1p-968 && fabs(" + h + ") <= 0x1p995) ? " + value + " : " + pow_call + ")";
  }

 private:
  std::string temp() { return "_t" + std::to_string(next_temp_++); }
  void define(const std::string& name, const std::string& text) {
    lines_.push_back("    double " + name + " = " + text + ";");
  }

  // The high 26 bits of `a` and the rest, each held once.
  const std::pair<std::string, std::string>& split(const std::string& a) {
    auto [it, fresh] = splits_.try_emplace(a);
    if (fresh) {
      it->second = {temp(), temp()};
      const std::string scaled = std::string(kSplitFactor) + " * " + a;
      define(it->second.first, scaled + " - (" + scaled + " - " + a + ")");
      define(it->second.second, a + " - " + it->second.first);
    }
    return it->second;
  }

  // a·b − p exactly, for p = a·b rounded.
  std::string dekker(const std::string& a, const std::string& b, const std::string& p) {
    const auto [ah, al] = split(a);
    const auto [bh, bl] = split(b);
    if (a == b)
      return "((" + ah + " * " + ah + " - " + p + ") + (" + ah + " + " + ah + ") * " + al + ") + " + al +
             " * " + al;
    return "(((" + ah + " * " + bh + " - " + p + ") + " + ah + " * " + bl + ") + " + al + " * " + bh +
           ") + " + al + " * " + bl;
  }

  std::string base_;
  std::vector<std::string>& lines_;
  std::uint64_t& next_temp_;
  std::map<std::string, std::pair<std::string, std::string>> splits_;
};

}  // namespace

std::string c_power_lines(std::string base, std::int64_t n, std::vector<std::string>& lines,
                          std::uint64_t& next_temp) {
  if (base.starts_with('-')) base = "(" + base + ")";
  return PowerText(std::move(base), lines, next_temp).power(n);
}

}  // namespace vantorel::horner
