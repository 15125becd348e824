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

}  // namespace

std::uint8_t ScopeByte(double phase) {
  const long steps = std::lround(Wrap(phase) * 120.0 / (2 * kPi));
  // 68..188: never 0..5, which the link reads as escape codes.
  return std::uint8_t(std::clamp(128 + steps, 68L, 188L));
}

Receiver::Receiver() { rebuild(); }
Receiver::~Receiver() = default;

void Receiver::setMode(const Mode& mode) {
  mode_ = mode;
  rebuild();
}

void Receiver::setCarrier(double hz) {
  carrier_.set(hz);
  loop_.restart();
  heldSymbols_ = 0;
  offSymbols_ = 1000;
  search_.forgetJump();
  driftSearch_.restart();
  driftSearch_.forget();
  sinceFound_ = 0;
  if (squelch_.open()) setDcd(false);
}

double Receiver::carrier() const { return carrier_.reported(); }

std::uint16_t Receiver::carrierWord() const {
  return std::uint16_t(std::clamp(std::lround(carrier() * 4.0), 0L, 65535L));
}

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
  const bool usable = !kept.empty() && Decimator::Usable(kept, info.symbolSamples, info.symbolSamples / kSps);
  if (rate == mode_.rate) rebuild();
  return usable;
}

double Receiver::symbolSnr() const {
  return double(loop_.amplitude()) * loop_.amplitude() / std::max(loop_.noise(), 1e-20f);
}

void Receiver::rebuild() {
  symbolSamples_ = Info(mode_.rate).symbolSamples;
  factor_ = symbolSamples_ / kSps;
  const auto& kept = uploaded_[std::size_t(mode_.rate)];
  uploadedInUse_ = !kept.empty() && Decimator::Usable(kept, symbolSamples_, factor_);
  decimator_ = uploadedInUse_ ? Decimator(kept, factor_)
                              : Decimator(Decimator::BuiltinTaps(symbolSamples_, factor_), factor_);

  // The matched filter is the Hann pulse itself, scaled so a lone pulse
  // reads its own amplitude; the detector needs a neighbour's share.
  double energy = 0, overlap = 0;
  for (int i = 0; i < 2 * kSps; ++i) {
    const double s = std::sin(kPi * (i + 0.5) / (2 * kSps));
    matched_[std::size_t(i)] = float(s * s);
    energy += s * s * s * s;
  }
  for (int i = 0; i < kSps; ++i)
    overlap += double(matched_[std::size_t(i)]) * matched_[std::size_t(i + kSps)];
  for (float& h : matched_) h = float(h / energy);
  const float isi = float(overlap / energy);
  double wideSum = 0;
  for (int i = 0; i < kSps / 2; ++i) {
    const double s = std::sin(kPi * (i + 0.5) / (kSps / 2));
    wide_[std::size_t(i)] = float(s * s);
    wideSum += s * s;
  }
  for (float& h : wide_) h = float(h / wideSum);
  // White noise through the matched filter against through the wide one.
  double matchedNoise = 0, wideNoise = 0;
  for (const float h : matched_) matchedNoise += double(h) * h;
  for (const float h : wide_) wideNoise += double(h) * h;
  squelch_.configure(mode_.modulation, hardDecisions_, symbolRate(), float(matchedNoise / wideNoise));
  search_.configure(mode_.modulation, factor_, wide_);
  fll_.configure(mode_.modulation == Modulation::Qpsk, factor_);
  search_.reset();
  driftSearch_.configure(symbolRate());
  driftSearch_.reset();

  const bool qpsk = mode_.modulation == Modulation::Qpsk;
  loop_.configure(qpsk, isi, symbolRate());
  text_.configure(mode_, hardDecisions_, isi);
  codeCheck_.configure(mode_);
  sinceFound_ = 0;

  history_.fill({});
  historyPos_ = 0;
  clock_.reset();
  loop_.reset();
  heldSymbols_ = 0;
  offSymbols_ = 1000;
  squelch_.reset();
  fll_.reset();
  carrier_.restart();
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
  constexpr int n = 2 * kSps;
  history_[std::size_t(historyPos_)] = history_[std::size_t(historyPos_ + n)] = d;
  historyPos_ = (historyPos_ + 1) % n;
  const std::complex<float>* window = history_.data() + historyPos_;  // oldest first
  std::complex<float> y{}, w{};
  for (int i = 0; i < n; ++i) y += matched_[std::size_t(i)] * window[i];
  for (int i = 0; i < kSps / 2; ++i) w += wide_[std::size_t(i)] * window[n - kSps / 2 + i];

  squelch_.pushWide(w, clock_.sampleIndex());
  {
    search_.push(w);
    const FrequencySearch::Context now{carrier_.offset(), carrier_.reach(), heldSymbols_, offSymbols_};
    if (const auto jump = search_.step(squelch_.open() || squelch_.holding(), now)) moveOnto(*jump);
    fll_.push(w);
    const bool qpsk = mode_.modulation == Modulation::Qpsk;
    const double outputRate = double(kSampleRate) / factor_;
    // On a strong QPSK signal: the fourth power's turn over a quarter symbol.
    if (qpsk) carrier_.nudge(fll_.quarterCorrection());
    // Only while a signal is held: before that the acquisition above
    // needs a steady mixer to see a sharp line. QPSK's fourth power through
    // the wide filter is too noisy at its threshold; the symbols' own line
    // serves instead (trackFourthPower).
    if (squelch_.open() && !qpsk)
      carrier_.nudge(fll_.heldCorrection());
    else if (squelch_.energySlow() < 2.0f * squelch_.noiseFloor() && !(qpsk && search_.recentlyFound()))
      // Drift home slowly without a signal. Not just after QPSK's carrier
      // was found: its squelch waits seconds at threshold for the code
      // check, and the energy is then too close to the floor to tell.
      carrier_.relax(20.0 * outputRate);
    carrier_.keepInReach();
  }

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
  search_.remix(carrier_.jump(jump.offsetHz));
}


