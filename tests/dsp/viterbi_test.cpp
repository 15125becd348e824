// The QPSK convolutional codes and the soft-decision Viterbi decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "channel.h"
#include "convolutional.h"

namespace dsp {
namespace {

constexpr int kConstraintLengths[] = {5, 7, 8, 9};

// Smallest weight of a coded path that leaves the zero state and comes
// back to it: a shortest-path search over the trellis.
int FreeDistance(const ConvolutionalCode& code) {
  const int states = 1 << (code.constraintLength - 1);
  const auto weight = [&](std::uint32_t reg) {
    return std::popcount(reg & code.generator0) % 2 + std::popcount(reg & code.generator1) % 2;
  };
  std::vector<int> best(std::size_t(states), 1 << 20);
  best[1] = weight(1);  // the first step must take a 1 out of state 0
  int answer = 1 << 20;
  for (int round = 0; round < 64; ++round) {
    std::vector<int> next(std::size_t(states), 1 << 20);
    for (int s = 0; s < states; ++s) {
      if (best[std::size_t(s)] >= answer) continue;
      for (int bit = 0; bit < 2; ++bit) {
        const std::uint32_t reg = std::uint32_t(s << 1 | bit);
        const int ns = int(reg) & (states - 1);
        const int w = best[std::size_t(s)] + weight(reg);
        if (ns == 0)
          answer = std::min(answer, w);
        else
          next[std::size_t(ns)] = std::min(next[std::size_t(ns)], w);
      }
    }
    best = next;
  }
  return answer;
}

TEST(Convolutional, CodesHaveTheirStatedFreeDistance) {
  for (int k : kConstraintLengths) {
    const ConvolutionalCode& code = CodeFor(k);
    EXPECT_EQ(code.constraintLength, k);
    EXPECT_EQ(FreeDistance(code), code.freeDistance) << "K=" << k;
  }
  EXPECT_EQ(CodeFor(5).generator0, 0x17u);  // the field's QPSK31 code
  EXPECT_EQ(CodeFor(5).generator1, 0x19u);
  EXPECT_EQ(CodeFor(6).constraintLength, 5);
}

TEST(Convolutional, QpskIdleIsReversalsAndSoftBitsReadTheSteps) {
  ConvolutionalEncoder encoder(CodeFor(5));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(encoder.push(false), 0);
  EXPECT_EQ(QpskShift(0, false), std::complex<float>(-1, 0));
  // Coded ones, the postamble, are a steady carrier with this code.
  for (int i = 0; i < 5; ++i) encoder.push(true);
  EXPECT_EQ(QpskShift(encoder.push(true), false), std::complex<float>(1, 0));
  for (bool reverse : {false, true}) {
    std::set<std::pair<float, float>> steps;
    for (std::uint8_t pair = 0; pair < 4; ++pair) {
      const std::complex<float> step = QpskShift(pair, reverse);
      steps.insert({step.real(), step.imag()});
      float s0 = 0, s1 = 0;
      QpskSoftBits(step * 3.0f, reverse, s0, s1);
      EXPECT_EQ(s0 > 0, (pair & 2) != 0) << int(pair) << " reverse " << reverse;
      EXPECT_EQ(s1 > 0, (pair & 1) != 0) << int(pair) << " reverse " << reverse;
    }
    EXPECT_EQ(steps.size(), 4u);
  }
  EXPECT_EQ(QpskShift(2, true), std::conj(QpskShift(2, false)));
  EXPECT_NE(QpskShift(2, true), QpskShift(2, false));
}

std::vector<bool> RandomBits(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::vector<bool> bits(n);
  for (std::size_t i = 0; i < n; ++i) bits[i] = engine() & 1;
  return bits;
}

// Encodes bits plus a tail of zeros that pushes them through the decoder,
// as soft values +-1 (scaled).
std::vector<float> EncodeSoft(const ConvolutionalCode& code, const std::vector<bool>& bits, int tail) {
  ConvolutionalEncoder encoder(code);
  std::vector<float> soft;
  auto put = [&](bool bit) {
    const std::uint8_t pair = encoder.push(bit);
    soft.push_back((pair & 2) ? 1.0f : -1.0f);
    soft.push_back((pair & 1) ? 1.0f : -1.0f);
  };
  for (bool b : bits) put(b);
  for (int i = 0; i < tail; ++i) put(false);
  return soft;
}

std::vector<bool> Decode(ViterbiDecoder& decoder, const std::vector<float>& soft) {
  std::vector<bool> out;
  for (std::size_t i = 0; i + 1 < soft.size(); i += 2)
    if (auto bit = decoder.push(soft[i], soft[i + 1])) out.push_back(*bit);
  return out;
}

TEST(Viterbi, StreamsWithAFixedDelay) {
  for (int k : kConstraintLengths) {
    ViterbiDecoder decoder(CodeFor(k));
    EXPECT_GE(decoder.delay(), 5 * k);
    const std::vector<bool> bits = RandomBits(500, 7);
    const std::vector<bool> out = Decode(decoder, EncodeSoft(CodeFor(k), bits, decoder.delay()));
    ASSERT_EQ(out.size(), bits.size()) << "K=" << k;
    EXPECT_EQ(out, bits) << "K=" << k;
  }
}

TEST(Viterbi, ErasuresAndValuesThatAreNotNumbersAreBridged) {
  const ConvolutionalCode& code = CodeFor(7);
  ViterbiDecoder decoder(code);
  const std::vector<bool> bits = RandomBits(2000, 3);
  std::vector<float> soft = EncodeSoft(code, bits, decoder.delay());
  for (std::size_t pair = 50; pair < bits.size(); pair += 10) {
    soft[2 * pair] = 0;  // erased
    soft[2 * pair + 1] = 0;
  }
  soft[2 * 555] = std::numeric_limits<float>::quiet_NaN();
  soft[2 * 777 + 1] = std::numeric_limits<float>::infinity();
  soft[2 * 999] = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(Decode(decoder, soft), bits);
}

TEST(Viterbi, CorrectsSpacedErrorPatterns) {
  // Flipped coded bits, as offsets inside a group; groups repeat every
  // `spacing` coded bits. Each group stays within what the code's free
  // distance corrects. They start after a lead-in: the decoder starts
  // without knowing the sender's state.
  const struct {
    int k;
    std::vector<int> group;
    int spacing;
  } cases[] = {
      {5, {0}, 12},           {5, {0, 1}, 40},       {5, {0, 5, 9}, 60},     {7, {0, 1, 2}, 60},
      {7, {0, 3, 6, 11}, 90}, {8, {0, 2, 4, 8}, 90}, {9, {0, 1, 2, 3}, 100}, {9, {0, 4, 9, 13, 20}, 120},
  };
  for (const auto& c : cases) {
    const ConvolutionalCode& code = CodeFor(c.k);
    ViterbiDecoder decoder(code);
    const std::vector<bool> bits = RandomBits(3000, std::uint64_t(c.k) * 31 + c.group.size());
    std::vector<float> soft = EncodeSoft(code, bits, decoder.delay());
    int flipped = 0;
    for (std::size_t start = 200; start + 40 < 2 * bits.size(); start += std::size_t(c.spacing))
      for (int offset : c.group) soft[start + std::size_t(offset)] *= -1, ++flipped;
    ASSERT_GT(flipped, 100);
    EXPECT_EQ(Decode(decoder, soft), bits) << "K=" << c.k << " group of " << c.group.size();
  }
}

// Bit errors after decoding BPSK-like soft values in Gaussian noise, or
// their hard signs.
int ErrorsAt(const ConvolutionalCode& code, double sigma, bool hard, std::uint64_t seed) {
  ViterbiDecoder decoder(code);
  const std::vector<bool> bits = RandomBits(20000, seed);
  std::vector<float> soft = EncodeSoft(code, bits, decoder.delay());
  GaussianNoise noise(seed);
  for (float& s : soft) {
    s += float(sigma * noise.next());
    if (hard) s = s > 0 ? 1.0f : -1.0f;
  }
  const std::vector<bool> out = Decode(decoder, soft);
  int errors = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) errors += out[i] != bits[i];
  return errors;
}

TEST(Viterbi, SoftDecisionsBeatHardOnes) {
  // About 2 dB of soft-decision gain is the textbook figure; demand that
  // soft decisions at least halve the errors and a longer code gains.
  const double sigma = 0.9;  // coded-bit SNR about 0.9 dB
  int previousSoft = 1 << 30;
  for (int k : kConstraintLengths) {
    const int hard = ErrorsAt(CodeFor(k), sigma, true, 11);
    const int soft = ErrorsAt(CodeFor(k), sigma, false, 11);
    EXPECT_LT(2 * soft, hard) << "K=" << k << " soft " << soft << " hard " << hard;
    if (k != 8) {  // K = 8 has the free distance of K = 7
      EXPECT_LT(soft, previousSoft) << "K=" << k;
    }
    previousSoft = soft;
  }
}

// QPSK symbols of the bits (and a tail of zeros) as the transmitter sends
// them: each coded pair steps the carrier's phase from `startPhase`
// (quarter turns), plus complex Gaussian noise of `sigma` a component, and
// the carrier slipping a quarter turn at the symbols in `slips`.
std::vector<std::complex<float>> QpskSymbols(const ConvolutionalCode& code, const std::vector<bool>& bits,
                                             int tail, bool reverse, int startPhase, double sigma,
                                             std::uint64_t seed, const std::vector<std::size_t>& slips = {}) {
  ConvolutionalEncoder encoder(code);
  GaussianNoise noise(seed);
  std::complex<float> carrier = std::polar(1.0f, float(std::numbers::pi / 2 * startPhase));
  std::vector<std::complex<float>> out;
  for (std::size_t i = 0; i < bits.size() + std::size_t(tail); ++i) {
    carrier *= QpskShift(encoder.push(i < bits.size() && bits[i]), reverse);
    if (std::find(slips.begin(), slips.end(), i) != slips.end()) carrier *= std::complex<float>(0, 1);
    out.push_back(carrier + std::complex<float>(float(sigma * noise.next()), float(sigma * noise.next())));
  }
  return out;
}

// Branches in log-likelihood units: unit symbols in noise of sigma a
// component.
std::vector<bool> DecodeCoherent(ViterbiDecoder& decoder, const std::vector<std::complex<float>>& symbols,
                                 double sigma) {
  static const std::complex<float> kPoints[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const float scale = float(1.0 / (sigma * sigma));
  std::vector<bool> out;
  for (const auto& y : symbols) {
    ViterbiDecoder::SymbolBranches branch;
    for (int from = 0; from < 4; ++from)
      for (int to = 0; to < 4; ++to)
        branch[std::size_t(from * 4 + to)] = scale * (std::conj(kPoints[to]) * y).real();
    if (auto bit = decoder.pushSymbol(branch)) out.push_back(*bit);
  }
  return out;
}

// The same symbols detected the usual way: each step on its own, from one
// symbol against the one before.
std::vector<bool> DecodeSteps(ViterbiDecoder& decoder, const std::vector<std::complex<float>>& symbols,
                              bool reverse) {
  std::vector<float> soft;
  std::complex<float> previous{1, 0};
  for (const auto& y : symbols) {
    float s0 = 0, s1 = 0;
    QpskSoftBits(y * std::conj(previous), reverse, s0, s1);
    soft.push_back(s0);
    soft.push_back(s1);
    previous = y;
  }
  return Decode(decoder, soft);
}

int Errors(const std::vector<bool>& sent, const std::vector<bool>& got) {
  int errors = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) errors += i >= got.size() || got[i] != sent[i];
  return errors;
}

TEST(Viterbi, CoherentFormDecodesFromAnyPhaseAndFollowsSlips) {
  for (int k : kConstraintLengths)
    for (bool reverse : {false, true})
      for (int start : {0, 1, 2, 3}) {
        const ConvolutionalCode& code = CodeFor(k);
        ViterbiDecoder decoder(code, reverse);
        const std::vector<bool> bits = RandomBits(1500, std::uint64_t(k * 8 + start));
        const auto symbols = QpskSymbols(code, bits, decoder.delay(), reverse, start, 0.3,
                                         std::uint64_t(k + start), {300, 301 + std::size_t(k) * 20, 1100});
        const std::vector<bool> out = DecodeCoherent(decoder, symbols, 0.3);
        ASSERT_EQ(out.size(), bits.size());
        // A slip is one wrong step: the code bridges it like any error.
        std::string where;
        for (std::size_t i = 0; i < bits.size(); ++i)
          if (out[i] != bits[i]) where += " " + std::to_string(i);
        EXPECT_EQ(out, bits) << "K=" << k << " reverse " << reverse << " start " << start << " at" << where;
      }
}

TEST(Viterbi, CoherentFormBeatsDetectingEachStepAlone) {
  // Near the modes' threshold: a wrong symbol spoils two steps, which the
  // step-by-step decoder takes as two unrelated errors.
  for (int k : kConstraintLengths) {
    const ConvolutionalCode& code = CodeFor(k);
    const std::vector<bool> bits = RandomBits(20000, 5);
    ViterbiDecoder coherent(code, false), steps(code);
    const auto symbols = QpskSymbols(code, bits, coherent.delay(), false, 1, 0.55, 9);
    const int joint = Errors(bits, DecodeCoherent(coherent, symbols, 0.55));
    const int apart = Errors(bits, DecodeSteps(steps, symbols, false));
    EXPECT_LT(2 * joint, apart) << "K=" << k << " coherent " << joint << " step by step " << apart;
  }
}

// Both outputs of one decoder over a stream: the fixed-depth bits, and the
// settled ones with the steps each came out after its own.
struct BothOutputs {
  std::vector<bool> fixed, settled;
  std::vector<int> lags;
  double meanLag() const {
    double sum = 0;
    for (int lag : lags) sum += lag;
    return lags.empty() ? 0 : sum / double(lags.size());
  }
};

void Collect(const ViterbiDecoder& decoder, std::optional<bool> fixed, BothOutputs& out) {
  if (fixed) out.fixed.push_back(*fixed);
  const auto settled = decoder.settled();
  for (std::size_t i = 0; i < settled.size(); ++i) {
    out.settled.push_back(settled[i] != 0);
    out.lags.push_back(decoder.settledLag() - int(i));
  }
}

TEST(Viterbi, SettledBitsAreTheFixedDepthBitsAndComeOutEarlyOnAGoodSignal) {
  // Noisy streams from clean to past the threshold, with carrier slips for
  // the coherent form: whatever the noise, a bit given out early must be
  // the one the fixed depth decides later.
  enum class Form { Soft, Hard, Coherent };
  const struct {
    int k;
    Form form;
    double sigma;  // noise a component (coherent) or on each soft value
    bool clean;    // no errors expected: the survivors merge soon
    float margin = 0;  // traced only from the states this close to the best
  } cases[] = {
      {5, Form::Soft, 0.3, true},           {5, Form::Soft, 0.8, false},           {5, Form::Soft, 1.1, false},
      {9, Form::Soft, 0.3, true},           {9, Form::Soft, 0.9, false},           {5, Form::Hard, 0.35, true},
      {5, Form::Hard, 0.6, false},          {9, Form::Hard, 0.6, false},           {5, Form::Coherent, 0.25, true},
      {5, Form::Coherent, 0.55, false},     {5, Form::Coherent, 0.75, false},      {9, Form::Coherent, 0.25, true},
      {9, Form::Coherent, 0.55, false},     {9, Form::Coherent, 0.75, false},      {5, Form::Coherent, 0.25, true, 10},
      {5, Form::Coherent, 0.55, false, 10}, {9, Form::Coherent, 0.25, true, 10},   {9, Form::Coherent, 0.55, false, 10},
      {9, Form::Coherent, 0.75, false, 10},
  };
  for (const auto& c : cases) {
    const ConvolutionalCode& code = CodeFor(c.k);
    const bool coherent = c.form == Form::Coherent;
    const std::uint64_t seed = std::uint64_t(c.k * 100 + c.sigma * 20) * 3 + std::uint64_t(c.form);
    ViterbiDecoder decoder = coherent ? ViterbiDecoder(code, false) : ViterbiDecoder(code);
    decoder.settleEvery(c.k == 9 ? 3 : 1);
    decoder.settleWithin(c.margin);
    const std::vector<bool> bits = RandomBits(4000, seed);
    BothOutputs out;
    if (coherent) {
      static const std::complex<float> kPoints[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
      const float scale = float(1.0 / (c.sigma * c.sigma));
      for (const auto& y : QpskSymbols(code, bits, decoder.delay(), false, 2, c.sigma, seed, {900, 2500})) {
        ViterbiDecoder::SymbolBranches branch;
        for (int from = 0; from < 4; ++from)
          for (int to = 0; to < 4; ++to)
            branch[std::size_t(from * 4 + to)] = scale * (std::conj(kPoints[to]) * y).real();
        Collect(decoder, decoder.pushSymbol(branch), out);
      }
    } else {
      std::vector<float> soft = EncodeSoft(code, bits, decoder.delay());
      GaussianNoise noise(seed);
      for (float& s : soft) {
        s += float(c.sigma * noise.next());
        if (c.form == Form::Hard) s = s > 0 ? 1.0f : -1.0f;
      }
      for (std::size_t i = 0; i + 1 < soft.size(); i += 2) {
        Collect(decoder, decoder.push(soft[i], soft[i + 1]), out);
      }
    }
    const char* form = coherent ? " coherent" : c.form == Form::Hard ? " hard" : " soft";
    const std::string name =
        "K=" + std::to_string(c.k) + form + " sigma " + std::to_string(c.sigma) + " margin " + std::to_string(c.margin);
    ASSERT_EQ(out.fixed.size(), bits.size()) << name;
    // The tail flushes the fixed output; settled bits may run ahead of it.
    ASSERT_GE(out.settled.size(), out.fixed.size()) << name;
    out.settled.resize(out.fixed.size());
    EXPECT_EQ(out.settled, out.fixed) << name;
    EXPECT_LE(*std::max_element(out.lags.begin(), out.lags.end()), decoder.delay()) << name;
    EXPECT_GE(*std::min_element(out.lags.begin(), out.lags.end()), 0) << name;
    if (c.clean) {
      EXPECT_EQ(out.fixed, bits) << name;
      // About two constraint lengths where the depth is eight; with only
      // the paths still in the race traced, well under one.
      if (c.margin > 0)
        EXPECT_LT(out.meanLag(), 0.5 * c.k) << name << " mean lag " << out.meanLag();
      else
        EXPECT_LT(3 * out.meanLag(), decoder.delay()) << name << " mean lag " << out.meanLag();
    }
  }
}

}  // namespace
}  // namespace dsp
