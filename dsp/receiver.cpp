#include "receiver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp {

namespace {
constexpr double kPi = std::numbers::pi;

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
// PSK31's symbol rate, at which the gains and steps above were set.
constexpr double kReferenceRate = 31.25;
// The frequency from the turn of the symbols with their modulation stripped, on a strong signal.
constexpr double kTurnFrequencyGain = 0.1, kTurnRampGain = 2.5e-3;
// Time constant of the frequency detector while a signal is held.
constexpr double kFllSymbols = 512;
// QPSK on a strong signal: the fourth power's turn over a quarter symbol.
constexpr double kQuarterFllSymbols = 32;
constexpr double kTimingGain = 0.12;
// The AFC never strays further than this from where it last held a signal.
constexpr double kAfcRange = 40.0;
// QPSK while a signal is held: the fourth-power line of the symbols is
// looked for in steps this fine (hertz) at PSK31 and below.
constexpr double kFourthStep = 0.02;
// Without AFC the receiver still takes up a small offset, such as a click
// in the 4 kHz view leaves (half a 7.8 Hz step), but never moves on.
constexpr double kNoAfcRange = 8.0;
// Symbols of trellis look-ahead: the pulse overlaps one neighbour a side,
// so a short window already decides as well as a long one.
constexpr int kDetectorDelay = 12;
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
// Symbols held before a QPSK loop counts as settled in the coherent trellis.
constexpr float kSettlingSymbols = 1024;

double Wrap(double phase) { return std::remainder(phase, 2 * kPi); }

// Where a peak lies between bins (-0.5..0.5 of a bin from the middle one),
// from the powers of three neighbouring bins: a parabola through their
// magnitudes.
template <typename T>
double PeakOffset(T left, T middle, T right) {
  const T l = std::sqrt(left), c = std::sqrt(middle), r = std::sqrt(right);
  const T den = l - 2 * c + r;
  return den < 0 ? std::clamp(0.5 * (l - r) / den, -0.5, 0.5) : 0.0;
}

std::complex<float> Power(std::complex<float> u, bool qpsk) {
  const std::complex<float> s = u * u;
  return qpsk ? s * s : s;
}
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
  setCarrierHz_ = std::clamp(hz, 0.0, kSampleRate / 2.0);
  anchorHz_ = setCarrierHz_;
  // Nothing learnt about the last station holds here; the noise floor does.
  restart();
}

double Receiver::reach() const { return afc_ ? kAfcRange : kNoAfcRange; }

double Receiver::carrier() const { return afc_ ? anchorHz_ + offsetHz_ : anchorHz_; }

std::uint16_t Receiver::carrierWord() const {
  return std::uint16_t(std::clamp(std::lround(carrier() * 4.0), 0L, 65535L));
}

void Receiver::setHardDecisions(bool on) {
  if (on == hardDecisions_) return;
  hardDecisions_ = on;
  makeDecoder();
}

void Receiver::makeDecoder() {
  if (mode_.modulation != Modulation::Qpsk) {
    viterbi_.reset();
    return;
  }
  // Soft decisions go straight from the symbols into a trellis that
  // carries the carrier's phase as well; hard ones come from the detector's
  // phase steps, as other programs of the field decode.
  const ConvolutionalCode& code = CodeFor(mode_.constraintLength);
  viterbi_ = hardDecisions_ ? std::make_unique<ViterbiDecoder>(code)
                            : std::make_unique<ViterbiDecoder>(code, mode_.reverse);
}

long Receiver::decodeDelay() const {
  if (!viterbi_) return detector_.delay();
  return hardDecisions_ ? detector_.delay() + viterbi_->delay() : viterbi_->delay();
}

bool Receiver::setCoefficients(Rate rate, std::span<const float> taps) {
  auto& kept = uploaded_[std::size_t(rate)];
  kept.assign(taps.begin(), taps.end());
  const RateInfo& info = Info(rate);
  const bool usable = !kept.empty() && Decimator::Usable(kept, info.symbolSamples, info.symbolSamples / kSps);
  if (rate == mode_.rate) rebuild();
  return usable;
}

double Receiver::symbolSnr() const { return double(amplitude_) * amplitude_ / std::max(noise_, 1e-20f); }

void Receiver::applyFrequency() { nco_.setFrequency(anchorHz_ + offsetHz_, kSampleRate); }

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
  isi_ = float(overlap / energy);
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
  noiseGain_ = float(matchedNoise / wideNoise);
  for (int i = 0; i < kAcquireSize; ++i) {
    const double s = std::sin(kPi * (i + 0.5) / kAcquireSize);
    acquireWindow_[std::size_t(i)] = float(s * s);
  }
  for (int k = 0; k < kAcquireSize; ++k) {
    const double w = 2 * kPi * (k < kAcquireSize / 2 ? k : k - kAcquireSize) / kAcquireSize;
    std::complex<double> h{};
    for (int i = 0; i < kSps / 2; ++i) h += double(wide_[std::size_t(i)]) * std::polar(1.0, -w * i);
    wideFlatten_[std::size_t(k)] = float(1.0 / std::max(std::norm(h), 1e-6));
  }
  const bool qpsk = mode_.modulation == Modulation::Qpsk;
  detector_.configure(qpsk ? 4 : 2, isi_, kDetectorDelay);
  makeDecoder();
  if (qpsk) {
    for (std::uint8_t pair = 0; pair < 4; ++pair)
      shiftOfPair_[pair] = std::uint8_t(QpskQuarterTurns(pair, mode_.reverse));
    checkEncoder_ = ConvolutionalEncoder(CodeFor(mode_.constraintLength));
    checkDecoder_ =
        std::make_unique<ViterbiDecoder>(CodeFor(mode_.constraintLength), 3 * mode_.constraintLength);
  } else {
    checkDecoder_.reset();
  }
  decodedEncoder_ = ConvolutionalEncoder(CodeFor(mode_.constraintLength));

  // The front end and the noise floor, which the rate's bandwidth sets.
  history_.fill({});
  historyPos_ = 0;
  outputs_.fill({});
  sampleIndex_ = -1;
  strobe_ = 2 * kSps;
  noiseFloor_ = wideEnergy_ = wideFloor_ = 0;
  floorSymbols_ = 0;
  nco_.reset();
  restart();
}

