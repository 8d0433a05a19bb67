#pragma once
// The rows of an LLL basis as a JSON array of integer arrays, so the Python
// side of a benchmark can hand the same lattice to its peers.
#include <string>

#include "core/lattice/lll.hpp"

namespace bench {

inline std::string rows_json(const vantorel::lll::Basis& rows) {
  std::string json = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    json += i ? ",[" : "[";
    for (std::size_t j = 0; j < rows[i].size(); ++j) json += (j ? "," : "") + rows[i][j].to_string();
    json += "]";
  }
  return json + "]";
}

}  // namespace bench
