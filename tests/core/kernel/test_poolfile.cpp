// Pool files: round trips, the reader's errors, the hardening against hostile
// files, the writer's temporary file, and a corruption fuzz.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <thread>

#include "core/kernel/display.hpp"
#include "core/kernel/poolfile.hpp"

// The largest single allocation made while tracking is on, to show that a
// declared length is never trusted.
namespace {
// Gates the recording in operator new, so only the span between setting and clearing it is
// measured. Both variables are atomic because operator new can run on the writer thread of the
// pipe test while the main thread measures.
std::atomic<bool> g_track{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // malloc/free pair on purpose
// Replaces the global allocator for the whole binary, so allocations made inside the reader are
// seen too. A request for zero bytes becomes one byte: malloc(0) may return null, which would be
// taken for exhaustion and throw.
void* operator new(std::size_t n) {
  if (g_track.load(std::memory_order_relaxed)) {
    std::size_t cur = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads cur with the current maximum, so the loop ends either by storing n
    // or by finding that another thread recorded something at least as large.
    while (n > cur && !g_largest.compare_exchange_weak(cur, n)) {
    }
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too (std::stable_sort's buffer): every new of this
// binary then pairs with the free above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
// Called when a constructor throws inside a nothrow new expression; an ordinary delete of such
// memory goes to the forms above.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

// Little-endian file bytes, built by hand.
struct Bytes {
  std::string b;
  Bytes& raw(std::string_view s) { b += s; return *this; }
  Bytes& u8(std::uint8_t v) { b += static_cast<char>(v); return *this; }
  // Shifting and keeping the low eight bits makes the order independent of the host: u32(5)
  // appends 05 00 00 00.
  Bytes& u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b += static_cast<char>(v >> (8 * k));
    return *this;
  }
  Bytes& u64(std::uint64_t v) {
    for (int k = 0; k < 8; ++k) b += static_cast<char>(v >> (8 * k));
    return *this;
  }
  // The prefix counts bytes, not characters, so str("x") appends 01 00 00 00 78. Cases that need a
  // false length write u32 and raw separately instead.
  Bytes& str(std::string_view s) { u32(static_cast<std::uint32_t>(s.size())); return raw(s); }
  // Magic, version, a zero word and the record count take 4 + 4 + 4 + 8 = 20 bytes. Nothing ties n
  // to the records appended afterwards, so a case can declare more than it supplies.
  Bytes& header(std::uint32_t version, std::uint64_t n) { return raw("VTRP").u32(version).u32(0).u64(n); }
};

// Passes a view of the caller's bytes together with their size, which lets the reader compare
// declared lengths with what is really there.
pool_file::Result<std::unique_ptr<ExprPool>> load(const std::string& bytes) {
  return pool_file::load_bytes(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

PoolFileError load_error(const std::string& bytes) {
  auto r = load(bytes);
  EXPECT_FALSE(r.has_value());
  // An unexpected success has already failed the test through the EXPECT above. The BadMagic value
  // only gives the caller something to compare, since error() may be read only when the load
  // failed.
  return r ? PoolFileError(pool_file_error::BadMagic{}) : r.error();
}

// Gives each test a new directory of its own, so file names can repeat between tests and directory
// scans see only what that test made.
class PoolFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vtr_poolfile_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and dir may be
    // set only after it has succeeded.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  // remove_all deletes a symbolic link itself and does not follow it, so links planted by a test
  // are cleaned up like plain files.
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
  // Binary mode keeps the bytes exact for comparison. A file that cannot be opened yields an empty
  // string, not an error.
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file, so the contents are complete on return.
  static void spit(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path dir;
};

// One node of every kind, with the awkward values of each.
void fill_every_kind(ExprPool& p) {
  ExprId x = p.symbol("x");
  ExprId y = p.symbol("y", Domain::Positive);
  // A non-commutative symbol goes through intern directly, as the symbol calls here pass only a
  // name and a domain.
  p.intern(node::Symbol{"A", Domain::Complex, false});
  for (int d = 0; d < kDomainCount; ++d) p.symbol("s" + std::to_string(d), static_cast<Domain>(d));
  // Two characters but five UTF-8 bytes, so a length prefix that counted characters would cut the
  // name short.
  p.symbol("λ₁");
  p.symbol("");
  ExprId m7 = p.integer(-7);
  p.integer(0);
  // Too large for any 64-bit integer, so the value has to travel as decimal text of arbitrary
  // length.
  p.integer_big(*BigInt::parse("-123456789012345678901234567890123456789"));
  ExprId half = p.rational(1, 2);
  p.rational_big(*BigInt::parse("-98765432109876543210"), *BigInt::parse("12345678901234567891"));
  // Every value is combined with every precision. At one or two bits 0.1 cannot be held closely,
  // so the node is already rounded when it is stored, and the round trip must return that rounded
  // value, not the original double.
  for (double v : {1.5, -0.25, 0.1, 1e-300, 1e300, 0.0, -0.0, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), std::nan(""), 5e-324, 255.0, 4096.0})
    for (std::uint32_t prec : {1u, 2u, 5u, 53u, 64u, 200u}) p.float_(v, prec);
  // One third has no finite binary form, so all 300 bits matter and a path through double would
  // lose most of them.
  BigFloat third(300);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  p.float_big(third);
  ExprId sum = p.add({x, m7});
  ExprId prod = p.mul({x, y, half});
  ExprId pw = p.pow(x, p.integer(2));
  ExprId f = p.func("sin", {sum});
  p.func("g", {});
  ExprId lt = p.lt(x, y);
  for (int k = 0; k < kPredicateKindCount; ++k) {
    auto kind = static_cast<PredicateKind>(k);
    // The argument list follows the kind's code: 0 to 5 take two expressions, 6 and 7 take two
    // predicates, 8 takes one predicate, and the rest take none. A new kind inserted among these
    // codes needs this line adjusted.
    IdList args = k < 6 ? IdList{x, y} : k == 8 ? IdList{lt} : k < 8 ? IdList{lt, lt} : IdList{};
    p.predicate(kind, args);
  }
  p.piecewise({{lt, f}, {p.pred_true(), prod}}, pw);
  p.piecewise({}, x);
  p.forall(x, lt);
  p.exists(y, lt);
  p.big_o(pw);
  // The three ids are the polynomial x^2 - 2, the variable x and the body log(x).
  p.intern(node::RootSum{p.add({pw, p.integer(-2)}), x, p.func("log", {x})});
}

TEST_F(PoolFile, EmptyPoolIsTwentyBytes) {
  ExprPool p;
  ASSERT_TRUE(p.checkpoint(path("e.pool")));
  std::string bytes = slurp(path("e.pool"));
  EXPECT_EQ(bytes, Bytes().header(5, 0).b);
  auto back = ExprPool::load_from(path("e.pool"));
  // Both levels need checking, because load_from reports a missing file as a success that holds a
  // null pointer.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->len(), 0u);
}

TEST_F(PoolFile, EveryKindRoundTrips) {
  ExprPool p;
  fill_every_kind(p);
  ASSERT_TRUE(p.checkpoint(path("all.pool")));
  EXPECT_FALSE(fs::exists(path("all.pool.tmp")));
  auto back = ExprPool::load_from(path("all.pool"));
  ASSERT_TRUE(back && *back);
  ExprPool& q = **back;
  // Fatal on purpose: the loop below uses ids of p to index q, which is valid only while the
  // lengths agree. Ids run from 0 to len() - 1 in the order of interning.
  ASSERT_EQ(q.len(), p.len());
  std::array<bool, kExprKindCount> seen{};
  for (std::uint32_t i = 0; i < p.len(); ++i) {
    ExprId id(i);
    seen[static_cast<int>(p.kind(id))] = true;
    EXPECT_TRUE(q.node(id) == p.node(id)) << i << ": " << to_text(p, id);
    EXPECT_EQ(to_text(q, id), to_text(p, id));
    EXPECT_EQ(q.is_commutative(id), p.is_commutative(id));
    // mpfr_signbit promises only zero or nonzero, so both sides are reduced to a bool before they
    // are compared.
    if (const auto* f = p.node(id).get_if<node::Float>()) {
      // Equality ignores the sign of zero; the file keeps it.
      EXPECT_EQ(mpfr_signbit(f->value.get()) != 0,
                mpfr_signbit(q.node(id).as<node::Float>().value.get()) != 0) << i;
    }
  }
  // Fails when a node kind is added without a sample in fill_every_kind, which also feeds the fuzz
  // test.
  for (int k = 0; k < kExprKindCount; ++k) EXPECT_TRUE(seen[k]) << expr_kind_name(static_cast<ExprKind>(k));
  // Writing the loaded pool again gives the same bytes.
  EXPECT_EQ(pool_file::serialize(q), slurp(path("all.pool")));
}

TEST_F(PoolFile, SmallPoolKeepsIdsKindsAndTexts) {
  ExprPool p;
  ExprId x = p.symbol("x"), m7 = p.integer(-7), s = p.add({x, m7});
  ASSERT_TRUE(p.checkpoint(path("s.pool")));
  auto q = std::move(*ExprPool::load_from(path("s.pool")));
  for (ExprId id : {x, m7, s}) {
    EXPECT_EQ(q->kind(id), p.kind(id));
    EXPECT_EQ(to_text(*q, id), to_text(p, id));
  }
  EXPECT_EQ(to_text(*q, s), to_text(p, s));
}

TEST(PoolFileFormat, FloatHexTexts) {
  struct Case {
    double v;
    std::uint32_t prec;
    const char* text;
  };
  // The digit count follows from the precision: 53 bits need 1 + 52/4 = 14 hex digits, hence
  // "1.8000000000000". The exponent after @ is a power of 16. At 8 bits there are three digits,
  // too few for the four-digit integer 1000, so 4096 becomes "1.00@3"; at 13 bits there are four
  // and it is written plainly.
  const Case cases[] = {
      {1.5, 53, "1.8000000000000"},  {255.0, 53, "ff.000000000000"}, {4096.0, 8, "1.00@3"}, {4096.0, 13, "1000"},
      {0.0, 53, "0"},                {-0.0, 53, "-0"},              {-0.25, 53, "-4.0000000000000@-1"},
      {std::nan(""), 53, "@NaN@"},   {-std::numeric_limits<double>::infinity(), 53, "-@inf@"},
      {0.5, 1, "8.@-1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pool_file::float_to_hex_text(BigFloat::from_double(c.v, c.prec)), c.text)
        << c.v << " @" << c.prec;
}

TEST(PoolFileFormat, OlderVersionsAndPredicateCodes) {
  // Version 3: no commutative byte, every symbol commutative.
  auto v3 = load(Bytes().header(3, 2).u8(0).u8(1).str("z").u8(12).u32(0).b);
  ASSERT_TRUE(v3);
  // Record 0 has only a domain byte between its tag and its name, so the commutative flag must
  // come from the reader's default. Record 1 is a BigO, tag 12, which version 3 accepts and
  // version 2 below refuses.
  EXPECT_TRUE((*v3)->node(ExprId(0)).as<node::Symbol>().commutative);
  EXPECT_EQ((*v3)->node(ExprId(0)).as<node::Symbol>().domain, Domain::Complex);
  // Version 4 knows no RootSum; version 1 no quantifiers or BigO.
  EXPECT_EQ(load_error(Bytes().header(4, 1).u8(13).u32(0).u32(0).u32(0).b),
            PoolFileError(pool_file_error::UnknownNodeTag{13}));
  // The references in this record are bad as well, since record 0 points to itself. Expecting
  // UnknownNodeTag therefore also fixes that the tag is judged before the ids are.
  EXPECT_EQ(load_error(Bytes().header(1, 1).u8(10).u32(0).u32(0).b),
            PoolFileError(pool_file_error::UnknownNodeTag{10}));
  EXPECT_EQ(load_error(Bytes().header(2, 1).u8(12).u32(0).b),
            PoolFileError(pool_file_error::UnknownNodeTag{12}));
  // Predicate code 0 is Eq; Lt is written as 2.
  auto eq = load(Bytes().header(5, 3).u8(1).str("1").u8(1).str("2").u8(9).u8(0).u32(2).u32(0).u32(1).b);
  ASSERT_TRUE(eq);
  EXPECT_EQ((*eq)->node(ExprId(2)).as<node::Predicate>().kind, PredicateKind::Eq);
  ExprPool p;
  p.lt(p.integer(1), p.integer(2));
  std::string bytes = pool_file::serialize(p);
  // The predicate is interned last, so it ends the file: tag 1, code 1, argument count 4 and two
  // ids of 4 bytes make 14. The explicit length 2 builds the expected string from exactly the tag
  // and the code.
  EXPECT_EQ(bytes.substr(bytes.size() - 14, 2), std::string("\x09\x02", 2));
}

TEST(PoolFileFormat, ReaderErrors) {
  using namespace pool_file_error;
  struct Case {
    std::string bytes;
    PoolFileError err;
    const char* text;
  };
  // A file shorter than the magic is Truncated, while four wrong bytes are BadMagic. The cut
  // string declares 5 bytes and supplies "ab". Numeric errors quote the rejected text unchanged
  // after a label, so " 12" leaves two spaces behind the colon.
  const Case cases[] = {
      {"VTR", Truncated{}, "pool file truncated or incomplete"},
      {"", Truncated{}, "pool file truncated or incomplete"},
      {Bytes().raw("VTRX").u32(5).u32(0).u64(0).b, BadMagic{}, "not an vantorel pool file (bad magic)"},
      {Bytes().header(6, 0).b, UnsupportedVersion{6},
       "unsupported pool file version 6; run `vantorel migrate-pool`"},
      {Bytes().header(0, 0).b, UnsupportedVersion{0},
       "unsupported pool file version 0; run `vantorel migrate-pool`"},
      {Bytes().raw("VTRP").u32(5).u32(0).b, Truncated{}, "pool file truncated or incomplete"},
      {Bytes().header(5, 1).u8(0).u8(0).u8(1).u32(5).raw("ab").b, Truncated{},
       "pool file truncated or incomplete"},
      {Bytes().header(5, 2).u8(1).str("3").b, Truncated{}, "pool file truncated or incomplete"},
      {Bytes().header(5, 1).u8(0).u8(0).u8(1).str("\xff").b, InvalidUtf8{},
       "pool file contains invalid UTF-8"},
      {Bytes().header(5, 1).u8(0).u8(0).u8(1).str("\xc0\xaf").b, InvalidUtf8{},  // overlong "/"
       "pool file contains invalid UTF-8"},
      {Bytes().header(5, 1).u8(7).str("\xed\xa0\x80").u32(0).b, InvalidUtf8{},  // a surrogate
       "pool file contains invalid UTF-8"},
      {Bytes().header(5, 1).u8(0).u8(6).u8(1).str("x").b, UnknownDomain{6},
       "pool file has unknown domain tag 6"},
      {Bytes().header(5, 1).u8(14).b, UnknownNodeTag{14}, "pool file has unknown node tag 14"},
      {Bytes().header(5, 1).u8(9).u8(11).u32(0).b, UnknownPredicateKind{11},
       "pool file has unknown predicate kind 11"},
      {Bytes().header(5, 1).u8(2).str("1.5").str("2").b, InvalidNumeric{"numer: 1.5"},
       "pool file has invalid numeric: numer: 1.5"},
      {Bytes().header(5, 1).u8(2).str("1").str("x").b, InvalidNumeric{"denom: x"},
       "pool file has invalid numeric: denom: x"},
      {Bytes().header(5, 1).u8(1).str(" 12").b, InvalidNumeric{"integer:  12"},
       "pool file has invalid numeric: integer:  12"},
      {Bytes().header(5, 1).u8(1).str("").b, InvalidNumeric{"integer: "},
       "pool file has invalid numeric: integer: "},
      {Bytes().header(5, 1).u8(3).u32(53).str("1.g").b, InvalidNumeric{"float: 1.g"},
       "pool file has invalid numeric: float: 1.g"},
      // Values the pool cannot hold are orderly errors too.
      {Bytes().header(5, 1).u8(2).str("1").str("0").b, InvalidNumeric{"denom: 0"},
       "pool file has invalid numeric: denom: 0"},
      {Bytes().header(5, 1).u8(2).str("1").str("-0").b, InvalidNumeric{"denom: -0"},
       "pool file has invalid numeric: denom: -0"},
      {Bytes().header(5, 1).u8(3).u32(0).str("1").b, InvalidNumeric{"float: precision 0"},
       "pool file has invalid numeric: float: precision 0"},
      {Bytes().header(5, 1).u8(3).u32(0xFFFFFFFF).str("0").b,
       InvalidNumeric{"float: precision 4294967295"},
       "pool file has invalid numeric: float: precision 4294967295"},
  };
  for (const Case& c : cases) {
    PoolFileError e = load_error(c.bytes);
    EXPECT_EQ(e, c.err) << c.text;
    EXPECT_EQ(e.message(), c.text);
  }
  EXPECT_EQ(PoolFileError(Io{ENOENT}).message(), "io error: No such file or directory");
  // Pins the positions of the error alternatives, so inserting or reordering one shows up here.
  EXPECT_EQ(PoolFileError(Io{ENOENT}).index(), 0u);
  EXPECT_EQ(PoolFileError(InvalidNumeric{""}).index(), 8u);
}

TEST(PoolFileFormat, BadReferencesAreOrderlyErrors) {
  // A record may refer only to records before it. The Add at position 0 naming 0 is refused, and
  // so is the RootSum at position 1 whose ids are 0, 0 and 1, although its first two are valid.
  const std::string cases[] = {
      Bytes().header(5, 1).u8(4).u32(1).u32(0).b,                          // Add refers to itself
      Bytes().header(5, 2).u8(4).u32(1).u32(1).u8(0).u8(0).u8(1).str("x").b,  // forward reference
      Bytes().header(5, 1).u8(6).u32(7).u32(0xFFFFFFFF).b,                 // far beyond the file
      Bytes().header(5, 2).u8(1).str("1").u8(8).u32(1).u32(0).u32(0).u32(3).b,  // Piecewise default
      Bytes().header(5, 2).u8(1).str("1").u8(13).u32(0).u32(0).u32(1).b,   // RootSum body
  };
  for (const auto& bytes : cases)
    EXPECT_EQ(load_error(bytes), PoolFileError(pool_file_error::Truncated{}));
}

TEST(PoolFileFormat, DuplicateRecordsAreRemapped) {
  // Records 0 and 1 are equal and intern to one node; record 2 (x + 1)
  // refers to position 1 and must still mean x.
  auto r = load(Bytes().header(5, 4).u8(0).u8(0).u8(1).str("x").u8(0).u8(0).u8(1).str("x")
                    .u8(1).str("1").u8(4).u32(2).u32(1).u32(2).b);
  ASSERT_TRUE(r);
  ExprPool& q = **r;
  // Positions 0 to 3 map to ids 0, 0, 1 and 2. The sum's operands, positions 1 and 2, thus become
  // ids 0 and 1; taken directly as ids, they would make the sum refer to itself.
  EXPECT_EQ(q.len(), 3u);
  EXPECT_EQ(q.node(ExprId(2)), ExprData(node::Add{{ExprId(0), ExprId(1)}}));
}

TEST(PoolFileFormat, DeclaredLengthsAreNotTrusted) {
  // About 30 bytes that declare a 4 GiB string, a 4-billion-entry id list
  // and Piecewise: each fails as truncated without a large allocation.
  const std::string cases[] = {
      Bytes().header(5, 1).u8(0).u8(0).u8(1).u32(0xFFFFFFFF).raw("abc").b,
      Bytes().header(5, 1).u8(4).u32(0xFFFFFFFF).u32(0).b,
      Bytes().header(5, 1).u8(8).u32(0xFFFFFFFF).u32(0).b,
      Bytes().header(5, 0xFFFFFFFFFFFFFFFF).b,
  };
  for (const auto& bytes : cases) {
    // The maximum is cleared before tracking starts, and tracking stops before the comparisons
    // below, so their allocations do not count.
    g_largest = 0;
    g_track = true;
    PoolFileError e = load_error(bytes);
    g_track = false;
    EXPECT_EQ(e, PoolFileError(pool_file_error::Truncated{}));
    // One MiB leaves room for ordinary buffers, yet lies far below the 4 GiB that the declared
    // lengths would ask for.
    EXPECT_LT(g_largest.load(), std::size_t{1} << 20);
  }
}

TEST_F(PoolFile, UnsizedSourcesGrowOnlyWithTheData) {
  // A pipe has no size to check against: the string grows chunk by chunk.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string bytes = Bytes().header(5, 1).u8(0).u8(0).u8(1).u32(0xFFFFFFFF).b + std::string(100000, 'a');
  // The write needs its own thread: a pipe holds a limited amount, so writing all the bytes before
  // reading could block forever. Closing the write end afterwards gives the reader its end of
  // file.
  std::thread writer([&] {
    std::size_t off = 0;
    while (off < bytes.size()) {
      // write may accept only part of the data, so off advances by the amount really taken.
      ssize_t k = ::write(fds[1], bytes.data() + off, bytes.size() - off);
      if (k <= 0) break;
      off += static_cast<std::size_t>(k);
    }
    ::close(fds[1]);
  });
  g_largest = 0;
  g_track = true;
  auto r = [&] {
    // nullopt tells the reader that the total size is unknown, so the declared length cannot be
    // refused up front as it is for a byte buffer.
    auto reader = pool_file::Reader::from_fd(fds[0], std::nullopt);
    return pool_file::load(reader);
  }();
  g_track = false;
  // The join has to come before the first ASSERT, which returns from the test on failure:
  // destroying a thread that is still joinable terminates the program.
  writer.join();
  ::close(fds[0]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), PoolFileError(pool_file_error::Truncated{}));
  EXPECT_LT(g_largest.load(), std::size_t{1} << 20);
}

TEST_F(PoolFile, LoadingMissingUnreadableAndDirectories) {
  auto missing = ExprPool::load_from(path("nope.pool"));
  // A missing file is not an error: the result is a success holding null, so callers can tell it
  // from a file that exists but cannot be read.
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, nullptr);
  auto d = ExprPool::load_from(dir.string());
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().is<pool_file_error::Io>());
  if (::geteuid() != 0) {  // root reads whatever the mode says
    spit(path("locked.pool"), Bytes().header(5, 0).b);
    ::chmod(path("locked.pool").c_str(), 0);
    auto locked = ExprPool::load_from(path("locked.pool"));
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), PoolFileError(pool_file_error::Io{EACCES}));
  }
  spit(path("short.pool"), "VT");
  EXPECT_EQ(ExprPool::load_from(path("short.pool")).error(), PoolFileError(pool_file_error::Truncated{}));
}

TEST_F(PoolFile, SavingIntoAMissingDirectoryLeavesNothing) {
  ExprPool p;
  p.symbol("x");
  auto r = p.checkpoint(path("no/such/dir/p.pool"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), PoolFileError(pool_file_error::Io{ENOENT}));
  // Checks the topmost missing component, which shows that no parent directory was created on the
  // way to the failure.
  EXPECT_FALSE(fs::exists(path("no")));
}

TEST_F(PoolFile, TemporaryFileIsNeverFollowedOrTruncated) {
  ExprPool p;
  p.symbol("x");
  // Links planted under names a save might use never redirect the write:
  // each save creates a fresh file of its own, exclusively.
  std::string victim = path("victim");
  spit(victim, "precious");
  // The two links cover different routes to the victim: a symbolic link would be followed on open,
  // while a hard link would be truncated in place under its own name.
  fs::create_symlink(victim, path("t.pool.tmp"));
  fs::create_hard_link(victim, path(".t.pool.tmp"));
  ASSERT_TRUE(p.checkpoint(path("t.pool")));
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_EQ(slurp(path("t.pool")), pool_file::serialize(p));
  // Nothing of the save is left beside the target.
  int left = 0;
  // The planted hard link matches the prefix too, so it is excluded from the count.
  for (const auto& e : fs::directory_iterator(dir))
    left += e.path().filename().string().starts_with(".t.pool.") && e.path() != path(".t.pool.tmp");
  EXPECT_EQ(left, 0);
  // A failed save (the target is a directory) removes its temporary file.
  fs::create_directory(path("d.pool"));
  // A regular file cannot be renamed over a directory, so the save fails only after its data has
  // been written.
  ASSERT_FALSE(p.checkpoint(path("d.pool")));
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_FALSE(e.path().filename().string().starts_with(".d.pool.")) << e.path();
  // Overwriting an existing target replaces it whole; mode follows the umask.
  p.symbol("y");
  ASSERT_TRUE(p.checkpoint(path("t.pool")));
  EXPECT_EQ(slurp(path("t.pool")), pool_file::serialize(p));
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(path("t.pool")).permissions(),
            static_cast<fs::perms>(0666 & ~mask));
}

// Random truncations and byte flips of valid files: every outcome is a pool
// or an error, never a crash or a panic.
TEST(PoolFileFuzz, CorruptFilesEndInErrors) {
  ExprPool p;
  fill_every_kind(p);
  const std::string good = pool_file::serialize(p);
  // The fixed seed makes the engine produce the same sequence on each run, so a failing round can
  // be repeated.
  std::mt19937_64 rng(20240611);
  int errors = 0, pools = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    switch (round % 3) {
      case 0:
        // The remainder is below the full size, so at least the last byte is lost in every such
        // round.
        bytes.resize(rng() % bytes.size());
        break;
      case 1:
        // XOR with a value from 1 to 255 changes the byte it hits, header included, though two
        // hits on the same position can cancel out.
        for (int k = 1 + rng() % 4; k > 0; --k) bytes[rng() % bytes.size()] ^= static_cast<char>(1 + rng() % 255);
        break;
      default:
        // Starts behind the 20-byte header, so the damage reaches the records and is not stopped
        // at the magic or version. Up to 63 bytes are then cut from the end.
        for (int k = 1 + rng() % 3; k > 0; --k) bytes[20 + rng() % (bytes.size() - 20)] = static_cast<char>(rng());
        bytes.resize(bytes.size() - rng() % 64);
        break;
    }
    auto r = load(bytes);
    (r ? pools : errors) += 1;
  }
  // The 1000 pure truncations still fall short of the full file, so passing 2000 also requires
  // over half of the other 2000 rounds to end in errors.
  EXPECT_GT(errors, 2000);
  SUCCEED() << pools << " corrupt files still loaded";
}

}  // namespace