void Receiver::restart() {
  offsetHz_ = 0;
  acquireRing_.fill({});
  acquirePos_ = acquireFill_ = 0;
  candidateHz_ = 1e9;
  confirmations_ = 0;
  lastJumpStrength_ = 0;
  fourth_.fill({});
  fourthPos_ = 0;
  fourthCount_ = 0;
  forgetDrift();

  detector_.reset();
  if (viterbi_) viterbi_->reset();
  if (checkDecoder_) checkDecoder_->reset();
  checkEncoder_.reset();
  decodedEncoder_.reset();
  pairCount_ = 0;
  codeErrors_ = codeErrorsSlow_ = decodedErrors_ = decodedErrorsSlow_ = 0.5f;
  decodedSymbols_ = 0;
  ones_ = 0.5f;
  varicode_.reset();
  bitsHeld_ = skipBits_ = 0;
  sinceFound_ = 0;

  timingRate_ = 0;
  previousSymbol_ = {};
  symbolPower_ = 0;
  lastPower_ = {};
  fllPower_ = 0;
  phase_ = 0;
  derotate_ = {1, 0};
  lastDecision_ = beforeDecision_ = {1, 0};
  previousU_ = {};
  previousPhase_ = 0;
  lastStripped_ = {};
  amplitude_ = magnitude_ = magnitudeSlow_ = swing_ = 0;
  swingSymbols_ = unheardSymbols_ = 0;
  noise_ = 1;
  lastPowered_ = lastSymbol_ = {};
  reversalsFast_ = reversalLockFast_ = lockFast_ = lockSlow_ = phaseFast_ = phaseSlow_ = energyFast_ =
      energySlow_ = signalEnergy_ = 0;
  dcdSymbols_ = 0;
  heldSymbols_ = 0;
  offSymbols_ = 1000;
  rate_ = 0;
  dcd_ = false;
  strong_ = 0;
  quarterPowers_.fill({});
  quarterPos_ = 0;
  applyFrequency();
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
    if (decimator_.push(nco_.mixDown(x), d)) onDecimated(d, sink);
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

  lastJumpStrength_ *= 1.0f - 1.0f / (256.0f * kSps);
  wideEnergy_ += (std::norm(w) - wideEnergy_) / std::min(8.0f * kSps, float(sampleIndex_ + 2));
  {
    acquireRing_[std::size_t(acquirePos_)] = w;
    acquirePos_ = (acquirePos_ + 1) % kAcquireSize;
    const bool qpskMode = mode_.modulation == Modulation::Qpsk;
    const bool holding = phaseSlow_ > (qpskMode ? 0.15f : 0.3f) && lockSlow_ > (qpskMode ? 0.3f : 0.5f);
    // Not while the loop seems to hold something, except to look now and
    // then for a lock a fraction of the symbol rate off (which the code
    // check does not always tell from a true one).
    ++acquireFill_;
    if (acquireFill_ >= kAcquireSize && acquireFill_ % (2 * kSps) == 0 && !dcd_ && !holding)
      acquire(false);
    else if (acquireFill_ >= kAcquireSize && acquireFill_ % (8 * kSps) == 0 && (dcd_ || holding))
      acquire(true);
    // The squared (fourth-power) signal is a bare line at twice (four
    // times) the offset; its rotation from sample to sample is the error.
    const bool qpsk = mode_.modulation == Modulation::Qpsk;
    const std::complex<float> q = Power(w, qpsk);
    fllPower_ += (std::norm(q) - fllPower_) / 64.0f;
    const float error = (q * std::conj(lastPower_)).imag() / (fllPower_ + 1e-30f);
    lastPower_ = q;
    const double outputRate = double(kSampleRate) / factor_;
    const double order = qpsk ? 4.0 : 2.0;
    if (qpsk) {
      // On a strong QPSK signal, the fourth power's turn over a quarter
      // symbol: noisier than the symbols' own turn, but not fooled by a
      // loop a quarter of the symbol rate off, nor by one that lags a
      // drifting station by more than an eighth of it, where the symbols'
      // turn and decisions point the wrong way. It pulls in from half the
      // symbol rate. The pulse shape puts lines a symbol rate either side
      // into the fourth power; over a quarter symbol they turn a quarter
      // turn each way, and cancel.
      const std::complex<float> old = quarterPowers_[std::size_t(quarterPos_)];
      quarterPowers_[std::size_t(quarterPos_)] = q;
      quarterPos_ = (quarterPos_ + 1) % int(quarterPowers_.size());
      const float turn = (q * std::conj(old)).imag() / (fllPower_ + 1e-30f);
      offsetHz_ += strong_ * symbolRate() / (2 * kPi * kSps * kQuarterFllSymbols) * std::clamp(turn, -1.0f, 1.0f);
    }
    // Only while a signal is held: before that the acquisition above
    // needs a steady mixer to see a sharp line. QPSK's fourth power through
    // the wide filter is too noisy at its threshold; the symbols' own line
    // serves instead (trackFourthPower).
    if (dcd_ && !qpsk)
      offsetHz_ += outputRate / (order * 2 * kPi * kFllSymbols * kSps) * std::clamp(error, -1.0f, 1.0f);
    else if (energySlow_ < 2.0f * noiseFloor_ && !(qpsk && lastJumpStrength_ > 0.5f))
      // Drift home slowly without a signal. Not just after QPSK's carrier
      // was found: its squelch waits seconds at threshold for the code
      // check, and the energy is then too close to the floor to tell.
      offsetHz_ -= offsetHz_ / (20.0 * outputRate);
    offsetHz_ = std::clamp(offsetHz_, -reach(), reach());
    applyFrequency();
  }

  ++sampleIndex_;
  outputs_[std::size_t(sampleIndex_ % long(outputs_.size()))] = y;
  if (double(sampleIndex_) < std::floor(strobe_) + 1) return;
  const auto at = [this](double t) {
    const long i = long(std::floor(t));
    const float f = float(t - double(i));
    const std::size_t size = outputs_.size();
    return (1.0f - f) * outputs_[std::size_t(i % long(size))] +
           f * outputs_[std::size_t((i + 1) % long(size))];
  };
  const std::complex<float> symbol = at(strobe_), mid = at(strobe_ - kSps / 2.0);

  // Gardner: the sample between two symbols leans towards the later one
  // when the strobe is late.
  symbolPower_ += (std::norm(symbol) - symbolPower_) / 16.0f;
  const float te = ((symbol - previousSymbol_) * std::conj(mid)).real() / (symbolPower_ + 1e-30f);
  const double timingError = std::clamp(double(te), -1.0, 1.0);
  previousSymbol_ = symbol;
  timingRate_ = std::clamp(timingRate_ - 0.0005 * timingError, -0.02, 0.02);
  strobe_ += kSps + timingRate_ - kTimingGain * timingError;

  onSymbol(symbol, mid, sink);
}

