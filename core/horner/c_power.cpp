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
// The preprocessor picks the form. Dekker's splitting is exact only without
// contraction of a·b + c into one fused operation, so it is used only where
// the compiler has no fused multiply-add to contract with. Where doubles
// are evaluated in a wider format (x87) or the compiler may reassociate
// (-ffast-math, or gcc's -fassociative-math alone, which
// -funsafe-math-optimizations implies), neither form is exact and the value
// is pow's. Only methods 2, −1 and the wider interchange formats widen a
// double: 1 widens float alone, and 16 (gcc under -mavx512fp16, as
// -march=native gives on such machines), 32 and 64 leave double in double.
// Clang names no macro for -fassociative-math: its Dekker lines
// sit in a block that turns reassociation off (reassociated, the splitting
// 2^27·a − (2^27·a − a) folds to a and the error terms to zero, some 37 ulp
// off at b^-64); its fma form stays exact under that flag.
//
// Without fma on x86 Linux, where long double is the x87 format with its
// 64-bit significand (the precision Linux starts every process with),
// the chain runs in long double instead: about three times faster than
// Dekker's products. Its value r is within (|n| + 1)·2^-64 of b^n
// (relatively), so r·(1 ± e) with e = 2^⌈log2(|n| + 3)⌉·2^-64 brackets b^n
// even after their own roundings; when both ends round to the same double,
// that double is b^n correctly rounded, and otherwise (a value next to a
// midpoint, about once in 2^53·2e cases) the value is pow's, as it is
// outside [2^-968, 2^995].
#include <bit>
#include <map>

#include "detail.hpp"

namespace vantorel::horner {
namespace {

constexpr std::string_view kInexact =
    "defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__) || "
    "(defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0 && __FLT_EVAL_METHOD__ != 1 && "
    "__FLT_EVAL_METHOD__ != 16 && __FLT_EVAL_METHOD__ != 32 && __FLT_EVAL_METHOD__ != 64)";
constexpr std::string_view kHasFma = "defined(__FMA__) || defined(__FP_FAST_FMA) || defined(FP_FAST_FMA)";
constexpr std::string_view kHasExtended =
    "defined(__linux__) && (defined(__x86_64__) || defined(__i386__)) && defined(__LDBL_MANT_DIG__) && "
    "__LDBL_MANT_DIG__ == 64";
constexpr std::string_view kSplitFactor = "134217729.0";  // 2^27 + 1
// Dekker's products cost some 15 operations each: beyond this many products
// (a reciprocal counting as two) a chain of them is slower than pow itself,
// which then stands where there is no fma.
constexpr std::size_t kMaxDekkerProducts = 6;

class PowerText {
 public:
  PowerText(std::string base, std::int64_t n, std::vector<std::string>& lines, std::uint64_t& next_temp)
      : base_(std::move(base)), n_(n), lines_(lines), next_temp_(next_temp) {
    const std::uint64_t m = n < 0 ? std::uint64_t(-n) : std::uint64_t(n);
    std::string h = base_, l;
    int top = 63;
    while (!(m >> top & 1)) --top;
    for (int bit = top - 1; bit >= 0; --bit) {
      steps_.push_back({temp(), h, h, temp(), l, true});
      h = steps_.back().h, l = steps_.back().l;
      if (m >> bit & 1) {
        steps_.push_back({temp(), h, base_, temp(), l, false});
        h = steps_.back().h, l = steps_.back().l;
      }
    }
    if (n < 0) q_ = temp(), r_ = temp(), c_ = temp();
    result_ = temp();
    pow_call_ = "pow(" + base_ + ", " + std::to_string(n) + ".0)";
  }

  // The lines of every form, each defining the result; its name.
  // The result is declared before the branches, so a form may keep its
  // lines in a block of their own.
  std::string emit() {
    const bool dekker = steps_.size() + (n_ < 0 ? 2 : 0) <= kMaxDekkerProducts;
    lines_.push_back("    double " + result_ + ";");
    if (dekker)
      lines_.push_back("#if " + std::string(kInexact));
    else
      lines_.push_back("#if " + std::string(kInexact) + " || !(" + std::string(kHasFma) + ")");
    assign(result_, pow_call_);
    lines_.push_back(dekker ? "#elif " + std::string(kHasFma) : "#else");
    products(
        [](const std::string& a, const std::string& b, const std::string& p) {
          return "fma(" + a + ", " + b + ", -" + p + ")";
        },
        [&] { return "fma(-" + q_ + ", " + last_h() + ", 1.0)"; });
    if (dekker) {
      lines_.push_back("#elif " + std::string(kHasExtended));
      open_exact_block();
      extended();
      lines_.emplace_back("    }");
      lines_.emplace_back("#else");
      open_exact_block();
      const auto dekker_error = [&](const std::string& a, const std::string& b, const std::string& p) {
        return product_error(a, b, p);
      };
      products(dekker_error,
               [&] {
                 const std::string p = temp();
                 define(p, q_ + " * " + last_h());
                 return "(1.0 - " + p + ") - (" + product_error(q_, last_h(), p) + ")";
               });
      lines_.emplace_back("    }");
    }
    lines_.emplace_back("#endif");
    return result_;
  }

