#pragma once
// SIGINT and SIGTERM turned into a Qt signal on the event thread (self-pipe).
//
//   TerminationWatcher watcher(&ptt);   // one at a time; restores the old handlers when destroyed
//   connect(&watcher, &TerminationWatcher::terminationRequested, &app, [&](int) {
//     ptt.release();
//     app.quit();
//   });
// The handler itself already drops an RTS/DTR keying line, so the transmitter
// is released even if the event loop is stuck; Hamlib keying is released by
// the slot above. A second signal before the event loop took the first (the
// program is stuck) ends the process the default way, the line already down;
// the parent-death signal (prctl PR_SET_PDEATHSIG), which a parent with
// several threads sends more than once as it ends, counts once.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace softmodem_io {

class PttController;

class TerminationWatcher : public QObject {
  Q_OBJECT
 public:
  explicit TerminationWatcher(PttController* ptt = nullptr, QObject* parent = nullptr);
  ~TerminationWatcher() override;

 signals:
  void terminationRequested(int signalNumber);

 private:
  void drain();
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace softmodem_io
