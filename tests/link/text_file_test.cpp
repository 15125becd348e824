// The reader of the console's text files: line ends, end of file, numbers,
// and the way the station file (port, call sign, option line) reads.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "text_file.h"

namespace {

using modem::TextFile;

TEST(TextFileOpen, MissingFileGivesThePlatformText) {
  linktest::TempDir dir;
  std::string error;
  EXPECT_FALSE(TextFile::Open(dir.path() / "ZARN.ini", &error));
  EXPECT_EQ(error, "Datei nicht gefunden");
}

// A read error must come back as a failed open, not as an exception thrown
// out of the receive event or the start-up.
TEST(TextFileOpen, FolderUnderTheFileNameFailsToOpen) {
  linktest::TempDir dir;
  // A folder takes the file's name, so the path exists but has no bytes to read; the caller gets
  // the same text as for a missing file.
  std::filesystem::create_directory(dir.path() / "ZARN.ini");
  std::string error;
  EXPECT_FALSE(TextFile::Open(dir.path() / "ZARN.ini", &error));
  EXPECT_EQ(error, "Datei nicht gefunden");
}

TEST(TextFileOpen, ReadsTheBytesAsStored) {
  linktest::TempDir dir;
  // The length 6 keeps the zero byte, which would end a plain C string: a, 0, b, CR, LF and FF.
  // The second line has no line end and is over 9000 bytes long, and it still comes back whole.
  dir.Write("f", std::string("a\0b\r\n\xFF", 6) + std::string(9000, 'z'));
  std::string error;
  auto file = TextFile::Open(dir.path() / "f", &error);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->ReadLine(), std::string("a\0b", 3));
  EXPECT_EQ(file->ReadLine(), "\xFF" + std::string(9000, 'z'));
  EXPECT_TRUE(file->Eof());
  EXPECT_EQ(error, "");
}

struct LinesCase {
  std::string bytes;
  std::vector<std::string> lines;
};

class TextFileLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextFileLines, ReadUntilEnd) {
  TextFile file(GetParam().bytes);
  // The cap of 10 lines turns a reader that never reaches its end into a failed comparison instead
  // of a hang.
  std::vector<std::string> lines;
  while (!file.Eof() && lines.size() < 10) lines.push_back(file.ReadLine());
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_EQ(file.ReadLine(), "");  // at the end a line reads empty
}

// CR ends a line and takes one LF directly after it; an LF elsewhere is ordinary text. So
// "a\r\r\nb" gives a, an empty line and b, while "a\r\n\nb" gives a, then LF and b as one line. A
// line end at the very end adds no empty line. Byte 1A ends the file even in mid-line.
INSTANTIATE_TEST_SUITE_P(
    Table, TextFileLines,
    ::testing::Values(LinesCase{"", {}}, LinesCase{"abc", {"abc"}}, LinesCase{"abc\r\ndef", {"abc", "def"}},
                      LinesCase{"abc\r\n", {"abc"}}, LinesCase{"abc\r", {"abc"}},
                      LinesCase{"a\nb\r\nc\n", {"a\nb", "c\n"}}, LinesCase{"\r\n\r\n", {"", ""}},
                      LinesCase{"a\r\r\nb", {"a", "", "b"}}, LinesCase{"a\n\rb", {"a\n", "b"}},
                      LinesCase{"a\r\n\nb", {"a", "\nb"}}, LinesCase{"a\x1A" "b\r\nc", {"a"}},
                      LinesCase{"a\r\n\x1A\r\nb", {"a"}}, LinesCase{" \t x \r\n", {" \t x "}}));

struct NumberCase {
  std::string bytes;
  // nullopt stands for malformed text; a file with no number left gives 0 instead.
  std::optional<double> number;
};

std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << '"' << c.bytes << '"'; }

class TextFileNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TextFileNumber, ReadNumber) {
  TextFile file(GetParam().bytes);
  const auto got = file.ReadNumber();
  // Stops on a mismatch, so an empty expected value is not dereferenced below.
  ASSERT_EQ(got.has_value(), GetParam().number.has_value());
  if (got) {
    EXPECT_EQ(*got, *GetParam().number);
  }
}

// Blanks, control bytes, 7F and line ends before the number are skipped, and a blank ends it, so "
// -0.25 rest" is -0.25. The text between is taken whole or refused: 1.2.3 does not yield 1.2.
// Values beyond a double's range become infinity and too small ones 0, neither being an error.
INSTANTIATE_TEST_SUITE_P(
    Table, TextFileNumber,
    ::testing::Values(NumberCase{"1.5", 1.5}, NumberCase{"  -0.25 rest", -0.25}, NumberCase{"\r\n\r\n\t3\r\n", 3},
                      NumberCase{"+7", 7}, NumberCase{"1E2", 100}, NumberCase{"1e+2", 100}, NumberCase{"25e-1", 2.5},
                      NumberCase{".5", 0.5}, NumberCase{"5.", 5}, NumberCase{"", 0}, NumberCase{" \r\n \x1A 9", 0},
                      NumberCase{"\x01\x1F\x7F" "8", 8}, NumberCase{"1e-400", 0}, NumberCase{"1e400", HUGE_VAL},
                      NumberCase{"-1e999999999999999999999", -HUGE_VAL}, NumberCase{"1.2.3", std::nullopt},
                      NumberCase{"e5", std::nullopt}, NumberCase{"+", std::nullopt}, NumberCase{"1e+", std::nullopt},
                      NumberCase{"nan", std::nullopt}, NumberCase{"1_000", std::nullopt},
                      NumberCase{"\xC2\xB5", std::nullopt}));

