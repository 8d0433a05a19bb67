#pragma once
// PARI/GP as an oracle of the C++ suites: one gp process answers a batch of
// expressions, one printed line each; empty when gp is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/poly/qpoly.hpp"

namespace vantorel::testing {

// `preamble` (GP source, such as function definitions) runs first and
// prints nothing.
inline std::vector<std::string> gp(const std::vector<std::string>& exprs, const std::string& file = "gp_batch.txt",
                                   const std::string& preamble = "") {
  if (!std::filesystem::exists("/usr/bin/gp")) return {};
  const std::string path = ::testing::TempDir() + file;
  {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(preamble.c_str(), f);
    for (const auto& e : exprs) std::fprintf(f, "print(%s);\n", e.c_str());
    std::fprintf(f, "quit;\n");
    std::fclose(f);
  }
  FILE* p = popen(("/usr/bin/gp -q -f < " + path).c_str(), "r");
  std::vector<std::string> out;
  char line[4096];
  while (p && std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  if (p) pclose(p);
  return out;
}

// p in gp syntax in the variable var.
inline std::string gp_poly(const QPoly& p, const char* var) {
  std::ostringstream o;
  o << "(0";
  for (std::size_t i = 0; i < p.size(); ++i) o << "+(" << p[i].to_string() << ")*" << var << "^" << i;
  o << ")";
  return o.str();
}

}  // namespace vantorel::testing
