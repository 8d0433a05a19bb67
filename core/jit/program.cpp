// Building and running the flat form of an interpreted compiled function.
#include "core/jit/program.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/jit/func_f64.hpp"
#include "core/primitive/primitive.hpp"

namespace vantorel::jit {
namespace {

// |e| at or beyond 2^53: the double exponent may have lost the parity of an
// exact integer exponent (the tree interpreter's rule).
constexpr double kTwo53 = 9007199254740992.0;

// An integer literal that a double cannot hold exactly.
bool unrepresentable_integer(const ExprData* n) {
  if (!n) return false;
  if (const auto* i = n->get_if<node::Integer>()) return !fits_f64_exactly(i->value);
  if (const auto* r = n->get_if<node::Rational>(); r && r->value.den_is_one())
    return !fits_f64_exactly(r->value.num());
  return false;
}

bool is_operation(const ExprData& n) {
  return n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>();
}

// The element loops below take restrict-qualified pointers: an
// instruction's slot is never one of its own operands, and without the
// promise the compiler keeps every loop scalar. Each element still gets
// exactly the operations of the tree interpreter, in its order. They are
// built for the widest vectors the processor has (chosen once, at load
// time): elementwise IEEE operations give the same bits at every width, and
// without contraction (ISO mode) no multiply-add is fused.
// Not under ThreadSanitizer: the clones' resolvers run while the loader
// relocates, before the sanitizer's runtime is set up, and their
// instrumentation crashes every program at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VANTOREL_WIDE __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VANTOREL_WIDE
#endif

VANTOREL_WIDE void fill_op(double* __restrict o, const double* __restrict a, double start, bool mul, std::size_t n) {
  if (mul) {
    for (std::size_t j = 0; j < n; ++j) o[j] = start * a[j];
  } else {
    for (std::size_t j = 0; j < n; ++j) o[j] = start + a[j];
  }
}
// The first two operands in one pass: (start op a) op b, the same
// operations in the same order as fill_op then add_into or mul_into.
VANTOREL_WIDE void fill_op2(double* __restrict o, const double* __restrict a, const double* __restrict b,
                            double start, bool mul, std::size_t n) {
  if (mul) {
    for (std::size_t j = 0; j < n; ++j) o[j] = (start * a[j]) * b[j];
  } else {
    for (std::size_t j = 0; j < n; ++j) o[j] = (start + a[j]) + b[j];
  }
}
VANTOREL_WIDE void add_into(double* __restrict o, const double* __restrict a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) o[j] = o[j] + a[j];
}
VANTOREL_WIDE void mul_into(double* __restrict o, const double* __restrict a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) o[j] = o[j] * a[j];
}
void unary_into(double* __restrict o, const double* __restrict a, unsigned char* __restrict bad,
                const F64Kernel& f, std::size_t n) {
  if (f.total) {
    for (std::size_t j = 0; j < n; ++j) o[j] = f.total(a[j]);
    return;
  }
  for (std::size_t j = 0; j < n; ++j) {
    const std::optional<double> v = f.value(a[j]);
    o[j] = v ? *v : 0.0;
    bad[j] |= static_cast<unsigned char>(!v);
  }
}

// b^c over a block in the form `form` (see batch_pow_form); e holds c, or
// the exponents themselves for BatchPow::Vector.
VANTOREL_WIDE void batch_pow(BatchPow form, const double* __restrict b, const double* __restrict e,
               double* __restrict o, std::size_t n) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  switch (form) {
    case BatchPow::Square:
      for (std::size_t j = 0; j < n; ++j) o[j] = b[j] * b[j];
      return;
    case BatchPow::Cube:
      for (std::size_t j = 0; j < n; ++j) o[j] = (b[j] * b[j]) * b[j];
      return;
    case BatchPow::Fourth:
      for (std::size_t j = 0; j < n; ++j) {
        const double s = b[j] * b[j];
        o[j] = s * s;
      }
      return;
    case BatchPow::Reciprocal:
      for (std::size_t j = 0; j < n; ++j) o[j] = 1.0 / b[j];
      return;
    case BatchPow::Half:
      // pow(-0, 1/2) is +0 and pow(-inf, 1/2) is +inf, where sqrt gives -0
      // and NaN.
      runtime::vector_sqrt()(b, o, n);
      for (std::size_t j = 0; j < n; ++j) o[j] = b[j] == -kInf ? kInf : o[j] + 0.0;
      return;
    case BatchPow::Vector:
      runtime::vector_pow()(b, e, o, n);
      return;
  }
}

}  // namespace

