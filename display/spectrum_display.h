#pragma once
// The spectrum display: the store of the last two frames and the drawing of
// the newest one (cursor, band-edge marks, grid, smoothed trace) into the
// persistent Spektrum bitmap. The view controls' handlers live in the
// console: they call the state changes below, set their captions and pend
// the code that the changes return.
#include <array>
#include <cstdint>

#include "canvas.h"
#include "receive_state.h"

// Where the two firmwares' spectra differ.
struct SpectrumProfile {
  bool grid = true;              // six silver level lines
  double newWeight = 0.4;        // smoothing of a falling bin: new and old shares
  double oldWeight = 0.6;
  bool singleModeCursor = false; // wide cursor at CarrierFreq / 7.8 instead of the rate-factor scale

  static SpectrumProfile MultiMode() { return {}; }
  static SpectrumProfile SingleMode() { return {false, 0.2, 0.8, true}; }
};

class SpectrumDisplay {
 public:
  static constexpr int kBins = 512;

  SpectrumDisplay(Canvas& canvas, const ReceiveState& rx, SpectrumProfile profile);

  // The column the frame collector fills next (NewColumn).
  std::int32_t* SpectrumInput() { return SpectrumBuf[NewColumn].data(); }
  void DrawSpectrum();
  // White over the whole image, outline in the erase colour; the pen is left
  // in the erase colour.
  void ClearImage();

  // View controls.
  // OFF: averaging off; the picture and the view stay as they are.
  std::uint8_t SelectOff();
  // Narrow or wide: averaging off, the view set, the image cleared, pen black;
  // resetSmoothing draws the next frame unsmoothed. Gives cmdSpecWide or cmdSpecNarrow.
  std::uint8_t SelectView(bool wide, bool resetSmoothing);
  // Level up-down at its new position (0..80 pixels): the image cleared, the
  // offset taken. The box shows LevelDb().
  void SetLevel(int position);
  int LevelDb() const { return SpecOffset / 2; }
  // SpUp halves the trace with no offset, SpDw restores the saved offset; both
  // clear the image. The console swaps the buttons' enabled states.
  void ZoomOut();
  void ZoomIn();
  // AVG: gives cmdAvgOn or cmdAvgOff; AvgOn tells the caption.
  std::uint8_t ToggleAvg();

  // Cursor position and half-width for the current view.
  int CursorFor() const;
  int HalfWidth() const { return SpecWide ? 32 : 16; }

  const SpectrumProfile& profile() const { return profile_; }
  Canvas& canvas() { return canvas_; }

  // SpectrumBuf[column][bin], columns 1 and 2 (index 0 unused).
  std::array<std::array<std::int32_t, kBins>, 3> SpectrumBuf{};
  int OldColumn = 1;
  int NewColumn = 2;
  bool SpecWide = true;
  int SpecOffset = 80;
  int SavedSpecOffset = 0;
  int ZoomDiv = 1;
  bool AvgOn = false;
  bool SpecReset = false;
  int CursorX = 0;
  bool DragActive = false;  // set and cleared by the pointer tuning

 private:
  Canvas& canvas_;
  const ReceiveState& rx_;
  SpectrumProfile profile_;
};
