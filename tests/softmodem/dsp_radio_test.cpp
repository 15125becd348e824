// softmodem's radio on its own: what the console's commands do to the DSP
// modem, keying included, on sample buffers without devices or processes.
#include "dsp_radio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "commands.h"

namespace {

using namespace modem;
using board::ModemState;

struct Hooked {
  int keys = 0, unkeys = 0, stores = 0, toggles = 0;
  softmodem::RadioHooks hooks() {
    return {[this] { ++keys; }, [this] { ++unkeys; }, [this] { ++stores; }, [this] { ++toggles; }};
  }
};

// Carries a command out as the engine does: the state first, then the radio.
std::string Command(softmodem::DspRadio& radio, ModemState& state, std::uint8_t code,
                    const std::vector<std::uint8_t>& params = {}) {
  state.SetCarrier(radio.CarrierHz());
  board::ParameterPlan plan;
  plan.kind = params.empty() ? board::ParameterPlan::None : board::ParameterPlan::Fixed;
  plan.count = params.size();
  state.Execute(code, params, plan, true);
  return board::Hand(radio, code, state, params);
}

// Runs the transmitter for up to `seconds`; returns the samples it made.
std::size_t Transmit(softmodem::DspRadio& radio, double seconds, std::vector<float>* kept = nullptr) {
  std::vector<float> block(160);
  std::size_t made = 0;
  for (int i = 0; i < seconds * 50; ++i) {
    made += radio.Fill(block);
    if (kept) kept->insert(kept->end(), block.begin(), block.end());
  }
  return made;
}

TEST(DspRadio, AnOverKeysSendsTheFetchedTextAndLetsGoAfterThePostamble) {
  Hooked hooked;
  softmodem::DspRadio radio(board::Firmware::Multi(), hooked.hooks());
  ModemState state;
  radio.Start(state);
  const board::ModemState& s = state;

  Command(radio, state, cmdTx);
  EXPECT_EQ(hooked.keys, 1);
  EXPECT_TRUE(radio.OnAir(s));      // keyed, waiting out the lead
  EXPECT_FALSE(radio.WantsText());  // no text before the audio may start
  radio.KeyedUp();
  // The audio starts with the first block after the lead: within 20 ms.
  std::vector<float> first(160);
  radio.Fill(first);
  EXPECT_GT(*std::max_element(first.begin(), first.end()), 0.001f);

  std::string fetched;
  for (char c : std::string("hi")) {
    for (int i = 0; i < 500 && !radio.WantsText(); ++i) Transmit(radio, 0.02);
    ASSERT_TRUE(radio.WantsText());
    radio.TakeText(static_cast<std::uint8_t>(c));
  }
  Command(radio, state, cmdRx);
  EXPECT_TRUE(radio.OnAir(s));  // the postamble still goes out
  EXPECT_EQ(hooked.unkeys, 0);
  for (int i = 0; i < 500 && hooked.unkeys == 0; ++i) Transmit(radio, 0.02);
  EXPECT_EQ(hooked.unkeys, 1);
  EXPECT_FALSE(radio.OnAir(s));
  EXPECT_EQ(Transmit(radio, 0.5), 0u);  // silence afterwards
}

TEST(DspRadio, RxDuringTheLeadCallsTheOverOff) {
  Hooked hooked;
  softmodem::DspRadio radio(board::Firmware::Multi(), hooked.hooks());
  ModemState state;
  radio.Start(state);
  Command(radio, state, cmdTx);
  Command(radio, state, cmdRx);
  EXPECT_EQ(hooked.unkeys, 1);
  EXPECT_FALSE(radio.OnAir(state));
  radio.KeyedUp();  // a late lead timer starts nothing
  EXPECT_EQ(Transmit(radio, 0.2), 0u);
}

TEST(DspRadio, CwIdOutKeysAnIdleTransmitterAndReleasesIt) {
  Hooked hooked;
  softmodem::DspRadio radio(board::Firmware::Multi(), hooked.hooks());
  ModemState state;
  radio.Start(state);
  Command(radio, state, cmdLoadCall, {'Q', '1', 'A', 0x00, 0xFF});
  Command(radio, state, cmdCwidOut);
  EXPECT_EQ(hooked.keys, 1);
  radio.KeyedUp();
  EXPECT_TRUE(radio.OnAir(state));
  EXPECT_GT(Transmit(radio, 0.5), 0u);
  for (int i = 0; i < 1000 && hooked.unkeys == 0; ++i) Transmit(radio, 0.02);
  EXPECT_EQ(hooked.unkeys, 1);
  EXPECT_FALSE(radio.OnAir(state));
}

// Keying follows the console's Tx, Rx and CW ID out in any order, with the
// lead's end (KeyedUp) and the end of the audio (Drain) between them.
TEST(DspRadio, TheTransmitterPhasesFollowEveryOrderOfCommands) {
  using Phase = softmodem::DspRadio::TxPhase;
  enum Step { Tx, Rx, CwidOut, KeyedUp, Drain };
  struct Case {
    const char* what;
    bool call;                                  // a call sign is loaded, so a CW ID has something to send
    std::vector<std::pair<Step, Phase>> steps;  // each with the phase after it
    int keys, unkeys;
  };
  const Case cases[] = {
      {"a CW ID asked for in the lead outlives the over called off",
       true,
       {{Tx, Phase::LeadOver},
        {CwidOut, Phase::LeadBoth},
        {Rx, Phase::LeadCwid},
        {KeyedUp, Phase::Cwid},
        {Drain, Phase::Idle}},
       1,
       1},
      {"Tx in a CW ID's lead: the over, then its CW ID, then unkey",
       true,
       {{CwidOut, Phase::LeadCwid},
        {Tx, Phase::LeadBoth},
        {KeyedUp, Phase::Over},
        {Rx, Phase::Closing},
        {Rx, Phase::Closing},
        {Drain, Phase::Idle}},
       1,
       1},
      {"Rx lets a CW ID finish; Tx during it starts an over without a new lead",
       true,
       {{CwidOut, Phase::LeadCwid}, {KeyedUp, Phase::Cwid}, {Rx, Phase::Cwid}, {Tx, Phase::Over}},
       1,
       0},
      {"Tx in the postamble goes on keyed",
       true,
       {{Tx, Phase::LeadOver}, {KeyedUp, Phase::Over}, {Rx, Phase::Closing}, {Tx, Phase::Over}},
       1,
       0},
      {"CW ID out with no call lets go, and the next over keys again",
       false,
       {{CwidOut, Phase::LeadCwid},
        {KeyedUp, Phase::Cwid},
        {Drain, Phase::Idle},
        {Tx, Phase::LeadOver},
        {KeyedUp, Phase::Over}},
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hooked hooked;
    softmodem::DspRadio radio(board::Firmware::Multi(), hooked.hooks());
    ModemState state;
    radio.Start(state);
    if (c.call) Command(radio, state, cmdLoadCall, {'Q', '1', 'A', 0x00, 0xFF});
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      switch (c.steps[i].first) {
        case Tx:
          Command(radio, state, cmdTx);
          break;
        case Rx:
          Command(radio, state, cmdRx);
          break;
        case CwidOut:
          Command(radio, state, cmdCwidOut);
          break;
        case KeyedUp:
          radio.KeyedUp();
          break;
        case Drain:
          for (int n = 0; n < 1500 && radio.phase() != Phase::Idle; ++n) Transmit(radio, 0.02);
          break;
      }
      EXPECT_EQ(radio.phase(), c.steps[i].second) << "after step " << i;
      EXPECT_EQ(radio.OnAir(state), c.steps[i].second != Phase::Idle) << "after step " << i;
      if (radio.phase() != c.steps[i].second) break;
    }
    EXPECT_EQ(hooked.keys, c.keys);
    EXPECT_EQ(hooked.unkeys, c.unkeys);
  }
}

TEST(DspRadio, TheOutputLevelFollowsNfLevel) {
  std::vector<float> peaks;
  for (std::uint8_t level : {15, 60, 255}) {
    Hooked hooked;
    softmodem::DspRadio radio(board::Firmware::Multi(), hooked.hooks());
    ModemState state;
    radio.Start(state);
    Command(radio, state, cmdNfLevel, {level});
    Command(radio, state, cmdTx);
    radio.KeyedUp();
    std::vector<float> out;
    Transmit(radio, 1.0, &out);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, level / 255.0f, 0.02f * level / 255.0f + 0.005f) << int(level);
  }
}

