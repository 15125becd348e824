#pragma once
// The board's half of the protocol: polls the console, reads and carries out
// what it fetches, and sends identification, status, text, spectrum and scope
// from the radio behind it.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "modem_state.h"
#include "pty_line.h"
#include "radio.h"
#include "transcript.h"

namespace board {

struct EngineOptions {
  QString dir = ".";  // the modem's own copies of the coefficient files
  Firmware firmware = Firmware::Multi();
  double speed = 1.0;  // multiplies the pace of the radio, frames and transmit polls
  bool text = true;
  bool spectrum = true;
  bool scope = true;
  int timeoutMs = 100;             // wait for a reply, and for each parameter byte
  double spectrumMs = 200;         // between spectrum frames, at speed 1
  bool commandPollsOnAir = false;  // poll commands while the transmitter needs no text
  int silenceMs = 0;               // an over ends when the console has said nothing this long (0: never)
  // Between two looks at what the radio has heard; 0: no timer, the owner
  // calls tick() whenever its radio has taken audio.
  int tickMs = 10;
};

class Engine : public QObject {
  Q_OBJECT
 public:
  Engine(PtyLine& line, Transcript& transcript, Radio& radio, const EngineOptions& options,
         const ModemState& initial, QObject* parent = nullptr);
  void start();

  // Sends what the radio has heard since the last tick, in one write.
  void tick();

  const ModemState& state() const { return state_; }
  // Ends an open over as if the console had sent cmdRx.
  void endOver(const std::string& why);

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
  void sendIdent();
  std::string sendStatusDetail();  // sends a status frame, returns its transcript words
  double RealMs(double simMs) const { return simMs / options_.speed; }

  PtyLine& line_;
  Transcript& transcript_;
  Radio& radio_;
  EngineOptions options_;
  ModemState state_;

  Await await_ = Await::Nothing;
  Poll poll_ = Poll::Cmd;
  std::uint8_t code_ = 0;
  bool lateTxPossible_ = false;  // a transmit poll timed out; its byte may still come
  ParameterPlan plan_;
  std::vector<std::uint8_t> params_;
  QTimer pollTimer_;
  QTimer replyTimer_;
  QElapsedTimer sinceCmdPoll_;
  QElapsedTimer sinceConsole_;  // since the console last sent a byte

  QTimer tickTimer_;
  QElapsedTimer clock_;
  double lastTickSim_ = 0;  // simulated milliseconds
  double nextSpectrum_ = 0;
  std::string heardText_;
  std::vector<std::uint8_t> heardScope_;
  SpectrumFrame frame_{};
  QByteArray unit_;
};

}  // namespace board
