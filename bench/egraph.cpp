// The equality-saturation engine on the default simplification program, for
// random sums of 50 to 500 term nodes: time per input node and iterations.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/egraph/egraph.hpp"
#include "core/egraph/route.hpp"
#include "tests/core/support/test_egraph_terms.hpp"

namespace {

using egraph_test::TermPtr;

// A summand without a division by zero: the route keeps inputs with a zero
// base under a negative power away from the engine, where x * x^-1 = 1
// would merge 0 and 1.
TermPtr summand(egraph_test::TermGen& gen) {
  while (true) {
    TermPtr t = gen.gen(3);
    if (egraph_test::evaluate(*t, gen.point()).finite) return t;
  }
}

// A sum of random summands, grown until the tree has at least `size` nodes.
TermPtr random_sum(egraph_test::TermGen& gen, std::size_t size) {
  TermPtr sum = summand(gen);
  while (egraph_test::tree_size(*sum) < size) {
    auto t = std::make_shared<egraph_test::Term>();
    t->head = "Add";
    t->args = {sum, summand(gen)};
    sum = t;
  }
  return sum;
}

}  // namespace

int main() {
  const vantorel::EgraphConfig options;  // the default configuration
  std::printf("%8s %8s %12s %12s %10s %10s %10s\n", "nodes", "samples", "ms/program", "us/node", "iters", "e-nodes",
              "extracted");
  for (std::size_t size : {50u, 100u, 200u, 300u, 500u}) {
    egraph_test::TermGen gen(size);
    const int samples = 40;
    double seconds = 0;
    std::size_t nodes_in = 0, iterations = 0, enodes = 0, out_nodes = 0, failures = 0;
    std::vector<std::size_t> per_run(11, 0);
    for (int i = 0; i < samples; ++i) {
      TermPtr term = random_sum(gen, size);
      const std::string text = vantorel::egraph::program_text(options, egraph_test::print(*term));
      auto t0 = std::chrono::steady_clock::now();
      vantorel::egraph::Engine engine;
      auto out = engine.run_program(text);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      nodes_in += egraph_test::tree_size(*term);
      auto st = engine.stats();
      iterations += st.iterations;
      enodes += st.nodes;
      for (std::size_t r = 0; r < st.runs.size() && r < per_run.size(); ++r) per_run[r] += st.runs[r].performed;
      if (!out) {
        ++failures;
        continue;
      }
      auto back = egraph_test::TermReader(out->back()).read();
      out_nodes += back ? egraph_test::tree_size(*back) : 0;
    }
    std::printf("%8zu %8d %12.3f %12.3f %10.1f %10.1f %10.1f", nodes_in / samples, samples, 1e3 * seconds / samples,
                1e6 * seconds / static_cast<double>(nodes_in), static_cast<double>(iterations) / samples,
                static_cast<double>(enodes) / samples, static_cast<double>(out_nodes) / samples);
    if (failures) std::printf("  (%zu engine errors)", failures);
    std::printf("\n  iterations per run (mean over samples):");
    for (std::size_t r = 0; r < per_run.size(); ++r)
      std::printf(" %.1f", static_cast<double>(per_run[r]) / samples);
    std::printf("\n");
  }
  return 0;
}
