#include "core/svg/svg.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/common/float_text.hpp"
#include "core/common/panic.hpp"
#include "core/jit/interp.hpp"
#include "core/jit/program.hpp"

namespace vantorel::svg {
namespace {

// Samples between two budget checks.
constexpr std::uint64_t kBlock = 4096;
// Text of one point of the polyline ("123.45,67.89 ") at the usual sizes.
constexpr std::uint64_t kTextBytesPerPoint = 16;

std::string header(PlotSize s) {
  const std::string w = std::to_string(s.width), h = std::to_string(s.height);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h + "\">\n  <rect width=\"" + w + "\" height=\"" + h +
         "\" fill=\"#ffffff\"/>\n";
}

std::string placeholder(PlotSize s) {
  return header(s) + "  <text x=\"" + std::to_string(s.width / 2) + "\" y=\"" +
         std::to_string(s.height / 2) +
         "\" font-size=\"12\" fill=\"#888888\" text-anchor=\"middle\">no finite values</text>\n</svg>";
}

// The nodes of `expr` when each is a symbol, a number, a sum, a product, a
// power or a function application: the flat program then performs exactly
// the operations of the tree interpreter. Absent for anything else
// (piecewise definitions, predicates, root sums keep the tree interpreter).
std::optional<jit::NodeTable> arithmetic_nodes(ExprId expr, const ExprPool& pool) {
  jit::NodeTable table;
  std::vector<ExprId> stack{expr};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (table.contains(id)) continue;
    const ExprData& node = pool.node(id);
    if (node.kind() > ExprKind::Func) return std::nullopt;
    table.emplace(id, node);
    node.for_each_child([&](ExprId c) {
      if (!table.contains(c)) stack.push_back(c);
    });
  }
  return table;
}

std::string number_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return shortest_decimal(x);
}

}  // namespace

std::optional<std::string> range_error(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi))
    return "lo and hi must be finite (got " + number_text(lo) + " and " +
           number_text(hi) + ")";
  if (lo == hi) return "lo and hi must differ (both are " + shortest_decimal(lo) + ")";
  if (!std::isfinite(hi - lo)) return "hi - lo must be a finite double";
  return std::nullopt;
}

std::expected<std::string, BudgetExceeded> plot_svg(const ExprPool& pool, ExprId expr, ExprId var,
                                                    PlotSize size, std::uint64_t n_pts, double lo,
                                                    double hi) {
  if (auto bad = range_error(lo, hi)) panic("plot_svg: " + *bad);
  const std::uint64_t n = std::max<std::uint64_t>(n_pts, 2);
  std::vector<double> xs, ys;
  const std::uint64_t room = std::min<std::uint64_t>(n, std::uint64_t{1} << 24);
  // The sampled points and the text they become are buffers of this call
  // that the memory limit must see: asked for before each is grown.
  auto bytes_for = [](std::uint64_t points) { return points * (2 * sizeof(double) + kTextBytesPerPoint); };
  if (auto ok = budget::check_room(bytes_for(room)); !ok) return std::unexpected(ok.error());
  xs.reserve(room);
  ys.reserve(room);
  auto room_to_grow = [&]() -> budget::Status {
    if (xs.capacity() - xs.size() >= kBlock) return {};
    return budget::check_room(bytes_for(2 * xs.capacity() + kBlock));
  };
  auto keep = [&](double x, double y) {
    if (std::isfinite(y)) {
      xs.push_back(x);
      ys.push_back(y);
    }
  };
  const double span = hi - lo;
  const double last = static_cast<double>(n - 1);
  auto sample_x = [&](std::uint64_t i) { return lo + (span * static_cast<double>(i)) / last; };

  const std::optional<jit::NodeTable> table = arithmetic_nodes(expr, pool);
  const ExprId inputs[] = {var};
  const std::optional<jit::Program> program =
      table ? jit::Program::build(expr, inputs, *table) : std::nullopt;
  if (program) {
    // Blocks of points through the flat program, with the tree
    // interpreter's scalar operations (not the vector functions).
    jit::Program::Scratch scratch(*program, jit::Program::kBlock);
    double bx[jit::Program::kBlock], by[jit::Program::kBlock];
    const double* columns[] = {bx};
    for (std::uint64_t start = 0; start < n; start += jit::Program::kBlock) {
      if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
      if (auto ok = room_to_grow(); !ok) return std::unexpected(ok.error());
      const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(jit::Program::kBlock, n - start));
      for (std::size_t j = 0; j < m; ++j) bx[j] = sample_x(start + j);
      program->run(columns, by, m, scratch, false);
      for (std::size_t j = 0; j < m; ++j) keep(bx[j], by[j]);
    }
  } else {
    jit::Bindings bindings{{var, 0.0}};
    double& bound = bindings.begin()->second;
    jit::Memo memo;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i % kBlock == 0) {
        if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
        if (auto ok = room_to_grow(); !ok) return std::unexpected(ok.error());
      }
      bound = sample_x(i);
      memo.clear();
      if (std::optional<double> y = jit::eval_f64_node(expr, bindings, pool, memo)) keep(bound, *y);
    }
  }
  if (xs.empty()) return placeholder(size);

  const auto [lo_it, hi_it] = std::minmax_element(ys.begin(), ys.end());
  const double y_min = *lo_it, y_max = *hi_it;
  double y_range = y_max - y_min;
  if (std::fabs(y_range) < 1e-14) y_range = 1.0;  // a flat graph: drawn at the top
  // Values spread wider than the doubles reach are scaled at half size, the
  // same ratio without the overflow that would make every py NaN or 0.
  const double scale = std::isfinite(y_range) ? 1.0 : 0.5;
  if (scale != 1.0) y_range = y_max * scale - y_min * scale;
  const double pad = size.padding;
  const double plot_w = static_cast<double>(size.width) - 2.0 * pad;
  const double plot_h = static_cast<double>(size.height) - 2.0 * pad;
  std::string doc = header(size);
  doc += "  <polyline points=\"";
  doc.reserve(doc.size() + xs.size() * kTextBytesPerPoint + 160);
  for (std::size_t k = 0; k < xs.size(); ++k) {
    const double px = pad + ((xs[k] - lo) / span) * plot_w;
    const double py = pad + ((y_max * scale - ys[k] * scale) / y_range) * plot_h;
    if (k) doc += ' ';
    append_fixed_two_decimals(doc, px);
    doc += ',';
    append_fixed_two_decimals(doc, py);
  }
  doc += "\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" stroke-linejoin=\"round\" "
         "stroke-linecap=\"round\"/>\n</svg>";
  return doc;
}

}  // namespace vantorel::svg
