// Writing and reading pool files.
#include "core/kernel/poolfile.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/common/float_text.hpp"

namespace vantorel {

namespace {

using pool_file::Reader;
using pool_file::Result;

constexpr std::size_t kBufferSize = 8192;

// Record tags are kind indexes; predicates have codes of their own in files.
constexpr PredicateKind kPredicateOfCode[] = {
    PredicateKind::Eq, PredicateKind::Ne, PredicateKind::Lt,  PredicateKind::Le,
    PredicateKind::Gt, PredicateKind::Ge, PredicateKind::And, PredicateKind::Or,
    PredicateKind::Not, PredicateKind::True, PredicateKind::False};
constexpr int kPredicateCodeCount = 11;

std::uint8_t code_of_predicate(PredicateKind k) {
  for (int c = 0; c < kPredicateCodeCount; ++c)
    if (kPredicateOfCode[c] == k) return static_cast<std::uint8_t>(c);
  return 0;  // unreachable: every kind has a code
}

// The first file version that knows each record tag.
constexpr std::uint32_t kFirstVersionOfTag[kExprKindCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 5};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* e = p + s.size();
  while (p < e) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    int more;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (e - p < more) return false;
    if (*p < lo || *p > hi) return false;
    ++p;
    for (int k = 1; k < more; ++k, ++p)
      if ((*p & 0xC0) != 0x80) return false;
  }
  return true;
}

// ---- writing ------------------------------------------------------------------

// Appends little-endian fields to a sink: anything with append(const char*, size_t).
template <class Sink>
class RecordWriter {
 public:
  explicit RecordWriter(Sink& sink) : sink_(sink) {}

  void u8(std::uint8_t v) { sink_.append(reinterpret_cast<const char*>(&v), 1); }
  void u32(std::uint32_t v) {
    char b[4];
    for (int k = 0; k < 4; ++k) b[k] = static_cast<char>(v >> (8 * k));
    sink_.append(b, 4);
  }
  void u64(std::uint64_t v) {
    char b[8];
    for (int k = 0; k < 8; ++k) b[k] = static_cast<char>(v >> (8 * k));
    sink_.append(b, 8);
  }
  void str(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    sink_.append(s.data(), s.size());
  }
  void ids(const IdList& v) {
    u32(static_cast<std::uint32_t>(v.size()));
    for (ExprId c : v) u32(c.raw);
  }

  void header(std::uint64_t n) {
    sink_.append(pool_file::kMagic, 4);
    u32(pool_file::kVersion);
    u32(0);
    u64(n);
  }

  void record(const ExprData& n) {
    u8(static_cast<std::uint8_t>(n.kind()));
    std::visit([&](const auto& x) { payload(x); }, static_cast<const ExprVariant&>(n));
  }

 private:
  void payload(const node::Symbol& s) {
    u8(static_cast<std::uint8_t>(s.domain));
    u8(s.commutative ? 1 : 0);
    str(s.name);
  }
  void payload(const node::Integer& i) { str(i.value.to_string(10)); }
  void payload(const node::Rational& r) {
    str(r.value.num().to_string(10));
    str(r.value.den().to_string(10));
  }
  void payload(const node::Float& f) {
    u32(f.value.prec());
    str(pool_file::float_to_hex_text(f.value));
  }
  void payload(const node::Add& a) { ids(a.terms); }
  void payload(const node::Mul& m) { ids(m.factors); }
  void payload(const node::Pow& p) {
    u32(p.base.raw);
    u32(p.exp.raw);
  }
  void payload(const node::Func& f) {
    str(f.name);
    ids(f.args);
  }
  void payload(const node::Piecewise& pw) {
    u32(static_cast<std::uint32_t>(pw.branches.size()));
    for (auto [c, v] : pw.branches) {
      u32(c.raw);
      u32(v.raw);
    }
    u32(pw.default_value.raw);
  }
  void payload(const node::Predicate& p) {
    u8(code_of_predicate(p.kind));
    ids(p.args);
  }
  void payload(const node::Forall& q) {
    u32(q.var.raw);
    u32(q.body.raw);
  }
  void payload(const node::Exists& q) {
    u32(q.var.raw);
    u32(q.body.raw);
  }
  void payload(const node::BigO& o) { u32(o.arg.raw); }
  void payload(const node::RootSum& r) {
    u32(r.poly.raw);
    u32(r.var.raw);
    u32(r.body.raw);
  }

