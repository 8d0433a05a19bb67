#include "core/poly/factor_worker.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget/memory.hpp"
#include "core/runtime/child.hpp"

namespace vantorel::poly {
namespace {

// How often the waiting caller looks at its budget and the cancellation
// flag: well within the tenth of a second a stop may take. Every look wakes
// the caller (a few percent of a core at 5 ms on a busy virtual machine), so
// it looks more often only when it also watches the worker's memory growth.
constexpr int kPollMillis = 20;
constexpr int kMemoryPollMillis = 5;
constexpr std::uint64_t kNoCeiling = ~std::uint64_t{0};
// How long a worker waits for the next request before it frees its memory.
constexpr int kTrimAfterIdleMillis = 500;

// ---- the cost estimate ------------------------------------------------------

// Whether FLINT answers within a few milliseconds whatever the polynomial,
// so that a round trip to the worker (and on a process's first call, the
// fork that starts it, which costs more than the factorisation) would only
// add cost. The work grows about like len²·(bits + len) (the lifting runs to
// a bound of bits + len bits, and each step multiplies polynomials of length
// len). Past length 64 the recombination can explode whatever the size;
// below length 100 the work bound is kept to the size of a dense polynomial
// with one-digit coefficients, where the worst inputs found (the cyclotomic
// polynomial of order 420, length 97: many factors modulo every prime; the
// product of 16 shifts of x^4 − 10x^2 + 1, length 65 with 173-bit
// coefficients) take about 30 ms on a loaded machine, within the tenth of a
// second a stop may take. Coefficient size alone can make a short
// polynomial take seconds (length 40 with 10⁵-bit coefficients does), which
// is why the size counts at every length.
bool cheap_in_place(const FmpzPoly& p) {
  const std::uint64_t len = static_cast<std::uint64_t>(p.length());
  if (len >= 100) return false;
  const std::uint64_t bits = static_cast<std::uint64_t>(std::abs(fmpz_poly_max_bits(p.get())));
  const std::uint64_t work = len * len * (bits + len);
  // Length 64 with 96-bit coefficients: 3 ms for a random polynomial, about
  // 20 ms for the worst (products of Swinnerton-Dyer polynomials) on a
  // loaded machine.
  if (len <= 64) return work <= 64 * 64 * (96 + 64);
  return work <= 100 * 100 * (4 + 100);
}

// ---- the wire format: length-prefixed binary messages ------------------------

class Writer {
 public:
  Writer() { buf_.resize(8); }  // room for the length prefix
  void u64(std::uint64_t v) { buf_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void integer(const fmpz* c) {
    fmpz_get_mpz(tmp_.get(), c);
    const std::int64_t size = tmp_.get()->_mp_size;
    u64(static_cast<std::uint64_t>(size));
    const std::size_t limbs = static_cast<std::size_t>(size < 0 ? -size : size);
    buf_.append(reinterpret_cast<const char*>(mpz_limbs_read(tmp_.get())), limbs * sizeof(mp_limb_t));
  }
  void poly(const FmpzPoly& p) {
    u64(static_cast<std::uint64_t>(p.length()));
    for (std::int64_t i = 0; i < p.length(); ++i) integer(p.get()->coeffs + i);
  }
  // The finished message with its length in front.
  std::string& done() {
    const std::uint64_t n = buf_.size() - 8;
    std::memcpy(buf_.data(), &n, 8);
    return buf_;
  }

 private:
  std::string buf_;
  BigInt tmp_;
};

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  std::optional<std::uint64_t> u64() {
    if (s_.size() - pos_ < 8) return std::nullopt;
    std::uint64_t v;
    std::memcpy(&v, s_.data() + pos_, 8);
    pos_ += 8;
    return v;
  }
  bool integer(fmpz* out) {
    auto size = u64();
    if (!size) return false;
    const std::int64_t n = static_cast<std::int64_t>(*size);
    const std::size_t limbs = static_cast<std::size_t>(n < 0 ? -n : n);
    if ((s_.size() - pos_) / sizeof(mp_limb_t) < limbs) return false;
    mp_limb_t* dst = mpz_limbs_write(tmp_.get(), static_cast<mp_size_t>(limbs ? limbs : 1));
    std::memcpy(dst, s_.data() + pos_, limbs * sizeof(mp_limb_t));
    pos_ += limbs * sizeof(mp_limb_t);
    mpz_limbs_finish(tmp_.get(), static_cast<mp_size_t>(n));
    fmpz_set_mpz(out, tmp_.get());
    return true;
  }
  bool poly(FmpzPoly& out) {
    auto len = u64();
    if (!len || *len > (s_.size() - pos_) / 8) return false;
    fmpz_poly_fit_length(out.get(), static_cast<slong>(*len));
    flint::Fmpz c;
    for (std::uint64_t i = 0; i < *len; ++i) {
      if (!integer(c.get())) return false;
      fmpz_poly_set_coeff_fmpz(out.get(), static_cast<slong>(i), c.get());
    }
    return true;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  BigInt tmp_;
};

// Request: the counted-bytes room of the worker (kNoCeiling: none), whether
// the caller watches its resident size (1) or not (0), the request's serial
// number, the polynomial.
// Answer: 0 (FLINT has none) or 1, the constant, the count and
// (multiplicity, factor) pairs.
std::string& encode_answer(Writer& w, const std::optional<FmpzPoly::Factors>& f) {
  w.u64(f ? 1 : 0);
  if (f) {
    w.integer(f->constant.get());
    w.u64(f->factors.size());
    for (const auto& [poly, e] : f->factors) {
      w.u64(e);
      w.poly(poly);
    }
  }
  return w.done();
}

std::optional<std::optional<FmpzPoly::Factors>> decode_answer(std::string_view text) {
  Reader in(text);
  auto answered = in.u64();
  if (!answered) return std::nullopt;
  if (*answered == 0) return std::optional<FmpzPoly::Factors>{};
  FmpzPoly::Factors f;
  if (!in.integer(f.constant.get())) return std::nullopt;
  auto count = in.u64();
  if (!count) return std::nullopt;
  for (std::uint64_t k = 0; k < *count; ++k) {
    auto e = in.u64();
    FmpzPoly poly;
    if (!e || !in.poly(poly)) return std::nullopt;
    f.factors.emplace_back(std::move(poly), static_cast<std::uint32_t>(*e));
  }
  return std::optional<FmpzPoly::Factors>(std::move(f));
}

bool send_all(int fd, std::string_view data) {
  std::size_t off = 0;
  while (off < data.size()) {
    const ssize_t k = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    off += static_cast<std::size_t>(k);
  }
  return true;
}

// Blocking read of one message (the worker's side).
bool read_message(int fd, std::string& out) {
  auto read_exact = [fd](char* dst, std::size_t n) {
    while (n > 0) {
      const ssize_t k = ::read(fd, dst, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      dst += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  };
  std::uint64_t n = 0;
  if (!read_exact(reinterpret_cast<char*>(&n), 8)) return false;
  out.resize(n);
  return read_exact(out.data(), n);
}

// ---- the worker process -------------------------------------------------------

// A page shared with the worker: [0] its counted bytes when a request
// started, [1] the count that crossed the request's ceiling, [2] the serial
// number of the request it took on, [3] its resident size then (when the
// caller watches it). The worker confirms a request through the page rather
// than the socket: a message would wake the waiting caller for nothing,
// which costs tens of microseconds on a virtual machine.
constexpr std::size_t kPageSlots = 4;
struct SharedPage {
  std::uint64_t* slot = nullptr;
  SharedPage() {
    void* page = ::mmap(nullptr, kPageSlots * sizeof(std::uint64_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) slot = static_cast<std::uint64_t*>(page);
  }
  SharedPage(const SharedPage&) = delete;
  SharedPage& operator=(const SharedPage&) = delete;
  ~SharedPage() {
    if (slot) ::munmap(slot, kPageSlots * sizeof(std::uint64_t));
  }
  std::uint64_t confirmed() const { return __atomic_load_n(slot + 2, __ATOMIC_ACQUIRE); }
};

// The worker's loop: one request at a time until the socket closes (the
// caller's process ended or dropped it).
[[noreturn]] void serve(int fd, std::uint64_t* page) {
  // Hold none of the caller's files: a long-lived worker that kept a pipe's
  // write end open would keep the reader of that pipe from ever seeing its
  // end. FLINT's out-of-memory report on stderr goes nowhere; the caller
  // reports the failure.
  const int moved = ::fcntl(fd, F_DUPFD, 10);  // out of the way of 0…3
  if (moved < 0) ::_exit(5);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int std_fd = 0; std_fd < 3; ++std_fd)
    if (null >= 0 && null != std_fd) ::dup2(null, std_fd);
  ::dup2(moved, 3);
  fd = 3;
  ::close_range(4, ~0U, 0);
  std::string request;
  bool holds_peak = false;
  for (;;) {
    // An idle worker should not sit on the peak memory of its last call, but
    // handing it back at once makes the next call of a busy caller fault
    // every page in again: give it back only once no request came for a while.
    if (holds_peak) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, kTrimAfterIdleMillis) == 0) {
        ::malloc_trim(0);
        holds_peak = false;
      }
    }
    if (!read_message(fd, request)) ::_exit(0);
    Reader in(request);
    auto room = in.u64();
    auto watched = in.u64();
    auto serial = in.u64();
    FmpzPoly p;
    if (!room || !watched || !serial || !in.poly(p)) ::_exit(4);
    // The caller measures this call's growth of the resident size from the
    // confirmation on: memory kept from an earlier call would be reused
    // unseen, so it goes back first.
    if (*watched) {
      if (holds_peak) ::malloc_trim(0);
      holds_peak = false;
      page[3] = runtime::resident_bytes(::getpid());
    }
    // Confirms the request: a death from here on is this call's.
    __atomic_store_n(page + 2, *serial, __ATOMIC_RELEASE);
    if (*room != kNoCeiling) {
      page[0] = memory::gmp_live_bytes();
      memory::set_hard_ceiling(page[0] + *room, page + 1);
    }
    auto answer = p.factor();
    memory::set_hard_ceiling(0, nullptr);
    Writer w;
    if (!send_all(fd, encode_answer(w, answer))) ::_exit(3);
    holds_peak = true;
  }
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
  std::unique_ptr<SharedPage> page = std::make_unique<SharedPage>();

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    if (fd >= 0) ::close(fd);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      reap(nullptr);
    }
  }
  void reap(int* status) {
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
  // Whether it is still there (a worker killed from outside while idle is
  // reaped here and replaced).
  bool alive() {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return true;
    pid = -1;
    return false;
  }

  static std::unique_ptr<Worker> start() {
    auto w = std::make_unique<Worker>();
    if (!w->page->slot) return nullptr;  // no way to confirm requests
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    const pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return nullptr;
    }
    if (pid == 0) {
      ::close(fds[0]);
      serve(fds[1], w->page->slot);
    }
    ::close(fds[1]);
    w->pid = pid;
    w->fd = fds[0];
    return w;
  }
};