Receiver::Line Receiver::findLine(int order, bool comb) {
  auto in = acquireFft_.input();
  for (int i = 0; i < kAcquireSize; ++i) {
    const std::complex<float> w = acquireRing_[std::size_t((acquirePos_ + i) % kAcquireSize)];
    const std::complex<float> s = w * w;
    in[std::size_t(i)] = acquireWindow_[std::size_t(i)] * (order == 4 ? s * s : s);
  }
  acquireFft_.execute();
  const auto out = acquireFft_.output();
  const double outputRate = double(kSampleRate) / factor_;
  const double binHz = outputRate / kAcquireSize / order;  // in carrier offset
  // Search only where the line cannot fold over and the AFC may go.
  const int bins = int(std::min(reach(), 0.45 * outputRate / order) / binHz);
  // Reversals (the preamble, idle) put side lines a symbol rate either side
  // of the carrier's line, and the pulse shape puts weaker ones there in
  // any text. Adding the weaker side only favours the middle of a
  // symmetric triple over its edges.
  const int side = kAcquireSize / kSps;
  const auto power = [&](int k) {
    return std::norm(out[std::size_t(((k % kAcquireSize) + kAcquireSize) % kAcquireSize)]);
  };
  int best = 0, count = 0;
  float bestPower = 0, total = 0;
  for (int k = -bins; k <= bins; ++k) {
    if (std::abs(offsetHz_ + k * binHz) > reach()) continue;
    const float p = power(k) + (comb ? std::min(power(k - side), power(k + side)) : 0.0f);
    total += p;
    ++count;
    if (p > bestPower) bestPower = p, best = k;
  }
  if (count < 8 || total <= 0) return {};
  return {(best + PeakOffset(power(best - 1), power(best), power(best + 1))) * binHz,
          bestPower * float(count) / total, binHz};
}

Receiver::Line Receiver::findReversals() {
  // Reversals with the Hann shape are two plain tones half a symbol rate
  // either side of the carrier, each with half the power. Found in the
  // spectrum itself, they stand out far better at low SNR than the line of
  // the squared signal, which squaring the noise buries.
  auto in = acquireFft_.input();
  for (int i = 0; i < kAcquireSize; ++i)
    in[std::size_t(i)] =
        acquireWindow_[std::size_t(i)] * acquireRing_[std::size_t((acquirePos_ + i) % kAcquireSize)];
  acquireFft_.execute();
  const auto out = acquireFft_.output();
  const double outputRate = double(kSampleRate) / factor_;
  const double binHz = outputRate / kAcquireSize;
  const int half = kAcquireSize / (2 * kSps);  // half the symbol rate in bins
  const int bins = int(reach() / binHz);
  const auto at = [](int k) { return std::size_t((k + kAcquireSize) % kAcquireSize); };
  for (int k = -bins - half - 1; k <= bins + half + 1; ++k)
    acquirePower_[at(k)] = std::norm(out[at(k)]) * wideFlatten_[at(k)];
  // The noise from the median, which a few strong bins do not move.
  int count = 0;
  for (int k = -bins - half; k <= bins + half; ++k) acquireScratch_[std::size_t(count++)] = acquirePower_[at(k)];
  auto mid = acquireScratch_.begin() + count / 2;
  std::nth_element(acquireScratch_.begin(), mid, acquireScratch_.begin() + count);
  const float noise = *mid / std::numbers::ln2_v<float> + 1e-30f;
  int best = 0;
  float bestPower = 0;
  for (int k = -bins; k <= bins; ++k) {
    if (std::abs(offsetHz_ + k * binHz) > reach()) continue;
    const float p = std::min(acquirePower_[at(k - half)], acquirePower_[at(k + half)]);
    // Reversals leave nothing between their tones; a strong station's text
    // peaks there, and its spectrum's shoulders would otherwise pass for
    // a pair.
    if (acquirePower_[at(k)] >= p) continue;
    if (p > bestPower) bestPower = p, best = k;
  }
  // Reversals put nearly all the signal's power into their two tones (each
  // spread over about one and a half bins by the window); text spreads it
  // over the band, and a strong station's text would otherwise offer pairs
  // everywhere.
  double excess = 0;
  for (int k = -bins - half; k <= bins + half; ++k) excess += acquirePower_[at(k)] - noise;
  const double tones = 1.5 * (acquirePower_[at(best - half)] + acquirePower_[at(best + half)] - 2 * noise);
  constexpr double kToneShare = 0.3;
  if (tones < kToneShare * excess) return {};
  const auto peak = [&](int k) {
    return PeakOffset(acquirePower_[at(k - 1)], acquirePower_[at(k)], acquirePower_[at(k + 1)]);
  };
  // Both tones must stand this far over the noise: noise alone does so at
  // one pair of bins in e^16, about once in two hours of looks over the
  // whole range.
  constexpr float kThreshold = 8.0f;
  const double delta = 0.5 * (peak(best - half) + peak(best + half));
  // Capped: a strong station must not hold the carrier for minutes.
  return {(best + delta) * binHz, std::min(bestPower / (noise * kThreshold), 4.0f), binHz};
}