BatchPow batch_pow_form(double c) {
  if (c == 2.0) return BatchPow::Square;
  if (c == 3.0) return BatchPow::Cube;
  if (c == 4.0) return BatchPow::Fourth;
  if (c == -1.0) return BatchPow::Reciprocal;
  if (c == 0.5) return BatchPow::Half;
  return BatchPow::Vector;
}

std::optional<Program::Value> Program::leaf_value(ExprId id, const ExprData& n, const IdIndex& input_of) {
  double c;
  if (const auto* s = n.get_if<node::Symbol>()) {
    if (auto it = input_of.find(id); it != input_of.end()) return Value{Value::Kind::Input, it->second};
    if (s->name != "pi") return std::nullopt;
    c = 3.141592653589793;
  } else if (const auto* i = n.get_if<node::Integer>()) {
    c = integer_to_f64(i->value);
  } else if (const auto* r = n.get_if<node::Rational>()) {
    c = rational_to_f64(r->value);
  } else if (const auto* f = n.get_if<node::Float>()) {
    c = f->value.to_double();
  } else {
    return std::nullopt;  // Predicate, quantifiers, BigO, RootSum
  }
  constants_.push_back(c);
  return Value{Value::Kind::Const, static_cast<std::uint32_t>(constants_.size() - 1)};
}

bool Program::emit(const ExprData& n, const IdIndex& value_of, const NodeTable& table) {
  Instr in{};
  in.slot = n_slots_++;
  in.first = static_cast<std::uint32_t>(operands_.size());
  n.for_each_child([&](ExprId c) { operands_.push_back(value_of.at(c)); });
  in.count = static_cast<std::uint32_t>(operands_.size()) - in.first;
  if (n.is<node::Add>()) {
    in.op = Instr::Op::Add;
  } else if (n.is<node::Mul>()) {
    in.op = Instr::Op::Mul;
  } else if (const auto* pw = n.get_if<node::Pow>()) {
    in.op = Instr::Op::Pow;
    in.exponent = find_node(table, pw->exp);
    const Value& e = values_[operands_[in.first + 1]];
    if (e.kind == Value::Kind::Const) {
      // An integer literal beyond a double keeps the exact-parity scalar
      // rule (native code is never made for one).
      in.pow_scalar = unrepresentable_integer(in.exponent);
      in.pow_form = batch_pow_form(constants_[e.index]);
    }
  } else {
    in.op = Instr::Op::Func;
    in.primitive = func_f64_kernel(n.get_if<node::Func>()->name);
    if (!in.primitive) return false;
    if (in.count == 1) {
      in.unary = in.primitive->unary_f64();
      if (in.unary.total) {
        const FnId f = function_id(in.primitive->name());
        in.vec = f == FnId::sqrt ? runtime::vector_sqrt() : runtime::vector_unary(f);
      }
    }
  }
  // Only a function without a total double kernel can leave a point
  // without a value.
  if (in.op == Instr::Op::Func && !(in.unary && in.unary.total)) may_fail_ = true;
  values_.push_back(Value{Value::Kind::Slot, in.slot});
  code_.push_back(in);
  return true;
}

