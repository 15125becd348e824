#pragma once
// The simulated modem: polls the console, reads and carries out what it
// fetches, and sends identification, status, text, spectrum and scope.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "band.h"
#include "modem_state.h"
#include "pty_line.h"
#include "transcript.h"

namespace modemsim {

struct SimOptions {
  QString dir = ".";
  int port = 2;
  Firmware firmware = Firmware::Multi();
  std::uint32_t seed = 1;
  double speed = 1.0;      // multiplies the pace of text, spectrum, scope and transmit polls
  bool quietText = false;  // decode nothing
  bool spectrum = true;
  bool scope = true;
  int timeoutMs = 100;  // wait for a reply, and for each parameter byte
  double carrierHz = 1200;
};

class Modem : public QObject {
  Q_OBJECT
 public:
  Modem(PtyLine& line, Transcript& transcript, const SimOptions& options, QObject* parent = nullptr);
  void start();

 private:
  enum class Poll { Cmd, Tx };
  enum class Await { Nothing, Reply, Code, Params };

  // The conversation: one poll at a time, its reply read byte by byte.
  void sendPoll();
  void onReceived(const QByteArray& bytes);
  void onByte(std::uint8_t b);
  void onReplyTimeout();
  void onFlushed();
  void finishCommand();
  void endFetch(double nextPollMs);

  // What the modem sends of its own accord.
  void tick();
  void sendIdent();
  void sendSpectrum();
  void sendScope(const Station* station);
  void sendText(double simMs, const Station* station);
  int signalLevel() const;
  char NoiseChar();
  double RealMs(double simMs) const { return simMs / options_.speed; }

  PtyLine& line_;
  Transcript& transcript_;
  SimOptions options_;
  std::mt19937 rng_;
  Band band_;
  ModemState state_;

  Await await_ = Await::Nothing;
  Poll poll_ = Poll::Cmd;
  std::uint8_t code_ = 0;
  ParameterPlan plan_;
  std::vector<std::uint8_t> params_;
  QTimer pollTimer_;
  QTimer replyTimer_;

  QTimer tickTimer_;
  QElapsedTimer clock_;
  double lastTickSim_ = 0;  // simulated milliseconds
  double nextSpectrum_ = 0;
  double nextScope_ = 0;
  double nextAfc_ = 0;
  const Station* tuned_ = nullptr;
  bool tunedLogged_ = false;
};

}  // namespace modemsim
