#include "termination_watcher.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "ptt_controller.h"

namespace softmodem_io {
namespace {

// A signal handler can reach nothing else: these belong to the one live watcher.
std::atomic<int> handlerPipe{-1};
std::atomic<PttController*> handlerPtt{nullptr};
// Signals the event loop has not yet taken: a second one means it is stuck.
std::atomic<int> handlerUnanswered{0};
// The signal the kernel sends when the parent ends (0: none asked for), the
// parent it comes from, and whether it has come.
std::atomic<int> handlerDeathSignal{0};
std::atomic<pid_t> handlerParent{0};
std::atomic<bool> handlerParentGone{false};
struct sigaction previousInt, previousTerm;

// The kernel sends the parent-death signal each time the thread that is our
// parent ends, and the parent's other threads take the role in turn: a killed
// multi-threaded parent announces its death several times in a burst. That is
// one request, and no sign of a stuck program: only a signal from someone
// else, after any other, ends it the default way.
bool FromParentDeath(int signalNumber, const siginfo_t* info) {
  return signalNumber == handlerDeathSignal.load() && info && info->si_code == SI_USER &&
         info->si_pid == handlerParent.load();
}

void onSignal(int signalNumber, siginfo_t* info, void*) {
  const int saved = errno;
  if (PttController* ptt = handlerPtt.load()) ptt->releaseFromSignal();
  const bool parentDeath = FromParentDeath(signalNumber, info);
  if (parentDeath && handlerParentGone.exchange(true)) {
    errno = saved;
    return;
  }
  const int fd = handlerPipe.load();
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  if (fd >= 0) [[maybe_unused]]
    auto n = write(fd, &byte, 1);
  if (handlerUnanswered.fetch_add(1) >= 1 && !parentDeath) {
    // The operator asked twice and nothing answered: end the default way,
    // once this handler returns (the line is already down).
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
  }
  errno = saved;
}

}  // namespace

TerminationWatcher::TerminationWatcher(PttController* ptt, QObject* parent) : QObject(parent) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationWatcher::drain);
  handlerPtt.store(ptt);
  handlerPipe.store(pipe_[1]);
  handlerUnanswered.store(0);
  int deathSignal = 0;
  if (prctl(PR_GET_PDEATHSIG, &deathSignal) != 0) deathSignal = 0;
  handlerDeathSignal.store(deathSignal);
  handlerParent.store(getppid());
  handlerParentGone.store(false);
  struct sigaction action {};
  action.sa_sigaction = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
}

TerminationWatcher::~TerminationWatcher() {
  if (pipe_[0] < 0) return;
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  handlerPipe.store(-1);
  handlerPtt.store(nullptr);
  notifier_.reset();
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void TerminationWatcher::drain() {
  handlerUnanswered.store(0);
  unsigned char byte;
  while (read(pipe_[0], &byte, 1) == 1) emit terminationRequested(byte);
}

}  // namespace softmodem_io
