// Lookup over the family tables and the rules that choose a row by more
// than the variant.
#include "core/common/error_catalogue.hpp"

#include <array>
#include <string>

#include "core/common/error_catalogue_tables.hpp"
#include "core/common/panic.hpp"

namespace vantorel::errors {
namespace {

// The tables indexed by Family; every family appears exactly once.
const std::array<const FamilyInfo*, kFamilyCount>& by_family() {
  static const std::array<const FamilyInfo*, kFamilyCount> index = [] {
    std::array<const FamilyInfo*, kFamilyCount> out{};
    for (auto part : {detail::kernel_families(), detail::solving_families()})
      for (const FamilyInfo& info : part) {
        auto& slot = out[static_cast<std::size_t>(info.family)];
        if (slot) panic("error catalogue: a family is listed twice");
        slot = &info;
      }
    for (const FamilyInfo* info : out)
      if (!info) panic("error catalogue: a family has no table");
    return out;
  }();
  return index;
}

const std::array<FamilyInfo, kFamilyCount>& ordered() {
  static const std::array<FamilyInfo, kFamilyCount> all = [] {
    std::array<FamilyInfo, kFamilyCount> out{};
    for (std::size_t i = 0; i < kFamilyCount; ++i) out[i] = *by_family()[i];
    return out;
  }();
  return all;
}

constexpr ReportRule kReportRules[] = {
    // no usable closed form / spectrum failed its check
    {Family::Eigen, 3, ReportSlot::Spectrum},
    // eigenvectors not computable / undecidable zero test
    {Family::Eigen, 5, ReportSlot::ZeroTest},
    // singular / undecidable zero test
    {Family::Matrix, 2, ReportSlot::ZeroTest},
    // irreducible factor of the minimal polynomial / spectrum failed its check
    {Family::LinearAlgebra, 5, ReportSlot::Spectrum},
    // cannot answer over the field: the exp gate first, then the zero test
    {Family::LinearAlgebra, 6, ReportSlot::ExpGate},
    {Family::LinearAlgebra, 6, ReportSlot::ZeroTest},
    // decomposition refused, with the detail of what was refused
    {Family::Ideal, 3, ReportSlot::DecompositionRefusal},
};

constexpr std::string_view kUnilateral = "unilateral hypothesis refuted: ";

constexpr PrefixRule kPrefixRules[] = {
    {Family::Laplace, 0, kUnilateral, Family::Laplace, rows::kLaplaceUnilateral},
    {Family::Laplace, 1, kUnilateral, Family::Laplace, rows::kLaplaceUnilateral},
    // an unsupported ODE displayed "dsolve: {}" with one of the two details
    {Family::Dsolve, 0, "dsolve: required quadrature did not close: ", Family::Dsolve, rows::kDsolveQuadrature},
    {Family::Dsolve, 0, "dsolve: no particular solution available: ", Family::Dsolve, rows::kDsolveNoParticular},
};

constexpr std::string_view kConvergence = "convergence hypothesis refuted: ";

}  // namespace

std::span<const FamilyInfo> families() { return ordered(); }

const FamilyInfo& family(Family f) { return *by_family()[static_cast<std::size_t>(f)]; }

const Entry& row(Family f, std::size_t index) {
  const FamilyInfo& info = family(f);
  if (index >= info.rows.size())
    panic("error catalogue: no row " + std::to_string(index) + " in the " +
          std::string(info.name) + " family");
  return info.rows[index];
}

const Entry& entry(Family f, std::size_t variant, std::optional<std::size_t> wrapped_variant) {
  const FamilyInfo& info = family(f);
  if (variant >= info.variant_count)
    panic("error catalogue: no variant " + std::to_string(variant) + " in the " +
          std::string(info.name) + " family");
  const Entry& e = info.rows[variant];
  if (!e.wraps) return e;
  if (!wrapped_variant)
    panic("error catalogue: the " + std::string(info.name) + " variant " +
          std::to_string(variant) + " wraps another error; its variant is needed");
  return entry(*e.wraps, *wrapped_variant);
}

std::span<const ReportRule> report_rules() { return kReportRules; }

Family report_family(ReportSlot slot) {
  switch (slot) {
    case ReportSlot::Spectrum: return Family::SpectrumReport;
    case ReportSlot::ZeroTest: return Family::ZeroTestRefusal;
    case ReportSlot::ExpGate: return Family::ExpGateReport;
    case ReportSlot::DecompositionRefusal: return Family::DecompositionRefusal;
  }
  panic("error catalogue: unknown report slot");
}

std::span<const PrefixRule> prefix_rules() { return kPrefixRules; }

namespace {

// "[[budget]][E-BUDGET-00k]" for one of the stops an engine can meet while
// it runs (wall clock, steps, cancellation, the exact-arithmetic memory limit
// and the address-space refusal): that stop's row.
const Entry* marked_budget_stop(std::string_view message) {
  if (!message.starts_with(kBudgetMarker)) return nullptr;
  message.remove_prefix(kBudgetMarker.size());
  for (std::size_t k = 0; k < family(Family::Budget).variant_count; ++k) {
    const Entry& stop = entry(Family::Budget, k);
    if (message.size() > stop.code.size() + 1 && message.front() == '[' &&
        message.substr(1, stop.code.size()) == stop.code && message[stop.code.size() + 1] == ']')
      return &stop;
  }
  return nullptr;
}

}  // namespace

const Entry& entry_for_message(Family f, std::size_t variant, std::string_view message) {
  constexpr std::size_t kNotImplemented = 0;
  if (f == Family::Integration && variant == kNotImplemented)
    if (const Entry* stop = marked_budget_stop(message)) return *stop;
  for (const PrefixRule& r : kPrefixRules)
    if (r.family == f && r.variant == variant && message.starts_with(r.prefix))
      return row(r.target, r.row);
  return entry(f, variant);
}

const Entry& fourier_entry(bool same_variables, std::string_view message) {
  if (same_variables) return row(Family::Fourier, rows::kFourierSameVariables);
  if (message.starts_with(kConvergence)) return row(Family::Fourier, rows::kFourierConvergence);
  return row(Family::Fourier, rows::kFourierGeneral);
}

std::string_view eval_code(std::size_t variant, std::string_view unsupported_tag) {
  constexpr std::size_t kUnsupported = 5;
  if (variant == kUnsupported) {
    if (unsupported_tag == "branch_cut") return row(Family::Eval, rows::kEvalBranchCut).code;
    if (unsupported_tag == "unrepresentable_exponent" || unsupported_tag == "exact_pow_overflow")
      return row(Family::Eval, rows::kEvalExponent).code;
  }
  return entry(Family::Eval, variant).code;
}

}  // namespace vantorel::errors