// Idle workers, one per factorisation that ran at the same time. A process
// forked from the caller inherits the list but not the children: it starts
// its own.
class Pool {
 public:
  std::unique_ptr<Worker> take() {
    {
      std::lock_guard lock(mutex_);
      if (owner_ != ::getpid()) {
        for (auto& w : idle_) w->pid = -1;  // the parent's children: not ours to kill
        idle_.clear();
        owner_ = ::getpid();
      }
      while (!idle_.empty()) {
        auto w = std::move(idle_.back());
        idle_.pop_back();
        if (w->alive()) return w;
      }
    }
    return Worker::start();
  }
  void give_back(std::unique_ptr<Worker> w) {
    std::lock_guard lock(mutex_);
    if (owner_ == ::getpid()) idle_.push_back(std::move(w));
  }

 private:
  std::mutex mutex_;
  pid_t owner_ = ::getpid();
  std::vector<std::unique_ptr<Worker>> idle_;
};

// Never destroyed: the workers see their socket close when the process ends.
Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}

using Answer = std::expected<std::optional<FmpzPoly::Factors>, BudgetExceeded>;

// Judges a worker that ended mid-request.
Answer judge_exit(Worker& w, std::uint64_t room_sent, std::uint64_t used_before, std::uint64_t limit) {
  int status = 0;
  w.reap(&status);
  if (room_sent != kNoCeiling && WIFEXITED(status) && WEXITSTATUS(status) == memory::kCeilingExitCode) {
    const std::uint64_t* page = w.page->slot;
    const std::uint64_t grown = page[1] > page[0] ? page[1] - page[0] : room_sent + 1;
    return std::unexpected(BudgetExceeded(budget::stop::MemoryLimit{limit, used_before + grown}));
  }
  if (WIFSIGNALED(status)) {
    switch (WTERMSIG(status)) {
      case SIGKILL:
      case SIGTERM:
      case SIGINT:
      case SIGHUP:
      case SIGQUIT:
        // Ended from outside (a user, a supervisor, the kernel's reclaim):
        // the call was stopped, FLINT did not fail.
        return std::unexpected(BudgetExceeded(budget::stop::Cancelled{}));
      default:
        break;
    }
  }
  return std::optional<FmpzPoly::Factors>{};  // FLINT gave up (it aborts when out of memory)
}

