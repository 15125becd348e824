// Coefficient files: which numbers a file yields and the bytes they become,
// and what a bad file leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "link_fakes.h"
#include "temp_dir.h"

namespace {

using namespace linktest;
using namespace modem;

struct FileCase {
  const char* name;
  std::string content;  // of "dez16.inc"
  std::string sent;     // bytes after 00 1F, pauses left out
};

std::ostream& operator<<(std::ostream& os, const FileCase& c) { return os << c.name; }

class CoefficientFile : public ::testing::TestWithParam<FileCase> {
 protected:
  // Uploads dez16.inc with a command poll; returns what went out, pauses left out.
  std::string Upload(const std::string& content) {
    dir_.Write("dez16.inc", content);
    rig_.link.WorkDir = dir_.path();
    // The command waits in the register until the 00 02 poll fetches it, so the file and folder
    // have to be in place before Feed.
    rig_.link.PendingCommand = cmdModePsk16;
    rig_.Feed(S("00 02"));
    std::string sent = rig_.port.log();
    EXPECT_TRUE(sent.empty() || sent.starts_with("00 1F")) << sent;
    std::string bytes;
    std::size_t pauses = 0;
    // In the log a byte takes 3 characters with its blank, a pause 6. In "00 1F P1000 3F" the
    // pause starts at 6; the extra 3 added below and the loop's 3 lead to 12, where 3F starts.
    for (std::size_t i = 0; i < sent.size(); i += 3) {
      if (sent[i] == 'P') {
        EXPECT_EQ(sent.substr(i, 6), "P1000 ");  // a long pause before every coefficient byte
        i += 3;
        ++pauses;
      } else {
        bytes += sent.substr(i, 2) + " ";
      }
    }
    // A byte fills 3 characters, and the leading 00 1F has no long pauses, hence the 6. TwoLines:
    // 30 characters less 6 is 24, matching 8 pauses times 3.
    EXPECT_EQ(pauses * 3, bytes.size() < 6 ? 0 : bytes.size() - 6);
    if (!bytes.empty()) bytes.pop_back();
    return bytes;
  }

