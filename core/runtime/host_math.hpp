#pragma once
// The rules of the double kernels that compiled code and the interpreter
// share: the primitive rows of sign, round and atanh call these, and native
// code calls the rows' kernels (core/primitive/host_math.hpp), so both
// compute bit-for-bit the same values.
namespace vantorel::runtime {

// 1.0 for x > 0, -1.0 for x < 0, else +0.0 (so ±0 and NaN give +0.0).
double sign_f64(double x);
// Nearest integer, halves away from zero.
double round_f64(double x);
// sign(x)·0.5·log1p(2|x|/(1 − |x|)), in that order of operations.
double atanh_f64(double x);

}  // namespace vantorel::runtime
