// What the station set-up writes: the console's file changed in its port and
// call lines only, the settings file read back as written, the board's link,
// and which call signs pass.
#include "station_files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "options.h"

namespace {

using namespace station;

// A file that can't be opened reads as a null array, which compares equal to an empty one, so a
// missing file shows up as a failed comparison with the expected bytes.
QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so the file ends up holding exactly these bytes, and the
// destructor closes it before the code under test looks. A failed ASSERT here returns from this
// helper only; the calling test runs on.
void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(StationFiles, TheConsolesFileChangesInItsPortAndCallLinesOnly) {
  struct Case {
    const char* name;
    QByteArray before;  // null: no file
    QByteArray after;
  };
  // Port 3 differs from each starting port, so a port line left alone would show. In the third
  // case the first line runs up to the CR and is "2\nQ9ZRN": all of it gives way to the port, and
  // the call is added after it. Had the line feed ended a line, the call would have counted as the
  // second.
  const Case cases[] = {
      {"zarnpad's with its option line", "2\r\nq9zrn\r\n~\r\n", "3\r\nQ1ABC\r\n~\r\n"},
      {"CR only, more lines kept byte for byte", "1\rOLD\rMy Station\r\nx\n", "3\rQ1ABC\rMy Station\r\nx\n"},
      {"a line feed alone ends no line", "2\nQ9ZRN\r\n", "3\r\nQ1ABC\r\n"},
      {"one line", "4", "3\r\nQ1ABC\r\n"},
      {"none", QByteArray(), "3\r\nQ1ABC\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case; otherwise "none" would find the file the case before it
    // wrote.
    QTemporaryDir dir;
    const QString path = dir.filePath("ZARN.ini");
    if (!c.before.isNull()) Write(path, c.before);
    QString error;
    ASSERT_TRUE(WriteConsoleLines(path, 3, "Q1ABC", &error)) << error.toStdString();
    EXPECT_EQ(Read(path), c.after);
    EXPECT_EQ(ReadConsoleLines(path).port, 3);
    EXPECT_EQ(ReadConsoleLines(path).call, "Q1ABC");
  }
}

TEST(StationFiles, TheSettingsFileReadsBackAndSoftmodemTakesIt) {
  Settings s;
  s.call = "Q1ABC";
  s.input = "alsa_input.usb-codec";
  s.output = "USB Audio CODEC Analog Stereo";
  s.monitor = "default";
  s.keying = Keying::Cat;
  s.rigModel = 1020;
  s.keyingPort = "/dev/serial/by-id/usb-FTDI-if00-port0";
  s.rigSpeed = 38400;
  s.pttLeadMs = 30;
  s.pttTailMs = 10;
  s.rxPpm = -12.5;
  s.txPpm = 7;
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(SaveStation(dir.path(), "kelpad", s, &error)) << error.toStdString();
  const QString file = dir.filePath(kSettingsFile);

  const auto back = ReadSettings(file);
  ASSERT_TRUE(back.has_value());
  // The rig model, port and speed are folded into one text, so this one comparison covers three
  // settings after the round trip.
  EXPECT_EQ(PttText(*back), "hamlib:1020:/dev/serial/by-id/usb-FTDI-if00-port0@38400");
  EXPECT_EQ(back->output, s.output);
  EXPECT_EQ(back->monitor, s.monitor);
  EXPECT_EQ(back->pttLeadMs, 30);
  EXPECT_DOUBLE_EQ(back->rxPpm, -12.5);
  EXPECT_EQ(ReadModem(file), Modem::SoundCard);
  EXPECT_EQ(Read(dir.filePath("kelpad.ini")), "2\r\nQ1ABC\r\n");

  // softmodem reads the same file, line for line.
  softmodem::Options o;
  ASSERT_TRUE(softmodem::ParseOptions({"softmodem", "--config", file}, &o, &error)) << error.toStdString();
  EXPECT_EQ(o.input, s.input);
  EXPECT_EQ(o.output, s.output);
  EXPECT_EQ(o.ptt, PttText(s));
  EXPECT_EQ(o.pttTailMs, 10);
  EXPECT_DOUBLE_EQ(o.txPpm, 7);

  // The demo band: no radio, so nothing is sent or keyed.
  s.modem = Modem::Demo;
  // s still carries the CAT rig and the output device, and o still holds what the first parse put
  // there, so "none" below has to come from the saved file.
  ASSERT_TRUE(SaveStation(dir.path(), "kelpad", s, &error)) << error.toStdString();
  ASSERT_TRUE(softmodem::ParseOptions({"softmodem", "--config", file}, &o, &error)) << error.toStdString();
  EXPECT_TRUE(o.demoBand);
  EXPECT_EQ(o.output, "none");
  EXPECT_EQ(o.ptt, "none");
}

TEST(StationFiles, TheBoardGetsItsLinkAndNothingElseIsReplaced) {
  QTemporaryDir dir;
  // The port already in the console's file, 4, decides the link's name: COM4.
  Write(dir.filePath("ZARN.ini"), "4\r\nQ1ABC\r\n");
  Settings s;
  s.call = "Q1ABC";
  s.modem = Modem::Board;
  s.boardPort = "/dev/serial/by-id/usb-board";
  QString error;
  ASSERT_TRUE(SaveStation(dir.path(), "zarnpad", s, &error)) << error.toStdString();
  EXPECT_EQ(QFileInfo(dir.filePath("COM4")).symLinkTarget(), "/dev/serial/by-id/usb-board");
  EXPECT_EQ(ReadModem(dir.filePath(kSettingsFile)), Modem::Board);

  // A link is replaced; a file of the operator's is not.
  s.boardPort = "/dev/ttyUSB1";
  ASSERT_TRUE(SaveStation(dir.path(), "zarnpad", s, &error)) << error.toStdString();
  EXPECT_EQ(QFileInfo(dir.filePath("COM4")).symLinkTarget(), "/dev/ttyUSB1");
  // This removes the link itself, not its target. Without it, the write below would follow the
  // link to /dev/ttyUSB1 instead of making a plain file.
  QFile::remove(dir.filePath("COM4"));
  Write(dir.filePath("COM4"), "mine");
  EXPECT_FALSE(SaveStation(dir.path(), "zarnpad", s, &error));
  EXPECT_TRUE(error.contains("is in the way")) << error.toStdString();
  EXPECT_EQ(Read(dir.filePath("COM4")), "mine");
}

TEST(StationFiles, CallSignsAreUpperCasedAndChecked) {
  EXPECT_EQ(UpperCall(" q1abc/p "), "Q1ABC/P");
  EXPECT_EQ(UpperCall("dl1äbc"), "DL1äBC");  // a-z only, as the consoles do
  for (const char* good : {"Q1ABC", "DL1ABC/P", "OE/Q1ABC", "K1A", "9A1AA"})
    EXPECT_EQ(CallProblem(good), "") << good;
  // "Q1" has nothing after its digit, "QABC" has no digit and "12345" has no letter. The inner
  // space is refused, although UpperCall drops spaces at the ends.
  const std::pair<const char*, const char*> bad[] = {
      {"", "Enter your call sign"},
      {"Q1", "not a call sign"},
      {"QABC", "not a call sign"},
      {"12345", "not a call sign"},
      {"Q1 ABC", "only letters, digits and /"},
      {"Q1-ABC", "only letters, digits and /"},
  };
  for (const auto& [call, why] : bad) EXPECT_TRUE(CallProblem(call).contains(why)) << call;
  // 1001 characters, all of them permitted, so only the length can be at fault.
  EXPECT_TRUE(CallProblem(QString(1000, 'A') + "1").contains("at most"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
