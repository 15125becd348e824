#pragma once
// softmodem's command line.
#include <QCoreApplication>
#include <QString>
#include <cstdint>

#include "modem_state.h"

namespace softmodem {

struct Options {
  QString dir = ".";
  int port = 2;
  board::Firmware firmware = board::Firmware::Multi();
  QString transcript;
  int timeoutMs = 200;
  double carrierHz = 1000;
  double durationSec = 0;
  bool demoBand = false;
  std::uint64_t seed = 1;
  double demoSnrDb = 6;
  QString input = "default";
  QString output = "default";  // "none" for no transmit audio
  QString monitor;             // empty: no monitor device
  double inputSpeed = 1;       // a WAV input's pace (0: as fast as possible)
  double rxPpm = 0;
  double txPpm = 0;
  QString ptt = "none";
  int pttLeadMs = 0;
  int pttTailMs = 0;
  int txLimitSec = 600;
  int consoleTimeoutSec = 5;
  double spectrumRate = 8;  // frames a second
  bool listDevices = false;
  QString bandFeed = "all";  // all, waterfall or off
  int bandTcpPort = -1;      // -1: no TCP; 0: any free port
  QString keyingRecord;  // tests: each RTS/DTR change written here
};

// Reads the command line and, with --config FILE, the settings file below
// it; false with a message on a bad option or a bad line of the file.
bool ParseOptions(const QCoreApplication& app, Options* out, QString* error);
// The same from an argument list (the program's name first).
bool ParseOptions(const QStringList& arguments, Options* out, QString* error);

}  // namespace softmodem
