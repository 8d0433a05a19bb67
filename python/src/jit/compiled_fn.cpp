// The CompiledFn class: single calls, flat-list batches and buffer batches.
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "convert/convert.hpp"
#include "convert/arguments.hpp"
#include "frame/call.hpp"
#include "frame/object.hpp"
#include "jit/jit.hpp"

namespace vantorel::py {
namespace {


// The largest point count a flat batch accepts: its results become a list
// of that many Python floats (some 40 bytes each with the engine's copy),
// so 2^27 points already ask for about 5 GiB. Larger batches are refused
// before anything is allocated; split them, or use the buffer methods,
// whose output array the caller has already allocated.
constexpr std::uint64_t kMaxFlatBatchPoints = std::uint64_t{1} << 27;

using FnRef = std::shared_ptr<const jit::CompiledFn>;

PyExpected<FnRef> engine_of(PyObject* self) {
  auto fn = extract_ref<PyCompiledFn>(self);
  if (!fn) return fail(std::move(fn.error()));
  // Only the test hooks make an object without a function.
  if (!(*fn)->fn) return fail(runtime_error("CompiledFn holds no function"));
  return (*fn)->fn;
}

PyResult float_list(const std::vector<double>& values) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return fail_pending();
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* v = PyFloat_FromDouble(values[i]);
    if (!v) return fail_pending();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v);  // steals v
  }
  return list;
}

PyResult batch_raw(PyObject* self, const Args& args, bool parallel) {
  auto fn = engine_of(self);
  if (!fn) return fail(std::move(fn.error()));
  auto flat = float_sequence(args[0]);
  if (!flat) return fail(args.argument_error(0, std::move(flat.error())));
  auto n_vars = u64_arg(args, 1);
  if (!n_vars) return fail(std::move(n_vars.error()));
  auto n_points = u64_arg(args, 2);
  if (!n_points) return fail(std::move(n_points.error()));
  std::uint64_t want = 0;
  if (__builtin_mul_overflow(*n_vars, *n_points, &want) || want != flat->size())
    return fail(value_error(fmt::format("inputs_flat length {} != n_vars({}) * n_points({})",
                                        flat->size(), *n_vars, *n_points)));
  const jit::CompiledFn& f = **fn;
  if (*n_vars != f.n_inputs())
    return fail(value_error(fmt::format("expected {} variables, got {}", f.n_inputs(), *n_vars)));
  if (*n_points > kMaxFlatBatchPoints)
    return fail(value_error(fmt::format(
        "n_points {} exceeds the flat-batch limit of {} points; split the batch or use "
        "call_batch_buffer with a preallocated float64 output",
        *n_points, kMaxFlatBatchPoints)));
  std::vector<double> out(*n_points, 0.0);
  if (parallel) {
    std::vector<std::span<const double>> slices;
    for (std::uint64_t v = 0; v < *n_vars; ++v)
      slices.emplace_back(flat->data() + v * *n_points, *n_points);
    ReleaseGil released;
    f.call_batch_par(slices, out, *n_points);
  } else {
    // The flat list is the variable-major concatenation of the slices.
    f.call_batch_raw(*flat, out, *n_points);
  }
  return float_list(out);
}

// True when writing out[i] may change an input item j != i: an input that
// overlaps the output without starting at the same address.
bool outputs_shift_inputs(const std::vector<F64Buffer>& inputs, std::span<const double> out,
                          std::size_t n_points) {
  const auto lo = reinterpret_cast<std::uintptr_t>(out.data());
  const std::uintptr_t hi = lo + n_points * sizeof(double);
  for (const F64Buffer& b : inputs) {
    const auto a = reinterpret_cast<std::uintptr_t>(b.contiguous_items());
    if (a != lo && a < hi && lo < a + n_points * sizeof(double)) return true;
  }
  return false;
}