void Receiver::acquire(bool farOnly) {
  // BPSK squares to a clean line, text and reversals alike. QPSK text
  // squared has no line, only what the data makes of a second of it, which
  // at threshold stands out as clearly as squared reversals do: QPSK finds
  // its reversals (preamble, idle) as tones instead, and text by the line
  // of its fourth power.
  const bool qpsk = mode_.modulation == Modulation::Qpsk;
  Line line;
  bool tones = false;
  if (qpsk) {
    line = findReversals();
    tones = line.strength >= 1.0f;
  } else {
    line = findLine(2, true);
    line.strength /= 8.0f;
  }
  if (qpsk && line.strength < 1.0f) {
    line = findLine(4, false);
    line.strength /= 18.0f;  // the fourth power of noise is peakier
    // A second of it finds a station in text well above threshold. Just
    // after a station was lost near threshold, a line there is more often
    // noise: the symbols' own line brings the loop back instead.
    constexpr long kRecentSymbols = 512;
    if (offSymbols_ < kRecentSymbols) line.strength /= 2.0f;
  }
  const double baud = symbolRate();
  // While the loop seems to hold something: a squared line half a symbol
  // rate off (QPSK: a quarter) is a false lock's sign. QPSK reversals'
  // tones are unambiguous: unless a station has been held a while, the
  // loop holds nothing worth keeping (a preamble a little off can open DCD
  // for a moment), and the station is where the tones say.
  constexpr long kHeldSymbols = 128;
  // A QPSK loop locks as readily a quarter of the symbol rate off, where
  // the fourth power's line of the true carrier still stands out (not so
  // the tones: a steady carrier at an over's end looks like a pair there).
  const double farHz = (qpsk && !tones ? 0.2 : 0.4) * baud;
  const bool far = std::abs(line.offsetHz) >= farHz || (tones && heldSymbols_ < kHeldSymbols);
  if (farOnly && (line.strength < 1.5f || !far)) {
    confirmations_ = 0;
    return;
  }
  // A line must stand out three times in a row at the same place: a
  // window only partly filled with the signal, or noise, rarely does.
  const double at = offsetHz_ + line.offsetHz;
  if (line.strength >= 1.0f && std::abs(at - candidateHz_) < 2 * line.binHz) {
    ++confirmations_;
  } else {
    confirmations_ = 0;
  }
  candidateHz_ = line.strength >= 1.0f ? at : 1e9;
  if (confirmations_ < 3) return;
  if (std::abs(line.offsetHz) < 1.5 * line.binHz) {
    // The carrier is on the line already (the operator tuned the station
    // in, or it was moved here a moment ago and the line now peaks a bin
    // aside): found here, as if moved onto it. The symbols' own line
    // corrects the last fraction of a hertz.
    lastJumpStrength_ = std::max(lastJumpStrength_, line.strength);
    return;
  }
  // Once moved onto a line, only a clearer one moves the carrier again
  // for a while: the loops need time to pull in and the squelch to open.
  if (line.strength < lastJumpStrength_) return;
  confirmations_ = 0;
  fourthCount_ = 0;
  sinceFound_ = 0;
  lastJumpStrength_ = line.strength;
  if (farOnly) {
    // The loops held a false lock: start over on the true line.
    if (dcd_) setDcd(false);
    heldSymbols_ = 0;
  }
  const double before = offsetHz_;
  offsetHz_ = std::clamp(offsetHz_ + line.offsetHz, -reach(), reach());
  applyFrequency();
  // Re-mix what the window holds to the new frequency, so the next look
  // sees a sharp line at once.
  const double step = -2 * kPi * (offsetHz_ - before) * factor_ / kSampleRate;
  for (int age = 1; age <= kAcquireSize; ++age) {
    auto& w = acquireRing_[std::size_t((acquirePos_ - age + kAcquireSize) % kAcquireSize)];
    w *= std::polar(1.0f, float(-step * (age - 1)));
  }
}

void Receiver::trackFourthPower(std::complex<float> y) {
  // The acquisition's line comes from a second of signal and may miss by
  // a third of a hertz: at QPSK's threshold the decision-directed loop then
  // slips for many seconds before it pulls in. The fourth power of the
  // symbols (before the phase loop) over up to 256 symbols shows the
  // carrier's offset to a few hundredths of a hertz.
  constexpr int kMinSymbols = 64;
  // Line power over the mean of the bins: noise alone tops this in about
  // one look in 150.
  constexpr double kThreshold = 10.0;
  constexpr double kSmallest = 0.05;  // hertz; the phase loop takes up less
  const std::complex<float> p = Power(y, true);
  fourth_[std::size_t(fourthPos_)] = p / (std::abs(p) + 1e-30f);
  fourthPos_ = (fourthPos_ + 1) % kFourthSize;
  // While a signal is held, from when the acquisition found one (the code
  // check may take seconds to open the squelch at threshold), and while the
  // energy says a station is there though the squelch has closed: the line
  // then brings a loop that lost it back.
  fourthCount_ =
      dcd_ || lastJumpStrength_ > 0.5f || stationHeard() ? fourthCount_ + 1 : 0;
  // No station: a drift found on the last one no longer applies.
  if (fourthCount_ == 0) forgetDrift();
  if (fourthCount_ < kMinSymbols || fourthCount_ % kFourthEvery != 0) return;
  const int n = int(std::min<long>(fourthCount_, kFourthSize));
  const double baud = symbolRate();
  // The window is 256 symbols, so its line is the wider in hertz the
  // faster the rate: the steps, and the reach with them, scale with it. At
  // PSK124 the search then spans 6 Hz either side, which a station found
  // a hertz off and drifting 1 Hz/s stays within; 1.5 Hz did not.
  const double scale = std::max(1.0, baud / kReferenceRate);
  const double fourthStep = kFourthStep * scale;
  // All bins at once, sample by sample: the inner loop runs across the
  // bins and vectorises.
  constexpr int kBins = 2 * kFourthBins + 1;
  std::array<float, kBins> stepRe, stepIm, rotRe, rotIm, accRe{}, accIm{};
  for (int b = 0; b < kBins; ++b) {
    const double w = -2 * kPi * 4 * (b - kFourthBins) * fourthStep / baud;
    stepRe[std::size_t(b)] = float(std::cos(w));
    stepIm[std::size_t(b)] = float(std::sin(w));
    rotRe[std::size_t(b)] = 1;
    rotIm[std::size_t(b)] = 0;
  }
  for (int i = 0; i < n; ++i) {
    const std::complex<float> x = fourth_[std::size_t((fourthPos_ - n + i + kFourthSize) % kFourthSize)];
    for (std::size_t b = 0; b < std::size_t(kBins); ++b) {
      accRe[b] += rotRe[b] * x.real() - rotIm[b] * x.imag();
      accIm[b] += rotRe[b] * x.imag() + rotIm[b] * x.real();
      const float re = rotRe[b] * stepRe[b] - rotIm[b] * stepIm[b];
      rotIm[b] = rotRe[b] * stepIm[b] + rotIm[b] * stepRe[b];
      rotRe[b] = re;
    }
  }
  double best = 0, total = 0;
  int bestK = 0;
  for (int b = 0; b < kBins; ++b) {
    const double power = double(accRe[std::size_t(b)]) * accRe[std::size_t(b)] +
                         double(accIm[std::size_t(b)]) * accIm[std::size_t(b)];
    fourthPower_[std::size_t(b)] = power;
    total += power;
    if (power > best) best = power, bestK = b - kFourthBins;
  }
  const double mean = total / double(fourthPower_.size());
  if (best < kThreshold * mean || std::abs(bestK) == kFourthBins) {
    findDrift(n);
    return;
  }
  // At threshold a noise bin now and then outgrows the station's own line
  // for a moment: away from the carrier, a line must clearly beat the one
  // on it.
  constexpr int kNear = 2;
  constexpr double kBeat = 3.0;
  double here = 0;
  for (int b = -kNear; b <= kNear; ++b) here = std::max(here, fourthPower_[std::size_t(kFourthBins + b)]);
  if (std::abs(bestK) > kNear && best < kBeat * here) return;
  const double delta = PeakOffset(fourthPower_[std::size_t(bestK + kFourthBins - 1)], best,
                                  fourthPower_[std::size_t(bestK + kFourthBins + 1)]);
  const double offset = (bestK + delta) * fourthStep;
  if (std::abs(offset) < kSmallest * scale) return;
  // Over the first seconds the line is still weak: enough to correct what
  // the acquisition missed by, not to move further on it.
  constexpr double kEarlyReach = 0.5;  // hertz
  if (n < kFourthSize / 2 && std::abs(offset) > kEarlyReach * scale) return;
  moveByFourthPower(offset, 0);
}

