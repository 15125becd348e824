#pragma once
// The launcher's running of a sound-card station: one start at a time per
// station folder, softmodem as a child that ends with its parent, and the
// wait for its link. POSIX.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace launcher {

namespace fs = std::filesystem;

// An exclusive lock on the station folder, held while a console runs from
// it (the descriptor is handed on to the console).
struct StationLock {
  int fd = -1;
  bool busy = false;  // another start holds it
  std::string error;  // the lock file could not be made
};
StationLock LockStation(const fs::path& station);
// Lets the lock's descriptor pass into the program exec'd next.
void KeepLockAcrossExec(const StationLock& lock);

// softmodem started in `station` with `arguments` (the program first); its
// stdout and stderr go to `log`, replacing what was there. The child gets
// SIGTERM when the process that started it ends, which after an exec is the
// console. Returns the pid, or -1 with *error.
pid_t StartModem(const std::vector<std::string>& arguments, const fs::path& station, const fs::path& log,
                 std::string* error);

enum class LinkWait { Linked, Ended, TimedOut };
// Waits until `link` names a pseudo-terminal, the child ends, or the deadline
// passes. A child that ended has been reaped; one that timed out is killed.
LinkWait WaitForLink(pid_t child, const fs::path& link, int deadlineMs);

// softmodem's own reason from its log: its last message, without the prefix.
std::string ModemReason(const fs::path& log);

}  // namespace launcher
