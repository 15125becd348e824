#include "code_check.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {
// Bits in which two coded pairs differ.
int PairErrors(std::uint8_t expected, std::uint8_t received) {
  return ((expected ^ received) & 1) + ((expected ^ received) >> 1 & 1);
}
}  // namespace

void CodeCheck::configure(const Mode& mode) {
  const ConvolutionalCode& code = CodeFor(mode.constraintLength);
  if (mode.modulation == Modulation::Qpsk) {
    checkEncoder_ = ConvolutionalEncoder(code);
    trellis_.setCode(code);
    // Kept for the same code: a band channel changes rate without allocating.
    if (checkDecoder_ && checkDecoder_->code().constraintLength == mode.constraintLength)
      checkDecoder_->reset();
    else
      checkDecoder_ = std::make_unique<ViterbiDecoder>(code, 3 * mode.constraintLength);
  } else {
    checkDecoder_.reset();
  }
  decodedEncoder_ = ConvolutionalEncoder(code);
}

void CodeCheck::reset() {
  if (checkDecoder_) checkDecoder_->reset();
  checkEncoder_.reset();
  decodedEncoder_.reset();
  pairCount_ = 0;
  codeErrors_ = codeErrorsSlow_ = decodedErrors_ = decodedErrorsSlow_ = 0.5f;
  trellis_.reset();
  leftFast_ = sureFast_ = leftSlow_ = sureSlow_ = 0;
  trellisErrors_ = trellisErrorsSlow_ = kTrellisStart;
  trellisOnes_ = 0.5f;
  decodedSymbols_ = 0;
  ones_ = 0.5f;
}

void CodeCheck::pushPair(float soft0, float soft1) {
  // Pair index is (g0 << 1) | g1; positive soft values are ones.
  const std::uint8_t hard = std::uint8_t((soft0 > 0 ? 2 : 0) | (soft1 > 0 ? 1 : 0));
  pairs_[std::size_t(pairCount_ % long(pairs_.size()))] = hard;
  ++pairCount_;
  // What the best path leaves unexplained against how sure the bits came,
  // each averaged alike: a station's first strong pairs outweigh the noise
  // before them at once.
  const float left = 0.5f * trellis_.push(soft0, soft1);
  const float sure = 0.5f * (std::abs(soft0) + std::abs(soft1));
  leftFast_ += (left - leftFast_) / 8.0f;
  sureFast_ += (sure - sureFast_) / 8.0f;
  leftSlow_ += (left - leftSlow_) / 32.0f;
  sureSlow_ += (sure - sureSlow_) / 32.0f;
  if (sureFast_ > 0) trellisErrors_ = leftFast_ / sureFast_;
  if (sureSlow_ > 0) trellisErrorsSlow_ = leftSlow_ / sureSlow_;
  trellisOnes_ += ((trellis_.newestBit() ? 1.0f : 0.0f) - trellisOnes_) / 32.0f;
  if (const auto quick = checkDecoder_->push(soft0, soft1)) {
    const long step = pairCount_ - 1 - checkDecoder_->delay();
    const std::uint8_t expected = checkEncoder_.push(*quick);
    const int wrong = PairErrors(expected, pairs_[std::size_t(step % long(pairs_.size()))]);
    codeErrors_ += (0.5f * float(wrong) - codeErrors_) / 8.0f;
    // A steady carrier is a valid code sequence too (all ones); text is not.
    ones_ += ((*quick ? 1.0f : 0.0f) - ones_) / 32.0f;
    codeErrorsSlow_ += (0.5f * float(wrong) - codeErrorsSlow_) / 32.0f;
  }
}

void CodeCheck::checkDecoded(bool bit, long delay) {
  // With the full traceback behind them, a steadier sign of a signal held
  // than the quick check.
  const long symbol = decodedSymbols_ - 1 - delay;
  const std::uint8_t expected = decodedEncoder_.push(bit);
  if (symbol >= 0 && symbol < pairCount_ && pairCount_ - symbol <= long(pairs_.size())) {
    const int wrong = PairErrors(expected, pairs_[std::size_t(symbol % long(pairs_.size()))]);
    decodedErrors_ += (0.5f * float(wrong) - decodedErrors_) / 32.0f;
    decodedErrorsSlow_ += (0.5f * float(wrong) - decodedErrorsSlow_) / 128.0f;
  }
}

bool CodeCheck::holds(bool hardDecisions, bool stationHeard) const {
  if (hardDecisions) return codeErrorsSlow_ <= 0.35f;
  // At threshold the decoder's error events lift the quick average for a
  // moment; closing there would lose more text than the event spoils. While
  // the energy says the station is still there, only a lock lost for
  // seconds (the check near what noise gives) closes.
  return stationHeard ? decodedErrorsSlow_ <= 0.28f : decodedErrors_ <= 0.35f;
}

void CodeCheck::forget() {
  codeErrors_ = codeErrorsSlow_ = decodedErrors_ = decodedErrorsSlow_ = 0.5f;
  trellisErrors_ = trellisErrorsSlow_ = kTrellisStart;
  leftFast_ = kTrellisStart * sureFast_;
  leftSlow_ = kTrellisStart * sureSlow_;
}

void CodeCheck::onOpen() {
  codeErrorsSlow_ = std::min({codeErrorsSlow_, codeErrors_, 0.2f});
  decodedErrors_ = std::min(decodedErrors_, 0.2f);
  decodedErrorsSlow_ = std::min(decodedErrorsSlow_, 0.2f);
}

}  // namespace dsp