std::optional<Program> Program::build(ExprId root, std::span<const ExprId> inputs,
                                      const NodeTable& table) {
  Program p;
  IdIndex input_of;  // a later position wins
  for (std::size_t k = 0; k < inputs.size(); ++k) input_of[inputs[k]] = static_cast<std::uint32_t>(k);
  IdIndex value_of;

  // Post-order with an explicit stack: a node is placed once all its
  // operands are.
  std::vector<std::pair<ExprId, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    if (value_of.contains(id)) continue;
    const ExprData* n = find_node(table, id);
    if (!n) {
      p.valueless_ = true;
      break;
    }
    if (n->is<node::Piecewise>()) return std::nullopt;
    if (!is_operation(*n)) {
      std::optional<Value> v = p.leaf_value(id, *n, input_of);
      if (!v) {
        p.valueless_ = true;
        break;
      }
      value_of.emplace(id, static_cast<std::uint32_t>(p.values_.size()));
      p.values_.push_back(*v);
      continue;
    }
    if (!expanded) {
      stack.emplace_back(id, true);
      n->for_each_child([&](ExprId c) {
        if (!value_of.contains(c)) stack.emplace_back(c, false);
      });
      continue;
    }
    const auto at = static_cast<std::uint32_t>(p.values_.size());
    if (!p.emit(*n, value_of, table)) {
      p.valueless_ = true;
      break;
    }
    value_of.emplace(id, at);
  }
  if (p.valueless_) {
    p.values_.clear();
    p.operands_.clear();
    p.code_.clear();
    p.constants_.clear();
    p.n_slots_ = 0;
    return p;
  }
  p.root_ = value_of.at(root);
  return p;
}

Program::Scratch::Scratch(const Program& program, std::size_t block)
    : block_(std::max<std::size_t>(block, 1)) {
  const std::size_t n_cells = (program.n_slots_ + program.constants_.size()) * block_;
  auto place = [](auto& store, auto* inline_buf, std::size_t n) {
    if (n <= kInline) return inline_buf;
    store.resize(n);
    return store.data();
  };
  cells_ = place(cell_store_, cell_inline_, n_cells);
  bad_ = place(bad_store_, bad_inline_, block_);
  where_ = place(where_store_, where_inline_, program.values_.size());
  double* consts = cells_ + program.n_slots_ * block_;
  for (std::size_t c = 0; c < program.constants_.size(); ++c)
    std::fill_n(consts + c * block_, block_, program.constants_[c]);
  for (std::size_t k = 0; k < program.values_.size(); ++k) {
    const Value& v = program.values_[k];
    if (v.kind == Value::Kind::Slot) where_[k] = cells_ + v.index * block_;
    if (v.kind == Value::Kind::Const) where_[k] = consts + v.index * block_;
  }
}

void Program::run_func(const Instr& in, const std::uint32_t* ops, const double** where, double* o,
                       unsigned char* bad, std::size_t n, bool vector) {
  if (vector && in.vec) {
    in.vec(where[ops[0]], o, n);
    return;
  }
  if (in.unary) {
    unary_into(o, where[ops[0]], bad, in.unary, n);
    return;
  }
  if (in.count == 1) {
    const double* a = where[ops[0]];
    for (std::size_t j = 0; j < n; ++j) {
      std::optional<double> v = in.primitive->numeric_f64(std::span<const double>(a + j, 1));
      o[j] = v ? *v : 0.0;
      bad[j] |= static_cast<unsigned char>(!v);
    }
    return;
  }
  std::array<double, 4> small;
  std::vector<double> large;
  double* vals = small.data();
  if (in.count > small.size()) {
    large.resize(in.count);
    vals = large.data();
  }
  for (std::size_t j = 0; j < n; ++j) {
    for (std::uint32_t k = 0; k < in.count; ++k) vals[k] = where[ops[k]][j];
    std::optional<double> v = in.primitive->numeric_f64(std::span<const double>(vals, in.count));
    o[j] = v ? *v : 0.0;
    bad[j] |= static_cast<unsigned char>(!v);
  }
}