void Receiver::onSymbol(std::complex<float> y, ReceiverSink& sink) {
  const bool qpsk = mode_.modulation == Modulation::Qpsk;
  const CarrierLoop::Symbol s = loop_.receive(y, squelch_.startingUp());
  const std::complex<float> u = s.u, cleaned = s.cleaned;
  squelch_.measureFading(std::abs(cleaned));
  switch (squelch_.update(cleaned, codeCheck_)) {
    case Squelch::Verdict::Open:
      setDcd(true);
      squelch_.onOpen();
      codeCheck_.onOpen();
      break;
    case Squelch::Verdict::Close:
      setDcd(false);
      break;
    case Squelch::Verdict::Keep:
      break;
  }

  const LoopConditions conditions{qpsk,
                                  symbolRate(),
                                  squelch_.overFloor(),
                                  squelch_.fadingShare(),
                                  squelch_.fadingKnown(),
                                  squelch_.open(),
                                  squelch_.present(),
                                  heldSymbols_,
                                  afc()};
  const LoopGains gains = LoopGainsFor(conditions);
  heldSymbols_ = squelch_.open() ? heldSymbols_ + 1 : 0;
  ++sinceFound_;
  offSymbols_ = squelch_.open() ? 0 : offSymbols_ + 1;
  const CarrierLoop::Corrections corrections = loop_.steer(s, gains, squelch_.open(), driftSearch_.drift());
  fll_.setQuarterWeight(gains.quarter);
  carrier_.nudge(corrections.turnHz);
  carrier_.nudge(corrections.loopHz);
  carrier_.keepInReach();
  // Holding a station: the AFC follows it wherever it drifts.
  if (afc() && squelch_.open()) carrier_.follow();
  const double baud = symbolRate();

  // The scope shows the same cleaned symbol, one behind.
  const std::complex<float> folded = Power(cleaned, qpsk);
  sink.onScope(ScopeByte(std::arg(folded) / (qpsk ? 4.0 : 2.0)));

  if (qpsk && afc()) {
    const DriftSearch::Context at{
        squelch_.open() || search_.recentlyFound() || squelch_.stationHeard(), carrier_.mixer(),
        squelch_.fadingKnown() && squelch_.fadingShare() > 0.5f,
        squelch_.energySlow() > 4.0f * squelch_.noiseFloor(), double(clock_.sampleIndex()) / (kSps * baud)};
    if (const auto move = driftSearch_.push(y, at)) carrier_.moveAnchor(move->offsetHz);
  }

  // A path that cannot slip loses every symbol after one; one that slips
  // too easily turns noise into slips. A steady signal's loop slips very
  // rarely; on a fading path the phase wanders and the loop slips often.
  // So does one that has just found its station, until it has held it
  // a thousand symbols.
  const float settling = 1.0f - std::min(1.0f, float(heldSymbols_) / kSettlingSymbols);
  const float slipCost =
      ViterbiDecoder::kSteadySlipCost +
      (ViterbiDecoder::kFadedSlipCost - ViterbiDecoder::kSteadySlipCost) * std::max(squelch_.fadingShare(), settling);
  text_.push(u, loop_.amplitude(), loop_.noise(), slipCost, codeCheck_,
             monitor_ || !squelchOn_ || squelch_.open(), sink);
}



void Receiver::setDcd(bool on) {
  squelch_.setOpen(on);
  if (squelchOn_ && !monitor_) text_.onSquelch(on, sinceFound_);
}


}  // namespace dsp
