#include "carrier_loop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "phase_math.h"

namespace dsp {

namespace {
constexpr double kPi = std::numbers::pi;
// Symbols in the running mean of the noise.
constexpr int kNoiseSymbols = 32;

// Carrier loop gains a symbol: proportional (phase) and integral
// (frequency), a loop about a twentieth of the symbol rate wide.
constexpr double kPhaseGain = 0.07;
constexpr double kFrequencyGain = 0.0025, kQpskFrequencyGain = 0.001;
constexpr double kRampGain = 1e-5;
// The largest phase error (radians) QPSK's narrow frequency term takes in.
constexpr double kQpskFrequencyClip = 0.2;
// The same for a station held well over its threshold but not strong
// (QPSK: at PSK31 and below; the same width in hertz above).
constexpr double kMidPhaseGain = 0.3, kMidFrequencyGain = 0.045, kMidRampGain = 1e-4;
// PSK31's symbol rate, at which the gains above were set.
constexpr double kReferenceRate = 31.25;
// The frequency from the turn of the symbols with their modulation stripped, on a strong signal.
constexpr double kTurnFrequencyGain = 0.1, kTurnRampGain = 2.5e-3;

// The nearest point of the constellation.
std::complex<float> Slice(std::complex<float> v, bool qpsk) {
  if (!qpsk) return {v.real() >= 0 ? 1.0f : -1.0f, 0};
  return std::abs(v.real()) >= std::abs(v.imag()) ? std::complex<float>(v.real() >= 0 ? 1.0f : -1.0f, 0)
                                                  : std::complex<float>(0, v.imag() >= 0 ? 1.0f : -1.0f);
}

// How far a station held well over its threshold keeps the wide loop.
//
// A station held well over its threshold has clean decisions, but the
// narrow loop cannot follow a drift there: a type-2 loop needs 2.6 rad
// of phase error to follow 1 Hz/s at PSK31, and BPSK slips at 1.57,
// QPSK at 0.79. So the loop stays wide. BPSK from 7 times the floor
// (about -12 dB at PSK31), and it learns a drift quickly. QPSK's
// decisions have half the margin: a drift term that quick now and then
// runs away on a steady QPSK station some 6 dB over its threshold, so
// its wide loop is type 2 only, and the same width in hertz at every
// rate (a drift is hertz a second whatever the rate): from 10 times the
// floor at PSK31 and below, and from less at the faster rates, whose
// loop is narrower a symbol. From 16 to 24 times the floor the stripped
// symbols' turn takes over following a drift (below): a wide decision
// loop would hold a lock a fraction of the symbol rate off against it.
// Not once the signal has dropped (its end, before the squelch closes):
// the wide loop would walk off on the noise. Until the fading measure
// has seen the path, QPSK takes a station as steady: else a station
// drifting from its first symbol is out of the narrow loop's reach
// before the wide one starts.
double Midway(const LoopConditions& c, double wellOver, double steady) {
  return c.held && c.present ? wellOver * std::clamp((24.0 - c.overFloor) / 8.0, 0.0, 1.0) *
                                   (c.qpsk && !c.fadingKnown ? 1.0 : steady)
                             : 0.0;
}

// The weights of the frequency detectors that need no decisions.
//
// On a strong signal the turn of the stripped symbols from one to the
// next measures the frequency outright, where the phase detector's
// eighth (BPSK: quarter) of a turn is soon used up: following 1 Hz/s
// takes 2.6 rad of it at PSK31, and four times that at PSK16. So it
// pulls the loop onto a drifting station and teaches the ramp. Its
// noise is four (two) times the symbol's: only from 16 to 32 times the
// floor up (some 10 dB over QPSK's threshold), or it walks the loop
// off a station it holds. Before the squelch opens too: at the slow
// rates a drifting station leaves the loop's reach before the code
// check has opened it. Only a station held teaches the drift term.
//
// The quarter-symbol detector is slow and blind to the decisions, so it
// does not chase a fade's phase as the loop's fast terms would: until the
// fading measure has seen the path, it takes a signal as steady, and acts
// from 8 times the floor. At PSK16 a station drifting 1 Hz/s is otherwise
// an eighth of the symbol rate away before then, and at PSK62 one found a
// hertz off drifts out of the decision loop's reach before it pulls in.
// Its own noise is the data's (a quarter turn between symbols turns the
// fourth power a whole turn), and on a strong station little else: it
// jitters the mixer by some 0.3 Hz. From 64 to 128 times the floor (some
// 15 dB over QPSK's threshold) the decisions and the stripped symbols'
// turn follow a drift alone, so once the loop has settled it gives way.
void TurnWeights(const LoopConditions& c, double steady, double settle, LoopGains& g) {
  const double strength = std::clamp((c.overFloor - 16.0) / 16.0, 0.0, 1.0);
  const double strong = strength * steady;
  const double early = std::clamp((c.overFloor - 8.0) / 8.0, 0.0, 1.0);
  const double clean = c.held ? settle * std::clamp((c.overFloor - 64.0) / 64.0, 0.0, 1.0) : 0.0;
  g.quarter = c.qpsk && c.afc ? (c.fadingKnown ? strong * (1.0 - clean) : early) : 0.0;
  g.turn = strong;
}
}  // namespace

LoopGains LoopGainsFor(const LoopConditions& c) {
  const bool qpsk = c.qpsk;
  // Wide while pulling in, narrow once a signal has been held a while: a
  // narrow loop's phase is much cleaner at low SNR.
  const double settle = std::min(1.0, double(c.heldSymbols) / 64.0);
  // QPSK's decisions are noisy at its threshold: there its loop starts
  // less wide, and once settled its frequency integrator learns slowly,
  // or the noisy decisions walk it off the station for seconds. Well above
  // threshold its decisions are clean, and it pulls in and follows a drift
  // as BPSK's does. Told by the energy over the noise floor, which does not
  // depend on the loop's own lock: about 2 at threshold, clean from 8 up
  // (some 8 dB above it), on a steady path only.
  const double overFloor = c.overFloor;
  const double steady = 1.0 - c.fadingShare;
  const double clean = qpsk ? std::clamp((overFloor - 4.0) / 4.0, 0.0, 1.0) * steady : 1.0;
  const double widePhase = 0.12 + (0.2 - 0.12) * clean, wideFrequency = 0.006 + (0.015 - 0.006) * clean;
  const double narrowFrequency = kQpskFrequencyGain + (kFrequencyGain - kQpskFrequencyGain) * clean;
  const double hertzScale = std::min(1.0, kReferenceRate / c.baud);
  const double midStart = qpsk ? std::max(5.0, 10.0 * hertzScale) : 7.0;
  const double wellOver = std::clamp((overFloor - midStart) / 4.0, 0.0, 1.0);
  const double midway = Midway(c, wellOver, steady);
  const double midPhase = qpsk ? std::max(kPhaseGain, kMidPhaseGain * hertzScale) : kMidPhaseGain;
  const double midFrequency =
      qpsk ? std::max(narrowFrequency, kMidFrequencyGain * hertzScale * hertzScale) : kMidFrequencyGain;
  const double settledPhase = kPhaseGain + (midPhase - kPhaseGain) * midway;
  const double settledFrequency = narrowFrequency + (midFrequency - narrowFrequency) * midway;
  LoopGains g;
  g.phase = widePhase + (settledPhase - widePhase) * settle;
  g.frequency = wideFrequency + (settledFrequency - wideFrequency) * settle;
  // A third integrator learns a steady drift (up to 2 Hz/s) so that the
  // narrow loop follows it without a standing phase error.
  // QPSK's decisions are too noisy at its threshold to learn a ramp from,
  // and a ramp learnt while clean is forgotten when it no longer is.
  g.ramp = (2e-4 + (kRampGain - 2e-4) * settle) * clean + (qpsk ? 0.0 : (kMidRampGain - kRampGain) * settle * midway);
  g.clean = clean;
  // Near QPSK's threshold many phase errors are wrong decisions, up to an
  // eighth of a turn, and walk the narrow loop's frequency term. Clipped,
  // they weigh little more than the true small errors: at PSK62 and PSK124
  // this halves the errors at threshold. Not where the loop may be wide,
  // which must follow a drift with the larger errors it needs, nor on a
  // strong signal, which it must pull in.
  g.frequencyClip = qpsk ? kQpskFrequencyClip + (kPi / 4 - kQpskFrequencyClip) * wellOver : kPi;
  TurnWeights(c, steady, settle, g);
  return g;
}

void CarrierLoop::configure(bool qpsk, float isi, double baud) {
  qpsk_ = qpsk;
  isi_ = isi;
  baud_ = baud;
}

void CarrierLoop::reset() {
  phase_ = 0;
  derotate_ = {1, 0};
  lastDecision_ = beforeDecision_ = {1, 0};
  previousU_ = {};
  previousPhase_ = 0;
  lastStripped_ = {};
  amplitude_ = 0;
  noise_ = 1;
  noiseSymbols_ = kNoiseSymbols;
  rate_ = 0;
}

CarrierLoop::Symbol CarrierLoop::receive(std::complex<float> y, bool firstSymbols) {
  Symbol s;
  s.u = y * derotate_;
  s.bareEnergy = std::norm(previousU_);
  // The neighbours' overlap at the amplitude held, but no more than the
  // symbols still carry: once a signal has gone, taking out its overlap at
  // the amplitude held would leave a phantom of it in the noise, which
  // holds the squelch open and decodes as text.
  const float overlap = isi_ * std::min(amplitude_, 2.0f * std::max(std::abs(s.u), std::abs(previousU_)));
  // Tentative decision with the previous symbol's overlap taken out.
  const std::complex<float> v = s.u - overlap * lastDecision_;
  const std::complex<float> decision = Slice(v, qpsk_);
  if (firstSymbols) amplitude_ = std::abs(v);
  // The loops, the estimates and the squelch judge the previous symbol
  // with both neighbours' overlap taken out: with QPSK the overlap turns a
  // symbol off its axis.
  s.cleaned = previousU_ - overlap * (beforeDecision_ + decision);
  const std::complex<float> settled = Slice(s.cleaned, qpsk_);
  const std::complex<float> rotated = s.cleaned * std::conj(settled);
  s.phaseError = std::atan2(double(rotated.imag()), double(rotated.real()));
  amplitude_ += (rotated.real() - amplitude_) / 16.0f;
  amplitude_ = std::max(amplitude_, 1e-12f);
  // After a restart, a plain mean until there are enough symbols for the
  // running one.
  noiseSymbols_ = std::min(noiseSymbols_ + 1, kNoiseSymbols);
  noise_ += (std::max(std::norm(s.cleaned - amplitude_ * settled), 1e-3f * amplitude_ * amplitude_) - noise_) /
            float(noiseSymbols_);
  s.turn = strippedTurn(s.cleaned);
  previousPhase_ = phase_;
  previousU_ = s.u;
  beforeDecision_ = lastDecision_;
  lastDecision_ = decision;
  return s;
}

CarrierLoop::Corrections CarrierLoop::steer(const Symbol& s, const LoopGains& gains, bool held, double driftHz) {
  phase_ = Wrap(phase_ + gains.phase * s.phaseError);
  derotate_ = std::polar(1.0f, float(-phase_));
  const double baud = baud_;
  const double maxRamp = 2.0 / baud;  // hertz a symbol
  rate_ = held ? std::clamp(rate_ + gains.ramp * s.phaseError * baud / (2 * kPi), -maxRamp, maxRamp) : 0.0;
  rate_ -= rate_ * (1.0 - gains.clean) / 32.0;
  Corrections c;
  const double error = s.turn * baud / (2 * kPi) * gains.turn;
  if (held) rate_ = std::clamp(rate_ + kTurnRampGain * error, -maxRamp, maxRamp);
  c.turnHz = kTurnFrequencyGain * error;
  c.loopHz = gains.frequency * std::clamp(s.phaseError, -gains.frequencyClip, gains.frequencyClip) * baud / (2 * kPi) +
             rate_ + driftHz;
  return c;
}

void CarrierLoop::turnOntoAxis() {
  phase_ = Wrap(phase_ + kPi / (qpsk_ ? 4.0 : 2.0));
  derotate_ = std::polar(1.0f, float(-phase_));
}

double CarrierLoop::strippedTurn(std::complex<float> cleaned) {
  // The symbol with its modulation stripped (squared for BPSK, to the
  // fourth power for QPSK), in the mixer's frame: the phase loop's own
  // steps put back, so that only the frequency error turns it.
  const double order = qpsk_ ? 4.0 : 2.0;
  const std::complex<float> stripped = Power(cleaned, qpsk_) * std::polar(1.0f, float(order * previousPhase_));
  const std::complex<float> c = stripped * std::conj(lastStripped_);
  lastStripped_ = stripped;
  return std::abs(c) > 0 ? std::arg(c) / order : 0.0;
}

}  // namespace dsp