struct IntegerCase {
  std::string bytes;
  std::optional<long> number;
};

std::ostream& operator<<(std::ostream& os, const IntegerCase& c) { return os << '"' << c.bytes << '"'; }

class TextFileInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(TextFileInteger, ReadInteger) {
  TextFile file(GetParam().bytes);
  EXPECT_EQ(file.ReadInteger(), GetParam().number);
}

// Unlike ReadNumber, a value too large for the type is refused rather than turned into a limit,
// and a fraction or exponent is malformed even when the value is whole, as in 2.0. An empty file
// still reads 0.
INSTANTIATE_TEST_SUITE_P(Table, TextFileInteger,
                         ::testing::Values(IntegerCase{"3", 3}, IntegerCase{" 2 word", 2}, IntegerCase{"-1", -1},
                                           IntegerCase{"+4", 4}, IntegerCase{"007", 7}, IntegerCase{"", 0},
                                           IntegerCase{" \r\n\r\n ", 0}, IntegerCase{"\x1A" "5", 0},
                                           IntegerCase{"two", std::nullopt}, IntegerCase{"COM2", std::nullopt},
                                           IntegerCase{"2.0", std::nullopt}, IntegerCase{"1e3", std::nullopt},
                                           IntegerCase{"3x", std::nullopt}, IntegerCase{"-", std::nullopt},
                                           IntegerCase{"99999999999999999999999", std::nullopt}));

TEST(TextFileChar, LineEndIsReportedButLeftForSkipLine) {
  TextFile file("~x\r\nab");
  EXPECT_EQ(file.ReadChar(), '~');
  EXPECT_EQ(file.ReadChar(), 'x');
  EXPECT_EQ(file.ReadChar(), '\r');
  EXPECT_EQ(file.ReadChar(), '\r');
  file.SkipLine();
  EXPECT_EQ(file.ReadChar(), 'a');
  file.SkipLine();
  EXPECT_TRUE(file.Eof());
  EXPECT_EQ(file.ReadChar(), 0);
}

// The station file as the consoles read it: a port number and the rest of its
// line, the call-sign line, and the first character of an optional third line.
struct StationCase {
  const char* name;
  std::string bytes;
  std::optional<long> port;  // nullopt: the number is malformed
  std::string call;
  char option;               // 0: the file ended after line 2
};

std::ostream& operator<<(std::ostream& os, const StationCase& c) { return os << c.name; }

class StationFile : public ::testing::TestWithParam<StationCase> {};

TEST_P(StationFile, Reads) {
  const auto& c = GetParam();
  TextFile file(c.bytes);
  const auto port = file.ReadInteger();
  ASSERT_EQ(port, c.port);
  if (!port) return;
  file.SkipLine();
  EXPECT_EQ(file.ReadLine(), c.call);
  char option = 0;
  // Tells a missing third line, which leaves 0, from an empty one, where ReadChar returns the CR.
  if (!file.Eof()) {
    option = file.ReadChar();
    file.SkipLine();
  }
  EXPECT_EQ(option, c.option);
}

// In LineFeedsOnly the LF ends the number 3 but not the line, so SkipLine runs to the end of the
// file and the call sign is empty. An empty file gives port 0, not an error, and 7 and -1 come
// back as they stand: reading does not check the range.
INSTANTIATE_TEST_SUITE_P(
    Table, StationFile,
    ::testing::Values(StationCase{"TwoLines", "3\r\nn0call", 3, "n0call", 0},
                      StationCase{"TwoLinesEnded", "3\r\nn0call\r\n", 3, "n0call", 0},
                      StationCase{"ExtraModes", "3\r\nn0call\r\n~\r\n", 3, "n0call", '~'},
                      StationCase{"OtherOption", "3\r\nn0call\r\nx", 3, "n0call", 'x'},
                      StationCase{"EmptyThirdLine", "3\r\nn0call\r\n\r\n", 3, "n0call", '\r'},
                      StationCase{"BlankNumberWord", " 2 word\r\nab\r\n", 2, "ab", 0},
                      StationCase{"PortOutOfRange", "7\r\nab", 7, "ab", 0},
                      StationCase{"Negative", "-1\r\nab", -1, "ab", 0},
                      StationCase{"EmptyFile", "", 0, "", 0},
                      StationCase{"NoSecondLine", "3\r\n", 3, "", 0},
                      StationCase{"NumberOnly", "3", 3, "", 0},
                      StationCase{"EmptyLinesBeforeNumber", "\r\n\r\n4\r\nab", 4, "ab", 0},
                      StationCase{"CallKeepsBlanksAndCase", "1\r\n n0 Call ;x \r\n~", 1, " n0 Call ;x ", '~'},
                      StationCase{"LineFeedsOnly", "3\nn0call\n~\n", 3, "", 0},
                      StationCase{"CtrlZAfterPort", "3\r\n\x1A" "n0call\r\n", 3, "", 0},
                      StationCase{"CtrlZAfterCall", "3\r\nn0call\r\n\x1A~", 3, "n0call", 0},
                      StationCase{"Word", "two\r\nab\r\n", std::nullopt, "", 0},
                      StationCase{"PortName", "COM2\r\nab\r\n", std::nullopt, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
