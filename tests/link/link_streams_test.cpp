// Byte streams in, display events and line bytes out: the receive dispatcher,
// the poll replies and their parameter bytes. Every stream is also fed split
// at each byte boundary and one byte per block; the result must not change.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "link_fakes.h"
#include "temp_dir.h"

namespace {

using namespace linktest;
using modem::LinkProfile;
using modem::ModemLink;

// Coefficient files shared by the table's rows, one folder per situation.
struct Stations {
  TempDir good;     // every file present and well formed
  TempDir missing;  // no files at all
  TempDir broken;   // a word where a number belongs
  // The rows' expected bytes depend on these values. Each number goes out as a four-byte IEEE
  // single, high byte first: 1.0 is 3F 80 00 00 and -0.5 is BF 00 00 00, so changing a value here
  // means changing its rows as well.
  Stations() {
    good.Write("dez16.inc", "1.0\r\n-0.5\r\n");
    good.Write("dez31.inc", "0.1\r\n");
    good.Write("dez62.inc", "2\r\n");
    // Blanks before the number and text after it must be skipped. What remains, -2.5E1, is -25,
    // sent as C1 C8 00 00.
    good.Write("dez124.inc", " \t-2.5E1 ; gain\r\n");
    // The first line is valid on purpose. The row using this file expects nothing written, not
    // even the command code or the bytes of 1.0, so a bad later line has to stop the whole upload.
    broken.Write("dez124.inc", "1.0\r\nabc\r\n");
  }
};
// Built on first use and shared by the runs that follow. The setup lambdas call it when a case
// runs, so the folders outlive every link that reads them.
const Stations& Files() {
  static const Stations stations;
  return stations;
}

// The cast keeps the low byte of i * 7, so the data holds zeros (i = 0, 256) and poll codes (i =
// 183 gives 1281, low byte 01). A dispatcher that looked for escapes inside the frame would go
// wrong on it.
Bytes SpectrumFrame() {
  Bytes frame = S("00 05");
  for (int i = 0; i < modem::kSpectrumBins; ++i) frame.push_back(static_cast<std::uint8_t>(i * 7));
  return frame;
}

// One table row: a link state, the bytes received in it, and the exact logs expected from the two
// fakes.
struct StreamCase {
  const char* name;
  // True picks the single-mode profile, false the multi-mode one.
  bool single;
  // Runs on a fresh link before the first byte; nullptr leaves the link as constructed.
  std::function<void(ModemLink&)> setup;
  Bytes in;
  // Leaves out the "txwaiting" events, which RunCase switches off.
  const char* shown;
  const char* written;
};

// Lets a failure report print the row's name instead of a dump of the object.
std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

// Stores straight into the single command slot, so a second call before a poll replaces the first
// code.
void Pend(ModemLink& l, std::uint8_t code) { l.PendingCommand = code; }
// Must return void because of ASSERT_TRUE, which on a full ring leaves only this function and not
// the test that called it.
void Queue(ModemLink& l, const Bytes& bytes) {
  for (auto b : bytes) ASSERT_TRUE(l.AppendTx(b));
}

// In these streams a 00 opens an escape and the next byte decides it: 01 is a transmit poll, 02 a
// command poll, 03 a status frame of three bytes, 04 an ident of one, 05 a spectrum frame, and
// other values are a scope sample. So 00 00 00 04 05 reads as scope sample 00, then ident 05.
const std::vector<StreamCase>& Cases() {
  using namespace modem;
  // Parameter bytes follow a command only when a command poll fetches it. Frequency 1000 is 03E8
  // hex: a command poll yields 00 03 P1000 03 P1000 E8, a transmit poll just 00 03. A new row must
  // end with no escape open and no command pending, as WholeBlock checks both.
  static const std::vector<StreamCase> cases = {
      // Framing.
      {"TextAroundScopeSample", false, nullptr, S("'hi' 00 07 'j'"), "rx h, rx i, scope 07, rx j", ""},
      {"ZeroZeroIsScopeZeroAndNextZeroEscapes", false, nullptr, S("00 00 00 04 05"), "scope 00, ident 05", ""},
      {"ScopeSamplesAtBothEnds", false, nullptr, S("00 06 00 FF"), "scope 06, scope FF", ""},
      {"EveryNonZeroTextByteIsText", false, nullptr, S("0D 0A 01 02 03 7F 80 FF"),
       "rx 0D, rx 0A, rx 01, rx 02, rx 03, rx 7F, rx 80, rx FF", ""},
      {"StatusFrame", false, nullptr, S("00 03 0F A0 88"), "status 0F A0 88", ""},
      {"AllZeroStatusFrameThenText", false, nullptr, S("00 03 00 00 00 'a'"), "status 00 00 00, rx a", ""},
      {"PollCodesInsideFrameAreData", false, [](ModemLink& l) { Pend(l, cmdTx); }, S("00 03 00 01 02 00 04 02 00 01"),
       "status 00 01 02, ident 02", "00 01"},
      {"IdentFrames", false, nullptr, S("00 04 05 00 04 41 00 04 00 'x'"), "ident 05, ident 41, ident 00, rx x", ""},
      {"SpectrumFrameSwallowsZerosAndPolls", false, [](ModemLink& l) { Pend(l, cmdTx); },
       Cat(S("'a'"), SpectrumFrame(), S("'z' 00 01")), "rx a, spectrum, rx z", "00 01"},
      {"BackToBackFrames", false, nullptr, Cat(S("00 03 12 34 40"), SpectrumFrame(), S("00 04 05 00 03 00 00 80")),
       "status 12 34 40, spectrum, ident 05, status 00 00 80", ""},
      // Poll replies.
      {"TxPollWithNothingToSend", false, nullptr, S("00 01 'k'"), "rx k", ""},
      {"CmdPollWithNothingPending", false, nullptr, S("00 02 'k'"), "rx k", ""},
      {"TimerStatusPollOnCmdPoll", false, [](ModemLink& l) { l.Timer1Timer(); }, S("00 02 00 02"), "", "00 09"},
      {"TxPollSendsTextZeroIncluded", false, [](ModemLink& l) { Queue(l, S("'a' 00")); }, S("00 01 'x' 00 01 00 01"),
       "rx x", "61 00"},
      {"PendingCommandBeforeText", false, [](ModemLink& l) { Queue(l, S("'a'")); Pend(l, cmdStatusPoll); },
       S("00 01 00 01 00 01"), "", "00 09 61"},
      {"LaterStoreReplacesCommand", false, [](ModemLink& l) { Pend(l, cmdTuneUp); Pend(l, cmdAfcOn); },
       S("00 02 00 02"), "", "00 1B"},
      {"EndOfCqOver", false, [](ModemLink& l) { Queue(l, S("'a'")); l.CqPending = true; },
       S("00 01 00 01 00 01"), "over-ended", "61 00 02"},
      {"EndOfOtherOver", false, [](ModemLink& l) { l.OverPending = true; }, S("00 02 00 01 00 01"), "over-ended",
       "00 02"},
      {"CmdPollDoesNotEndOver", false, [](ModemLink& l) { l.CqPending = true; }, S("00 02"), "", ""},
      // Parameter bytes.
      {"SetFreqOnTxPollHasNoParameters", false, [](ModemLink& l) { l.PendSetFreq(1000); }, S("00 01"), "", "00 03"},
      {"SetFreqOnCmdPoll", false, [](ModemLink& l) { l.PendSetFreq(1000); }, S("00 02"), "",
       "00 03 P1000 03 P1000 E8"},
      {"SetFreqSendsLowSixteenBits", false, [](ModemLink& l) { l.PendSetFreq(0x1ABCD); }, S("00 02"), "",
       "00 03 P1000 AB P1000 CD"},
      {"OutputLevel", false, [](ModemLink& l) { l.NfLevel = 15; Pend(l, cmdNfLevel); }, S("00 02"), "",
       "00 1E P100 0F"},
      {"OutputLevelLowByteOnly", false, [](ModemLink& l) { l.NfLevel = 0x10F; Pend(l, cmdNfLevel); }, S("00 02"), "",
       "00 1E P100 0F"},
      {"OutputLevelOnTxPoll", false, [](ModemLink& l) { l.NfLevel = 15; Pend(l, cmdNfLevel); }, S("00 01"), "",
       "00 1E"},
      {"CallSignStart", false, [](ModemLink& l) { l.LayCallSign("N0CALL"); Pend(l, cmdLoadCallStart); }, S("00 02"),
       "", "00 0E P100 4E P100 30 P100 43 P100 41 P100 4C P100 4C P100 00 P100 FF P100"},
      {"EmptyCallSign", false, [](ModemLink& l) { l.LayCallSign(""); Pend(l, cmdLoadCall); }, S("00 02"), "",
       "00 14 P100 FF P100 00 P100"},
      {"CallSignOnTxPollHasNoParameters", false, [](ModemLink& l) { l.LayCallSign("AB"); Pend(l, cmdLoadCall); },
       S("00 01 00 01"), "", "00 14"},
      {"Psk16Coefficients", false, [](ModemLink& l) { l.WorkDir = Files().good.path(); Pend(l, cmdModePsk16); },
       S("00 02"), "", "00 1F P1000 3F P1000 80 P1000 00 P1000 00 P1000 BF P1000 00 P1000 00 P1000 00"},
      {"Psk21SharesPsk16File", false, [](ModemLink& l) { l.WorkDir = Files().good.path(); Pend(l, cmdModePsk21); },
       S("00 02"), "", "00 2C P1000 3F P1000 80 P1000 00 P1000 00 P1000 BF P1000 00 P1000 00 P1000 00"},
      {"Psk31Coefficients", false, [](ModemLink& l) { l.WorkDir = Files().good.path(); Pend(l, cmdModePsk31); },
       S("00 02"), "", "00 20 P1000 3D P1000 CC P1000 CC P1000 CD"},
      {"Psk42SharesPsk31File", false, [](ModemLink& l) { l.WorkDir = Files().good.path(); Pend(l, cmdModePsk42); },
       S("00 02"), "", "00 2D P1000 3D P1000 CC P1000 CC P1000 CD"},
      {"Psk62Coefficients", false, [](ModemLink& l) { l.WorkDir = Files().good.path(); Pend(l, cmdModePsk62); },
       S("00 02"), "", "00 21 P1000 40 P1000 00 P1000 00 P1000 00"},
      {"Psk124Coefficients", false, [](ModemLink& l) { l.WorkDir = Files().good.path(); Pend(l, cmdModePsk124); },
       S("00 02"), "", "00 24 P1000 C1 P1000 C8 P1000 00 P1000 00"},
      {"RateOnTxPollReadsNoFile", false, [](ModemLink& l) { l.WorkDir = Files().missing.path(); Pend(l, cmdModePsk62); },
       S("00 01"), "", "00 21"},
      {"MissingCoefficientFileSendsNothing", false,
       [](ModemLink& l) { l.WorkDir = Files().missing.path(); Pend(l, cmdModePsk62); }, S("00 02 'k' 00 02"),
       "file-error Datei nicht gefunden, rx k", ""},
      {"MalformedCoefficientSendsNothing", false,
       [](ModemLink& l) { l.WorkDir = Files().broken.path(); Pend(l, cmdModePsk124); }, S("00 02 'k' 00 02"),
       "file-error Ungültige numerische Eingabe, rx k", ""},
      // The single-mode firmware's link.
      {"SingleFramesAsMulti", true, nullptr, Cat(S("'hi' 00 07 00 03 0F A0 88 00 04 01"), SpectrumFrame()),
       "rx h, rx i, scope 07, status 0F A0 88, ident 01, spectrum", ""},
      {"SingleSetFreqShortPauses", true, [](ModemLink& l) { l.PendSetFreq(1000); }, S("00 02"), "",
       "00 03 P100 03 P100 E8"},
      {"SingleOutputLevelHasNoParameters", true, [](ModemLink& l) { l.NfLevel = 15; Pend(l, cmdNfLevel); },
       S("00 02"), "", "00 1E"},
      {"SingleRateReadsNoFile", true, [](ModemLink& l) { l.WorkDir = Files().missing.path(); Pend(l, cmdModePsk31); },
       S("00 02"), "", "00 20"},
      {"SingleCallSign", true, [](ModemLink& l) { l.LayCallSign("AB"); Pend(l, cmdLoadCallStart); }, S("00 02"), "",
       "00 0E P100 41 P100 42 P100 00 P100 FF P100"},
      {"SingleMutedHearsNothing", true, [](ModemLink& l) { Queue(l, S("'a'")); l.Muted = true; },
       S("'a' 00 01 00 02 00 00 00 03 01 02 03"), "", ""},
      {"MultiIgnoresMute", false, [](ModemLink& l) { Queue(l, S("'b'")); l.Muted = true; }, S("'a' 00 01"), "rx a",
       "62"},
  };
  return cases;
}

// What one run leaves behind. The parser state and ring positions are included because two runs
// can log the same text and still differ in how they would treat the next byte.
struct Outcome {
  std::string shown;
  std::string written;
  bool inEscape;
  int frameKind;
  int pending;
  int readPos;
  int writePos;
  bool operator==(const Outcome&) const = default;
};

// Used by the test library to print both sides when two outcomes differ.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "shown [" << o.shown << "] written [" << o.written << "] escape " << o.inEscape << " kind "
            << o.frameKind << " pending " << o.pending << " ring " << o.readPos << ".." << o.writePos;
}

