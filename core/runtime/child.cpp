#include "core/runtime/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/budget/memory.hpp"

namespace vantorel::runtime {
namespace {

// How often the waiting caller looks at its budget.
constexpr int kPollMillis = 5;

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

[[noreturn]] void child(const std::function<std::string()>& job, int out, std::optional<std::uint64_t> ceiling,
                        std::uint64_t* report) {
  // Libraries report running out of memory on stderr; the caller reports it.
  if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) ::dup2(null, 2);
  if (ceiling) memory::set_hard_ceiling(*ceiling, report);
  std::string text;
  try {
    text = job();
  } catch (...) {
    // Nothing may unwind out of the child (a refused allocation among
    // others): the caller reads a failure without an answer.
    ::_exit(4);
  }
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

std::uint64_t resident_bytes(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  const int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  const long page = ::sysconf(_SC_PAGESIZE);
  return got == 2 && page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
}

std::expected<std::optional<std::string>, BudgetExceeded> run_in_child(const std::function<std::string()>& job) {
  if (auto s = budget::check(); !s) return std::unexpected(s.error());

  // The room the memory limit still leaves.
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
  if (::pipe2(fds, O_CLOEXEC) != 0) return job();
  // The child starts with the caller's pages; what it adds beyond them is
  // the job's own memory, held against the limit.
  const std::uint64_t baseline = room ? resident_bytes(::getpid()) : 0;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return job();
  }
  if (pid == 0) {
    ::close(fds[0]);
    child(job, fds[1], ceiling, crossed.get());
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
    std::optional<BudgetExceeded> stop;
    if (auto s = budget::check(); !s) stop = s.error();
    if (!stop && room) {
      const std::uint64_t rss = resident_bytes(pid);
      if (rss > baseline + *room) stop = BudgetExceeded(budget::stop::MemoryLimit{*frame->max_bytes, rss - baseline});
    }
    if (stop) {
      ::close(fds[0]);
      kill_and_reap(pid);
      return std::unexpected(std::move(*stop));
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
  if (WIFSIGNALED(status)) return std::unexpected(BudgetExceeded(budget::stop::Cancelled{}));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace vantorel::runtime