// What came of one request.
struct Exchange {
  bool started = true;    // false: the worker ended before confirming it
  bool reusable = false;  // a whole answer came back: the worker can serve again
  Answer answer = std::optional<FmpzPoly::Factors>{};
};

// Waits for the worker's answer to a sent request while watching the budget
// and the memory limit. On a stop the caller drops the worker, which kills
// it. A garbled answer is taken as FLINT having none: refuse rather than guess.
Exchange exchange(Worker& w, std::uint64_t serial, std::optional<std::uint64_t> room, std::uint64_t room_sent,
                  std::uint64_t used_before, std::uint64_t limit) {
  // The worker's resident size once it confirmed the request (and gave back
  // what it held, see serve): its growth from there counts against the room.
  std::optional<std::uint64_t> baseline;
  std::string text;  // the length-prefixed answer
  std::uint64_t expected_size = kNoCeiling;
  char buf[1 << 16];
  for (;;) {
    pollfd pfd{w.fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, room ? kMemoryPollMillis : kPollMillis);
    if (ready > 0) {
      const ssize_t k = ::read(w.fd, buf, sizeof buf);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        if (w.page->confirmed() != serial) {
          w.reap(nullptr);
          return Exchange{.started = false};
        }
        return Exchange{.answer = judge_exit(w, room_sent, used_before, limit)};
      }
      text.append(buf, static_cast<std::size_t>(k));
      if (expected_size == kNoCeiling && text.size() >= 8) std::memcpy(&expected_size, text.data(), 8);
      if (expected_size != kNoCeiling && text.size() >= expected_size + 8) break;
      continue;
    }
    if (auto s = budget::check(); !s) return Exchange{.answer = std::unexpected(s.error())};
    if (room && !baseline && w.page->confirmed() == serial) baseline = w.page->slot[3];
    if (room && baseline) {
      const std::uint64_t rss = runtime::resident_bytes(w.pid);
      if (rss > *baseline + *room)
        return Exchange{.answer = std::unexpected(BudgetExceeded(budget::stop::MemoryLimit{limit, rss - *baseline}))};
    }
  }
  auto answer = decode_answer(std::string_view(text).substr(8));
  if (!answer) return Exchange{};
  return Exchange{.reusable = true, .answer = std::move(*answer)};
}

}  // namespace