TEST(DspRadio, TuningAndTheAudioButtonsReachTheirTargets) {
  Hooked hooked;
  softmodem::DspRadio radio(board::Firmware::Multi(), hooked.hooks());
  ModemState state;
  state.SetCarrier(1000);
  radio.Start(state);
  Command(radio, state, cmdSetFreq, {0x05, 0xDC});
  EXPECT_NEAR(radio.CarrierHz(), 1500, 0.01);
  Command(radio, state, cmdFastDown);
  Command(radio, state, cmdTuneUp);
  EXPECT_NEAR(radio.CarrierHz(), 1491, 0.01);
  Command(radio, state, cmdStoreAudio);
  Command(radio, state, cmdToggleAudio);
  Command(radio, state, cmdToggleAudio);
  EXPECT_EQ(hooked.stores, 1);
  EXPECT_EQ(hooked.toggles, 2);
}

TEST(DspRadio, AnUploadThatIsNoLowPassLeavesTheBuiltInFilter) {
  Hooked hooked;
  softmodem::DspRadio radio(board::Firmware::Multi(), hooked.hooks());
  ModemState state;
  radio.Start(state);
  // Two numbers are no filter for the rate; the receiver keeps its own.
  const std::vector<std::uint8_t> twoNumbers = {0x3F, 0x80, 0, 0, 0xBF, 0x00, 0, 0};
  EXPECT_EQ(Command(radio, state, cmdModePsk62, twoNumbers), "-> filter built-in");
  EXPECT_EQ(state.rate, 62);
}

TEST(DspRadio, SpectrumFramesComeAtTheirRateInTheChosenView) {
  Hooked hooked;
  softmodem::DspRadio radio(board::Firmware::Multi(), hooked.hooks(), 8);
  ModemState state;
  radio.Start(state);
  std::vector<float> tone(8000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(2 * M_PI * 1500 * i / 8000.0);
  board::SpectrumFrame frame{};
  int frames = 0;
  for (std::size_t i = 0; i < tone.size(); i += 200) {
    radio.Receive(std::span<const float>(tone).subspan(i, 200));
    if (radio.Spectrum(state, frame)) ++frames;
  }
  EXPECT_GE(frames, 7);
  EXPECT_LE(frames, 9);
  // The tone lies at x = 1500 / 7.8125 = 192, bin (192 + 256) mod 512.
  const auto peak = std::max_element(frame.begin(), frame.end()) - frame.begin();
  EXPECT_NEAR(peak, 448, 1);

  Command(radio, state, cmdSpecOff);
  for (std::size_t i = 0; i < tone.size(); i += 200)
    radio.Receive(std::span<const float>(tone).subspan(i, 200));
  EXPECT_FALSE(radio.Spectrum(state, frame));
}

}  // namespace
