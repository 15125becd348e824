// The modem's command state: what each command does, the status frame it
// reports, and how parameter bytes are read.
#include "modem_state.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <set>

namespace {

using namespace board;
using namespace modem;

// The detail is the exact text Execute returns, so a change of its wording fails these cases too.
struct StepCase {
  std::uint8_t code;
  std::vector<std::uint8_t> params;
  double carrierAfter;
  const char* detail;
};

TEST(ModemState, TuningCommandsMoveTheCarrierAndStayInRange) {
  // Each case starts at 1000 Hz, and the carrier is held between 0 and 4000 Hz. The word is high
  // byte first: 0x05DC is 1500. 0xFFB2 means -78 as a signed number and so stops at 0, yet the
  // detail prints it unsigned as 65458.
  const std::vector<StepCase> cases = {
      {cmdTuneUp, {}, 1001, "-> carrier 1001 Hz"},
      {cmdTuneDown, {}, 999, "-> carrier 999 Hz"},
      {cmdFastUp, {}, 1010, "-> carrier 1010 Hz"},
      {cmdFastDown, {}, 990, "-> carrier 990 Hz"},
      {cmdSetFreq, {0x05, 0xDC}, 1500, "word=1500 -> carrier 1500 Hz"},
      // A click left of the spectrum sends a negative word: the carrier stops at 0.
      {cmdSetFreq, {0xFF, 0xB2}, 0, "word=65458 -> carrier 0 Hz"},
      {cmdSetFreq, {0x1F, 0x40}, 4000, "word=8000 -> carrier 4000 Hz"},
  };
  for (const StepCase& c : cases) {
    ModemState state;
    state.SetCarrier(1000);
    // The plan says which bytes belong to the command, and Complete tells Execute whether they
    // have all arrived.
    ParameterPlan plan = PlanFor(Firmware::Multi(), c.code, ".");
    EXPECT_EQ(state.Execute(c.code, c.params, plan, plan.Complete(c.params)), c.detail) << int(c.code);
    EXPECT_EQ(state.carrierHz, c.carrierAfter) << int(c.code);
  }
}

// The parts of the state that differ, named by the setting the radio follows.
std::set<Setting> Changed(const ModemState& a, const ModemState& b) {
  // The transmitting flag is left out on purpose: it belongs to the events, which the test below
  // checks by itself. A field missing here would let a command change it unnoticed.
  std::set<Setting> changed;
  if (a.carrierHz != b.carrierHz) changed.insert(Setting::Carrier);
  if (a.qpsk != b.qpsk || a.constraintLength != b.constraintLength || a.reverse != b.reverse ||
      a.rate != b.rate)
    changed.insert(Setting::Mode);
  if (a.squelch != b.squelch || a.monitor != b.monitor) changed.insert(Setting::Squelch);
  if (a.afc != b.afc) changed.insert(Setting::Afc);
  if (a.cwid != b.cwid) changed.insert(Setting::Cwid);
  if (a.call != b.call) changed.insert(Setting::Call);
  if (a.nfLevel != b.nfLevel) changed.insert(Setting::TxLevel);
  if (a.averaging != b.averaging) changed.insert(Setting::Averaging);
  if (a.view != b.view) changed.insert(Setting::View);
  if (a.bandpass != b.bandpass) changed.insert(Setting::Bandpass);
  return changed;
}

// A radio follows only the setting the command names: it must be the one
// the command changes, and over start and end must be the events of Tx and Rx.
TEST(ModemState, EveryCommandNamesThePartOfTheStateItChanges) {
  // A second starting point with other values. A command that sets what is already set changes
  // nothing, so switching something off shows only from a state where it is on, and the reverse.
  ModemState other;
  other.SetCarrier(1500);
  other.transmitting = other.qpsk = other.squelch = other.monitor = other.afc = other.cwid = true;
  other.reverse = other.bandpass = other.averaging = true;
  other.constraintLength = 7;
  other.view = SpecView::Narrow;
  other.rate = 62;
  other.nfLevel = 100;
  other.call = "Q1X";
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    std::vector<std::uint8_t> params;
    // 0x03E8 is 1000, which moves the carrier of the second state from 1500. The level 0x2A (42)
    // and the call Q1B likewise differ from that state's 100 and Q1X.
    if (c == cmdSetFreq) params = {0x03, 0xE8};
    if (c == cmdNfLevel) params = {0x2A};
    if (c == cmdLoadCall || c == cmdLoadCallStart) params = {'Q', '1', 'B', 0x00, 0xFF};
    ParameterPlan plan;
    // Built by hand instead of through PlanFor, so the result depends on neither a firmware nor
    // coefficient files.
    plan.kind = params.empty() ? ParameterPlan::None : ParameterPlan::Fixed;
    plan.count = params.size();
    std::set<Setting> changed;
    for (const ModemState& before : {ModemState{}, other}) {
      ModemState after = before;
      after.Execute(c, params, plan, true);
      // Gathers the changes from both starting states, as either one alone may show none.
      changed.merge(Changed(before, after));
      // The event is compared only when the flag really flips: starting an over that is already
      // running proves nothing.
      if (after.transmitting != before.transmitting) {
        EXPECT_EQ(EventOf(c), after.transmitting ? RadioEvent::StartOver : RadioEvent::EndOver) << code;
      }
    }
    // This also covers codes that stand for no command: all 256 are tried, and one without a
    // setting must leave the compared fields alone.
    if (SettingOf(c) == Setting::None) {
      EXPECT_TRUE(changed.empty()) << code << " " << CommandName(c);
    } else {
      // Equality with a set of one fails both when the command changed nothing from either state
      // and when it touched a second setting.
      EXPECT_EQ(changed, std::set<Setting>{SettingOf(c)}) << code << " " << CommandName(c);
    }
  }
}