  Sink& sink_;
};

template <class Sink>
void write_pool(const ExprPool& pool, Sink& sink) {
  RecordWriter<Sink> w(sink);
  const std::uint64_t n = pool.len();  // a snapshot: later nodes are not written
  w.header(n);
  for (std::uint64_t i = 0; i < n; ++i) w.record(pool.node(ExprId(static_cast<std::uint32_t>(i))));
}

// A file sink with an 8 KiB buffer that remembers the first OS error.
class FdSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void append(const char* p, std::size_t n) {
    while (n > 0 && err_ == 0) {
      std::size_t take = std::min(n, buf_.size() - used_);
      std::memcpy(buf_.data() + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == buf_.size()) flush();
    }
  }
  void flush() {
    std::size_t off = 0;
    while (off < used_ && err_ == 0) {
      ssize_t k = ::write(fd_, buf_.data() + off, used_ - off);
      if (k < 0) {
        if (errno != EINTR) err_ = errno;
        continue;
      }
      off += static_cast<std::size_t>(k);
    }
    used_ = 0;
  }
  int error() const { return err_; }

 private:
  int fd_;
  int err_ = 0;
  std::size_t used_ = 0;
  std::array<char, kBufferSize> buf_;
};

struct StringSink {
  std::string out;
  void append(const char* p, std::size_t n) { out.append(p, n); }
};

std::unexpected<PoolFileError> io_error(int err) {
  return std::unexpected(PoolFileError(pool_file_error::Io{err}));
}