// Feeds the stream cut into blocks at the given positions.
Outcome RunCase(const StreamCase& c, const std::vector<std::size_t>& cuts) {
  // Each run gets its own link, so no state carries over from one way of cutting to the next.
  Rig rig(c.single ? LinkProfile::SingleMode() : LinkProfile::MultiMode());
  // The backlog is reported once per block, so with it logged the text would depend on the number
  // of cuts.
  rig.display.logTxWaiting = false;
  // Calling an empty std::function throws, hence the test for rows without a setup.
  if (c.setup) c.setup(rig.link);
  std::size_t from = 0;
  // Takes the end position of the block, not its length. Cuts must therefore be in ascending order
  // and within the stream: cut 2 of 5 bytes gives blocks 0-1 and 2-4, while a smaller cut after a
  // larger one would give a negative length.
  auto feed = [&](std::size_t to) {
    rig.link.ReceiveBlock(c.in.data() + from, static_cast<int>(to - from));
    from = to;
  };
  for (auto cut : cuts) feed(cut);
  // Sends what the cuts left over: the whole stream when there are none, an empty block when the
  // last cut is at the end.
  feed(c.in.size());
  const auto& l = rig.link;
  // The values follow the order of Outcome's members. Several neighbours are plain ints, so a swap
  // would still compile.
  return {rig.display.log(), rig.port.log(), l.InEscape, l.FrameKind, l.PendingCommand, l.TxRing.TxReadPos,
          l.TxRing.TxWritePos};
}

