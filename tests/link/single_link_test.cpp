// The single-mode firmware's link: the mute gate between received blocks.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "link_fakes.h"

namespace {

using namespace linktest;
using modem::LinkProfile;
using modem::ModemLink;

// A received block, or an operator action between blocks.
struct Step {
  // Used only when act is empty; a step holding both runs just act.
  Bytes in;
  std::function<void(ModemLink&)> act;
};

Step Rx(const char* bytes) { return {S(bytes), nullptr}; }
Step Act(std::function<void(ModemLink&)> act) { return {{}, std::move(act)}; }
void MuteOn(ModemLink& l) { l.Muted = true; }
void MuteOff(ModemLink& l) { l.Muted = false; }

struct MuteCase {
  const char* name;
  std::vector<Step> steps;
  const char* shown;
  const char* written;
};

std::ostream& operator<<(std::ostream& os, const MuteCase& c) { return os << c.name; }

class MuteGate : public ::testing::TestWithParam<MuteCase> {};

TEST_P(MuteGate, Script) {
  Rig rig(LinkProfile::SingleMode());
  // Leaves the waiting counts out of the log, so shown holds only what the received bytes caused.
  rig.display.logTxWaiting = false;
  // One waiting byte and one waiting command make a heard poll visible: 00 02 writes 0x0203 high
  // byte first, as 02 and 03, and 00 01 writes 74. Without them an empty port log would not prove
  // deafness.
  rig.link.AppendTx('t');
  rig.link.PendSetFreq(0x0203);
  for (const auto& step : GetParam().steps) {
    if (step.act) step.act(rig.link);
    else rig.Feed(step.in);
  }
  EXPECT_EQ(rig.display.log(), GetParam().shown);
  EXPECT_EQ(rig.port.log(), GetParam().written);
}

// Zero is also the byte that starts an escape, so this body must be taken by its length.
Bytes SpectrumBody() { return Bytes(modem::kSpectrumBins, 0x00); }

// Mute counts where a sequence starts, not at each byte. A 00 heard before muting lets its poll or
// frame finish, and what follows is dropped: in PollUnderWayIsAnswered the 02 is answered, but the
// later 00 01 leaves 't' waiting. A 00 swallowed while muted is gone, so the 01 after it shows as
// text.
INSTANTIATE_TEST_SUITE_P(
    Table, MuteGate,
    ::testing::Values(
        MuteCase{"DeafToTextPollsAndFrames", {Act(MuteOn), Rx("'ab' 00 01 00 02 00 00 00 03 01 02 03 00 04 01")}, "",
                 ""},
        MuteCase{"HearsAgainWhenSwitchedOff",
                 {Act(MuteOn), Rx("'a' 00"), Act(MuteOff), Rx("'b' 00 02 00 01")}, "rx b", "00 03 P100 02 P100 03 74"},
        MuteCase{"SwitchedOffMidEscapeLosesItsStart",
                 {Act(MuteOn), Rx("00"), Act(MuteOff), Rx("01 'c'")}, "rx 01, rx c", ""},
        MuteCase{"PollUnderWayIsAnswered", {Rx("00"), Act(MuteOn), Rx("02 00 01")}, "", "00 03 P100 02 P100 03"},
        MuteCase{"StatusFrameUnderWayCompletes",
                 {Rx("00 03 12"), Act(MuteOn), Rx("34 20 'x' 00 03 00 00 00")}, "status 12 34 20", ""},
        MuteCase{"IdentUnderWayCompletes", {Rx("00 04"), Act(MuteOn), Rx("01 00 04 01")}, "ident 01", ""},
        MuteCase{"SpectrumUnderWayCompletes",
                 {Rx("00 05"), Act(MuteOn), {SpectrumBody(), nullptr}, Rx("'x' 00 05")}, "spectrum", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