// A temporary file of its own for one save, next to the target (so the
// rename stays on one file system). Where the file system allows, the file
// has no name while it is written (O_TMPFILE): a save killed half-way
// leaves nothing behind, and the name "<dir>/.<name>.<pid>.<random>.tmp"
// is given only to the finished file, just before the rename. Otherwise the
// file is created under that name at once. Either way the name is created
// exclusively and without following a symlink, so that concurrent saves
// never share or remove one another's file, a link planted under the name
// cannot redirect the write, and no existing file is ever truncated.
class TempFile {
 public:
  static Result<TempFile> open(const std::string& target) {
    std::filesystem::path p(target);
    TempFile t;
    t.dir_ = (p.filename().empty() ? p : p.parent_path()).string();
    t.name_ = p.filename().empty() ? std::string("pool") : p.filename().string();
    t.fd_ = ::open(t.dir_.empty() ? "." : t.dir_.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (t.fd_ >= 0) return t;
    // Not a directory, or no such directory: the named form fails alike.
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return io_error(errno);
    if (auto err = t.create_named(); err != 0) return io_error(err);
    return t;
  }
  TempFile(TempFile&& o) noexcept : dir_(std::move(o.dir_)), name_(std::move(o.name_)), path_(std::move(o.path_)),
                                    fd_(std::exchange(o.fd_, -1)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Every way out of a save that did not end in the rename (an error, a
  // panic while writing) closes the file and removes its name.
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  // Closes the file; the first error (errno) or 0.
  int close() {
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }
  // Gives the written file its name (when it has none yet), then moves it
  // over the target; errno or 0. The file must still be open.
  int rename_over(const std::string& target) {
    if (path_.empty()) {
      if (int err = link_unnamed(); err != 0) return err;
    }
    if (int err = close(); err != 0) return err;
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    path_.clear();  // the name is the target's now
    return 0;
  }

 private:
  TempFile() = default;
  std::string next_name() const {
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t salt =
        (static_cast<std::uint64_t>(std::random_device{}()) << 20) ^ counter.fetch_add(1) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string leaf = fmt::format(".{}.{}.{:x}.tmp", name_, ::getpid(), salt);
    return dir_.empty() ? leaf : (std::filesystem::path(dir_) / leaf).string();
  }
  int create_named() {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string tmp = next_name();
      fd_ = ::open(tmp.c_str(), kFlags, 0666);
      if (fd_ >= 0) {
        path_ = std::move(tmp);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  // Links the unnamed file into the directory under a fresh name (through
  // /proc, which needs no privilege; AT_EMPTY_PATH would).
  int link_unnamed() {
    const std::string self = fmt::format("/proc/self/fd/{}", fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string tmp = next_name();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          (errno == ENOENT && ::linkat(fd_, "", AT_FDCWD, tmp.c_str(), AT_EMPTY_PATH) == 0)) {
        path_ = std::move(tmp);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  std::string dir_, name_;
  std::string path_;  // the file's name while it has one of its own
  int fd_ = -1;
};

// A target that is there and is not a regular file (a FIFO, a device, a
// socket) is another program's channel: the rename would put a pool file in
// its place. Refused, as is a directory. A symlink is judged by what it
// points to; a missing target is fine.
int refuse_foreign_target(const std::string& target, std::string& reason) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  reason = "the target exists and is not a regular file; a pool file is saved only to a new path or over a regular file";
  return EEXIST;
}

// Makes the rename itself durable: the directory entry, like the data, is
// on stable storage when the save returns. File systems that cannot sync a
// directory say EINVAL; that is no failure of the save.
int sync_directory_of(const std::string& target) {
  std::filesystem::path p(target);
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? 0 : errno;
  const int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return err;
}

// ---- reading ------------------------------------------------------------------

std::unexpected<PoolFileError> truncated() {
  return std::unexpected(PoolFileError(pool_file_error::Truncated{}));
}
std::unexpected<PoolFileError> invalid_numeric(std::string what) {
  return std::unexpected(PoolFileError(pool_file_error::InvalidNumeric{std::move(what)}));
}

std::uint32_t le32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

#define VTR_TRY(var, expr)             \
  auto var##_r = (expr);               \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  auto var = std::move(*var##_r)

// Replaces the file positions of a record's children by pool ids. False when
// a child is not an earlier record.
bool remap_children(ExprData& n, const std::vector<ExprId>& ids_of_position) {
  bool ok = true;
  auto fix = [&](ExprId& c) {
    if (c.raw >= ids_of_position.size()) {
      ok = false;
      return;
    }
    c = ids_of_position[c.raw];
  };
  auto fix_all = [&](IdList& v) {
    for (ExprId& c : v) fix(c);
  };
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, node::Add>) fix_all(x.terms);
        else if constexpr (std::is_same_v<T, node::Mul>) fix_all(x.factors);
        else if constexpr (std::is_same_v<T, node::Func> || std::is_same_v<T, node::Predicate>)
          fix_all(x.args);
        else if constexpr (std::is_same_v<T, node::Pow>) {
          fix(x.base);
          fix(x.exp);
        } else if constexpr (std::is_same_v<T, node::Piecewise>) {
          for (auto& [c, v] : x.branches) {
            fix(c);
            fix(v);
          }
          fix(x.default_value);
        } else if constexpr (std::is_same_v<T, node::Forall> || std::is_same_v<T, node::Exists>) {
          fix(x.var);
          fix(x.body);
        } else if constexpr (std::is_same_v<T, node::BigO>) {
          fix(x.arg);
        } else if constexpr (std::is_same_v<T, node::RootSum>) {
          fix(x.poly);
          fix(x.var);
          fix(x.body);
        }
      },
      static_cast<ExprVariant&>(n));
  return ok;
}

}  // namespace

// ---- errors -------------------------------------------------------------------

std::tuple<std::string> pool_file_error::Io::fields() const {
  const std::string system = std::generic_category().message(os_error);
  return {reason.empty() ? system : fmt::format("{} ({})", reason, system)};
}

namespace pool_file {

// ---- Float text ---------------------------------------------------------------

std::string float_to_hex_text(const BigFloat& f) {
  mpfr_srcptr v = f.get();
  const char* sign = mpfr_signbit(v) ? "-" : "";
  if (mpfr_nan_p(v)) return std::string(sign) + "@NaN@";
  if (mpfr_inf_p(v)) return std::string(sign) + "@inf@";
  if (mpfr_zero_p(v)) return std::string(sign) + "0";
  const std::size_t m = 1 + (static_cast<std::size_t>(f.prec()) + 2) / 4;  // 1 + ceil((p-1)/4)
  mpfr_exp_t e = 0;
  char* raw = mpfr_get_str(nullptr, &e, 16, m, v, MPFR_RNDN);
  std::string digits(raw);
  mpfr_free_str(raw);
  return place_point(std::move(digits), e, '@');
}

// ---- Reader -------------------------------------------------------------------

Reader Reader::from_bytes(std::span<const std::uint8_t> bytes) {
  Reader r;
  r.buf_ = bytes.data();
  r.end_ = bytes.size();
  r.unread_ = 0;
  return r;
}

Reader Reader::from_fd(int fd, std::optional<std::uint64_t> size) {
  Reader r;
  r.fd_ = fd;
  r.own_ = std::make_unique<std::uint8_t[]>(kBufferSize);
  r.buf_ = r.own_.get();
  r.unread_ = size;
  return r;
}

Reader::Reader(Reader&&) noexcept = default;
Reader::~Reader() = default;

bool Reader::refill() {
  if (fd_ < 0) return false;
  for (;;) {
    ssize_t k = ::read(fd_, own_.get(), kBufferSize);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    pos_ = 0;
    end_ = static_cast<std::size_t>(k);
    if (unread_) *unread_ = *unread_ > end_ ? *unread_ - end_ : 0;
    return true;
  }
}

bool Reader::read_exact(void* out, std::size_t n) {
  auto* dst = static_cast<std::uint8_t*>(out);
  while (n > 0) {
    if (pos_ == end_ && !refill()) return false;
    std::size_t take = std::min(n, end_ - pos_);
    std::memcpy(dst, buf_ + pos_, take);
    pos_ += take;
    dst += take;
    n -= take;
  }
  return true;
}

bool Reader::charge_float(std::uint32_t prec, std::size_t text_bytes) {
  std::uint64_t need = (std::uint64_t{prec} + 7) / 8;
  if (need <= text_bytes) return true;
  if (need - text_bytes > float_allowance_) return false;
  float_allowance_ -= need - text_bytes;
  return true;
}

bool Reader::may_hold(std::uint64_t n) const {
  if (!unread_) return true;
  return n <= (end_ - pos_) + *unread_;
}

// ---- field readers ------------------------------------------------------------

Result<std::uint8_t> read_u8(Reader& r) {
  std::uint8_t b;
  if (!r.read_exact(&b, 1)) return truncated();
  return b;
}

Result<std::uint32_t> read_u32(Reader& r) {
  std::uint8_t b[4];
  if (!r.read_exact(b, 4)) return truncated();
  return le32(b);
}

Result<std::uint64_t> read_u64(Reader& r) {
  std::uint8_t b[8];
  if (!r.read_exact(b, 8)) return truncated();
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | b[k];
  return v;
}

Result<std::string> read_string(Reader& r) {
  VTR_TRY(len, read_u32(r));
  if (!r.may_hold(len)) return truncated();
  // Grow with the bytes that actually arrive, so a declared length that the
  // source cannot back never turns into one large allocation.
  std::string s;
  constexpr std::size_t kChunk = 1 << 16;
  while (s.size() < len) {
    std::size_t take = std::min<std::size_t>(kChunk, len - s.size());
    std::size_t at = s.size();
    s.resize(at + take);
    if (!r.read_exact(s.data() + at, take)) return truncated();
  }
  if (!valid_utf8(s)) return std::unexpected(PoolFileError(pool_file_error::InvalidUtf8{}));
  return s;
}

Result<IdList> read_id_list(Reader& r) {
  VTR_TRY(count, read_u32(r));
  if (!r.may_hold(std::uint64_t{count} * 4)) return truncated();
  IdList ids;
  ids.reserve(std::min<std::uint32_t>(count, 4096));
  for (std::uint32_t k = 0; k < count; ++k) {
    VTR_TRY(id, read_u32(r));
    ids.push_back(ExprId(id));
  }
  return ids;
}

namespace {

Result<std::pair<ExprId, ExprId>> read_id_pair(Reader& r) {
  std::uint8_t b[8];
  if (!r.read_exact(b, 8)) return truncated();
  return std::pair{ExprId(le32(b)), ExprId(le32(b + 4))};
}

Result<BigInt> parse_integer(const std::string& text, const char* what) {
  // Plain decimal: an optional "-" and digits, nothing else.
  std::size_t from = !text.empty() && text[0] == '-' ? 1 : 0;
  bool ok = text.size() > from &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                        [](char c) { return c >= '0' && c <= '9'; });
  std::optional<BigInt> v = ok ? BigInt::parse(text, 10) : std::nullopt;
  if (!v) return invalid_numeric(what + text);
  return std::move(*v);
}

}  // namespace

Result<ExprData> read_node(Reader& r, std::uint32_t version) {
  VTR_TRY(tag, read_u8(r));
  if (tag >= kExprKindCount || version < kFirstVersionOfTag[tag])
    return std::unexpected(PoolFileError(pool_file_error::UnknownNodeTag{tag}));
  switch (static_cast<ExprKind>(tag)) {
    case ExprKind::Symbol: {
      VTR_TRY(domain, read_u8(r));
      if (domain >= kDomainCount)
        return std::unexpected(PoolFileError(pool_file_error::UnknownDomain{domain}));
      bool commutative = true;
      if (version >= 4) {
        VTR_TRY(c, read_u8(r));
        commutative = c != 0;
      }
      VTR_TRY(name, read_string(r));
      return node::Symbol{std::move(name), static_cast<Domain>(domain), commutative};
    }
    case ExprKind::Integer: {
      VTR_TRY(text, read_string(r));
      VTR_TRY(v, parse_integer(text, "integer: "));
      return node::Integer{std::move(v)};
    }
    case ExprKind::Rational: {
      VTR_TRY(num_text, read_string(r));
      VTR_TRY(den_text, read_string(r));
      VTR_TRY(num, parse_integer(num_text, "numer: "));
      VTR_TRY(den, parse_integer(den_text, "denom: "));
      if (den.is_zero()) return invalid_numeric("denom: " + den_text);
      return node::Rational{BigRat(std::move(num), std::move(den))};
    }
    case ExprKind::Float: {
      VTR_TRY(prec, read_u32(r));
      VTR_TRY(text, read_string(r));
      if (prec < MPFR_PREC_MIN) return invalid_numeric(fmt::format("float: precision {}", prec));
      if (!r.charge_float(prec, text.size()))
        return invalid_numeric(fmt::format("float: precision {}", prec));
      BigFloat f(prec);
      if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) ||
          mpfr_set_str(f.get(), text.c_str(), 16, MPFR_RNDN) != 0)
        return invalid_numeric("float: " + text);
      return node::Float{std::move(f)};
    }
    case ExprKind::Add: {
      VTR_TRY(ids, read_id_list(r));
      return node::Add{std::move(ids)};
    }
    case ExprKind::Mul: {
      VTR_TRY(ids, read_id_list(r));
      return node::Mul{std::move(ids)};
    }
    case ExprKind::Pow: {
      VTR_TRY(p, read_id_pair(r));
      return node::Pow{p.first, p.second};
    }
    case ExprKind::Func: {
      VTR_TRY(name, read_string(r));
      VTR_TRY(ids, read_id_list(r));
      return node::Func{std::move(name), std::move(ids)};
    }
    case ExprKind::Piecewise: {
      VTR_TRY(count, read_u32(r));
      if (!r.may_hold(std::uint64_t{count} * 8 + 4)) return truncated();
      std::vector<std::pair<ExprId, ExprId>> branches;
      branches.reserve(std::min<std::uint32_t>(count, 4096));
      for (std::uint32_t k = 0; k < count; ++k) {
        VTR_TRY(br, read_id_pair(r));
        branches.push_back(br);
      }
      VTR_TRY(d, read_u32(r));
      return node::Piecewise{std::move(branches), ExprId(d)};
    }
    case ExprKind::Predicate: {
      VTR_TRY(code, read_u8(r));
      if (code >= kPredicateCodeCount)
        return std::unexpected(PoolFileError(pool_file_error::UnknownPredicateKind{code}));
      VTR_TRY(ids, read_id_list(r));
      return node::Predicate{kPredicateOfCode[code], std::move(ids)};
    }
    case ExprKind::Forall: {
      VTR_TRY(p, read_id_pair(r));
      return node::Forall{p.first, p.second};
    }
    case ExprKind::Exists: {
      VTR_TRY(p, read_id_pair(r));
      return node::Exists{p.first, p.second};
    }
    case ExprKind::BigO: {
      VTR_TRY(a, read_u32(r));
      return node::BigO{ExprId(a)};
    }
    case ExprKind::RootSum: {
      VTR_TRY(p, read_id_pair(r));
      VTR_TRY(body, read_u32(r));
      return node::RootSum{p.first, p.second, ExprId(body)};
    }
  }
  return std::unexpected(PoolFileError(pool_file_error::UnknownNodeTag{tag}));
}

