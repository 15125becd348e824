// The transmit ring, the command register, the timer and the call-sign block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "link_fakes.h"
#include "link_pause.h"

namespace {

using namespace linktest;
using namespace modem;

// Answers n transmit polls and returns what they wrote.
std::string TxPolls(Rig& rig, int n) {
  rig.port.clear();
  for (int i = 0; i < n; ++i) rig.Feed(S("00 01"));
  return rig.port.log();
}

TEST(TxRing, WrapsFromThousandToOne) {
  Rig rig;
  rig.link.TxRing.TxReadPos = rig.link.TxRing.TxWritePos = 998;
  for (auto b : S("'abcd'")) ASSERT_TRUE(rig.link.AppendTx(b));
  EXPECT_EQ(rig.link.TxRing.TxWritePos, 2);
  EXPECT_EQ(rig.link.TxWaiting(), 4);
  EXPECT_EQ(rig.link.TxRing.At(1000), 'c');
  EXPECT_EQ(rig.link.TxRing.At(1), 'd');
  EXPECT_EQ(TxPolls(rig, 5), "61 62 63 64");
  EXPECT_EQ(rig.link.TxRing.TxReadPos, 2);
  EXPECT_EQ(rig.link.TxRing.TxWritePos, 2);
}

// A full ring refuses the next byte instead of lapping the reader and making
// 1000 bytes look like none.
class TxRingFull : public ::testing::TestWithParam<int> {};

TEST_P(TxRingFull, RefusesTheThousandthByteAndKeepsTheRest) {
  Rig rig;
  rig.link.TxRing.TxReadPos = rig.link.TxRing.TxWritePos = GetParam();
  auto byteAt = [](int i) { return static_cast<std::uint8_t>(1 + i % 250); };
  for (int i = 0; i < TransmitRing::kMaxWaiting; ++i) ASSERT_TRUE(rig.link.AppendTx(byteAt(i))) << i;
  EXPECT_FALSE(rig.link.AppendTx('X'));
  EXPECT_EQ(rig.link.TxWaiting(), 999);

  std::string expected;
  for (int i = 0; i < TransmitRing::kMaxWaiting; ++i) expected += (i ? " " : "") + Hex(byteAt(i));
  EXPECT_EQ(TxPolls(rig, 1000), expected);
  EXPECT_EQ(rig.link.TxWaiting(), 0);
  EXPECT_TRUE(rig.link.AppendTx('Y'));  // room again once fetched
}

INSTANTIATE_TEST_SUITE_P(StartPositions, TxRingFull, ::testing::Values(1, 2, 500, 999, 1000));

TEST(TxRing, OneFetchedByteMakesRoomForOneMore) {
  Rig rig;
  for (int i = 0; i < TransmitRing::kMaxWaiting; ++i) rig.link.AppendTx('a');
  EXPECT_EQ(TxPolls(rig, 1), "61");
  EXPECT_TRUE(rig.link.AppendTx('b'));
  EXPECT_FALSE(rig.link.AppendTx('c'));
  EXPECT_EQ(rig.link.TxWaiting(), 999);
}

TEST(TxRing, DiscardDropsWaitingText) {
  Rig rig;
  for (auto b : S("'abc'")) rig.link.AppendTx(b);
  TxPolls(rig, 1);
  rig.link.DiscardTx();
  EXPECT_EQ(rig.link.TxWaiting(), 0);
  EXPECT_EQ(TxPolls(rig, 2), "");
  rig.link.AppendTx('z');
  EXPECT_EQ(TxPolls(rig, 2), "7A");
}

TEST(CommandRegister, TimerFillsOnlyAnEmptyRegister) {
  Rig rig;
  rig.link.Timer1Timer();
  EXPECT_EQ(rig.link.PendingCommand, cmdStatusPoll);
  rig.link.PendSetFreq(1000);
  rig.link.Timer1Timer();
  EXPECT_EQ(rig.link.PendingCommand, cmdSetFreq);
}

TEST(CommandRegister, StatusPollsInterleaveWithText) {
  Rig rig;
  for (auto b : S("'ab'")) rig.link.AppendTx(b);
  rig.link.Timer1Timer();
  EXPECT_EQ(TxPolls(rig, 1), "00 09");
  EXPECT_EQ(TxPolls(rig, 1), "61");
  rig.link.Timer1Timer();
  EXPECT_EQ(TxPolls(rig, 3), "00 09 62");
}

TEST(Over, EndedOnceWhenTheRingRunsEmpty) {
  Rig rig;
  rig.link.CqPending = true;
  rig.link.OverPending = true;
  rig.link.AppendTx('a');
  EXPECT_EQ(TxPolls(rig, 3), "61 00 02");
  EXPECT_EQ(rig.display.log(), "txwaiting 1, txwaiting 0, over-ended, txwaiting 0");
  EXPECT_FALSE(rig.link.CqPending);
  EXPECT_FALSE(rig.link.OverPending);
  EXPECT_EQ(rig.link.PendingCommand, 0);
}

// The upload sends ring positions 1..n+2 and leaves the ring empty at n+3.
struct CallCase {
  std::string call;
  std::string sent;  // bytes after 00 0E, pauses left out
};

class CallSignUpload : public ::testing::TestWithParam<CallCase> {};

// Answers one command poll and returns its bytes with the pauses left out.
std::string CallUpload(Rig& rig) {
  rig.port.clear();
  rig.Feed(S("00 02"));
  std::string sent = rig.port.log();
  for (std::size_t p; (p = sent.find(" P100")) != std::string::npos;) sent.erase(p, 5);
  return sent;
}

TEST_P(CallSignUpload, SendsTheBlock) {
  const auto& c = GetParam();
  Rig rig;
  // Earlier transmit text has passed position n + 1; the block still carries 0x00 there.
  for (int i = 0; i < 40; ++i) rig.link.AppendTx('x');
  TxPolls(rig, 40);
  rig.link.LayCallSign(c.call);
  EXPECT_EQ(rig.link.CallLen, static_cast<int>(c.call.size()));
  EXPECT_EQ(rig.link.TxWaiting(), 0);  // the block is not transmit text
  rig.link.PendingCommand = cmdLoadCallStart;
  EXPECT_EQ(CallUpload(rig), "00 0E " + c.sent);
  // Every byte is preceded by a short pause, and one follows the last.
  const std::string& log = rig.port.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), 'P'), static_cast<long>(c.call.size()) + 3);
  rig.link.AppendTx('q');
  EXPECT_EQ(TxPolls(rig, 1), "71");
}