void Receiver::forgetDrift() {
  drift_ = 0;
  driftLooks_.fill({});
}

void Receiver::moveByFourthPower(double offsetHz, double hzPerSecond) {
  const double baud = symbolRate();
  anchorHz_ += offsetHz;
  drift_ += hzPerSecond / baud;
  applyFrequency();
  // What the window holds, seen from the new frequency and drift.
  for (int age = 1; age <= kFourthSize; ++age) {
    auto& v = fourth_[std::size_t((fourthPos_ - age + kFourthSize) % kFourthSize)];
    const double t = (age - 1) / baud;
    v *= std::polar(1.0f, float(2 * kPi * 4 * (offsetHz * t - 0.5 * hzPerSecond * t * t)));
  }
}

void Receiver::findDrift(int n) {
  // A station that drifts away from a loop that lost it (or never caught
  // it) smears its line over the window: 1 Hz/s is 8 Hz of the fourth
  // power's turn over two seconds. Over the last two seconds, the line is
  // looked for as it would turn at trial drift rates up to 1.2 Hz/s. Where
  // two looks agree, the carrier moves onto the station and from then on
  // drifts with it ahead of the loop, which follows what is left.
  constexpr double kSeconds = 2.0, kRateStep = 0.1;  // hertz a second
  constexpr int kRates = 12;                          // either side
  // Line power over the mean bin's: noise alone tops it in a look now and
  // then, in two that agree hardly ever.
  constexpr double kThreshold = 14.0;
  // Not on a fading path, whose phase wanders like a drift.
  if (fadingKnown() && fadingShare() > 0.5f) {
    forgetDrift();
    return;
  }
  const double baud = symbolRate();
  const double now = double(sampleIndex_) / (kSps * baud);  // seconds
  const int m = std::min(n, int(std::lround(kSeconds * baud)));
  // The latest line seen at least `age` seconds ago, and not more than
  // two windows or the fourth power's whole ring ago.
  const double memory = std::max(2 * kSeconds, kFourthSize / baud);
  const auto latest = [&](double age) -> const DriftLine* {
    for (int i = 1; i <= kDriftLooks; ++i) {
      const DriftLine& look = driftLooks_[std::size_t((driftLook_ - i + kDriftLooks) % kDriftLooks)];
      if (!look.found) continue;
      if (now - look.seconds > memory) return nullptr;
      if (now - look.seconds >= age) return &look;
    }
    return nullptr;
  };
  // Twice a second at most until a line turns up: at PSK124 the search
  // would otherwise cost several per cent of the receiver's time.
  const int every = std::max(1, int(std::lround(0.5 * baud / kFourthEvery)));
  if (!latest(0) && ++driftSkips_ < every) return;
  driftSkips_ = 0;

  auto in = driftFft_.input();
  const auto out = driftFft_.output();
  const double binHz = baud / kDriftSize / 4;  // in carrier offset
  const int edge = kDriftSize / 2 - kDriftSize / 16;
  double best = 0;
  int bestK = 0, bestRate = 0;
  // Each trial rate's chirp is the last one's turned by one step's.
  for (int i = 0; i < m; ++i) {
    const double t = double(i - (m - 1)) / baud;  // seconds before now
    const double step = -2 * kPi * 2 * kRateStep * t * t;
    driftStep_[std::size_t(i)] = std::polar(1.0f, float(step));
    driftChirped_[std::size_t(i)] = fourth_[std::size_t((fourthPos_ - m + i + kFourthSize) % kFourthSize)] *
                                    std::polar(1.0f, float(-kRates * step));
  }
  std::fill(in.begin() + m, in.end(), std::complex<float>{});
  for (int r = -kRates; r <= kRates; ++r) {
    for (std::size_t i = 0; i < std::size_t(m); ++i) {
      in[i] = driftChirped_[i];
      driftChirped_[i] *= driftStep_[i];
    }
    driftFft_.execute();
    for (int k = -edge; k <= edge; ++k) {
      const double power = std::norm(out[std::size_t((k + kDriftSize) % kDriftSize)]);
      if (power > best) best = power, bestK = k, bestRate = r;
    }
  }
  const auto record = [&](const DriftLine& look) {
    driftLooks_[std::size_t(driftLook_)] = look;
    driftLook_ = (driftLook_ + 1) % kDriftLooks;
  };
  if (best < kThreshold * m) {
    record({});
    return;
  }
  // Where the station is and how it drifts, not how it does from the
  // carrier, which moves between looks.
  const double mixer = anchorHz_ + offsetHz_, relative = bestRate * kRateStep;
  DriftLine line{mixer + bestK * binHz, relative + drift_ * baud, now, true};
  const auto expected = [&](const DriftLine& last) {
    return last.atHz + 0.5 * (last.hzPerSecond + line.hzPerSecond) * (now - last.seconds);
  };
  // The fourth power folds offsets a quarter of the symbol rate apart: a
  // station drifting past an eighth of it is where the latest line's drift
  // says, not where it folds to. Without an earlier line, it drifted away
  // from where the loop held it: it is on the side it drifts to, unless
  // just behind the loop.
  const double fold = baud / 4;
  if (const DriftLine* last = latest(0)) {
    line.atHz += std::round((expected(*last) - line.atHz) / fold) * fold;
  } else if (const double off = line.atHz - mixer; off * relative < 0 && std::abs(off) > fold / 4) {
    line.atHz += std::copysign(fold, relative);
  }
  record(line);
  // Confirmed by a line in an earlier window: one that overlaps this one
  // passes some of the same noise. Half may overlap where the station
  // stands well over the floor; near threshold, two halves that share a
  // noise peak now and then agree on a drift that is not there.
  constexpr double kRateSpread = 0.25;  // hertz a second
  const bool clear = energySlow_ > 4.0f * noiseFloor_;
  const DriftLine* last = latest((clear ? 0.5 : 1.0) * m / baud);
  if (bestRate == 0 || !last || std::abs(line.hzPerSecond - last->hzPerSecond) > kRateSpread ||
      std::abs(line.atHz - expected(*last)) > std::max(4 * binHz, kRateSpread * (now - last->seconds)))
    return;
  driftLooks_.fill({});  // they saw the station from before the move
  moveByFourthPower(line.atHz - mixer, relative);
}