Result<std::unique_ptr<ExprPool>> load(Reader& r) {
  char magic[4];
  if (!r.read_exact(magic, 4)) return truncated();
  if (std::memcmp(magic, kMagic, 4) != 0) return std::unexpected(PoolFileError(pool_file_error::BadMagic{}));
  VTR_TRY(version, read_u32(r));
  if (version < 1 || version > kVersion)
    return std::unexpected(PoolFileError(pool_file_error::UnsupportedVersion{version}));
  VTR_TRY(reserved, read_u32(r));
  (void)reserved;
  VTR_TRY(count, read_u64(r));

  auto pool = std::make_unique<ExprPool>();
  // Record positions to pool ids. In a file from checkpoint they are equal;
  // a file holding two equal records merges them on interning, and the map
  // keeps later references pointing at the right nodes.
  std::vector<ExprId> ids_of_position;
  for (std::uint64_t i = 0; i < count; ++i) {
    VTR_TRY(n, read_node(r, version));
    // A child that is not an earlier record: the records it needs are missing.
    if (!remap_children(n, ids_of_position)) return truncated();
    ids_of_position.push_back(pool->intern(std::move(n)));
  }
  return pool;
}

#undef VTR_TRY

Result<std::unique_ptr<ExprPool>> load_bytes(std::span<const std::uint8_t> bytes) {
  Reader r = Reader::from_bytes(bytes);
  return load(r);
}

