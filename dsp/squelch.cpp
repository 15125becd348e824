#include "squelch.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "phase_math.h"

namespace dsp {

namespace {
// The signal's magnitude swings about its average by this share (RMS) or
// less on a steady path (noise alone makes 0.06 to 0.09 of it at QPSK's
// threshold), and by this much or more on a fading one (CCIR moderate:
// 0.34 to 0.55).
constexpr float kSteadySwing = 0.15f, kFadingSwing = 0.3f;
// Silence before the next station counts as new (longer than a fade).
constexpr double kNewStationSeconds = 1.5;
// The fading measure's short and long magnitude averages, and the time the
// short one needs to settle (16, 256 and 32 symbols at PSK31).
constexpr double kSwingShortSeconds = 0.512, kSwingLongSeconds = 8.192, kSwingSettleSeconds = 1.024;
// By then the fade assumed while the short average settles weighs little
// in the swing's average.
constexpr double kSwingKnownSeconds = 3.072;
constexpr int kSps = 16;  // decimated samples a symbol

// QPSK's fourth power is too noisy for a quick look: it opens on the code
// check (or at once on reversals), and closes on it, never on the phase.
constexpr std::array<SquelchLimits, 2> kLimits{{
    {.open = 0.35f, .close = 0.15f, .holdingPhase = 0.3f, .holdingLock = 0.5f},   // BPSK
    {.close = -1.0f, .holdingPhase = 0.15f, .holdingLock = 0.3f},  // QPSK
}};
}  // namespace

const SquelchLimits& LimitsFor(Modulation modulation) { return kLimits[modulation == Modulation::Qpsk ? 1 : 0]; }

void FadingMeasure::reset() {
  magnitude_ = magnitudeSlow_ = swing_ = 0;
  swingSymbols_ = 0;
  // A restarted receiver has heard nothing yet: a station rising out of
  // the noise after it is new, not a fade.
  unheardSymbols_ = kLongUnheard;
}

void FadingMeasure::push(float magnitude, bool heard, double baud) {
  // A station that appears after a while of noise starts the measure
  // afresh: its rise from the noise is no fade. Nothing counts as heard
  // before the floor is known.
  unheardSymbols_ = heard ? 0 : std::min(unheardSymbols_ + 1, kLongUnheard);
  // A path fades at its own pace in seconds, whatever the symbol rate.
  if (unheardSymbols_ >= long(kNewStationSeconds * baud)) swingSymbols_ = 0;
  ++swingSymbols_;
  const float shortAverage = float(kSwingShortSeconds * baud);
  const long settleSymbols = std::lround(kSwingSettleSeconds * baud);
  const long longAverage = std::lround(kSwingLongSeconds * baud);
  magnitude_ = swingSymbols_ == 1 ? magnitude : magnitude_ + (magnitude - magnitude_) / shortAverage;
  const long n = swingSymbols_ - settleSymbols;
  if (n <= 0) {
    // The short average is still settling. Until the level has been seen
    // a while, a fade is assumed: the loop's fast terms would chase a
    // fading path's phase, and a steady signal soon shows itself.
    magnitudeSlow_ = magnitude_;
    swing_ = kFadingSwing * kFadingSwing;
    return;
  }
  magnitudeSlow_ += (magnitude_ - magnitudeSlow_) / float(std::min(n, longAverage));
  const float r = magnitude_ / std::max(magnitudeSlow_, 1e-12f) - 1.0f;
  swing_ += (std::min(r * r, 4.0f) - swing_) / float(std::min(n + settleSymbols, longAverage));
}

bool FadingMeasure::known(double baud) const { return swingSymbols_ > std::lround(kSwingKnownSeconds * baud); }

float FadingMeasure::share() const {
  return std::clamp((std::sqrt(swing_) - kSteadySwing) / (kFadingSwing - kSteadySwing), 0.0f, 1.0f);
}

void Squelch::configure(Modulation modulation, bool hardDecisions, double baud, float noiseGain) {
  limits_ = &LimitsFor(modulation);
  qpsk_ = modulation == Modulation::Qpsk;
  hard_ = hardDecisions;
  baud_ = baud;
  noiseGain_ = noiseGain;
}

void Squelch::forgetFloor() {
  noiseFloor_ = wideEnergy_ = wideFloor_ = 0;
  floorSymbols_ = 0;
}

void Squelch::restart() {
  fading_.reset();
  lastPowered_ = lastSymbol_ = {};
  stepFast_ = stepSizeFast_ = 0;
  reversalsFast_ = reversalLockFast_ = lockFast_ = lockSlow_ = phaseFast_ = phaseSlow_ = energyFast_ = energySlow_ =
      signalEnergy_ = 0;
  symbols_ = 0;
  open_ = ended_ = false;
}

void Squelch::forgetSignal(float energySince) {
  energyFast_ = std::min(energyFast_, energySince);
  energySlow_ = std::min(energySlow_, energySince);
  ended_ = true;
}

void Squelch::pushWide(std::complex<float> w, long sampleIndex) {
  wideEnergy_ += (std::norm(w) - wideEnergy_) / std::min(8.0f * kSps, float(sampleIndex + 2));
}

bool Squelch::holding() const { return phaseSlow_ > limits_->holdingPhase && lockSlow_ > limits_->holdingLock; }

bool Squelch::stationHeard() const {
  // At QPSK's threshold a station lifts the energy to about twice the floor.
  return energySlow_ > 1.6f * (noiseFloor_ + 1e-30f);
}

void Squelch::onOpen() {
  signalEnergy_ = energyFast_;
  phaseSlow_ = std::max(phaseSlow_, phaseFast_);
}

Squelch::Verdict Squelch::update(std::complex<float> u, const CodeCheck& check) {
  // Phase-ness: with the modulation stripped, successive symbols of a PSK
  // signal agree; noise does not. Independent of the carrier loop.
  const std::complex<float> powered = Power(u, qpsk_);
  const std::complex<float> c = powered * std::conj(lastPowered_);
  lastPowered_ = powered;
  const float agreement = c.real() / (std::abs(c) + 1e-30f);
  phaseFast_ += (agreement - phaseFast_) / 8.0f;
  // Lock: the carrier loop holds the symbols on their axes.
  const float locked = powered.real() / (std::abs(powered) + 1e-30f);
  lockFast_ += (locked - lockFast_) / 8.0f;
  // Reversals (preamble, idle) look like BPSK in either modulation: QPSK
  // opens on them at once instead of waiting for the code check.
  // Each symbol against the one before: reversals, not a steady tone
  // (which a loop may hold when the station is half a symbol rate off).
  const std::complex<float> squared = u * u;
  const std::complex<float> step = u * std::conj(lastSymbol_);
  lastSymbol_ = u;
  reversalsFast_ += (-step.real() / (std::abs(step) + 1e-30f) - reversalsFast_) / 8.0f;
  stepFast_ += (step.real() - stepFast_) / 8.0f;
  stepSizeFast_ += (std::abs(step) - stepSizeFast_) / 8.0f;
  reversalLockFast_ += (squared.real() / (std::abs(squared) + 1e-30f) - reversalLockFast_) / 8.0f;
  lockSlow_ += (locked - lockSlow_) / 32.0f;
  phaseSlow_ += (agreement - phaseSlow_) / 32.0f;

  // Energy against the noise floor, learnt only while nothing looks like
  // a signal.
  const float e = std::norm(u);
  energyFast_ += (e - energyFast_) / 8.0f;
  energySlow_ += (e - energySlow_) / 32.0f;
  if (energyFast_ > 2.0f * noiseFloor_) ended_ = false;
  if (open_) signalEnergy_ += (e - signalEnergy_) / 32.0f;
  // The floor is learnt through the wide filter, which passes a signal
  // anywhere in the AFC's range at full strength: so a signal not yet
  // pulled in cannot creep into it.
  ++symbols_;
  if (++floorSymbols_ <= 32) {
    wideFloor_ += (wideEnergy_ - wideFloor_) / float(floorSymbols_);
    return Verdict::Keep;
  }
  if (!open_ && wideEnergy_ < 2.0f * wideFloor_) wideFloor_ += (wideEnergy_ - wideFloor_) / 64.0f;
  noiseFloor_ = wideFloor_ * noiseGain_;
  const float floor = noiseFloor_ + 1e-30f;
  // The main decoder's own check comes a traceback late but holds for long
  // codes, whose quick check is weak at threshold; its bits are still on
  // their way out when it opens.
  const bool reversals = reversalsFast_ > 0.35f && reversalLockFast_ > 0.5f;
  // A steady carrier is a code sequence too, and the trellis explains the
  // first pairs of anything that rises out of the noise: but text turns the
  // phase every few symbols (the code spreads each character's gap over
  // several pairs), a carrier for tuning never does.
  const bool carrier = qpsk_ && stepFast_ > 0.7f * stepSizeFast_;
  // The trellis can pass early in a preamble, before the loop has settled:
  // held then, a loop off the axes would stay there.
  const bool looksLikePsk =
      qpsk_ ? !carrier && ((phaseSlow_ > 0.05f && (check.quickAgrees() || (lockFast_ > 0.3f && check.trellisAgrees()))) ||
                           (!hard_ && check.decodedAgrees()) || reversals)
            : phaseFast_ > limits_->open && lockFast_ > 0.5f;
  // The main decoder's check is slow and sure: at QPSK's threshold the
  // signal barely doubles the energy, so it opens on a steadier average.
  const bool decodedHolds = qpsk_ && !hard_ && !carrier && check.decodedAgrees() && stationHeard();
  if (!open_ && ((energyFast_ > 2.5f * floor && looksLikePsk) || decodedHolds)) return Verdict::Open;
  if (open_ && ((qpsk_ ? energySlow_ : energyFast_) < 1.5f * floor || phaseSlow_ < limits_->close ||
                (energyFast_ < 0.06f * signalEnergy_ && phaseFast_ < 0.3f) || (qpsk_ && !check.holds(hard_, stationHeard()))))
    return Verdict::Close;
  return Verdict::Keep;
}

}  // namespace dsp