void Receiver::onSymbol(std::complex<float> y, std::complex<float> /*mid*/, ReceiverSink& sink) {
  const bool qpsk = mode_.modulation == Modulation::Qpsk;
  const std::complex<float> u = y * derotate_;

  // Tentative decision with the previous symbol's overlap taken out.
  const std::complex<float> v = u - amplitude_ * isi_ * lastDecision_;
  std::complex<float> decision;
  if (qpsk) {
    decision = std::abs(v.real()) >= std::abs(v.imag())
                   ? std::complex<float>(v.real() >= 0 ? 1.0f : -1.0f, 0)
                   : std::complex<float>(0, v.imag() >= 0 ? 1.0f : -1.0f);
  } else {
    decision = {v.real() >= 0 ? 1.0f : -1.0f, 0};
  }
  if (dcdSymbols_ < 4) amplitude_ = std::abs(v);
  // The loops, the estimates and the squelch judge the previous symbol
  // with both neighbours' overlap taken out: with QPSK the overlap turns a
  // symbol off its axis.
  const std::complex<float> cleaned = previousU_ - amplitude_ * isi_ * (beforeDecision_ + decision);
  std::complex<float> settled;
  if (qpsk) {
    settled = std::abs(cleaned.real()) >= std::abs(cleaned.imag())
                  ? std::complex<float>(cleaned.real() >= 0 ? 1.0f : -1.0f, 0)
                  : std::complex<float>(0, cleaned.imag() >= 0 ? 1.0f : -1.0f);
  } else {
    settled = {cleaned.real() >= 0 ? 1.0f : -1.0f, 0};
  }
  const std::complex<float> rotated = cleaned * std::conj(settled);
  const double phaseError = std::atan2(double(rotated.imag()), double(rotated.real()));
  amplitude_ += (rotated.real() - amplitude_) / 16.0f;
  amplitude_ = std::max(amplitude_, 1e-12f);
  measureFading(std::abs(cleaned));
  noise_ +=
      (std::max(std::norm(cleaned - amplitude_ * settled), 1e-3f * amplitude_ * amplitude_) - noise_) / 32.0f;
  updateDcd(cleaned);
  const double turn = strippedTurn(cleaned);
  previousPhase_ = phase_;
  previousU_ = u;
  beforeDecision_ = lastDecision_;
  lastDecision_ = decision;

  // Wide while pulling in, narrow once a signal has been held a while: a
  // narrow loop's phase is much cleaner at low SNR.
  const double settle = std::min(1.0, double(heldSymbols_) / 64.0);
  // QPSK's decisions are noisy at its threshold: there its loop starts
  // less wide, and once settled its frequency integrator learns slowly,
  // or the noisy decisions walk it off the station for seconds. Well above
  // threshold its decisions are clean, and it pulls in and follows a drift
  // as BPSK's does. Told by the energy over the noise floor, which does not
  // depend on the loop's own lock: about 2 at threshold, clean from 8 up
  // (some 8 dB above it), on a steady path only.
  const double overFloor = noiseFloor_ > 0 ? energySlow_ / noiseFloor_ : 0.0;  // 0: not known yet
  const double steady = 1.0 - fadingShare();
  const double clean = qpsk ? std::clamp((overFloor - 4.0) / 4.0, 0.0, 1.0) * steady : 1.0;
  const double widePhase = 0.12 + (0.2 - 0.12) * clean, wideFrequency = 0.006 + (0.015 - 0.006) * clean;
  const double narrowFrequency = kQpskFrequencyGain + (kFrequencyGain - kQpskFrequencyGain) * clean;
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
  const bool present = energyFast_ > 0.5f * signalEnergy_;
  const double hertzScale = std::min(1.0, kReferenceRate / symbolRate());
  const double midStart = qpsk ? std::max(5.0, 10.0 * hertzScale) : 7.0;
  const double wellOver = std::clamp((overFloor - midStart) / 4.0, 0.0, 1.0);
  const double midway = dcd_ && present ? wellOver *
                                              std::clamp((24.0 - overFloor) / 8.0, 0.0, 1.0) *
                                              (qpsk && !fadingKnown() ? 1.0 : steady)
                                        : 0.0;
  const double midPhase = qpsk ? std::max(kPhaseGain, kMidPhaseGain * hertzScale) : kMidPhaseGain;
  const double midFrequency =
      qpsk ? std::max(narrowFrequency, kMidFrequencyGain * hertzScale * hertzScale) : kMidFrequencyGain;
  const double settledPhase = kPhaseGain + (midPhase - kPhaseGain) * midway;
  const double settledFrequency = narrowFrequency + (midFrequency - narrowFrequency) * midway;
  const double phaseGain = widePhase + (settledPhase - widePhase) * settle;
  const double frequencyGain = wideFrequency + (settledFrequency - wideFrequency) * settle;

  heldSymbols_ = dcd_ ? heldSymbols_ + 1 : 0;
  ++sinceFound_;
  offSymbols_ = dcd_ ? 0 : offSymbols_ + 1;
  phase_ = Wrap(phase_ + phaseGain * phaseError);
  // A clean signal can hold the loop halfway between two of its phases
  // (its modulation stripped, the symbols agree; the lock says across the
  // axes), where the errors either way cancel and no noise breaks the tie:
  // a whole over is then lost. Turned onto the nearest phase, it locks; what
  // was decoded before is not text.
  if (!dcd_ && phaseFast_ > 0.5f && lockFast_ < -0.5f) {
    phase_ = Wrap(phase_ + kPi / (qpsk ? 4.0 : 2.0));
    lockFast_ = 0;
    sinceFound_ = 0;
  }
  derotate_ = std::polar(1.0f, float(-phase_));
  const double baud = symbolRate();
  // A third integrator learns a steady drift (up to 2 Hz/s) so that the
  // narrow loop follows it without a standing phase error.
  // QPSK's decisions are too noisy at its threshold to learn a ramp from,
  // and a ramp learnt while clean is forgotten when it no longer is.
  const double rampGain = (2e-4 + (kRampGain - 2e-4) * settle) * clean +
                          (qpsk ? 0.0 : (kMidRampGain - kRampGain) * settle * midway);
  const double maxRamp = 2.0 / baud;  // hertz a symbol
  rate_ = dcd_ ? std::clamp(rate_ + rampGain * phaseError * baud / (2 * kPi), -maxRamp, maxRamp) : 0.0;
  rate_ -= rate_ * (1.0 - clean) / 32.0;
  {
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
    const double strength = std::clamp((overFloor - 16.0) / 16.0, 0.0, 1.0);
    const double strong = strength * steady;
    // The quarter-symbol detector (onDecimated) is slow and blind to the
    // decisions, so it does not chase a fade's phase as the loop's fast
    // terms would: until the fading measure has seen the path, it takes a
    // signal as steady, and acts from 8 times the floor. At PSK16 a station
    // drifting 1 Hz/s is otherwise an eighth of the symbol rate away
    // before then, and at PSK62 one found a hertz off drifts out of the
    // decision loop's reach before it pulls in.
    const double early = std::clamp((overFloor - 8.0) / 8.0, 0.0, 1.0);
    strong_ = qpsk && afc_ ? (fadingKnown() ? strong : early) : 0.0;
    const double error = turn * baud / (2 * kPi) * strong;
    if (dcd_) rate_ = std::clamp(rate_ + kTurnRampGain * error, -maxRamp, maxRamp);
    offsetHz_ += kTurnFrequencyGain * error;
  }
  // Near QPSK's threshold many phase errors are wrong decisions, up to an
  // eighth of a turn, and walk the narrow loop's frequency term. Clipped,
  // they weigh little more than the true small errors: at PSK62 and PSK124
  // this halves the errors at threshold. Not where the loop may be wide,
  // which must follow a drift with the larger errors it needs, nor on a
  // strong signal, which it must pull in.
  const double errorClip = qpsk ? kQpskFrequencyClip + (kPi / 4 - kQpskFrequencyClip) * wellOver : kPi;
  offsetHz_ += frequencyGain * std::clamp(phaseError, -errorClip, errorClip) * baud / (2 * kPi) + rate_ + drift_;
  offsetHz_ = std::clamp(offsetHz_, -reach(), reach());
  if (afc_ && dcd_) {
    // Holding a station: the AFC follows it wherever it drifts.
    anchorHz_ += offsetHz_;
    offsetHz_ = 0;
  }
  applyFrequency();

  // The scope shows the same cleaned symbol, one behind.
  const std::complex<float> folded = Power(cleaned, qpsk);
  sink.onScope(ScopeByte(std::arg(folded) / (qpsk ? 4.0 : 2.0)));

  if (qpsk && afc_) trackFourthPower(y);

  std::array<float, 4> scores;
  const bool scored = detector_.push(u, amplitude_, noise_, scores);
  if (qpsk && !hardDecisions_) {
    // The detector has scored this symbol as each step from one phase to
    // the next, the overlap of the previous symbol's pulse taken out.
    ++decodedSymbols_;
    // A path that cannot slip loses every symbol after one; one that slips
    // too easily turns noise into slips. A steady signal's loop slips very
    // rarely; on a fading path the phase wanders and the loop slips often.
    // So does one that has just found its station, until it has held it
    // a thousand symbols.
    const float settling = 1.0f - std::min(1.0f, float(heldSymbols_) / kSettlingSymbols);
    const float slipCost =
        ViterbiDecoder::kSteadySlipCost +
        (ViterbiDecoder::kFadedSlipCost - ViterbiDecoder::kSteadySlipCost) * std::max(fadingShare(), settling);
    if (const auto bit = viterbi_->pushSymbol(detector_.lastBranches(), slipCost)) {
      // The decoded bits, encoded again, against the pairs the detector
      // saw at the same symbol: with the full traceback behind them, a
      // steadier sign of a signal held than the quick check.
      const long symbol = decodedSymbols_ - 1 - viterbi_->delay();
      const std::uint8_t expected = decodedEncoder_.push(*bit);
      if (symbol >= 0 && symbol < pairCount_ && pairCount_ - symbol <= long(pairs_.size())) {
        const std::uint8_t received = pairs_[std::size_t(symbol % long(pairs_.size()))];
        const int wrong = ((expected ^ received) & 1) + ((expected ^ received) >> 1 & 1);
        decodedErrors_ += (0.5f * float(wrong) - decodedErrors_) / 32.0f;
        decodedErrorsSlow_ += (0.5f * float(wrong) - decodedErrorsSlow_) / 128.0f;
      }
      onBit(*bit, sink);
    }
  }
  if (scored) onShiftScores(scores, sink);
}

