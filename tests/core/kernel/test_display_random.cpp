// All three printers over a few hundred random expression DAGs: LaTeX braces
// and \left/\right balance, Unicode parentheses balance, and every DOT text is
// accepted by Graphviz with each reachable node drawn exactly once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unordered_set>

#include "core/kernel/dot.hpp"
#include "core/kernel/latex.hpp"
#include "core/kernel/unicode.hpp"

using namespace vantorel;

namespace {

// Feeds random expression DAGs to the LaTeX, Unicode and DOT printers and checks the shape of the
// output rather than its exact text. The generator builds nodes in a pool it does not own and
// remembers the ids it made, so later expressions can share nodes with earlier ones. LaTeX and
// Unicode texts go through small balance scanners. For DOT, the number of label marks is compared
// with a walk over the expression, and the graphs then go to Graphviz together in one file.
class RandomExprs {
 public:
  RandomExprs(ExprPool& pool, std::uint32_t seed, std::vector<std::string> names)
      : p_(pool), rng_(seed), names_(std::move(names)) {}

  // The depth limits newly built levels, not the result: a reused node may be deeper than the
  // depth asked for.
  ExprId next(int depth) {
    // Reuse an earlier subexpression now and then, so the DAGs share nodes.
    if (!made_.empty() && pick(5) == 0) return made_[pick(made_.size())];
    const ExprId e = fresh(depth);
    made_.push_back(e);
    return e;
  }

 private:
  // Needs n of at least 1, because n - 1 wraps round for 0. Both ends of the range are included,
  // so pick(5) gives 0 to 4.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  IdList several(int depth, std::size_t lo, std::size_t hi) {
    IdList v(lo + pick(hi - lo + 1));
    for (ExprId& e : v) e = next(depth - 1);
    return v;
  }

  ExprId leaf() {
    // Draws 4 and 5 share the default, so three draws in six give a symbol.
    switch (pick(6)) {
      case 0: return p_.symbol(names_[pick(names_.size())]);
      case 1: return p_.integer(static_cast<int>(pick(21)) - 10);
      // The denominator runs from 1 to 9; a zero would make the pool panic.
      case 2: return p_.rational(static_cast<int>(pick(9)) - 4, 1 + static_cast<int>(pick(9)));
      case 3: return p_.float_(std::ldexp(static_cast<double>(pick(2000)) - 1000, static_cast<int>(pick(160)) - 80), 1 + static_cast<std::uint32_t>(pick(60)));
      default: return p_.symbol(names_[pick(names_.size())]);
    }
  }

  ExprId fresh(int depth) {
    if (depth <= 0) return leaf();
    static const char* kFuncs[] = {"exp", "sqrt", "abs", "floor", "ceil", "EllipticK", "EllipticE",
                                   "EllipticF", "EllipticPi", "sin", "log", "gamma", "my_fn", "f"};
    switch (pick(14)) {
      case 0: case 1: return p_.add(several(depth, 0, 4));
      case 2: case 3: return p_.mul(several(depth, 0, 4));
      case 4: return p_.pow(next(depth - 1), next(depth - 1));
      case 5: return p_.pow(next(depth - 1), p_.integer(static_cast<int>(pick(7)) - 3));
      case 6: return p_.pow(next(depth - 1), p_.rational(1 + static_cast<int>(pick(2)), 2 + static_cast<int>(pick(4))));
      // The argument count ignores the name, so the printers also meet calls such as abs() or sqrt
      // with three arguments.
      case 7: return p_.func(kFuncs[pick(std::size(kFuncs))], several(depth, 0, 3));
      case 8: {
        std::vector<std::pair<ExprId, ExprId>> branches(pick(3));
        for (auto& b : branches) b = {next(depth - 1), next(depth - 1)};
        return p_.piecewise(std::move(branches), next(depth - 1));
      }
      case 9: {
        const auto kind = static_cast<PredicateKind>(pick(kPredicateKindCount));
        // The constants take no arguments and Not takes one. Other kinds get one to three, so a
        // comparison may have too few or too many.
        IdList args = kind == PredicateKind::True || kind == PredicateKind::False ? IdList{}
                      : kind == PredicateKind::Not                               ? several(depth, 1, 1)
                                                                                 : several(depth, 1, 3);
        return p_.predicate(kind, std::move(args));
      }
      case 10: return pick(2) ? p_.forall(leaf(), next(depth - 1)) : p_.exists(leaf(), next(depth - 1));
      case 11: return p_.big_o(next(depth - 1));
      case 12: return p_.intern(node::RootSum{next(depth - 1), leaf(), next(depth - 1)});
      default: return leaf();
    }
  }