INSTANTIATE_TEST_SUITE_P(Calls, CallSignUpload,
                         ::testing::Values(CallCase{"N0CALL", "4E 30 43 41 4C 4C 00 FF"},
                                           CallCase{"A", "41 00 FF"}, CallCase{"", "FF 00"},
                                           CallCase{"x\x01 ", "78 01 20 00 FF"}));

TEST(CallSignUpload, LongCallIsCutToFitTheRing) {
  Rig rig;
  rig.link.LayCallSign(std::string(1200, 'K'));
  EXPECT_EQ(rig.link.CallLen, TransmitRing::kMaxCallLen);
  rig.link.PendingCommand = cmdLoadCall;
  std::string expected = "00 14";
  for (int i = 0; i < TransmitRing::kMaxCallLen; ++i) expected += " 4B";
  EXPECT_EQ(CallUpload(rig), expected + " 00 FF");
}

// Text queued before the modem fetches the upload is neither sent as the call
// sign nor lost: the block lies apart from the transmit text.
TEST(CallSignUpload, TextQueuedBeforeTheFetchSurvives) {
  Rig rig;
  rig.link.LayCallSign("AB");
  rig.link.PendingCommand = cmdLoadCall;
  for (auto b : S("'hi'")) rig.link.AppendTx(b);
  EXPECT_EQ(CallUpload(rig), "00 14 41 42 00 FF");
  EXPECT_EQ(TxPolls(rig, 2), "68 69");
  // Fetched by a transmit poll the code goes alone, and the text still follows.
  rig.link.LayCallSign("AB");
  rig.link.PendingCommand = cmdLoadCall;
  rig.link.AppendTx('j');
  EXPECT_EQ(TxPolls(rig, 2), "00 14 6A");
}

// The port's real pause: at least one microsecond a step, on a steady clock.
TEST(LinkPause, SpinsAtLeastTheStepCount) {
  const auto start = std::chrono::steady_clock::now();
  SpinMicroseconds(kLongPause);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(kLongPause));
}

}  // namespace
