// Calling a CompiledFn: one point, flat and per-input batches, and the
// parallel batch on the process-wide task pool (oneTBB).
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/common/panic.hpp"
#include "core/jit/compiled.hpp"
#include "core/runtime/task_arena.hpp"

namespace vantorel::jit {

// A move empties code_ and interp_ but leaves n_inputs_, kind_ and the entry pointers as they
// were, so a moved-from function must not be called.
CompiledFn::CompiledFn(CompiledFn&&) noexcept = default;
CompiledFn& CompiledFn::operator=(CompiledFn&&) noexcept = default;
CompiledFn::~CompiledFn() = default;

CompiledFn CompiledFn::interpreted(IdList inputs, ExprId root, NodeTable snapshot) {
  CompiledFn f;
  // Read the size before inputs is moved into the Interpreter below.
  f.n_inputs_ = inputs.size();
  f.kind_ = Kind::Interpreted;
  f.interp_ = std::make_unique<Interpreter>(
      Interpreter{std::move(inputs), root, std::move(snapshot), std::nullopt});
  // The program is built from the stored members, because the parameters have been moved from by
  // now. The Interpreter lives on the heap, so moving the CompiledFn later leaves the snapshot
  // that the program reads in place.
  f.interp_->program = Program::build(root, f.interp_->inputs, f.interp_->snapshot);
  return f;
}

CompiledFn CompiledFn::native(std::uint64_t n_inputs, EvalEntry eval, BulkEntry bulk,
                              NativeCodePtr code) {
  CompiledFn f;
  f.n_inputs_ = n_inputs;
  f.kind_ = Kind::Native;
  f.eval_ = eval;
  f.bulk_ = bulk;
  // eval_ and bulk_ are plain pointers into this module; holding it here keeps them callable for
  // as long as the function lives.
  f.code_ = std::move(code);
  return f;
}

const Program* CompiledFn::program() const {
  // The kind is tested first because interp_ is null in a native function. A null result sends the
  // batch calls to point-by-point evaluation.
  return kind_ == Kind::Interpreted && interp_->program ? &*interp_->program : nullptr;
}

double CompiledFn::interpret(std::span<const double> point, Bindings& bindings, Memo& memo) const {
  if (const Program* p = program()) return p->run_point(point);
  // Clearing keeps the maps' buckets across the points of a batch; the
  // evaluation still starts from empty bindings and an empty memo.
  bindings.clear();
  memo.clear();
  const IdList& ids = interp_->inputs;
  const std::size_t n = std::min(point.size(), ids.size());
  for (std::size_t k = 0; k < n; ++k) bindings.insert_or_assign(ids[k], point[k]);  // later wins
  std::optional<double> v = eval_f64_plain(interp_->root, bindings, interp_->snapshot, memo);
  return v ? *v : std::numeric_limits<double>::quiet_NaN();
}

// Leaves the size check to its callers, since native code receives only a bare pointer. The native
// path ignores both maps.
double CompiledFn::call_unchecked(std::span<const double> point, Bindings& bindings,
                                  Memo& memo) const {
  if (kind_ == Kind::Native) return eval_(point.data(), static_cast<std::int64_t>(n_inputs_));
  return interpret(point, bindings, memo);
}

double CompiledFn::call(std::span<const double> point) const {
  if (point.size() != n_inputs_)
    panic(fmt::format("expected {} inputs, got {}", n_inputs_, point.size()));
  // Fresh scratch maps per call keep the function itself unchanged, so concurrent calls share no
  // mutable state.
  Bindings bindings;
  Memo memo;
  return call_unchecked(point, bindings, memo);
}

// Needs native code or a flat program: the last line dereferences program() without a test. Each
// column must hold at least n_points values.
void CompiledFn::run_columns(std::span<const double* const> cols, double* out,
                             std::uint64_t n_points) const {
  if (n_points == 0) return;
  if (kind_ == Kind::Native) {
    bulk_(cols.data(), static_cast<std::int64_t>(n_inputs_), out, static_cast<std::int64_t>(n_points));
    return;
  }
  program()->run_all(cols, out, n_points);
}

namespace {

// A longer output is accepted, and the values past n_points stay untouched.
void check_out(std::span<double> out, std::uint64_t n_points) {
  if (out.size() < n_points)
    panic(fmt::format("output holds {} values, {} points were asked for", out.size(), n_points));
}

void check_slices(std::span<const std::span<const double>> inputs, std::uint64_t n_inputs,
                  std::uint64_t n_points) {
  if (inputs.size() != n_inputs)
    panic(fmt::format("expected {} input arrays, got {}", n_inputs, inputs.size()));
  // Lengths must match exactly, because the column paths keep only each slice's data pointer and
  // lose its size.
  for (const auto& s : inputs) {
    if (s.size() != n_points) panic("all input arrays must have the same length");
  }
}

}  // namespace

void CompiledFn::call_batch_raw(std::span<const double> inputs_flat, std::span<double> out,
                                std::uint64_t n_points) const {
  std::uint64_t want = 0;
  // The overflow test matters because a wrapped product could match a short array: 2^32 inputs
  // times 2^32 points would wrap to 0 and accept an empty one.
  if (__builtin_mul_overflow(n_inputs_, n_points, &want) || inputs_flat.size() != want)
    panic(fmt::format("inputs_flat length {} != n_inputs({}) * n_points({})", inputs_flat.size(),
                      n_inputs_, n_points));
  check_out(out, n_points);
  if (n_points == 0) return;
  if (kind_ == Kind::Native || program()) {
    std::vector<const double*> cols(n_inputs_);
    // Points into the flat array without copying: with 2 inputs and 3 points the columns start at
    // elements 0 and 3.
    for (std::uint64_t v = 0; v < n_inputs_; ++v) cols[v] = inputs_flat.data() + v * n_points;
    run_columns(cols, out.data(), n_points);
    return;
  }
  // Without a flat program each point is gathered into one reused row; with 2 inputs and 3 points,
  // point 1 takes elements 1 and 4.
  std::vector<double> row(n_inputs_, 0.0);
  Bindings bindings;
  Memo memo;
  for (std::uint64_t i = 0; i < n_points; ++i) {
    for (std::uint64_t v = 0; v < n_inputs_; ++v) row[v] = inputs_flat[i + v * n_points];
    out[i] = call_unchecked(row, bindings, memo);
  }
}

void CompiledFn::call_batch_buffer(std::span<const std::span<const double>> inputs,
                                   std::span<double> out, std::uint64_t n_points) const {
  check_slices(inputs, n_inputs_, n_points);
  if (kind_ == Kind::Native || program()) {
    // The columns are read where they are: no flat copy is needed.
    check_out(out, n_points);
    std::vector<const double*> cols(n_inputs_);
    for (std::uint64_t v = 0; v < n_inputs_; ++v) cols[v] = inputs[v].data();
    run_columns(cols, out.data(), n_points);
    return;
  }
  // The tree interpreter path lays the slices end to end, which is the variable-major layout
  // call_batch_raw expects; that call also checks the output size.
  std::vector<double> flat;
  flat.reserve(n_inputs_ * n_points);
  for (const auto& s : inputs) flat.insert(flat.end(), s.begin(), s.end());
  call_batch_raw(flat, out, n_points);
}

void CompiledFn::call_batch_par(std::span<const std::span<const double>> inputs,
                                std::span<double> out, std::uint64_t n_points) const {
  // Both checks come before any range is handed out, so no piece starts writing with mismatched
  // sizes.
  check_slices(inputs, n_inputs_, n_points);
  check_out(out, n_points);
  if (kind_ == Kind::Native || program()) {
    // Every lane of the vector functions depends only on its own point, so
    // the pieces give the serial batch's values however they are cut.
    runtime::for_each_range(n_points, Program::kBlock, [&](std::uint64_t begin, std::uint64_t end) {
      std::vector<const double*> cols(n_inputs_);
      // Shifting inputs and output by begin lets a piece count from 0: for the range 100 to 150,
      // its point 0 is point 100 of the batch and it runs 50 points.
      for (std::uint64_t v = 0; v < n_inputs_; ++v) cols[v] = inputs[v].data() + begin;
      run_columns(cols, out.data() + begin, end - begin);
    });
    return;
  }
  // The range is split adaptively among the workers of the engines' one task
  // pool; every point writes only its own slot, so the outputs equal those of
  // the serial batch.
  runtime::for_each_range(n_points, 1, [&](std::uint64_t begin, std::uint64_t end) {
    // The row and both maps are written at every point, so each piece owns its own set; sharing
    // them between workers would be a data race.
    std::vector<double> row(n_inputs_);
    Bindings bindings;
    Memo memo;
    for (std::uint64_t i = begin; i != end; ++i) {
      for (std::uint64_t v = 0; v < n_inputs_; ++v) row[v] = inputs[v][i];
      out[i] = call_unchecked(row, bindings, memo);
    }
  });
}

}  // namespace vantorel::jit