  ExprPool& p_;
  std::mt19937 rng_;
  std::vector<std::string> names_;
  IdList made_;
};

// Braces and \left … \right (with \middle inside) nest properly.
bool latex_balanced(const std::string& s) {
  // Holds the open groups, innermost last. In "{\left(x}\right)" the closing brace finds L on top
  // instead of a brace, so the text is rejected even though the counts match.
  std::vector<char> stack;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      if (s.compare(i, 5, "\\left") == 0) stack.push_back('L');
      else if (s.compare(i, 6, "\\right") == 0 && (stack.empty() || stack.back() != 'L')) return false;
      else if (s.compare(i, 6, "\\right") == 0) stack.pop_back();
      ++i;  // skip the escaped character (so "\\" and "\{" are not counted)
    } else if (s[i] == '{') {
      stack.push_back('{');
    } else if (s[i] == '}') {
      if (stack.empty() || stack.back() != '{') return false;
      stack.pop_back();
    }
  }
  return stack.empty();
}

bool parens_balanced(const std::string& s) {
  long depth = 0;
  for (char c : s) {
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    // Without this early exit ")(" would pass, since its depth ends at 0.
    if (depth < 0) return false;
  }
  return depth == 0;
}

// Counts the distinct nodes not yet in seen, so a shared node adds 1 once. A RootSum counts as one
// node and its children are not visited.
std::size_t reachable(const ExprPool& p, ExprId id, std::unordered_set<ExprId>& seen) {
  if (!seen.insert(id).second) return 0;
  std::size_t n = 1;
  if (!p.node(id).is<node::RootSum>())
    p.node(id).for_each_child([&](ExprId c) { n += reachable(p, c, seen); });
  return n;
}

std::size_t box_lines(const std::string& dot) {
  std::size_t n = 0;
  for (std::size_t at = dot.find("[label="); at != std::string::npos; at = dot.find("[label=", at + 1)) ++n;
  return n;
}

}  // namespace

TEST(DisplayRandom, LatexAndUnicodeBalanced) {
  ExprPool p;
  RandomExprs gen(p, 12345, {"x", "y", "alpha", "Omega", "x_1", "a_b_c", "theta2", "∞", "pi", "oo"});
  for (int i = 0; i < 400; ++i) {
    const ExprId e = gen.next(1 + i % 6);
    const std::string l = display::to_latex(p, e);
    EXPECT_TRUE(latex_balanced(l)) << l;
    const std::string u = display::to_unicode(p, e);
    EXPECT_TRUE(parens_balanced(u)) << u;
  }
}

TEST(DisplayRandom, DotAcceptedByGraphviz) {
  ExprPool p;
  // Names that break a quoted DOT string unless escaped: "trail\\" ends in a backslash, which
  // would otherwise swallow the closing quote.
  RandomExprs gen(p, 777, {"x", "y", "a\"b", "back\\slash", "trail\\", "q\"\"", "α", "line\nbreak", "{}", "->"});
  const auto path = std::filesystem::temp_directory_path() /
                    ("vantorel_dot_" + std::to_string(::getpid()) + ".dot");
  {
    // The enclosing block closes the stream, so the text is flushed before dot reads the file.
    std::ofstream out(path);
    for (int i = 0; i < 300; ++i) {
      const ExprId e = gen.next(1 + i % 6);
      const std::string d = display::to_dot(p, e);
      // Must start empty for each expression: nodes shared with earlier ones would otherwise count
      // as 0.
      std::unordered_set<ExprId> seen;
      EXPECT_EQ(box_lines(d), reachable(p, e, seen)) << d;
      out << d;
    }
  }
  // Comes after the loop so that the box counts are checked even without Graphviz. GTEST_SKIP
  // returns from the test, hence the removal before it.
  if (std::system("command -v dot >/dev/null 2>&1") != 0) {
    std::filesystem::remove(path);
    GTEST_SKIP() << "graphviz (dot) is not installed";
  }
  const std::string cmd = "dot -Tsvg '" + path.string() + "' >/dev/null";
  const int rc = std::system(cmd.c_str());
  std::filesystem::remove(path);
  EXPECT_EQ(rc, 0);
}