std::expected<std::optional<FmpzPoly::Factors>, BudgetExceeded> factor_stoppable(const FmpzPoly& p) {
  if (auto s = budget::check(); !s) return std::unexpected(s.error());
  if (cheap_in_place(p)) return p.factor();

  // The room the memory limit still leaves. The worker holds its counted
  // exact-arithmetic bytes to it (an allocation past it ends the worker), and
  // its resident growth as a backstop for what the count does not see.
  std::optional<std::uint64_t> room;
  std::uint64_t room_sent = kNoCeiling;
  const auto frame = budget::top_frame();
  const std::uint64_t used_before = budget::bytes_used();
  const std::uint64_t limit = frame && frame->max_bytes ? *frame->max_bytes : 0;
  if (frame && frame->max_bytes) {
    room = limit > used_before ? limit - used_before : 0;
    if (memory::hooks_installed()) room_sent = *room;
  }

  // Tells this request's confirmation from that of an earlier one.
  static std::atomic<std::uint64_t> next_serial{1};
  const std::uint64_t serial = next_serial.fetch_add(1, std::memory_order_relaxed);
  Writer request;
  request.u64(room_sent);
  request.u64(room ? 1 : 0);
  request.u64(serial);
  request.poly(p);
  const std::string& message = request.done();

  // A worker that died while idle (killed from outside) fails before it
  // confirms the request: the call then goes to a fresh one, once.
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<Worker> w = attempt == 0 ? pool().take() : Worker::start();
    if (!w) return p.factor();  // no process to be had: factor in place
    if (!send_all(w->fd, message)) {
      if (attempt == 0) continue;
      return p.factor();
    }
    Exchange got = exchange(*w, serial, room, room_sent, used_before, limit);
    if (!got.started) {
      if (attempt == 0) continue;
      return p.factor();
    }
    if (got.reusable) pool().give_back(std::move(w));
    return std::move(got.answer);
  }
}

}  // namespace vantorel::poly
