// softmodem without any audio server: a recording through --input reaches
// the console's receive text, a console's over through --output decodes
// back, and the modem survives a console that reopens or falls silent.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "console_end.h"
#include "signal_files.h"
#include "softmodem_process.h"
#include "wait_for.h"

namespace {

constexpr int kPort = 3;
constexpr int kWaitMs = 60000;
const std::string kText =
    "cq cq de q1abc q1abc - the quick brown fox jumps over the lazy dog 0123456789 pse k";
const std::string kOver = "q2xyz de q1abc: fb, 73 and gl sk";

bool SawFlags(const RecordingDisplay& shown, std::size_t from, const std::function<bool(int)>& match) {
  for (std::size_t i = from; i < shown.statuses.size(); ++i) {
    if (match(shown.statuses[i][2])) return true;
  }
  return false;
}

TEST(SoftmodemFiles, RecordingThroughInputReachesTheConsolesReceiveText) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString wav = dir.filePath("band.wav");
  std::string error;
  ASSERT_TRUE(signal_files::WriteOver(wav.toStdString(), {}, kText, 10.0, 1.0, &error)) << error;

  SoftmodemProcess modem(
      dir.path(), kPort,
      {"--input", wav, "--input-speed", "4", "--output", "none", "--carrier", "1000", "--duration", "120"});
  ASSERT_TRUE(modem.ok()) << modem.errors().toStdString();
  ConsoleEnd console(dir.path(), kPort);
  ASSERT_TRUE(console.driver.open());
  ASSERT_TRUE(WaitFor([&] { return console.display.text.find(kText) != std::string::npos; }, kWaitMs))
      << console.display.text;
  EXPECT_EQ(console.display.idents.back(), modem::kIdentMultiMode);
  // The input level of a signal at 10 dB SNR shows on the bar.
  EXPECT_TRUE(SawFlags(console.display, 0, [](int flags) { return (flags & 7) > 0; }));
  console.driver.close();
  EXPECT_TRUE(modem.Stop());
}

struct OverCase {
  const char* name;
  std::uint8_t modeCommand;  // 0 for none: BPSK31 from start
  signal_files::Signal signal;
};

TEST(SoftmodemFiles, ConsolesOverThroughOutputDecodesBack) {
  const std::vector<OverCase> cases = {
      {"BPSK31", 0, {31, 0, 1000}},
      {"QPSK5", modem::cmdQpsk5, {31, 5, 1000}},
      {"PSK62 with its coefficients", modem::cmdModePsk62, {62, 0, 1000}},
  };
  for (const OverCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* file : {"dez16.inc", "dez31.inc", "dez62.inc", "dez124.inc"}) {
      QFile::copy(QStringLiteral(DEMO_DIR "/") + file, dir.filePath(file));
    }
    const QString wav = dir.filePath("over.wav");
    SoftmodemProcess modem(dir.path(), kPort,
                           {"--band", "demo", "--output", wav, "--carrier", "1000", "--duration", "120"});
    ASSERT_TRUE(modem.ok()) << modem.errors().toStdString();
    ConsoleEnd console(dir.path(), kPort);
    ASSERT_TRUE(console.driver.open());
    ASSERT_TRUE(WaitFor([&] { return !console.display.statuses.empty(); }, kWaitMs));
    if (c.modeCommand != 0) {
      console.link.PendingCommand = c.modeCommand;
      ASSERT_GE(modem.WaitForLine(QStringLiteral("cmd %1 ").arg(c.modeCommand), kWaitMs), 0);
    }
    const std::size_t before = console.display.statuses.size();
    console.QueueOver(kOver);
    ASSERT_TRUE(WaitFor([&] { return console.display.oversEnded == 1; }, kWaitMs));
    // On the air until the postamble is out, then back to receive.
    ASSERT_TRUE(WaitFor(
        [&] {
          return SawFlags(console.display, before, [](int f) { return f & 0x80; }) &&
                 !(console.display.LastFlags() & 0x80);
        },
        kWaitMs));
    console.driver.close();
    ASSERT_TRUE(modem.Stop());
    std::string error;
    const std::string decoded = signal_files::Decode(wav.toStdString(), c.signal, &error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_NE(decoded.find(kOver), std::string::npos) << decoded;
  }
}

// Whatever the audio does: the demo band keeps flowing, a recording played
// unpaced has ended long before the console falls silent.
TEST(SoftmodemFiles, ModemKeepsWorkingWhenTheConsoleReopensOrFallsSilent) {
  struct Source {
    const char* name;
    QStringList args;
  };
  const std::vector<Source> sources = {
      {"demo band", {"--band", "demo"}},
      {"a recording played out", {"--input", "{dir}/band.wav", "--input-speed", "0"}},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string error;
    ASSERT_TRUE(signal_files::WriteOver(dir.filePath("band.wav").toStdString(), {}, kText, 10.0, 1.0, &error))
        << error;
    QStringList args = source.args;
    args.replaceInStrings("{dir}", dir.path());
    args << "--output" << "none" << "--console-timeout" << "1" << "--duration" << "120";
    SoftmodemProcess modem(dir.path(), kPort, args);
    ASSERT_TRUE(modem.ok()) << modem.errors().toStdString();
    ConsoleEnd console(dir.path(), kPort);
    RecordingDisplay& shown = console.display;

    // Closing and reopening the port: the modem identifies again and goes on.
    ASSERT_TRUE(console.driver.open());
    ASSERT_TRUE(WaitFor([&] { return !shown.idents.empty() && !shown.statuses.empty(); }, kWaitMs));
    console.driver.close();
    ASSERT_TRUE(console.driver.open());
    const std::size_t reopened = shown.statuses.size();
    ASSERT_TRUE(
        WaitFor([&] { return shown.idents.size() >= 2 && shown.statuses.size() > reopened + 5; }, kWaitMs));

    // A console that stops answering in the middle of an over: the modem ends
    // the over by itself and is found receiving when the console comes back.
    console.link.PendingCommand = modem::cmdTx;
    ASSERT_TRUE(WaitFor([&] { return shown.LastFlags() & 0x80; }, kWaitMs));
    console.deaf = true;
    ASSERT_GE(modem.WaitForLine("over ended (console silent)", kWaitMs), 0);
    console.deaf = false;
    const std::size_t back = shown.statuses.size();
    ASSERT_TRUE(
        WaitFor([&] { return shown.statuses.size() > back + 3 && !(shown.LastFlags() & 0x80); }, kWaitMs));
    console.driver.close();
    EXPECT_TRUE(modem.Stop());
  }
}

TEST(SoftmodemFiles, UnreadableRecordingIsAClearErrorNotACrash) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString bad = dir.filePath("bad.wav");
  QFile file(bad);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("RIFF\x10\x00\x00\x00WAVEjunk", 16);
  file.close();
  for (const QString& input : {bad, dir.filePath("missing.wav")}) {
    QProcess process;
    process.start(QStringLiteral(SOFTMODEM_PATH),
                  {"--dir", dir.path(), "--input", input, "--output", "none"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(QFileInfo(input).fileName()));
    EXPECT_FALSE(QFileInfo(dir.filePath("COM2")).exists());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
