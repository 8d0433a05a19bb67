#pragma once
// Specialising a proved q-recurrence at a primitive d-th root of unity.
//
// The certificate proves Σ a_i(q^n)·S(n+i) = 0 with q transcendental; setting
// q = ζ_d is sound only where no coefficient and no sum has a pole at ζ_d.
// That is decided exactly by Φ_d-adic valuations (cyclotomic.hpp); the
// premise is re-checked in Q(q) at the given n and the specialised identity
// again in Q(ζ_d) before anything is returned.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/holonomic/qzeil/cyclotomic.hpp"
#include "core/holonomic/qzeil/qzeil.hpp"

namespace vantorel::qzeil {

enum class SpecializationStatus { Specializes, Obstructed, Unknown };
const char* status_word(SpecializationStatus s);

struct QRootOfUnitySpecialization {
  std::optional<std::pair<std::int64_t, std::int64_t>> window;
  SpecializationStatus status = SpecializationStatus::Unknown;
  std::string reason;  // empty for Specializes
  cyclotomic::CyclotomicModulus modulus;
  std::vector<RatUniPoly> sum_values;                    // S_ζ(n+i), i = 0 … J
  std::vector<std::optional<std::int64_t>> sum_valuations;  // none for a zero sum
  std::vector<RatUniPoly> coefficients;                  // a_i(ζ^n)
  std::vector<std::int64_t> effective_support;            // ascending
  std::int64_t n = 0;
  std::uint64_t generic_support_count = 0;
  std::uint32_t d = 1;
  bool is_termwise_regular = false;

  bool specializes() const { return status == SpecializationStatus::Specializes; }
  bool is_vacuous() const;
  bool leading_coefficient_survives() const;
  bool support_shrinks() const { return effective_support.size() < generic_support_count; }
  std::vector<std::string> side_conditions() const;
};

std::expected<QRootOfUnitySpecialization, QHolonomicError> specialize_at_root_of_unity(const CertificateRecord& cert,
                                                                                        std::uint32_t d,
                                                                                        std::int64_t n);

}  // namespace vantorel::qzeil