  TempDir dir_;
  Rig rig_;
};

TEST_P(CoefficientFile, Sends) {
  // With no coefficients the code still goes out alone, without a trailing blank.
  EXPECT_EQ(Upload(GetParam().content), "00 1F" + std::string(GetParam().sent.empty() ? "" : " ") + GetParam().sent);
  EXPECT_EQ(rig_.display.log(), "txwaiting 0");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoefficientFile,
    ::testing::Values(
        FileCase{"TwoLines", "1.0\r\n-0.5\r\n", "3F 80 00 00 BF 00 00 00"},
        FileCase{"OneTenthRoundsToNearest", "0.1\r\n", "3D CC CC CD"},
        FileCase{"LastLineWithoutLineEnd", "1\r\n2", "3F 80 00 00 40 00 00 00"},
        FileCase{"EmptyLastLineIsOneMoreZero", "1\r\n\r\n", "3F 80 00 00 00 00 00 00"},
        FileCase{"TrailingBlanksAreOneMoreZero", "1\r\n  \t", "3F 80 00 00 00 00 00 00"},
        FileCase{"LineFeedAloneEndsNoLine", "1\n2\n3\n", "3F 80 00 00"},
        FileCase{"CommentAfterNumber", "0.5 dB\r\n-2 ;x\r\n", "3F 00 00 00 C0 00 00 00"},
        FileCase{"BlanksControlsAndEmptyLinesBeforeNumber", "\r\n\r\n \t\x01\x7F" "4\r\n", "40 80 00 00"},
        FileCase{"CtrlZEndsFile", "1\r\n\x1A" "2\r\n", "3F 80 00 00"},
        FileCase{"CtrlZInsideLine", "1\x1A\r\n2\r\n", "3F 80 00 00"},
        FileCase{"EmptyFile", "", ""},
        FileCase{"NotationForms", "+2.5E-1\r\n-.5\r\n5.\r\n1e3\r\n",
                 "3E 80 00 00 BF 00 00 00 40 A0 00 00 44 7A 00 00"},
        FileCase{"NegativeZero", "-0\r\n", "80 00 00 00"},
        FileCase{"TooLargeForSingle", "1e39\r\n-1e400\r\n", "7F 80 00 00 FF 80 00 00"},
        FileCase{"TooSmallForAnyFloat", "1e-400\r\n-1e-400\r\n", "00 00 00 00 80 00 00 00"},
        FileCase{"SubnormalSingle", "1e-45\r\n", "00 00 00 01"},
        // Only 64 characters make the number: the exponent after them is not taken.
        FileCase{"SixtyFourCharacterLimit", "1" + std::string(63, '0') + "e-60\r\n", "7F 80 00 00"},
        FileCase{"SixtyFourCharactersTaken", "0." + std::string(61, '0') + "1\r\n", "00 00 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing of the reply goes out for a bad file: not even 0x00 and the code.
class BadCoefficientFile : public CoefficientFile {};

// The file is parsed to its end before the first byte is written: in BadAfterGoodOnes the 1 and 2
// are valid, yet nothing goes out. The register is emptied too, so the failed command is not
// repeated at the next poll.
TEST_P(BadCoefficientFile, SendsNothingAndReports) {
  EXPECT_EQ(Upload(GetParam().content), "");
  EXPECT_EQ(rig_.display.log(), "txwaiting 0, file-error Ungültige numerische Eingabe");
  EXPECT_EQ(rig_.link.PendingCommand, 0);
  EXPECT_FALSE(rig_.link.InEscape);
}

INSTANTIATE_TEST_SUITE_P(Table, BadCoefficientFile,
                         ::testing::Values(FileCase{"Word", "abc\r\n", ""}, FileCase{"GermanComma", "0,5\r\n", ""},
                                           FileCase{"TrailingLetters", "1.0abc\r\n", ""},
                                           FileCase{"CommentNotSetOff", "-2;x\r\n", ""},
                                           FileCase{"DoubleSign", "--1\r\n", ""},
                                           FileCase{"ExponentWithoutDigits", "1e\r\n", ""},
                                           FileCase{"PointAlone", ".\r\n", ""}, FileCase{"Hex", "0x10\r\n", ""},
                                           FileCase{"Infinity", "inf\r\n", ""},
                                           FileCase{"BadAfterGoodOnes", "1\r\n2\r\n3x\r\n", ""},
                                           FileCase{"LaterLineAfterLineFeeds", "1\n\r\nz\r\n", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoefficientUpload, MissingFileSendsNothingAndTheLinkGoesOn) {
  TempDir dir;
  Rig rig;
  rig.link.WorkDir = dir.path();
  rig.link.CqPending = true;
  rig.link.AppendTx('a');
  rig.link.PendingCommand = cmdModePsk62;
  // The 00 02 poll finds no file and gets no answer; k then reads as text, the first 00 01 fetches
  // 'a' (61) and the second, with the ring empty and CqPending set, writes 00 02.
  rig.Feed(S("00 02 'k' 00 01 00 01"));
  EXPECT_EQ(rig.display.log(), "txwaiting 1, file-error Datei nicht gefunden, rx k, over-ended");
  EXPECT_EQ(rig.port.log(), "61 00 02");
  EXPECT_FALSE(rig.link.InEscape);
  EXPECT_EQ(rig.link.PendingCommand, 0);
}

TEST(CoefficientUpload, UnreadableFileSendsNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "dez124.inc");
  Rig rig;
  rig.link.WorkDir = dir.path();
  rig.link.PendingCommand = cmdModePsk124;
  rig.Feed(S("00 02 'k'"));
  EXPECT_EQ(rig.display.log(), "txwaiting 0, file-error Datei nicht gefunden, rx k");
  EXPECT_EQ(rig.port.log(), "");
}

TEST(CoefficientUpload, FileIsReadAgainForEveryUpload) {
  TempDir dir;
  Rig rig;
  rig.link.WorkDir = dir.path();
  dir.Write("dez31.inc", "1\r\n2\r\n");
  rig.link.PendingCommand = cmdModePsk31;
  rig.Feed(S("00 02"));
  dir.Write("dez31.inc", "-2\r\n");
  // Both commands load dez31.inc, so this reply carries the new -2, C0 00 00 00, and not the two
  // numbers sent before.
  rig.link.PendingCommand = cmdModePsk42;
  rig.port.clear();
  rig.Feed(S("00 02"));
  EXPECT_EQ(rig.port.log(), "00 2D P1000 C0 P1000 00 P1000 00 P1000 00");
  // With the file gone nothing goes out, so earlier content does not serve as a fallback.
  dir.Remove("dez31.inc");
  rig.link.PendingCommand = cmdModePsk31;
  rig.port.clear();
  rig.Feed(S("00 02"));
  EXPECT_EQ(rig.port.log(), "");
  EXPECT_TRUE(rig.display.log().ends_with("file-error Datei nicht gefunden"));
}

}  // namespace
