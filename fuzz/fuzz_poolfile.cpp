// libFuzzer target: the pool-file reader on arbitrary bytes.
//
// Every input must end in a pool or a PoolFileError: a panic, a sanitizer
// report, a huge allocation or a hang is a finding. A pool that loads must
// also survive a round trip: writing it and reading it back gives the same
// bytes again.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/kernel/poolfile.hpp"

namespace {

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_poolfile: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantorel;
  auto loaded = pool_file::load_bytes({data, size});
  if (!loaded) {
    (void)loaded.error().message();  // every error must render
    return 0;
  }
  const std::string first = pool_file::serialize(**loaded);
  auto again = pool_file::load_bytes(as_bytes(first));
  if (!again) fail("a written pool does not load");
  if ((*again)->len() != (*loaded)->len()) fail("a written pool loads with another size");
  if (pool_file::serialize(**again) != first) fail("a written pool does not round-trip");
  return 0;
}
