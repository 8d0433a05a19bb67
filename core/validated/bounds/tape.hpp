#pragma once
// The integrand compiled once per call: a straight-line program over the
// expression DAG whose every step maps truncated Taylor series of DBall
// coefficients to a series (automatic differentiation by the recurrences of
// the elementary functions). A panel then costs two runs of the program and
// no walk of the expression: one at the panel's midpoint for the Taylor
// polynomial, one over the whole panel for the Lagrange remainder.
//
// Only what the program covers is compiled: the variable, numbers, pi, +, ·,
// integer and rational powers, and exp, log, sqrt, sin, cos, tan, atan,
// asin, acos, sinh, cosh, tanh, abs of one argument; other expressions (another symbol,
// another function) have no program and go the general way.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/ball/dball.hpp"
#include "core/kernel/expr.hpp"

namespace vantorel {
class ExprPool;
}

namespace vantorel::bounds {

class PanelTape {
 public:
  static std::optional<PanelTape> compile(ExprId f, const ExprPool& pool, ExprId var);

  // ∫_lo^hi f (lo < hi, finite) from a Taylor polynomial at the panel's
  // midpoint and the next coefficient enclosed over the panel (mean value
  // form of the remainder), of the degree n − 1 ≤ n_max − 1 whose enclosure
  // is narrowest; none when some step of the program leaves the set where it
  // is smooth, or a value is not finite.
  // `rounding` bounds the part of the width that comes from the polynomial's
  // coefficients (rounding, not truncation): bisection does not shrink it
  // relative to the panel's width.
  struct Panel {
    DBall integral;
    double rounding;
    std::size_t order;  // n
  };
  // With `need` finite, a panel whose remainders alone are wider than need
  // at every order is given up after the run over the panel (TooWide).
  enum class Miss { Failed, TooWide };
  std::expected<Panel, Miss> taylor_integral(double lo, double hi, std::size_t n_max, double need);
  // (hi − lo) × the ball range of f over [lo, hi], without derivatives:
  // sqrt and positive rational powers are taken up to 0, where they are
  // bounded but not smooth. None for an unbounded or undefined range.
  std::optional<DBall> range_integral(double lo, double hi);
  // The ball range of f over [lo, hi] itself, as range_integral takes it.
  std::optional<DBall> range(double lo, double hi);

 private:
  enum class Op : std::uint8_t { Var, Const, Add, Mul, Scale, Recip, Powi, PowRat, Exp, Log, Sqrt, Sin, Cos,
                                 Sinh, Cosh, Atan, Asin, Abs };
  struct Instr {
    Op op;
    std::uint32_t a = 0, b = 0;
    std::int64_t p = 0, q = 1;  // Powi: p; PowRat: p/q
    DBall c{};                 // Const, Scale
  };
  struct Compiler;

  // Runs the program on the series x0 + r·t (len coefficients); `strict`
  // asks every step to be smooth on its argument's ball. Returns how many
  // leading coefficients of the result hold (all finite), 0 for none.
  std::size_t run(const DBall& x0, double r, std::size_t len, bool strict);
  bool step(const Instr& in, DBall* o, DBall* aux, std::size_t len, bool strict, std::size_t& d);
  const DBall* scaled(const DBall* x, std::size_t dx);
  DBall* series(std::uint32_t i) { return &coef_[i * stride_]; }
  DBall* partner(std::uint32_t i) { return &aux_[i * stride_]; }
  void reserve(std::size_t len);

  std::vector<Instr> code_;
  std::vector<DBall> coef_, aux_, t1_, t2_, t3_;
  std::vector<DBall> remainders_;  // the run over the panel, kept for each order
  std::vector<std::size_t> degree_;  // of each series: its coefficients past it are exact zeros
  std::size_t stride_ = 0;
};

}  // namespace vantorel::bounds
