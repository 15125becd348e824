#include "receiver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "phase_math.h"

namespace dsp {

namespace {
constexpr double kPi = std::numbers::pi;

// Symbols held before a QPSK loop counts as settled in the coherent trellis.
constexpr float kSettlingSymbols = 1024;

// The built-in decimation filters, designed once: the design is costly, and
// a band decoder builds many receivers.
std::span<const float> BuiltinTapsFor(Rate rate) {
  static const auto table = [] {
    std::array<std::vector<float>, kRates.size()> taps;
    for (const RateInfo& info : kRates)
      taps[std::size_t(info.rate)] =
          Decimator::BuiltinTaps(info.symbolSamples, info.symbolSamples / PulseFilters::kSps);
    return taps;
  }();
  return table[std::size_t(rate)];
}
}  // namespace

std::uint8_t ScopeByte(double phase) {
  const long steps = std::lround(Wrap(phase) * 120.0 / (2 * kPi));
  // 68..188: never 0..5, which the link reads as escape codes.
  return std::uint8_t(std::clamp(128 + steps, 68L, 188L));
}

Receiver::Receiver() {
  // Room for the longest built-in filter, so that a new mode allocates nothing.
  std::size_t longest = 0;
  for (const RateInfo& info : kRates) longest = std::max(longest, BuiltinTapsFor(info.rate).size());
  decimator_.reserve(longest);
  rebuild();
}
Receiver::~Receiver() = default;

void Receiver::setMode(const Mode& mode) {
  mode_ = mode;
  rebuild();
}

void Receiver::setCarrier(double hz) {
  carrier_.set(hz);
  // Nothing learnt about the last station holds here; the noise floor does.
  restart();
}

double Receiver::carrier() const { return carrier_.reported(); }

void Receiver::setHardDecisions(bool on) {
  if (on == hardDecisions_) return;
  hardDecisions_ = on;
  squelch_.setHardDecisions(on);
  text_.setHardDecisions(on);
}

bool Receiver::setCoefficients(Rate rate, std::span<const float> taps) {
  auto& kept = uploaded_[std::size_t(rate)];
  kept.assign(taps.begin(), taps.end());
  const RateInfo& info = Info(rate);
  const bool usable = !kept.empty() && Decimator::Usable(kept, info.symbolSamples, info.symbolSamples / PulseFilters::kSps);
  if (rate == mode_.rate) rebuild();
  return usable;
}

double Receiver::symbolSnr() const {
  return double(loop_.amplitude()) * loop_.amplitude() / std::max(loop_.noise(), 1e-20f);
}

void Receiver::rebuild() {
  constexpr int kSps = PulseFilters::kSps;
  qpsk_ = mode_.modulation == Modulation::Qpsk;
  symbolSamples_ = Info(mode_.rate).symbolSamples;
  factor_ = symbolSamples_ / kSps;
  const auto& kept = uploaded_[std::size_t(mode_.rate)];
  uploadedInUse_ = !kept.empty() && Decimator::Usable(kept, symbolSamples_, factor_);
  decimator_.configure(uploadedInUse_ ? std::span<const float>(kept) : BuiltinTapsFor(mode_.rate), factor_);
  const double baud = symbolRate();
  squelch_.configure(mode_.modulation, hardDecisions_, baud, filters_.noiseGain());
  search_.configure(mode_.modulation, factor_, filters_.wide());
  fll_.configure(qpsk_, factor_);
  driftSearch_.configure(baud);
  loop_.configure(qpsk_, filters_.isi(), baud);
  text_.configure(mode_, hardDecisions_, filters_.isi());
  codeCheck_.configure(mode_);

  filters_.reset();
  clock_.reset();
  squelch_.forgetFloor();
  carrier_.resetMixer();
  restart();
}

void Receiver::restart() {
  carrier_.recentre();
  search_.reset();
  driftSearch_.reset();
  text_.reset();
  codeCheck_.reset();
  clock_.restart();
  fll_.reset();
  loop_.reset();
  squelch_.restart();
  text_.onFound(squelch_.symbols());
  end_.reset();
  // A carrier someone else has found is a station's: its noise is
  // measured from its own symbols, where one that searches has heard the
  // noise a while before it finds one.
  if (!acquire_) loop_.restartNoise();
  heldSymbols_ = 0;
  offSymbols_ = 1000;
  sinceFound_ = 0;
  awaitingSquelch_ = false;
  wasFound_ = false;
  silentSymbols_ = 0;
}

void Receiver::process(std::span<const float> samples, ReceiverSink& sink) {
  std::complex<float> d;
  for (const float x : samples) {
    levelPower_ += double(x) * x;
    if (++levelCount_ == 1024) {
      const double db = 10.0 * std::log10(levelPower_ / levelCount_ + 1e-30);
      level_ = int(std::clamp(std::floor((db + 48.0) / 6.0), 0.0, 7.0));
      levelPower_ = 0;
      levelCount_ = 0;
    }
    if (decimator_.push(carrier_.mixDown(x), d)) onDecimated(d, sink);
  }
}

void Receiver::onDecimated(std::complex<float> d, ReceiverSink& sink) {
  std::complex<float> y, w;
  filters_.push(d, y, w);
  squelch_.pushWide(w, clock_.sampleIndex());
  if (acquire_) {
    search_.push(w);
    const FrequencySearch::Context now{carrier_.offset(), carrier_.reach(), heldSymbols_, offSymbols_};
    if (const auto jump = search_.step(squelch_.open() || squelch_.holding(), now)) moveOnto(*jump);
    // A line that stands out on the carrier, or a small step from it,
    // finds a station as surely as a jump does.
    const bool found = search_.recentlyFound();
    if (found && !wasFound_) onHeard();
    wasFound_ = found;
  }
  fll_.push(w);
  trackWide();
  std::complex<float> symbol;
  if (clock_.push(y, symbol)) onSymbol(symbol, sink);
}

void Receiver::moveOnto(const FrequencySearch::Jump& jump) {
  driftSearch_.restart();
  sinceFound_ = 0;
  if (jump.falseLock) {
    // The loops held a false lock: start over on the true line.
    if (squelch_.open()) setDcd(false);
    heldSymbols_ = 0;
  }
  // A small step leaves what was decoded before it good.
  constexpr double kSmallStep = 0.1;  // of the symbol rate
  if (jump.falseLock || std::abs(jump.offsetHz) > kSmallStep * symbolRate()) text_.onFound(squelch_.symbols());
  search_.remix(carrier_.jump(jump.offsetHz));
  awaitingSquelch_ = qpsk_;
}

void Receiver::trackWide() {
  // On a strong QPSK signal: the fourth power's turn over a quarter symbol.
  if (qpsk_) carrier_.nudge(fll_.quarterCorrection());
  // The line's turn only while a signal is held: before that the search
  // needs a steady mixer to see a sharp line. QPSK's fourth power through
  // the wide filter is too noisy at its threshold; the symbols' own line
  // serves instead (DriftSearch).
  if (squelch_.open() && !qpsk_ && !end_.sure())
    carrier_.nudge(fll_.heldCorrection());
  else if (squelch_.energySlow() < 2.0f * squelch_.noiseFloor() && !(qpsk_ && search_.recentlyFound()) &&
           !awaitingSquelch_)
    // Drift home slowly without a signal. Not after QPSK's carrier was
    // found, until the squelch opens: at threshold it can wait many seconds
    // for the code check, the energy is too close to the floor to tell,
    // and drifting home the loop would leave the station for a false lock
    // a few hertz off.
    carrier_.relax(20.0 * (double(kSampleRate) / factor_));
  carrier_.keepInReach();
}

void Receiver::onHeard() {
  // A station heard or found after a silence, the squelch closed, has
  // just begun: its text starts from here, not after an idle run the
  // noise made seconds before (a strong one opens the squelch before its
  // preamble's idle is out).
  constexpr double kSilenceSeconds = 1.5;
  if (silentSymbols_ >= long(kSilenceSeconds * symbolRate()) && !squelch_.open())
    text_.onFound(squelch_.symbols());
  silentSymbols_ = 0;
}

void Receiver::onSymbol(std::complex<float> y, ReceiverSink& sink) {
  const CarrierLoop::Symbol s = loop_.receive(y, squelch_.startingUp());
  squelch_.measureFading(std::abs(s.cleaned));
  judgeSquelch(s.cleaned);
  watchForTheEnd(s.bareEnergy);
  steer(s);
  // The scope shows the same cleaned symbol, one behind.
  sink.onScope(ScopeByte(std::arg(Power(s.cleaned, qpsk_)) / (qpsk_ ? 4.0 : 2.0)));
  if (qpsk_ && afc()) searchDrift(y);
  const bool squelched = squelchOn_ && !monitor_;
  const TextStage::Gate gate{!squelched || squelch_.open(), squelched && end_.doubt(), end_.endSymbol(),
                             squelch_.symbols(), end_.symbolsToTell()};
  text_.push(s.u, loop_.amplitude(), loop_.noise(), slipCost(), codeCheck_, gate, sink);
}

void Receiver::judgeSquelch(std::complex<float> cleaned) {
  const Squelch::Verdict verdict = squelch_.update(cleaned, codeCheck_);
  // Before it opens: a strong station opens it on its first symbols. A
  // line found a moment ago has found the station already.
  if (squelch_.noiseFloor() <= 0 || !squelch_.stationHeard())
    ++silentSymbols_;
  else if (search_.recentlyFound())
    silentSymbols_ = 0;
  else
    onHeard();
  switch (verdict) {
    case Squelch::Verdict::Open:
      openSquelch();
      break;
    case Squelch::Verdict::Close:
      setDcd(false);
      break;
    case Squelch::Verdict::Keep:
      break;
  }
}

void Receiver::openSquelch() {
  setDcd(true);
  squelch_.onOpen();
  codeCheck_.onOpen();
  end_.onOpen();
}

void Receiver::confirm() {
  if (!squelch_.open()) openSquelch();
  text_.onConfirmed();
}

void Receiver::watchForTheEnd(float bareEnergy) {
  if (end_.push(bareEnergy, squelch_.open(), squelch_.noiseFloor(), squelch_.symbols(), carrier_.mixer()) && afc()) {
    // The loops chased the noise since: back to where the signal was.
    carrier_.returnTo(end_.endCarrierHz());
    loop_.forgetRamp();
  }
}

void Receiver::steer(const CarrierLoop::Symbol& s) {
  const bool held = squelch_.open();
  const LoopGains gains = LoopGainsFor({qpsk_, symbolRate(), squelch_.overFloor(), squelch_.fadingShare(),
                                       squelch_.fadingKnown(), held, squelch_.present(), heldSymbols_, afc()});
  heldSymbols_ = held ? heldSymbols_ + 1 : 0;
  ++sinceFound_;
  offSymbols_ = held ? 0 : offSymbols_ + 1;
  const CarrierLoop::Corrections corrections = loop_.steer(s, gains, held, driftSearch_.drift());
  // A clean signal can hold the loop halfway between two of its phases
  // (its modulation stripped, the symbols agree; the lock says across the
  // axes), where the errors either way cancel and no noise breaks the tie:
  // a whole over is then lost. Turned onto the nearest phase, it locks; what
  // was decoded before is not text.
  if (!held && squelch_.acrossTheAxes()) {
    loop_.turnOntoAxis();
    squelch_.forgetLock();
    sinceFound_ = 0;
  }
  fll_.setQuarterWeight(gains.quarter);
  if (loopsSteer()) {
    carrier_.nudge(corrections.turnHz);
    carrier_.nudge(corrections.loopHz);
  }
  carrier_.keepInReach();
  // Holding a station: the AFC follows it wherever it drifts.
  if (afc() && held) carrier_.follow();
}

void Receiver::searchDrift(std::complex<float> y) {
  const DriftSearch::Context at{
      squelch_.open() || search_.recentlyFound() || squelch_.stationHeard(), carrier_.mixer(),
      squelch_.fadingKnown() && squelch_.fadingShare() > 0.5f, squelch_.energySlow() > 4.0f * squelch_.noiseFloor(),
      double(clock_.sampleIndex()) / (PulseFilters::kSps * symbolRate())};
  if (const auto move = driftSearch_.push(y, at)) carrier_.moveAnchor(move->offsetHz);
}

float Receiver::slipCost() const {
  // A path that cannot slip loses every symbol after one; one that slips
  // too easily turns noise into slips. A steady signal's loop slips very
  // rarely; on a fading path the phase wanders and the loop slips often.
  // So does one that has just found its station, until it has held it
  // a thousand symbols.
  const float settling = 1.0f - std::min(1.0f, float(heldSymbols_) / kSettlingSymbols);
  return ViterbiDecoder::kSteadySlipCost +
         (ViterbiDecoder::kFadedSlipCost - ViterbiDecoder::kSteadySlipCost) * std::max(squelch_.fadingShare(), settling);
}

void Receiver::setDcd(bool on) {
  squelch_.setOpen(on);
  // Under DCD a step would cost text: the timing only tracks.
  clock_.setHeld(on);
  if (on) awaitingSquelch_ = false;
  // On a close, what is held from before the signal's end is still text.
  if (squelchOn_ && !monitor_)
    text_.onSquelch(on, sinceFound_, end_.ending() ? end_.endSymbol() : EndWatch::kNoEnd, squelch_.symbols(),
                    squelch_.present());
  if (!on && end_.sure()) {
    // The signal has ended: the squelch's and the code checks' averages
    // forget it, and the search's window, which holds the end's smeared
    // line.
    squelch_.forgetSignal(end_.meanSince(squelch_.symbols()));
    codeCheck_.forget();
    search_.forgetWindow();
  }
  end_.restart(squelch_.symbols());
}

}  // namespace dsp
