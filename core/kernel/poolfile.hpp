#pragma once
// Pool files: a binary, little-endian, versioned snapshot of a pool.
//
// ExprPool::checkpoint writes every node in id order (version 5);
// ExprPool::load_from re-interns the records in file order (versions 1 to 5).
// A file is untrusted input: the reader never allocates more than the bytes
// the file still holds can justify, and every malformed file ends in a
// PoolFileError, never in a panic.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/common/error_family.hpp"
#include "core/kernel/pool.hpp"

namespace vantorel {

namespace pool_file_error {
struct Io {
  int os_error;  // errno
  std::string reason = {};  // what was refused, when the system's text alone would not say
  std::tuple<std::string> fields() const;  // the reason, then the system's text for the errno
  bool operator==(const Io&) const = default;
};
struct UnsupportedVersion { std::uint32_t version; auto fields() const { return std::tie(version); } bool operator==(const UnsupportedVersion&) const = default; };
struct UnknownDomain { std::uint8_t tag; auto fields() const { return std::tie(tag); } bool operator==(const UnknownDomain&) const = default; };
struct UnknownNodeTag { std::uint8_t tag; auto fields() const { return std::tie(tag); } bool operator==(const UnknownNodeTag&) const = default; };
struct UnknownPredicateKind { std::uint8_t tag; auto fields() const { return std::tie(tag); } bool operator==(const UnknownPredicateKind&) const = default; };
// "integer: ", "numer: ", "denom: " or "float: " and the offending text.
struct InvalidNumeric { std::string what; auto fields() const { return std::tie(what); } bool operator==(const InvalidNumeric&) const = default; };
}  // namespace pool_file_error

#define VANTOREL_ERROR_TYPE PoolFileError
#define VANTOREL_ERROR_ROWS "core/common/errors_pool_file.def"
#define VANTOREL_ERROR_NS pool_file_error
#define VANTOREL_ERROR_FAMILY PoolFile
#include "core/common/error_family_type.inc"
};

namespace pool_file {

inline constexpr char kMagic[4] = {'V', 'T', 'R', 'P'};
inline constexpr std::uint32_t kVersion = 5;

template <class T> using Result = std::expected<T, PoolFileError>;

// A buffered byte source: a file descriptor (read through 8 KiB) or bytes in
// memory. It knows how many bytes are left when the source has a size, so
// declared lengths can be refused before anything is allocated for them.
class Reader {
 public:
  static Reader from_bytes(std::span<const std::uint8_t> bytes);
  // `size` is the file's size when it is a regular file.
  static Reader from_fd(int fd, std::optional<std::uint64_t> size);
  Reader(Reader&&) noexcept;
  ~Reader();

  // Copies exactly n bytes; false when the source ends or fails first.
  bool read_exact(void* out, std::size_t n);
  // False when the source is known to hold fewer than n more bytes.
  bool may_hold(std::uint64_t n) const;
  // A Float record may be far larger in memory than its text ("0" at a
  // billion bits). Such values are legitimate but cost memory the file does
  // not pay for: one read may spend kFloatAllowance bytes on them in all.
  // False when a float of `prec` bits, written in `text_bytes`, exceeds it.
  bool charge_float(std::uint32_t prec, std::size_t text_bytes);
  static constexpr std::uint64_t kFloatAllowance = 1u << 20;

 private:
  Reader() = default;
  bool refill();

  int fd_ = -1;
  std::unique_ptr<std::uint8_t[]> own_;
  const std::uint8_t* buf_ = nullptr;
  std::size_t pos_ = 0, end_ = 0;
  std::optional<std::uint64_t> unread_;  // bytes of the source not yet in the buffer
  std::uint64_t float_allowance_ = kFloatAllowance;
};

Result<std::uint8_t> read_u8(Reader& r);
Result<std::uint32_t> read_u32(Reader& r);
Result<std::uint64_t> read_u64(Reader& r);
Result<std::string> read_string(Reader& r);
Result<IdList> read_id_list(Reader& r);
// One record; its child ids are file positions, not yet pool ids.
Result<ExprData> read_node(Reader& r, std::uint32_t version);

// Reads a whole pool file from any source (load_from and the fuzzer use it).
Result<std::unique_ptr<ExprPool>> load(Reader& r);
Result<std::unique_ptr<ExprPool>> load_bytes(std::span<const std::uint8_t> bytes);

// The bytes checkpoint would write, for tests and tools.
std::string serialize(const ExprPool& pool);

// The Float text of the format: MPFR base-16 digits with "@" exponents.
std::string float_to_hex_text(const BigFloat& f);

}  // namespace pool_file

}  // namespace vantorel
