#pragma once
// The squelch: DCD from the symbols' energy over the noise floor and how
// well their phases agree, the floor itself, and the fading measure.
// QPSK opens on the code check (or at once on reversals); its thresholds,
// and BPSK's, stand in one table.
#include <complex>

#include "code_check.h"

namespace dsp {

// How a path's level swings: 0 on a steady path, 1 on a fading one.
class FadingMeasure {
 public:
  void reset();
  // The signal's magnitude at each symbol; heard: the energy shows a
  // station (a new one after a silence starts the measure afresh).
  void push(float magnitude, bool heard, double baud);
  float share() const;
  // Seen the path long enough to tell.
  bool known(double baud) const;

 private:
  // The magnitude over half a second and over seconds, and how far the one
  // swings about the other (mean square of the relative difference). The
  // magnitude, unlike the loop's amplitude, does not dip when the loop lags
  // the carrier.
  float magnitude_ = 0, magnitudeSlow_ = 0, swing_ = 0;
  static constexpr long kLongUnheard = 1L << 30;
  long swingSymbols_ = 0, unheardSymbols_ = kLongUnheard;
};

// What opens and closes the squelch, per modulation.
struct SquelchLimits {
  float open = 0;      // BPSK: phase agreement that opens (QPSK opens on the code check)
  float close;         // phase agreement below which it closes
  float holdingPhase;  // a loop seems to hold something: phase agreement
  float holdingLock;   // and lock
};
const SquelchLimits& LimitsFor(Modulation modulation);

class Squelch {
 public:
  enum class Verdict { Keep, Open, Close };

  // Noise through the matched filter against through the wide one.
  void configure(Modulation modulation, bool hardDecisions, double baud, float noiseGain);
  void setHardDecisions(bool on) { hard_ = on; }
  // The noise floor belongs to the band and the rate: learnt afresh only
  // on a new mode.
  void forgetFloor();
  // Everything about the station.
  void restart();

  // Each decimated sample: the wide filter's output, for the noise floor.
  void pushWide(std::complex<float> w, long sampleIndex);
  // Each symbol, cleaned of its neighbours' overlap: whether DCD should
  // change. It does not change until setOpen.
  Verdict update(std::complex<float> u, const CodeCheck& check);
  void setOpen(bool on) { open_ = on; }
  // DCD has just opened: the averages start from the signal.
  void onOpen();
  bool open() const { return open_; }

  // A loop seems to hold something.
  bool holding() const;
  // The energy over seconds shows a station, though perhaps not decoded.
  bool stationHeard() const;
  // The signal is still there (its end drops the energy).
  bool present() const { return energyFast_ > 0.5f * signalEnergy_; }
  float energySlow() const { return energySlow_; }
  float noiseFloor() const { return noiseFloor_; }
  // The symbols' energy over the noise floor; 0 while the floor is not known.
  double overFloor() const { return noiseFloor_ > 0 ? energySlow_ / noiseFloor_ : 0.0; }
  bool startingUp() const { return symbols_ < 4; }
  // The symbols, their modulation stripped, agree, but the loop holds them
  // across the axes: halfway between two phases.
  bool acrossTheAxes() const { return phaseFast_ > 0.5f && lockFast_ < -0.5f; }
  // The loop was turned: its lock is measured afresh.
  void forgetLock() { lockFast_ = 0; }
  // The signal has ended: the energies fall at once to what came since
  // (a strong signal's would take seconds to), and until something is
  // heard again the loops leave the carrier where the signal was.
  void forgetSignal(float energySince);
  bool ended() const { return ended_; }
  // Symbols since the last restart.
  long symbols() const { return symbols_; }

  void measureFading(float magnitude) { fading_.push(magnitude, noiseFloor_ > 0 && stationHeard(), baud_); }
  float fadingShare() const { return fading_.share(); }
  bool fadingKnown() const { return fading_.known(baud_); }

 private:
  const SquelchLimits* limits_ = &LimitsFor(Modulation::Bpsk);
  bool qpsk_ = false, hard_ = false;
  double baud_ = 31.25;
  std::complex<float> lastPowered_{}, lastSymbol_{};
  // Each symbol against the one before, weighted by their strength: a
  // steady phase shows at once when a carrier rises out of the noise.
  float stepFast_ = 0, stepSizeFast_ = 0;
  float reversalsFast_ = 0, reversalLockFast_ = 0, lockFast_ = 0, lockSlow_ = 0, phaseFast_ = 0, phaseSlow_ = 0,
        energyFast_ = 0, energySlow_ = 0, noiseFloor_ = 0;
  float signalEnergy_ = 0;
  float wideEnergy_ = 0, wideFloor_ = 0, noiseGain_ = 1;
  long symbols_ = 0;       // since the last restart
  long floorSymbols_ = 0;  // since the floor was last learnt afresh
  bool open_ = false;
  bool ended_ = false;  // closed on a signal's end; nothing new heard since
  FadingMeasure fading_;
};

}  // namespace dsp