PyResult batch_buffer(PyObject* self, const Args& args, bool parallel) {
  auto fn = engine_of(self);
  if (!fn) return fail(std::move(fn.error()));
  // Acquire every buffer first: the conversion errors name their argument.
  auto items = sequence_arg(args, 0);
  if (!items) return fail(std::move(items.error()));
  std::vector<F64Buffer> inputs;
  inputs.reserve(items->size());
  for (const Ref& item : *items) {
    auto b = F64Buffer::acquire(item.get());
    if (!b) return fail(args.argument_error(0, std::move(b.error())));
    inputs.push_back(std::move(*b));
  }
  auto output = F64Buffer::acquire(args[1]);
  if (!output) return fail(args.argument_error(1, std::move(output.error())));
  const jit::CompiledFn& f = **fn;
  const std::size_t n_points = output->items();
  if (inputs.size() != f.n_inputs())
    return fail(value_error(
        fmt::format("expected {} input array(s), got {}", f.n_inputs(), inputs.size())));
  for (const F64Buffer& b : inputs) {
    if (b.items() != n_points)
      return fail(value_error(
          fmt::format("all input arrays must have length {}, got {}", n_points, b.items())));
    if (!b.c_contiguous())
      return fail(value_error("input arrays must be C-contiguous (use np.ascontiguousarray)"));
  }
  // A writable C-contiguous output takes the results directly; any other
  // goes through a private array and one copy, which may then fail.
  std::unique_ptr<double[]> scratch;
  double* direct = output->direct_output();
  if (!direct) scratch = std::make_unique_for_overwrite<double[]>(n_points);
  std::span<double> out(direct ? direct : scratch.get(), n_points);
  // The inputs are read where they lie, without the interpreter lock, as
  // NumPy's own loops read them: the buffers stay acquired, so no other
  // thread can resize or free them meanwhile (one that writes into them
  // changes only the points it writes). An output that overlaps an input
  // other than point for point would overwrite inputs of points not yet
  // evaluated: then the inputs are copied first, while the lock is held.
  std::unique_ptr<double[]> copy;
  std::vector<std::span<const double>> slices;
  const bool shifted = outputs_shift_inputs(inputs, out, n_points);
  if (shifted) copy = std::make_unique_for_overwrite<double[]>(inputs.size() * n_points);
  for (std::size_t v = 0; v < inputs.size(); ++v) {
    const double* items = inputs[v].contiguous_items();
    if (shifted) {
      std::memcpy(copy.get() + v * n_points, items, n_points * sizeof(double));
      items = copy.get() + v * n_points;
    }
    slices.emplace_back(items, n_points);
  }
  {
    ReleaseGil released;
    if (parallel) f.call_batch_par(slices, out, n_points);
    else f.call_batch_buffer(slices, out, n_points);
  }
  if (!direct) {
    if (auto ok = output->write(scratch.get()); !ok)
      return fail(value_error(fmt::format("failed to write output buffer: {}", ok.error().text())));
  }
  return none();
}

}  // namespace

PyResult py_compiled_n_inputs(PyObject* self) {
  auto fn = engine_of(self);
  if (!fn) return fail(std::move(fn.error()));
  return checked(PyLong_FromUnsignedLongLong((*fn)->n_inputs()));
}

PyResult py_compiled_repr(PyObject* self) {
  auto fn = engine_of(self);
  if (!fn) return fail(std::move(fn.error()));
  return checked(PyUnicode_FromString(fmt::format("<CompiledFn n_inputs={}>", (*fn)->n_inputs()).c_str()));
}

PyResult py_compiled_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  auto fn = engine_of(self);
  if (!fn) return fail(std::move(fn.error()));
  const std::uint64_t n = (*fn)->n_inputs();
  const Py_ssize_t given = args ? PyTuple_Size(args) : 0;
  const bool keywords = kwargs && PyDict_Size(kwargs) > 0;
  if (given != 1 || keywords)
    return fail(type_error(fmt::format(
        "CompiledFn takes one argument: the {} input value(s) as a single sequence, e.g. "
        "f([1.0, 2.0]) — got {} positional arguments. To evaluate over arrays of points use "
        "f.call_batch_buffer([xs, ys], out), which takes one float64 array per input variable.",
        n, given)));
  PyObject* arg = PyTuple_GetItem(args, 0);
  const auto wrong_count = [n](std::uint64_t got) {
    return fail(value_error(fmt::format(
        "expected {} inputs, got {}; CompiledFn evaluates one point per call — the sequence "
        "holds one value per input variable, not one point per element (use "
        "f.call_batch_buffer([xs, ys], out) for a batch)",
        n, got)));
  };
  // The length first: a lazy sequence of the wrong length is refused
  // without being read.
  if (!PyUnicode_Check(arg) && PySequence_Check(arg)) {
    const Py_ssize_t len = PySequence_Size(arg);
    if (len < 0) PyErr_Clear();
    else if (static_cast<std::uint64_t>(len) != n) return wrong_count(static_cast<std::uint64_t>(len));
  }
  auto values = float_sequence(arg);
  if (!values) {
    return fail(type_error(fmt::format(
        "CompiledFn takes the {} input value(s) as a single sequence, e.g. f([1.0, 2.0]); got "
        "{}. To evaluate over arrays of points use f.call_batch_buffer([xs, ys], out).",
        n, py_type_name(arg))));
  }
  if (values->size() != n) return wrong_count(values->size());
  return checked(PyFloat_FromDouble((*fn)->call(*values)));
}

PyResult py_compiled_call_batch_raw(PyObject* self, const Args& args) {
  return batch_raw(self, args, false);
}
PyResult py_compiled_call_batch_raw_par(PyObject* self, const Args& args) {
  return batch_raw(self, args, true);
}
PyResult py_compiled_call_batch_buffer(PyObject* self, const Args& args) {
  return batch_buffer(self, args, false);
}
PyResult py_compiled_call_batch_buffer_par(PyObject* self, const Args& args) {
  return batch_buffer(self, args, true);
}

}  // namespace vantorel::py
