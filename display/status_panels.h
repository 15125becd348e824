#pragma once
// Status and identification frames, and the transmit backlog, shown in the
// status bar, the on-air panel and the level bar.
#include <QString>
#include <cstdint>

#include "receive_state.h"

class StatusBar;
class QLabel;
class QProgressBar;

// Where the two firmwares' status reports differ.
struct StatusProfile {
  bool singleMode = false;  // bit 5 is the bandpass filter; identification code 1; no rate factor

  static StatusProfile MultiMode() { return {}; }
  static StatusProfile SingleMode() { return {true}; }
};

class StatusPanels {
 public:
  StatusPanels(StatusBar* StatusBar1, QLabel* OnAirPanel, QProgressBar* Aussteuerung, ReceiveState& rx,
               StatusProfile profile);

  void ShowTxWaiting(int waiting);
  void ShowStatus(std::uint8_t statusHi, std::uint8_t statusLo, std::uint8_t flags);
  void ShowIdent(std::uint8_t code);

  bool BpassOn = false;  // single-mode: the bandpass filter as last reported

  // The carrier frequency as panel 0 shows it: 2 decimals, right-aligned in 8.
  static QString FormatFrequency(double hertz);

 private:
  void ShowOnAir(bool onAir);

  StatusBar* StatusBar1_;
  QLabel* OnAirPanel_;
  QProgressBar* Aussteuerung_;
  ReceiveState& rx_;
  StatusProfile profile_;
};