class LinkStreams : public ::testing::TestWithParam<StreamCase> {};

// The only one of the three table tests that compares with the row's literal texts; the split
// tests compare with a whole-block run and rely on this one for its correctness.
TEST_P(LinkStreams, WholeBlock) {
  const auto& c = GetParam();
  const Outcome got = RunCase(c, {});
  EXPECT_EQ(got.shown, c.shown);
  EXPECT_EQ(got.written, c.written);
  EXPECT_FALSE(got.inEscape);
  EXPECT_EQ(got.frameKind, 0);
  EXPECT_EQ(got.pending, 0);
}

TEST_P(LinkStreams, SplitAtEveryBoundary) {
  const auto& c = GetParam();
  const Outcome whole = RunCase(c, {});
  // Cuts at 0 and at the full size add an empty block before or after the stream, which must
  // change nothing.
  for (std::size_t cut = 0; cut <= c.in.size(); ++cut) ASSERT_EQ(RunCase(c, {cut}), whole) << "cut at " << cut;
}

TEST_P(LinkStreams, OneBytePerBlock) {
  const auto& c = GetParam();
  std::vector<std::size_t> cuts;
  // Starts at 1 and stops before the size, because RunCase feeds the last byte itself: n bytes
  // need n - 1 cuts.
  for (std::size_t i = 1; i < c.in.size(); ++i) cuts.push_back(i);
  EXPECT_EQ(RunCase(c, cuts), RunCase(c, {}));
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, LinkStreams, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every two-cut split of a stream that mixes every kind of escape.
TEST(LinkStreamsSplit, EveryPairOfCuts) {
  // The two empty texts are not read by RunCase; the expected logs are checked on the whole-block
  // run below. The command poll takes SetFreq with its parameters, the next transmit poll sends
  // 'q' (71), and the last two find nothing to send.
  const StreamCase c{"Mixed", false, [](ModemLink& l) { l.PendSetFreq(1000); Queue(l, S("'q'")); },
                     S("'a' 00 03 0F A0 88 00 02 00 01 00 04 05 'b' 00 00 00 09 'c' 00 01 00 01"), "", ""};
  const Outcome whole = RunCase(c, {});
  EXPECT_EQ(whole.shown, "rx a, status 0F A0 88, ident 05, rx b, scope 00, scope 09, rx c");
  EXPECT_EQ(whole.written, "00 03 P1000 03 P1000 E8 71");
  // Starting j at i includes equal cuts, which put an empty block in mid-stream. The 23 bytes have
  // 24 cut positions, so 300 pairs are run.
  for (std::size_t i = 0; i <= c.in.size(); ++i)
    for (std::size_t j = i; j <= c.in.size(); ++j) ASSERT_EQ(RunCase(c, {i, j}), whole) << "cuts " << i << ", " << j;
}

TEST(LinkSpectrum, BinsHoldTwiceTheBytesAcrossBlocks) {
  Rig rig;
  const Bytes frame = SpectrumFrame();
  // Two header bytes and 298 bins, so the frame stays open across the block boundary and must not
  // be drawn yet.
  rig.Feed(Bytes(frame.begin(), frame.begin() + 300));
  EXPECT_EQ(rig.display.log(), "txwaiting 0");
  EXPECT_TRUE(rig.link.InEscape);
  rig.Feed(Bytes(frame.begin() + 300, frame.end()));
  EXPECT_EQ(rig.display.log(), "txwaiting 0, txwaiting 0, spectrum");
  // The mask repeats the byte cast in SpectrumFrame: bin 37 was sent as 259 & 0xFF = 3 and must
  // hold 6.
  for (int i = 0; i < modem::kSpectrumBins; ++i) ASSERT_EQ(rig.display.spectrum[i], 2 * ((i * 7) & 0xFF)) << i;
}

TEST(LinkReceiveEvent, BacklogShownOncePerBlockBeforeItsBytes) {
  Rig rig;
  for (auto b : S("'abc'")) rig.link.AppendTx(b);
  // The backlog of 3 is shown first. The poll then sends 'a' (61), but the remaining 2 are not
  // shown until the next block arrives.
  rig.Feed(S("'x' 00 01 'y'"));
  rig.Feed({});
  const std::uint8_t one = 'z';
  // A negative length still reports the backlog but reads no byte; the pointer is valid, so a byte
  // read by mistake would show up as "rx z".
  rig.link.ReceiveBlock(&one, -1);
  EXPECT_EQ(rig.display.log(), "txwaiting 3, rx x, rx y, txwaiting 2, txwaiting 2");
  EXPECT_EQ(rig.port.log(), "61");
}

TEST(LinkReceiveEvent, ReplyIsWrittenBeforeTheNextByteIsLooked) {
  Rig rig;
  std::string timeline;
  // Both fakes append to one string, which reveals the order between shown and written events that
  // their separate logs can't.
  rig.display.timeline = &timeline;
  rig.port.timeline = &timeline;
  // Two different parameter bytes, so sending them in the wrong order would be noticed.
  rig.link.PendSetFreq(0x0102);
  rig.Feed(S("'a' 00 02 'b' 00 01 'c'"));
  EXPECT_EQ(timeline, "txwaiting 0, rx a, out 00, out 03, out P1000, out 01, out P1000, out 02, rx b, rx c");
}

TEST(LinkReceiveEvent, BlockEndingInZeroLeavesEscapeOpen) {
  Rig rig;
  rig.Feed(S("'a' 00"));
  EXPECT_TRUE(rig.link.InEscape);
  // The escape is open but its code byte has not come, so no frame kind is known yet.
  EXPECT_EQ(rig.link.FrameKind, 0);
  // 41 is also the letter A. Only the escape kept from the previous block makes it a scope sample
  // instead of text.
  rig.Feed(S("41"));
  EXPECT_FALSE(rig.link.InEscape);
  EXPECT_EQ(rig.display.log(), "txwaiting 0, rx a, txwaiting 0, scope 41");
}

}  // namespace