// One state runs through all three commands: cmdBpsk clears qpsk but leaves the constraint length
// at 9, and cmdQpsk then picks that up again.
TEST(ModemState, QpskVariantsKeepTheirCodeForThePlainQpskButton) {
  ModemState state;
  const ParameterPlan none;
  state.Execute(cmdQpsk9, {}, none, true);
  EXPECT_TRUE(state.qpsk);
  EXPECT_EQ(state.constraintLength, 9);
  state.Execute(cmdBpsk, {}, none, true);
  EXPECT_FALSE(state.qpsk);
  state.Execute(cmdQpsk, {}, none, true);
  EXPECT_TRUE(state.qpsk);
  EXPECT_EQ(state.constraintLength, 9);
}

// The commands run first, on a fresh state; level, dcd and onAir are then handed to Status, as
// they come from the radio and not from the state.
struct StatusCase {
  Firmware firmware;
  std::vector<std::uint8_t> commands;
  int level;
  bool dcd;
  bool onAir;
  std::array<std::uint8_t, 3> bytes;
};

TEST(ModemState, StatusFrameCarriesCarrierInQuarterHertzAndTheFlags) {
  // 1000 Hz * 4 = 4000 = 0x0FA0, the first two bytes. In the last byte the level fills the low
  // three bits. 0xFF is level 7 with all five flags set: QPSK, CW ID, REV, dcd and on air.
  const std::vector<StatusCase> cases = {
      {Firmware::Multi(), {}, 3, false, false, {0x0F, 0xA0, 0x03}},
      {Firmware::Multi(), {cmdQpsk5, cmdCwidOn, cmdRevOn}, 7, true, true, {0x0F, 0xA0, 0xFF}},
      // Single-mode firmware: bit 5 is the bandpass, REV does not show.
      {Firmware::Single(), {cmdRevOn}, 0, false, false, {0x0F, 0xA0, 0x00}},
      {Firmware::Single(), {cmdBpassOn}, 0, false, false, {0x0F, 0xA0, 0x20}},
      {Firmware::Multi(), {cmdBpassOn}, 0, false, false, {0x0F, 0xA0, 0x00}},
  };
  for (const StatusCase& c : cases) {
    ModemState state;
    state.SetCarrier(1000);
    for (std::uint8_t code : c.commands) state.Execute(code, {}, {}, true);
    EXPECT_EQ(state.Status(c.firmware, c.level, c.dcd, c.onAir), c.bytes);
  }
  ModemState state;
  state.SetCarrier(1000.25);
  // 1000.25 * 4 = 4001 = 0x0FA1, so a quarter hertz moves the low byte by one.
  EXPECT_EQ(state.Status(Firmware::Multi(), 0, false, false)[1], 0xA1);
}

TEST(ModemState, ParameterPlansFollowTheFirmware) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before PlanFor looks for it.
  std::ofstream(dir.filePath("dez31.inc").toStdString()) << "1.0\r\n-0.5\r\n0.25\r\n";
  const std::filesystem::path here = dir.path().toStdString();

  // Three coefficients of four bytes each make 12.
  EXPECT_EQ(PlanFor(Firmware::Multi(), cmdModePsk31, here).count, 12u);
  EXPECT_EQ(PlanFor(Firmware::Multi(), cmdModePsk42, here).count, 12u);  // shares dez31.inc
  // The directory holds only dez31.inc, so the length for this mode is unknown and the upload is
  // taken to end when the line goes quiet.
  EXPECT_EQ(PlanFor(Firmware::Multi(), cmdModePsk62, here).kind, ParameterPlan::UntilQuiet);
  EXPECT_EQ(PlanFor(Firmware::Single(), cmdModePsk31, here).kind, ParameterPlan::None);
  EXPECT_EQ(PlanFor(Firmware::Multi(), cmdNfLevel, here).count, 1u);
  EXPECT_EQ(PlanFor(Firmware::Single(), cmdNfLevel, here).kind, ParameterPlan::None);

  // A call has no fixed length, so its end is told from the bytes themselves: 0x00 and 0xFF close
  // it, here in either order.
  const ParameterPlan call = PlanFor(Firmware::Single(), cmdLoadCall, here);
  EXPECT_FALSE(call.Complete({'Q', '1'}));
  EXPECT_TRUE(call.Complete({'Q', '1', 0x00, 0xFF}));
  EXPECT_TRUE(call.Complete({0xFF, 0x00}));  // the empty call
}

TEST(ModemState, CoefficientUploadDecodesBigEndianSingles) {
  // 3F800000 is 1.0 and BF000000 is -0.5, high byte first. Eleven bytes make two values with three
  // bytes over.
  const std::vector<std::uint8_t> bytes = {0x3F, 0x80, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x00, 0x3D, 0xCC, 0xCC};
  const std::vector<float> values = CoefficientValues(bytes);
  ASSERT_EQ(values.size(), 2u);  // the cut-off third value is dropped
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], -0.5f);
}

TEST(ModemState, CallSignUploadSetsTheCall) {
  ModemState state;
  const ParameterPlan plan = PlanFor(Firmware::Multi(), cmdLoadCall, ".");
  const std::vector<std::uint8_t> block = {'Q', '1', 'A', 'B', 'C', 0x00, 0xFF};
  EXPECT_EQ(state.Execute(cmdLoadCall, block, plan, true), "call=\"Q1ABC\" block=51 31 41 42 43 00 FF");
  EXPECT_EQ(state.call, "Q1ABC");
  // The other load command, given the empty block, must clear the call set above and not keep it.
  state.Execute(cmdLoadCallStart, {0xFF, 0x00}, plan, true);
  EXPECT_EQ(state.call, "");
}

}  // namespace
