#include "core/holonomic/zeilberger/errors.hpp"

#include <fmt/format.h>

#include <array>

namespace vantorel {
namespace {

constexpr std::array<std::string_view, 4> kDisplay = {
    "holonomic: not a proper hypergeometric term: {}",
    "holonomic: search exhausted: {}",
    "holonomic: certificate failed exact verification: {}",
    "holonomic: invalid input: {}",
};

const errors::Entry& row(HolonomicError::Kind k) {
  return errors::entry(HolonomicError::kFamily, static_cast<std::size_t>(k));
}

}  // namespace

std::string HolonomicError::message() const {
  return fmt::format(fmt::runtime(kDisplay[static_cast<std::size_t>(kind_)]), detail_);
}

std::string_view HolonomicError::code() const { return row(kind_).code; }
std::string_view HolonomicError::remediation() const { return row(kind_).remediation; }

}  // namespace vantorel