 private:
  struct Step {
    std::string h, a, b, l, l_in;  // h = a·b rounded; l its error plus the carried one
    bool square;
  };

  // One form: the chain of products, their errors through `error`, the
  // reciprocal's residual through `residual`, and the selection of the
  // result.
  template <class Error, class Residual>
  void products(Error&& error, Residual&& residual) {
    for (const Step& s : steps_) define(s.h, s.a + " * " + s.b);
    // l' = err(a·b) + 2·a·l for a square, err(a·b) + l·b for a product by
    // the base (l·l and the base's own error, zero, are dropped).
    for (const Step& s : steps_) {
      std::string t = error(s.a, s.b, s.h);
      if (!s.l_in.empty())
        t += s.square ? " + (" + s.a + " + " + s.a + ") * " + s.l_in : " + " + s.l_in + " * " + s.b;
      define(s.l, t);
    }
    const std::string& h = last_h();
    std::string value = "(" + h + " + " + steps_.back().l + ")";
    if (n_ < 0) {
      // 1/(h + l) as q + q·r with r = 1 − q·(h + l), where 1 − q·h is exact.
      define(q_, "1.0 / " + h);
      define(r_, residual() + " - " + q_ + " * " + steps_.back().l);
      define(c_, q_ + " * " + r_);
      value = "(" + q_ + " + " + c_ + ")";
    }
    assign(result_,
           "(fabs(" + h + ") >= 0x1p-968 && fabs(" + h + ") <= 0x1p995) ? " + value + " : " + pow_call_);
  }

  void open_exact_block() {
    lines_.emplace_back("    {");
    lines_.emplace_back("#if defined(__clang__) && __clang_major__ >= 12");
    lines_.emplace_back("#pragma clang fp reassociate(off)");
    lines_.emplace_back("#endif");
  }

  // The chain in x87 long double, bracketed; see the header comment.
  void extended() {
    std::map<std::string, std::string> wide;  // a double's name -> its long double's
    const auto long_define = [&](const std::string& name, const std::string& text) {
      lines_.push_back("    long double " + name + " = " + text + ";");
    };
    const std::string base = temp();
    long_define(base, base_);
    wide[base_] = base;
    for (const Step& s : steps_) {
      const std::string h = temp();
      long_define(h, wide.at(s.a) + " * " + wide.at(s.b));
      wide[s.h] = h;
    }
    std::string r = wide.at(last_h());
    if (n_ < 0) {
      const std::string q = temp();
      long_define(q, "1.0L / " + r);
      r = q;
    }
    const std::uint64_t m = n_ < 0 ? std::uint64_t(-n_) : std::uint64_t(n_);
    const int e = 64 - std::bit_width(m + 2);  // 2^-e >= (m + 3)·2^-64
    const std::string up = temp(), down = temp();
    define(up, "(double)(" + r + " * (1.0L + 0x1p-" + std::to_string(e) + "L))");
    define(down, "(double)(" + r + " * (1.0L - 0x1p-" + std::to_string(e) + "L))");
    assign(result_, "(" + up + " == " + down + " && fabs(" + up + ") >= 0x1p-968 && fabs(" + up +
                        ") <= 0x1p995) ? " + up + " : " + pow_call_);
  }

  const std::string& last_h() const { return steps_.back().h; }
  std::string temp() { return "_t" + std::to_string(next_temp_++); }
  void define(const std::string& name, const std::string& text) {
    lines_.push_back("    double " + name + " = " + text + ";");
  }
  void assign(const std::string& name, const std::string& text) {
    lines_.push_back("    " + name + " = " + text + ";");
  }

  // The high 26 bits of `a` and the rest, each held once.
  std::pair<std::string, std::string> split(const std::string& a) {
    auto [it, fresh] = splits_.try_emplace(a);
    if (fresh) {
      it->second = {temp(), temp()};
      const std::string scaled = std::string(kSplitFactor) + " * " + a;
      define(it->second.first, scaled + " - (" + scaled + " - " + a + ")");
      define(it->second.second, a + " - " + it->second.first);
    }
    return it->second;
  }

  // a·b − p exactly by Dekker's product, for p = a·b rounded.
  std::string product_error(const std::string& a, const std::string& b, const std::string& p) {
    const auto [ah, al] = split(a);
    const auto [bh, bl] = split(b);
    if (a == b)
      return "((" + ah + " * " + ah + " - " + p + ") + (" + ah + " + " + ah + ") * " + al + ") + " + al +
             " * " + al;
    return "(((" + ah + " * " + bh + " - " + p + ") + " + ah + " * " + bl + ") + " + al + " * " + bh +
           ") + " + al + " * " + bl;
  }

  std::string base_;
  std::int64_t n_;
  std::vector<std::string>& lines_;
  std::uint64_t& next_temp_;
  std::vector<Step> steps_;
  std::string q_, r_, c_, result_, pow_call_;
  std::map<std::string, std::pair<std::string, std::string>> splits_;
};

}  // namespace

std::string c_power_lines(std::string base, std::int64_t n, std::vector<std::string>& lines,
                          std::uint64_t& next_temp) {
  if (base.starts_with('-')) base = "(" + base + ")";
  return PowerText(std::move(base), n, lines, next_temp).emit();
}

}  // namespace vantorel::horner
