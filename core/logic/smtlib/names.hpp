#pragma once
// Inside the export: texts that come from the fixed tables of names.cpp.
#include <string>

namespace vantorel::logic::smtlib {

// The 15 accepted logic names, quoted, as "[\"QF_LIA\", …, \"ALL\"]".
std::string accepted_logics_text();

}  // namespace vantorel::logic::smtlib
