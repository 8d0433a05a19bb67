// Writes a few valid pool files into the directory given as argument: the
// starting corpus of fuzz_poolfile.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/kernel/poolfile.hpp"

using namespace vantorel;

namespace {

void write(const std::string& dir, const char* name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// The same records under an older version number: version 1 to 3 files have
// no commutative byte in Symbol records.
std::string as_version(std::string bytes, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<char>(v >> (8 * k));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];

  ExprPool p;
  ExprId x = p.symbol("x"), y = p.symbol("y", Domain::Positive);
  p.intern(node::Symbol{"A", Domain::Complex, false});
  ExprId m7 = p.integer(-7), half = p.rational(1, 2);
  p.integer_big(*BigInt::parse("123456789012345678901234567890"));
  p.float_(0.1, 53);
  p.float_(-2.5, 200);
  p.float_(NAN, 64);
  p.float_(INFINITY, 10);
  ExprId s = p.add({x, m7}), m = p.mul({x, y, half}), pw = p.pow(x, p.integer(2));
  ExprId f = p.func("sin", {s}), lt = p.lt(x, y);
  p.pred_and({lt, p.pred_not(lt), p.pred_true()});
  p.piecewise({{lt, f}}, m);
  p.forall(x, lt);
  p.exists(y, lt);
  p.big_o(pw);
  p.intern(node::RootSum{p.add({pw, p.integer(-2)}), x, x});
  write(dir, "all_v5.pool", pool_file::serialize(p));

  ExprPool small;
  small.add({small.symbol("x"), small.integer(-7)});
  write(dir, "small_v5.pool", pool_file::serialize(small));

  ExprPool empty;
  write(dir, "empty.pool", pool_file::serialize(empty));

  // Older versions: only kinds they know, and no commutative byte before 4.
  ExprPool old;
  ExprId a = old.integer(3), b = old.rational(-5, 7);
  old.pred_eq(old.add({a, b}), old.mul({a, b}));
  old.func("exp", {old.pow(a, b)});
  std::string v5 = pool_file::serialize(old);
  write(dir, "numbers_v1.pool", as_version(v5, 1));
  write(dir, "numbers_v4.pool", as_version(v5, 4));
  std::string v3 = as_version(pool_file::serialize(empty), 3);
  v3[12] = 1;  // one record: a symbol without the commutative byte
  v3 += std::string("\0\0\1\0\0\0z", 7);
  write(dir, "symbol_v3.pool", v3);
  return 0;
}