void Receiver::onShiftScores(const std::array<float, 4>& scores, ReceiverSink& sink) {
  if (mode_.modulation == Modulation::Bpsk) {
    onBit(scores[0] > scores[1], sink);  // a steady carrier is a one
    return;
  }
  std::array<float, 4> pair;
  for (int p = 0; p < 4; ++p) pair[std::size_t(p)] = scores[shiftOfPair_[std::size_t(p)]];
  // Pair index is (g0 << 1) | g1; positive soft values are ones.
  const float soft0 = std::max(pair[2], pair[3]) - std::max(pair[0], pair[1]);
  const float soft1 = std::max(pair[1], pair[3]) - std::max(pair[0], pair[2]);
  const std::uint8_t hard = std::uint8_t((soft0 > 0 ? 2 : 0) | (soft1 > 0 ? 1 : 0));
  const auto bit =
      hardDecisions_ ? viterbi_->push(soft0 > 0 ? 1.0f : -1.0f, soft1 > 0 ? 1.0f : -1.0f) : std::nullopt;
  // Code check: decoded bits, encoded again, should give the pairs that
  // were received; noise, or a carrier loop locked a quarter of the
  // symbol rate off, gives pairs no code sequence explains. A second
  // decoder with a short memory answers this sooner than the main one.
  pairs_[std::size_t(pairCount_ % long(pairs_.size()))] = hard;
  ++pairCount_;
  if (const auto quick = checkDecoder_->push(soft0, soft1)) {
    const long step = pairCount_ - 1 - checkDecoder_->delay();
    const std::uint8_t expected = checkEncoder_.push(*quick);
    const std::uint8_t received = pairs_[std::size_t(step % long(pairs_.size()))];
    const int wrong = ((expected ^ received) & 1) + ((expected ^ received) >> 1 & 1);
    codeErrors_ += (0.5f * float(wrong) - codeErrors_) / 8.0f;
    // A steady carrier is a valid code sequence too (all ones); text is not.
    ones_ += ((*quick ? 1.0f : 0.0f) - ones_) / 32.0f;
    codeErrorsSlow_ += (0.5f * float(wrong) - codeErrorsSlow_) / 32.0f;
  }
  if (!bit) return;
  onBit(*bit, sink);
}