void Program::run(const double* const* inputs, double* out, std::size_t n, Scratch& scratch,
                  bool vector) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (valueless_) {
    std::fill_n(out, n, kNaN);
    return;
  }
  const double** where = scratch.where_;
  for (std::size_t k = 0; k < values_.size(); ++k)
    if (values_[k].kind == Value::Kind::Input) where[k] = inputs[values_[k].index];
  unsigned char* bad = scratch.bad_;
  if (may_fail_) std::memset(bad, 0, n);

  // The last instruction, when it computes the root and every point has a
  // value, writes straight into `out`, unless an input overlaps `out` (an
  // operand read after the first write would then see a result).
  const Instr* to_out = nullptr;
  if (!may_fail_ && !code_.empty() && values_[root_].kind == Value::Kind::Slot &&
      values_[root_].index == code_.back().slot) {
    to_out = &code_.back();
    const auto lo = reinterpret_cast<std::uintptr_t>(out), hi = lo + n * sizeof(double);
    for (const Value& v : values_) {
      if (v.kind != Value::Kind::Input) continue;
      const auto a = reinterpret_cast<std::uintptr_t>(inputs[v.index]);
      if (a < hi && lo < a + n * sizeof(double)) to_out = nullptr;
    }
  }
  for (const Instr& in : code_) {
    double* o = &in == to_out ? out : scratch.cells_ + in.slot * scratch.block_;
    const std::uint32_t* ops = operands_.data() + in.first;
    switch (in.op) {
      case Instr::Op::Add:
      case Instr::Op::Mul: {
        // 0.0 + each term (1.0 * each factor) in stored order, as the tree
        // interpreter sums and multiplies.
        const bool mul = in.op == Instr::Op::Mul;
        const double start = mul ? 1.0 : 0.0;
        if (in.count == 0) {
          std::fill_n(o, n, start);
          break;
        }
        std::uint32_t k = 1;
        if (in.count == 1) {
          fill_op(o, where[ops[0]], start, mul, n);
        } else {
          fill_op2(o, where[ops[0]], where[ops[1]], start, mul, n);
          k = 2;
        }
        for (; k < in.count; ++k) {
          if (mul) mul_into(o, where[ops[k]], n);
          else add_into(o, where[ops[k]], n);
        }
        break;
      }
      case Instr::Op::Pow: {
        const double* b = where[ops[0]];
        const double* e = where[ops[1]];
        if (vector && !in.pow_scalar && runtime::vector_lanes()) {
          batch_pow(in.pow_form, b, e, o, n);
          break;
        }
        for (std::size_t j = 0; j < n; ++j)
          o[j] = std::fabs(e[j]) < kTwo53 ? std::pow(b[j], e[j])
                                          : pow_f64_exact_exponent(in.exponent, b[j], e[j]);
        break;
      }
      case Instr::Op::Func:
        run_func(in, ops, where, o, bad, n, vector);
        break;
    }
  }
  const double* r = where[root_];
  if (to_out) return;
  if (!may_fail_) {
    std::memcpy(out, r, n * sizeof(double));
    return;
  }
  for (std::size_t j = 0; j < n; ++j) out[j] = bad[j] ? kNaN : r[j];
}

double Program::run_point(std::span<const double> point) const {
  std::array<const double*, Scratch::kInline> small;
  std::vector<const double*> large;
  const double** at = small.data();
  if (point.size() > small.size()) {
    large.resize(point.size());
    at = large.data();
  }
  for (std::size_t v = 0; v < point.size(); ++v) at[v] = point.data() + v;
  Scratch scratch(*this, 1);
  double r;
  run(at, &r, 1, scratch, false);
  return r;
}

void Program::run_all(std::span<const double* const> inputs, double* out,
                      std::size_t n_points) const {
  if (n_points == 0) return;
  // Every block holds a whole number of groups of kGroup points: the last
  // one is read from copies padded with its last point and written back
  // through a buffer. The element loops then never run their remainder
  // code, whose operand order (and so which NaN a sum of two NaNs keeps)
  // may differ from the vector body's: every way of cutting a batch gives
  // the same bits.
  const std::size_t round = (std::min(kBlock, n_points) + kGroup - 1) / kGroup * kGroup;
  Scratch scratch(*this, round);
  std::vector<const double*> at(inputs.size());
  for (std::size_t i = 0; i < n_points; i += kBlock) {
    const std::size_t n = std::min(kBlock, n_points - i);
    for (std::size_t v = 0; v < inputs.size(); ++v) at[v] = inputs[v] + i;
    if (n % kGroup == 0) {
      run(at.data(), out + i, n, scratch, true);
      continue;
    }
    const std::size_t padded = (n + kGroup - 1) / kGroup * kGroup;
    std::vector<double> cols(inputs.size() * padded), results(padded);
    for (std::size_t v = 0; v < inputs.size(); ++v) {
      double* c = cols.data() + v * padded;
      std::copy_n(at[v], n, c);
      std::fill(c + n, c + padded, at[v][n - 1]);
      at[v] = c;
    }
    run(at.data(), results.data(), padded, scratch, true);
    std::copy_n(results.data(), n, out + i);
  }
}

}  // namespace vantorel::jit
