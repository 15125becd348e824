#pragma once
// Pointer read-outs and click-to-tune on the spectrum image: three tuning
// lines follow the pointer while a button is held; the release gives the
// frequency word that the console pends with cmdSetFreq.
#include <QString>
#include <optional>

#include "receive_state.h"
#include "spectrum_display.h"

struct PointerProfile {
  bool refuseOnAir = true;  // the multi-mode console ignores press and release while on air
  bool singleModeFormulas = false;  // 7.8 Hz a pixel in the wide read-out, 1 Hz a pixel narrow, reference point

  static PointerProfile MultiMode() { return {}; }
  static PointerProfile SingleMode() { return {false, true}; }
};

// Read-out texts; a console shows the ones it has boxes for.
struct PointerReadout {
  QString mx, my, FREL, XREF, YREF;
};

class PointerTuning {
 public:
  PointerTuning(SpectrumDisplay& spectrum, const ReceiveState& rx, PointerProfile profile);

  void drawlines();                                 // mouse down, any button
  PointerReadout getfreq(int X, int Y);             // mouse move
  std::optional<int> setfreq(int X);                // mouse up: the word, or nothing when refused
  void setref() { RefPending = true; }              // double click (single-mode)

  int DragX = 0;
  bool RefPending = false;
  int RefX = 0;
  int RefY = 0;

 private:
  void DrawLines(int x, const QColor& centre, const QColor& sides);

  SpectrumDisplay& spectrum_;
  const ReceiveState& rx_;
  PointerProfile profile_;
};
