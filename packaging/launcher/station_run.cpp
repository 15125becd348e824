#include "station_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace launcher {

StationLock LockStation(const fs::path& station) {
  StationLock lock;
  const fs::path file = station / ".lock";
  lock.fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock.fd < 0) {
    lock.error = "The lock file " + file.string() + " could not be made: " + std::strerror(errno) + ".";
    return lock;
  }
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      lock.busy = true;
    } else {
      lock.error = "The station folder could not be locked: " + std::string(std::strerror(errno)) + ".";
    }
    ::close(lock.fd);
    lock.fd = -1;
  }
  return lock;
}

void KeepLockAcrossExec(const StationLock& lock) {
  if (lock.fd >= 0) ::fcntl(lock.fd, F_SETFD, 0);
}

pid_t StartModem(const std::vector<std::string>& arguments, const fs::path& station, const fs::path& log,
                 std::string* error) {
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    *error = "The modem's log " + log.string() + " could not be written: " + std::strerror(errno) + ".";
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Ends with the launcher, and with the console it becomes; if the
    // launcher is gone already, the signal would never come.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    if (::chdir(station.c_str()) != 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    const char text[] = "softmodem: the program could not be started\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(127);
  }
  const int forkErrno = errno;
  ::close(out);
  if (pid < 0) {
    *error = "The modem could not be started: " + std::string(std::strerror(forkErrno)) + ".";
    return -1;
  }
  return pid;
}

LinkWait WaitForLink(pid_t child, const fs::path& link, int deadlineMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return LinkWait::Ended;
    std::error_code ec;
    if (fs::read_symlink(link, ec).string().starts_with("/dev/pts/")) return LinkWait::Linked;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGTERM);
      ::waitpid(child, &status, 0);
      return LinkWait::TimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ModemReason(const fs::path& log) {
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  constexpr std::string_view prefix = "softmodem: ";
  if (last.starts_with(prefix)) last.erase(0, prefix.size());
  return last;
}

}  // namespace launcher
