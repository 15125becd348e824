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
// Symbols of trellis look-ahead: the pulse overlaps one neighbour a side,
// so a short window already decides as well as a long one.
constexpr int kDetectorDelay = 12;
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
  carrier_.set(hz);
  phase_ = 0;
  derotate_ = {1, 0};
  rate_ = 0;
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
  squelch_.configure(mode_.modulation, hardDecisions_, symbolRate(), float(matchedNoise / wideNoise));
  search_.configure(mode_.modulation, factor_, wide_);
  search_.reset();
  driftSearch_.configure(symbolRate());
  driftSearch_.reset();

  const bool qpsk = mode_.modulation == Modulation::Qpsk;
  detector_.configure(qpsk ? 4 : 2, isi_, kDetectorDelay);
  makeDecoder();
  if (qpsk)
    for (std::uint8_t pair = 0; pair < 4; ++pair)
      shiftOfPair_[pair] = std::uint8_t(QpskQuarterTurns(pair, mode_.reverse));
  codeCheck_.configure(mode_);
  varicode_.reset();
  bitsHeld_ = skipBits_ = 0;
  sinceFound_ = 0;

  history_.fill({});
  historyPos_ = 0;
  clock_.reset();
  lastPower_ = {};
  fllPower_ = 0;
  phase_ = 0;
  derotate_ = {1, 0};
  lastDecision_ = beforeDecision_ = {1, 0};
  previousU_ = {};
  previousPhase_ = 0;
  lastStripped_ = {};
  amplitude_ = 0;
  noise_ = 1;
  heldSymbols_ = 0;
  offSymbols_ = 1000;
  rate_ = 0;
  squelch_.reset();
  strong_ = 0;
  quarterPowers_.fill({});
  quarterPos_ = 0;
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
      carrier_.nudge(strong_ * symbolRate() / (2 * kPi * kSps * kQuarterFllSymbols) * std::clamp(turn, -1.0f, 1.0f));
    }
    // Only while a signal is held: before that the acquisition above
    // needs a steady mixer to see a sharp line. QPSK's fourth power through
    // the wide filter is too noisy at its threshold; the symbols' own line
    // serves instead (trackFourthPower).
    if (squelch_.open() && !qpsk)
      carrier_.nudge(outputRate / (order * 2 * kPi * kFllSymbols * kSps) * std::clamp(error, -1.0f, 1.0f));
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
  if (squelch_.startingUp()) amplitude_ = std::abs(v);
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
  squelch_.measureFading(std::abs(cleaned));
  noise_ +=
      (std::max(std::norm(cleaned - amplitude_ * settled), 1e-3f * amplitude_ * amplitude_) - noise_) / 32.0f;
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
  const double overFloor = squelch_.noiseFloor() > 0 ? squelch_.energySlow() / squelch_.noiseFloor() : 0.0;  // 0: not known yet
  const double steady = 1.0 - squelch_.fadingShare();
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
  const bool present = squelch_.present();
  const double hertzScale = std::min(1.0, kReferenceRate / symbolRate());
  const double midStart = qpsk ? std::max(5.0, 10.0 * hertzScale) : 7.0;
  const double wellOver = std::clamp((overFloor - midStart) / 4.0, 0.0, 1.0);
  const double midway = squelch_.open() && present ? wellOver *
                                              std::clamp((24.0 - overFloor) / 8.0, 0.0, 1.0) *
                                              (qpsk && !squelch_.fadingKnown() ? 1.0 : steady)
                                        : 0.0;
  const double midPhase = qpsk ? std::max(kPhaseGain, kMidPhaseGain * hertzScale) : kMidPhaseGain;
  const double midFrequency =
      qpsk ? std::max(narrowFrequency, kMidFrequencyGain * hertzScale * hertzScale) : kMidFrequencyGain;
  const double settledPhase = kPhaseGain + (midPhase - kPhaseGain) * midway;
  const double settledFrequency = narrowFrequency + (midFrequency - narrowFrequency) * midway;
  const double phaseGain = widePhase + (settledPhase - widePhase) * settle;
  const double frequencyGain = wideFrequency + (settledFrequency - wideFrequency) * settle;

  heldSymbols_ = squelch_.open() ? heldSymbols_ + 1 : 0;
  ++sinceFound_;
  offSymbols_ = squelch_.open() ? 0 : offSymbols_ + 1;
  phase_ = Wrap(phase_ + phaseGain * phaseError);
  derotate_ = std::polar(1.0f, float(-phase_));
  const double baud = symbolRate();
  // A third integrator learns a steady drift (up to 2 Hz/s) so that the
  // narrow loop follows it without a standing phase error.
  // QPSK's decisions are too noisy at its threshold to learn a ramp from,
  // and a ramp learnt while clean is forgotten when it no longer is.
  const double rampGain = (2e-4 + (kRampGain - 2e-4) * settle) * clean +
                          (qpsk ? 0.0 : (kMidRampGain - kRampGain) * settle * midway);
  const double maxRamp = 2.0 / baud;  // hertz a symbol
  rate_ = squelch_.open() ? std::clamp(rate_ + rampGain * phaseError * baud / (2 * kPi), -maxRamp, maxRamp) : 0.0;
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
    strong_ = qpsk && afc() ? (squelch_.fadingKnown() ? strong : early) : 0.0;
    const double error = turn * baud / (2 * kPi) * strong;
    if (squelch_.open()) rate_ = std::clamp(rate_ + kTurnRampGain * error, -maxRamp, maxRamp);
    carrier_.nudge(kTurnFrequencyGain * error);
  }
  // Near QPSK's threshold many phase errors are wrong decisions, up to an
  // eighth of a turn, and walk the narrow loop's frequency term. Clipped,
  // they weigh little more than the true small errors: at PSK62 and PSK124
  // this halves the errors at threshold. Not where the loop may be wide,
  // which must follow a drift with the larger errors it needs, nor on a
  // strong signal, which it must pull in.
  const double errorClip = qpsk ? kQpskFrequencyClip + (kPi / 4 - kQpskFrequencyClip) * wellOver : kPi;
  carrier_.nudge(frequencyGain * std::clamp(phaseError, -errorClip, errorClip) * baud / (2 * kPi) + rate_ + driftSearch_.drift());
  carrier_.keepInReach();
  // Holding a station: the AFC follows it wherever it drifts.
  if (afc() && squelch_.open()) carrier_.follow();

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

  std::array<float, 4> scores;
  const bool scored = detector_.push(u, amplitude_, noise_, scores);
  if (qpsk && !hardDecisions_) {
    // The detector has scored this symbol as each step from one phase to
    // the next, the overlap of the previous symbol's pulse taken out.
    codeCheck_.countSymbol();
    // A path that cannot slip loses every symbol after one; one that slips
    // too easily turns noise into slips. A steady signal's loop slips very
    // rarely; on a fading path the phase wanders and the loop slips often.
    // So does one that has just found its station, until it has held it
    // a thousand symbols.
    const float settling = 1.0f - std::min(1.0f, float(heldSymbols_) / kSettlingSymbols);
    const float slipCost =
        ViterbiDecoder::kSteadySlipCost +
        (ViterbiDecoder::kFadedSlipCost - ViterbiDecoder::kSteadySlipCost) * std::max(squelch_.fadingShare(), settling);
    if (const auto bit = viterbi_->pushSymbol(detector_.lastBranches(), slipCost)) {
      // The decoded bits, encoded again, against the pairs the detector
      // saw at the same symbol.
      codeCheck_.checkDecoded(*bit, viterbi_->delay());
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
  const auto bit =
      hardDecisions_ ? viterbi_->push(soft0 > 0 ? 1.0f : -1.0f, soft1 > 0 ? 1.0f : -1.0f) : std::nullopt;
  codeCheck_.pushPair(soft0, soft1);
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
    if (monitor_ || !squelchOn_ || squelch_.open()) sink.onText(*byte);
}

void Receiver::setDcd(bool on) {
  squelch_.setOpen(on);
  if (squelchOn_ && !monitor_) {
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

}  // namespace dsp
