#pragma once
// Small exact and floating-point helpers of definite integration, residues
// and the verification gate: rational arithmetic on values and the number
// forms their messages print.
#include <string>

#include "core/common/bignum.hpp"

namespace vantorel {

namespace ratops {
BigRat rat(long n);
}  // namespace ratops

// The shortest decimal form that reads back to the same double, never in
// exponent notation ("0.6931471805599453", "3", "-2.5"); "inf", "-inf", "NaN".
std::string fmt_double(double v);
// The shortest digits that read back, in exponent form: "3.5e14", "1e-7".
std::string fmt_exp_shortest(double v);
// Exactly three digits after the point in exponent form: "4.213e9".
std::string fmt_exp3(double v);

}  // namespace vantorel
