// softmodem's settings file: every option by its name, the command line
// winning, and a bad line named by its number.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "options.h"

namespace {

using softmodem::Options;
using softmodem::ParseOptions;

struct SettingsFile {
  QTemporaryDir dir;
  QString path = dir.filePath("softmodem.conf");
  explicit SettingsFile(const QByteArray& text) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
};

TEST(SoftmodemSettings, AFileSetsTheOptionsAndTheCommandLineWins) {
  // Written as the set-up writes it, with CR LF ends as an editor may leave them.
  SettingsFile file(
      "# The station's sound card\r\n"
      "modem = soundcard\r\n"
      "input = USB Audio CODEC Analog Stereo\r\n"
      "output=alsa_output.usb-codec\r\n"
      "   \r\n"
      "ptt = rts:/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\r\n"
      "ptt-lead = 40\r\n"
      "ptt-tail = 20\r\n"
      "rx-ppm = -12.5\r\n"
      "monitor = \r\n"
      "port = 3\r\n");
  Options o;
  QString error;
  ASSERT_TRUE(ParseOptions({"softmodem", "--config", file.path}, &o, &error)) << error.toStdString();
  EXPECT_EQ(o.input, "USB Audio CODEC Analog Stereo");
  EXPECT_EQ(o.output, "alsa_output.usb-codec");
  EXPECT_EQ(o.ptt, "rts:/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  EXPECT_EQ(o.pttLeadMs, 40);
  EXPECT_EQ(o.pttTailMs, 20);
  EXPECT_DOUBLE_EQ(o.rxPpm, -12.5);
  EXPECT_TRUE(o.monitor.isEmpty());
  EXPECT_EQ(o.port, 3);
  EXPECT_FALSE(o.demoBand);

  ASSERT_TRUE(ParseOptions({"softmodem", "--port", "1", "--config", file.path, "--ptt", "none"}, &o, &error))
      << error.toStdString();
  EXPECT_EQ(o.port, 1);
  EXPECT_EQ(o.ptt, "none");
  EXPECT_EQ(o.pttLeadMs, 40);

  // The demo band sends its own overs nowhere unless an output is named.
  SettingsFile demo("modem = demo\n");
  ASSERT_TRUE(ParseOptions({"softmodem", "--config", demo.path}, &o, &error)) << error.toStdString();
  EXPECT_TRUE(o.demoBand);
  EXPECT_EQ(o.output, "none");
}

TEST(SoftmodemSettings, ABadLineIsNamedNeverDefaulted) {
  struct Case {
    const char* text;
    const char* expected;  // part of the message, after "softmodem.conf line "
  };
  const Case cases[] = {
      {"input = default\nptt-lead = 30 ms\n", "2: ptt-lead needs a number"},
      {"# ok\n\ncolour = red\n", "3: unknown setting \"colour\""},
      {"input default\n", "1: expected NAME = VALUE"},
      {"= 5\n", "1: expected NAME = VALUE"},
      {"port = 7\n", "1: port is 1..4"},
      {"ptt = rts\n", "1: ptt rts: give the serial device"},
      {"modem = radio\n", "1: modem is soundcard, demo or board"},
      {"modem = board\n", "1: this station uses the DSP board"},
      {"config = other.conf\n", "1: unknown setting \"config\""},
      {"list-devices = yes\n", "1: unknown setting \"list-devices\""},
      {"input = a\r\nptt-tail = -1\r\n", "2: ptt-lead and ptt-tail must not be negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SettingsFile file(c.text);
    Options o;
    QString error;
    EXPECT_FALSE(ParseOptions({"softmodem", "--config", file.path}, &o, &error));
    EXPECT_TRUE(error.startsWith(file.path + " line ")) << error.toStdString();
    EXPECT_TRUE(error.contains(c.expected)) << error.toStdString();
  }

  Options o;
  QString error;
  EXPECT_FALSE(ParseOptions({"softmodem", "--config", "/nonexistent/softmodem.conf"}, &o, &error));
  EXPECT_TRUE(error.contains("cannot read the settings file /nonexistent/softmodem.conf"))
      << error.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