void Receiver::onBit(bool bit, ReceiverSink& sink) {
  if (skipBits_ > 0) {
    --skipBits_;
    return;
  }
  // Bits wait a little before they become text, so that the squelch can
  // drop what the noise after a signal's end made of them.
  bits_[std::size_t(bitsHead_)] = bit;
  bitsHead_ = (bitsHead_ + 1) % int(bits_.size());
  if (bitsHeld_ < int(bits_.size())) {
    ++bitsHeld_;
    return;
  }
  if (const auto byte = varicode_.push(bits_[std::size_t(bitsHead_)]))
    if (monitor_ || !squelch_ || dcd_) sink.onText(*byte);
}

void Receiver::setDcd(bool on) {
  dcd_ = on;
  if (squelch_ && !monitor_) {
    bitsHeld_ = 0;
    varicode_.reset();
    // Bits come out of the decoders well after their symbols: what they
    // hold when the squelch opens is already the signal, except what they
    // made of symbols from before the carrier was found and the loops had
    // a moment to settle.
    constexpr long kSettleSymbols = 16;
    if (on)
      skipBits_ = int(std::clamp(decodeDelay() - (sinceFound_ - kSettleSymbols), 0L, long(decodeDelay())));
  }
}

double Receiver::strippedTurn(std::complex<float> cleaned) {
  // The symbol with its modulation stripped (squared for BPSK, to the
  // fourth power for QPSK), in the mixer's frame: the phase loop's own
  // steps put back, so that only the frequency error turns it.
  const bool qpsk = mode_.modulation == Modulation::Qpsk;
  const double order = qpsk ? 4.0 : 2.0;
  const std::complex<float> stripped = Power(cleaned, qpsk) * std::polar(1.0f, float(order * previousPhase_));
  const std::complex<float> c = stripped * std::conj(lastStripped_);
  lastStripped_ = stripped;
  return std::abs(c) > 0 ? std::arg(c) / order : 0.0;
}

void Receiver::measureFading(float magnitude) {
  // A station that appears after a while of noise starts the measure
  // afresh: its rise from the noise is no fade. Nothing counts as heard
  // before the floor is known.
  unheardSymbols_ = noiseFloor_ > 0 && stationHeard() ? 0 : unheardSymbols_ + 1;
  // A path fades at its own pace in seconds, whatever the symbol rate.
  const double baud = symbolRate();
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

bool Receiver::fadingKnown() const { return swingSymbols_ > std::lround(kSwingKnownSeconds * symbolRate()); }

float Receiver::fadingShare() const {
  return std::clamp((std::sqrt(swing_) - kSteadySwing) / (kFadingSwing - kSteadySwing), 0.0f, 1.0f);
}

bool Receiver::stationHeard() const {
  // At QPSK's threshold a station lifts the energy to about twice the floor.
  return energySlow_ > 1.6f * (noiseFloor_ + 1e-30f);
}

bool Receiver::codeHolds() const {
  if (hardDecisions_) return codeErrorsSlow_ <= 0.35f;
  // At threshold the decoder's error events lift the quick average for a
  // moment; closing there would lose more text than the event spoils. While
  // the energy says the station is still there, only a lock lost for
  // seconds (the check near what noise gives) closes.
  return stationHeard() ? decodedErrorsSlow_ <= 0.28f : decodedErrors_ <= 0.35f;
}

void Receiver::updateDcd(std::complex<float> u) {
  const bool qpsk = mode_.modulation == Modulation::Qpsk;
  // Phase-ness: with the modulation stripped, successive symbols of a PSK
  // signal agree; noise does not. Independent of the carrier loop.
  const std::complex<float> powered = Power(u, qpsk);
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
  reversalLockFast_ += (squared.real() / (std::abs(squared) + 1e-30f) - reversalLockFast_) / 8.0f;
  lockSlow_ += (locked - lockSlow_) / 32.0f;
  phaseSlow_ += (agreement - phaseSlow_) / 32.0f;

  // Energy against the noise floor, learnt only while nothing looks like
  // a signal.
  const float e = std::norm(u);
  energyFast_ += (e - energyFast_) / 8.0f;
  energySlow_ += (e - energySlow_) / 32.0f;
  if (dcd_) signalEnergy_ += (e - signalEnergy_) / 32.0f;
  // The floor is learnt through the wide filter, which passes a signal
  // anywhere in the AFC's range at full strength: so a signal not yet
  // pulled in cannot creep into it.
  ++dcdSymbols_;
  if (++floorSymbols_ <= 32) {
    wideFloor_ += (wideEnergy_ - wideFloor_) / float(floorSymbols_);
    return;
  }
  if (!dcd_ && wideEnergy_ < 2.0f * wideFloor_) wideFloor_ += (wideEnergy_ - wideFloor_) / 64.0f;
  noiseFloor_ = wideFloor_ * noiseGain_;
  const float floor = noiseFloor_ + 1e-30f;
  const float open = qpsk ? 0.12f : 0.35f, close = qpsk ? -1.0f : 0.15f;
  // QPSK's fourth power is too noisy for a quick look: it opens on the
  // code check, or at once on reversals. The main decoder's own check comes
  // a traceback late but holds for long codes, whose quick check is weak at
  // threshold; its bits are still on their way out when it opens.
  const bool reversals = reversalsFast_ > 0.35f && reversalLockFast_ > 0.5f;
  const bool looksLikePsk =
      qpsk ? (phaseSlow_ > 0.05f && codeErrors_ < 0.15f && codeErrorsSlow_ < 0.25f && ones_ < 0.85f) ||
                 (!hardDecisions_ && decodedErrors_ < 0.2f && ones_ < 0.85f) || reversals
           : phaseFast_ > open && lockFast_ > 0.5f;
  // The main decoder's check is slow and sure: at QPSK's threshold the
  // signal barely doubles the energy, so it opens on a steadier average.
  const bool decodedHolds =
      qpsk && !hardDecisions_ && decodedErrors_ < 0.2f && ones_ < 0.85f && stationHeard();
  if (!dcd_ && ((energyFast_ > 2.5f * floor && looksLikePsk) || decodedHolds)) {
    setDcd(true);
    signalEnergy_ = energyFast_;
    phaseSlow_ = std::max(phaseSlow_, phaseFast_);
    codeErrorsSlow_ = std::min({codeErrorsSlow_, codeErrors_, 0.2f});
    decodedErrors_ = std::min(decodedErrors_, 0.2f);
    decodedErrorsSlow_ = std::min(decodedErrorsSlow_, 0.2f);
  } else if (dcd_ && ((qpsk ? energySlow_ : energyFast_) < 1.5f * floor || phaseSlow_ < close ||
                      (energyFast_ < 0.06f * signalEnergy_ && phaseFast_ < 0.3f) || (qpsk && !codeHolds()))) {
    setDcd(false);
  }
}

}  // namespace dsp