std::string serialize(const ExprPool& pool) {
  StringSink sink;
  write_pool(pool, sink);
  return std::move(sink.out);
}

}  // namespace pool_file

// ---- ExprPool members ---------------------------------------------------------

std::expected<void, PoolFileError> ExprPool::checkpoint(const std::string& target) const {
  // A NUL byte would cut the name short at the system call.
  if (target.find('\0') != std::string::npos) return io_error(EINVAL);
  std::string reason;
  if (int err = refuse_foreign_target(target, reason); err != 0)
    return std::unexpected(PoolFileError(pool_file_error::Io{err, std::move(reason)}));
  auto tmp = TempFile::open(target);
  if (!tmp) return std::unexpected(tmp.error());
  FdSink sink(tmp->fd());
  write_pool(*this, sink);
  sink.flush();
  int err = sink.error();
  if (err == 0 && ::fsync(tmp->fd()) != 0) err = errno;
  if (err == 0) err = tmp->rename_over(target);
  if (err == 0) err = sync_directory_of(target);
  if (err != 0) return io_error(err);
  return {};
}

std::expected<std::unique_ptr<ExprPool>, PoolFileError> ExprPool::load_from(const std::string& path) {
  if (path.find('\0') != std::string::npos) return io_error(EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only a missing file is "not found"; a symlink loop, an over-long name
    // or a refused directory report the system's reason.
    if (errno == ENOENT) return std::unique_ptr<ExprPool>();
    return io_error(errno);
  }
  if (S_ISDIR(st.st_mode)) return io_error(EISDIR);
  // A FIFO or a device would block or never end: only regular files load.
  if (!S_ISREG(st.st_mode)) return io_error(EINVAL);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return io_error(errno);
  struct stat fst {};
  if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {  // replaced since the stat
    ::close(fd);
    return io_error(EINVAL);
  }
  const std::optional<std::uint64_t> size = static_cast<std::uint64_t>(fst.st_size);
  auto result = [&] {
    pool_file::Reader r = pool_file::Reader::from_fd(fd, size);
    return pool_file::load(r);
  }();
  ::close(fd);
  return result;
}

}  // namespace vantorel
