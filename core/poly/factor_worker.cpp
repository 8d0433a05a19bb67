#include "core/poly/factor_worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/budget/memory.hpp"


namespace vantorel::poly {
namespace {

// Below this length FLINT answers at once: no child is worth forking.
constexpr std::int64_t kInPlaceLength = 48;
// How often the waiting caller looks at its budget.
constexpr int kPollMillis = 5;

void append_fmpz(std::string& out, const fmpz* c) {
  char* text = fmpz_get_str(nullptr, 16, c);
  out += text;
  out += ' ';
  flint_free(text);
}

// "<constant> <count> (<exp> <len> <coeff>…)…", or "none".
std::string serialise(const std::optional<FmpzPoly::Factors>& f) {
  if (!f) return "none";
  std::string out;
  append_fmpz(out, f->constant.get());
  out += std::to_string(f->factors.size()) + ' ';
  for (const auto& [poly, e] : f->factors) {
    out += std::to_string(e) + ' ' + std::to_string(poly.length()) + ' ';
    for (std::int64_t i = 0; i < poly.length(); ++i) append_fmpz(out, poly.get()->coeffs + i);
  }
  return out;
}

class Tokens {
 public:
  explicit Tokens(std::string_view s) : s_(s) {}
  std::optional<std::string> next() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    if (pos_ == s_.size()) return std::nullopt;
    std::size_t end = s_.find(' ', pos_);
    if (end == std::string_view::npos) end = s_.size();
    std::string out(s_.substr(pos_, end - pos_));
    pos_ = end;
    return out;
  }
  bool fmpz_into(fmpz* out) {
    auto t = next();
    return t && fmpz_set_str(out, t->c_str(), 16) == 0;
  }
  std::optional<std::uint64_t> number() {
    auto t = next();
    if (!t) return std::nullopt;
    try {
      return std::stoull(*t);
    } catch (...) {
      return std::nullopt;
    }
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

std::optional<FmpzPoly::Factors> parse(std::string_view text) {
  Tokens in(text);
  FmpzPoly::Factors f;
  if (!in.fmpz_into(f.constant.get())) return std::nullopt;
  auto count = in.number();
  if (!count) return std::nullopt;
  for (std::uint64_t k = 0; k < *count; ++k) {
    auto e = in.number();
    auto len = in.number();
    if (!e || !len) return std::nullopt;
    FmpzPoly poly;
    fmpz_poly_fit_length(poly.get(), static_cast<slong>(*len));
    flint::Fmpz c;
    for (std::uint64_t i = 0; i < *len; ++i) {
      if (!in.fmpz_into(c.get())) return std::nullopt;
      fmpz_poly_set_coeff_fmpz(poly.get(), static_cast<slong>(i), c.get());
    }
    f.factors.emplace_back(std::move(poly), static_cast<std::uint32_t>(*e));
  }
  return f;
}

// Resident bytes of a process (the second field of its statm); 0 when
// they cannot be read.
std::uint64_t resident_bytes(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  const long page = ::sysconf(_SC_PAGESIZE);
  return got == 2 && page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
}

// One page shared with the child, where the child's allocation hook leaves
// the count that crossed its ceiling.
class SharedCount {
 public:
  SharedCount() {
    void* page = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) slot_ = static_cast<std::uint64_t*>(page);
  }
  SharedCount(const SharedCount&) = delete;
  SharedCount& operator=(const SharedCount&) = delete;
  ~SharedCount() {
    if (slot_) ::munmap(slot_, sizeof(std::uint64_t));
  }
  std::uint64_t* get() const { return slot_; }

 private:
  std::uint64_t* slot_ = nullptr;
};

// `ceiling`: the counted bytes the child may hold before it ends itself.
[[noreturn]] void child(const FmpzPoly& p, int out, std::optional<std::uint64_t> ceiling, std::uint64_t* report) {
  // FLINT reports running out of memory on stderr; the caller reports it.
  if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) ::dup2(null, 2);
  if (ceiling) memory::set_hard_ceiling(*ceiling, report);
  const std::string text = serialise(p.factor());
  std::size_t off = 0;
  while (off < text.size()) {
    const ssize_t k = ::write(out, text.data() + off, text.size() - off);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) ::_exit(3);
    off += static_cast<std::size_t>(k);
  }
  ::_exit(0);
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<std::optional<FmpzPoly::Factors>, BudgetExceeded> factor_stoppable(const FmpzPoly& p) {
  if (auto s = budget::check(); !s) return std::unexpected(s.error());
  if (p.length() <= kInPlaceLength) return p.factor();

  // The room the memory limit still leaves. The child holds its counted
  // exact-arithmetic bytes to it (an allocation past it ends the child), and
  // its resident growth as a backstop for what the count does not see.
  std::optional<std::uint64_t> room;
  std::optional<std::uint64_t> ceiling;
  const auto frame = budget::top_frame();
  const std::uint64_t used_before = budget::bytes_used();
  if (frame && frame->max_bytes) {
    room = *frame->max_bytes > used_before ? *frame->max_bytes - used_before : 0;
    if (memory::hooks_installed()) ceiling = memory::gmp_live_bytes() + *room;
  }
  SharedCount crossed;

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return p.factor();  // no pipe: factor in place
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return p.factor();
  }
  // The child starts with the caller's pages; what it adds beyond them is
  // the factorisation's own memory, held against the limit.
  const std::uint64_t baseline = room ? resident_bytes(::getpid()) : 0;
  if (pid == 0) {
    ::close(fds[0]);
    child(p, fds[1], ceiling, crossed.get());
  }
  ::close(fds[1]);

  std::string text;
  char buf[1 << 16];
  for (;;) {
    pollfd pfd{fds[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, kPollMillis);
    if (ready > 0) {
      const ssize_t k = ::read(fds[0], buf, sizeof buf);
      if (k > 0) {
        text.append(buf, static_cast<std::size_t>(k));
        continue;
      }
      if (k < 0 && errno == EINTR) continue;
      break;  // end of the answer (or a read error: judged by the exit below)
    }
    if (auto s = budget::check(); !s) {
      ::close(fds[0]);
      kill_and_reap(pid);
      return std::unexpected(s.error());
    }
    if (room) {
      const std::uint64_t rss = resident_bytes(pid);
      if (rss > baseline + *room) {
        ::close(fds[0]);
        kill_and_reap(pid);
        return std::unexpected(BudgetExceeded(budget::stop::MemoryLimit{*frame->max_bytes, rss - baseline}));
      }
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (ceiling && WIFEXITED(status) && WEXITSTATUS(status) == memory::kCeilingExitCode) {
    const std::uint64_t live = crossed.get() ? *crossed.get() : *ceiling + 1;
    const std::uint64_t grown = live > *ceiling - *room ? live - (*ceiling - *room) : *room + 1;
    return std::unexpected(BudgetExceeded(budget::stop::MemoryLimit{*frame->max_bytes, used_before + grown}));
  }
  const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!clean) {
    return std::optional<FmpzPoly::Factors>{};  // FLINT gave up (it aborts when out of memory)
  }
  if (text == "none") return std::optional<FmpzPoly::Factors>{};
  return parse(text);
}

}  // namespace vantorel::poly
