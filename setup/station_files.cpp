/*
 * Reads and writes what the set-up keeps in a station folder: the settings file, the first two
 * lines of the console's file, and the COMn link. SaveStation() ties them together, naming the
 * link by the port number already in the console's file. SettingsText() and ReadSettings() are a
 * pair, as are PttText() and ReadKeying(), so a change of format needs both sides changed.
 * Functions that write return false and fill in the error text; those that read fall back to
 * defaults or nullopt.
 */
#include "station_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <filesystem>

#include "tx_ring.h"

namespace station {

namespace {

constexpr int kMaxCall = modem::TransmitRing::kMaxCallLen;

bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error) {
  // QSaveFile writes to a temporary file and commit() renames it into place, so a failure at any
  // of the three steps leaves the old file as it was.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
  *error = QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
  return false;
}

// One line of a console file from `pos`: its text and its end (CR, CR LF or
// nothing at the end of the file); a line feed alone ends no line.
QByteArray TakeLine(const QByteArray& data, qsizetype& pos, QByteArray* ending) {
  // From "2\r\nAB1C\r" the first call returns "2" with CR LF and moves pos to 3; the second
  // returns "AB1C" with CR and moves it to 8. At the end of the data both line and ending come
  // back empty.
  const qsizetype cr = data.indexOf('\r', pos);
  if (cr < 0) {
    const QByteArray line = data.mid(pos);
    pos = data.size();
    ending->clear();
    return line;
  }
  const QByteArray line = data.mid(pos, cr - pos);
  const qsizetype end = (cr + 1 < data.size() && data[cr + 1] == '\n') ? cr + 2 : cr + 1;
  *ending = data.mid(cr, end - cr);
  pos = end;
  return line;
}

}  // namespace

QString PttText(const Settings& s) {
  switch (s.keying) {
    case Keying::None:
      return "none";
    case Keying::Vox:
      return "vox";
    case Keying::Rts:
      return "rts:" + s.keyingPort;
    case Keying::Dtr:
      return "dtr:" + s.keyingPort;
    case Keying::Cat: {
      // The speed follows the port and has no place without one. Model 120 on /dev/ttyUSB0 at 9600
      // gives "hamlib:120:/dev/ttyUSB0@9600".
      QString text = QStringLiteral("hamlib:%1").arg(s.rigModel);
      if (!s.keyingPort.isEmpty()) text += ":" + s.keyingPort;
      if (!s.keyingPort.isEmpty() && s.rigSpeed > 0) text += QStringLiteral("@%1").arg(s.rigSpeed);
      return text;
    }
  }
  return "none";
}

namespace {

// Takes the text of PttText() apart again. Everything after the kind's colon is kept together, so
// an RTS or DTR port name may itself contain colons. A word not known here gives Keying::None, as
// "none" does.
void ReadKeying(const QString& text, Settings* s) {
  const QString kind = text.section(':', 0, 0).toLower();
  const QString rest = text.section(':', 1);
  if (kind == "vox") {
    s->keying = Keying::Vox;
  } else if (kind == "rts" || kind == "dtr") {
    s->keying = kind == "rts" ? Keying::Rts : Keying::Dtr;
    s->keyingPort = rest;
  } else if (kind == "hamlib") {
    s->keying = Keying::Cat;
    s->rigModel = rest.section(':', 0, 0).toInt();
    QString device = rest.section(':', 1);
    if (const qsizetype at = device.lastIndexOf('@'); at >= 0) {
      s->rigSpeed = device.mid(at + 1).toInt();
      device.truncate(at);
    }
    s->keyingPort = device;
  } else {
    s->keying = Keying::None;
  }
}

// NAME = VALUE pairs of a settings file, comments and blank lines skipped.
std::optional<QList<QPair<QString, QString>>> Pairs(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QList<QPair<QString, QString>> pairs;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    const qsizetype eq = line.indexOf('=');
    // Only the first = splits, so a value may contain more of them; a line without one, or with
    // nothing before it, is skipped. A # counts only at the start of a line.
    if (line.startsWith('#') || eq <= 0) continue;
    pairs.append({line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed()});
  }
  return pairs;
}

std::optional<Modem> ModemNamed(const QString& value) {
  if (value == "board") return Modem::Board;
  if (value == "demo") return Modem::Demo;
  if (value == "soundcard") return Modem::SoundCard;
  return std::nullopt;
}

}  // namespace

QString UpperCall(const QString& call) {
  QString upper = call.trimmed();
  for (QChar& c : upper) {
    // QString::toUpper() would change letters beyond a-z as well; here they stay as typed, and
    // CallProblem() turns them down.
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
  }
  return upper;
}

// Expects the output of UpperCall(), as lower-case letters are refused. "A/1" passes with three
// characters, a letter and a digit; "ABC" fails for want of a digit.
QString CallProblem(const QString& call) {
  if (call.isEmpty()) return QStringLiteral("Enter your call sign.");
  if (call.size() > kMaxCall) return QStringLiteral("A call sign has at most %1 characters.").arg(kMaxCall);
  bool letter = false, digit = false;
  for (const QChar c : call) {
    if (c >= u'A' && c <= u'Z') {
      letter = true;
    } else if (c >= u'0' && c <= u'9') {
      digit = true;
    } else if (c != u'/') {
      return QStringLiteral("A call sign has only letters, digits and /, not \"%1\".").arg(c);
    }
  }
  if (call.size() < 3 || !letter || !digit)
    return QStringLiteral(
               "\"%1\" is not a call sign: it needs letters and a digit, three characters at least.")
        .arg(call);
  return {};
}

QString SettingsText(const Settings& s) {
  QStringList lines{
      "# The station's modem, written by the station set-up. softmodem reads it",
      "# (softmodem --config softmodem.conf); options on its command line win.",
      "# One NAME = VALUE a line, named as softmodem's options; # starts a comment.",
      "",
      "# soundcard, demo (a band of stations without a radio) or board (the DSP",
      "# board on the serial port linked as COMn; softmodem is not used).",
  };
  switch (s.modem) {
    case Modem::Board:
      lines << "modem = board";
      break;
    case Modem::Demo:
      lines << "modem = demo";
      break;
    case Modem::SoundCard:
      lines << "modem = soundcard";
      break;
  }
  // A copy, so that the demo's changes touch only the sound lines. For the board the sound
  // settings are written as they stand, and the form can show them again later.
  Settings sound = s;
  if (s.modem == Modem::Demo) {
    // No radio: the demo's overs go nowhere and nothing is keyed.
    sound.output = "none";
    sound.keying = Keying::None;
  }
  lines << ""
        << "# Sound devices by id or description (softmodem --list-devices), default or none."
        << "input = " + sound.input << "output = " + sound.output;
  lines << "# Where the console's \"toggle audio\" plays the received audio; empty for none."
        << "monitor = " + sound.monitor;
  lines << ""
        << "# Keying: none, vox, rts:PORT, dtr:PORT or hamlib:MODEL[:PORT[@SPEED]]."
        << "ptt = " + PttText(sound) << "# Milliseconds keyed before the audio, and held after it."
        << QStringLiteral("ptt-lead = %1").arg(sound.pttLeadMs)
        << QStringLiteral("ptt-tail = %1").arg(sound.pttTailMs);
  lines << ""
        << "# The sound card's clock errors in parts per million, + when it runs fast."
        << QStringLiteral("rx-ppm = %1").arg(sound.rxPpm) << QStringLiteral("tx-ppm = %1").arg(sound.txPpm);
  // Written as a comment, which Pairs() skips: the dialog reads the port back from the link that
  // LinkBoardPort() makes.
  if (s.modem == Modem::Board)
    lines << ""
          << "# The DSP board's serial port (the COMn link names it)."
          << "# board-port = " + s.boardPort;
  return lines.join('\n') + '\n';
}

std::optional<Settings> ReadSettings(const QString& path) {
  const auto pairs = Pairs(path);
  if (!pairs) return std::nullopt;
  // Fields without a line keep their defaults, and unknown names are passed over. The call and the
  // board's port are not set here.
  Settings s;
  for (const auto& [name, value] : *pairs) {
    if (name == "modem") {
      s.modem = ModemNamed(value).value_or(Modem::SoundCard);
    } else if (name == "input") {
      s.input = value;
    } else if (name == "output") {
      s.output = value;
    } else if (name == "monitor") {
      s.monitor = value;
    } else if (name == "ptt") {
      ReadKeying(value, &s);
    } else if (name == "ptt-lead") {
      s.pttLeadMs = value.toInt();
    } else if (name == "ptt-tail") {
      s.pttTailMs = value.toInt();
    } else if (name == "rx-ppm") {
      s.rxPpm = value.toDouble();
    } else if (name == "tx-ppm") {
      s.txPpm = value.toDouble();
    }
  }
  return s;
}

std::optional<Modem> ReadModem(const QString& path) {
  const auto pairs = Pairs(path);
  if (!pairs) return std::nullopt;
  for (const auto& [name, value] : *pairs) {
    // An unknown modem is softmodem's to refuse, with the line.
    if (name == "modem") return ModemNamed(value).value_or(Modem::SoundCard);
  }
  return Modem::SoundCard;
}

QString ConsoleFileName(const QString& console) {
  return console == "kelpad" ? QStringLiteral("kelpad.ini") : QStringLiteral("ZARN.ini");
}

ConsoleLines ReadConsoleLines(const QString& path) {
  ConsoleLines lines;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return lines;
  const QByteArray data = file.readAll();
  qsizetype pos = 0;
  QByteArray ending;
  bool ok = false;
  const int port = TakeLine(data, pos, &ending).trimmed().toInt(&ok);
  // A port outside 1 to 4, or no number, leaves the default 2; the call on the second line is read
  // all the same.
  if (ok && port >= 1 && port <= 4) lines.port = port;
  lines.call = QString::fromLatin1(TakeLine(data, pos, &ending).trimmed());
  return lines;
}

bool WriteConsoleLines(const QString& path, int port, const QString& call, QString* error) {
  QByteArray data;
  if (QFile file(path); file.exists()) {
    // Going on with empty data would replace the file and lose everything after its second line.
    if (!file.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("%1 could not be read: %2").arg(path, file.errorString());
      return false;
    }
    data = file.readAll();
  }
  qsizetype pos = 0;
  QByteArray firstEnd, secondEnd;
  TakeLine(data, pos, &firstEnd);
  TakeLine(data, pos, &secondEnd);
  // A new file has no endings to keep, and a short one may lack the second. The first falls back
  // to CR LF and the second to the first's, so "2\r" keeps CR for both.
  if (firstEnd.isEmpty()) firstEnd = "\r\n";
  if (secondEnd.isEmpty()) secondEnd = firstEnd;
  const QByteArray bytes = QByteArray::number(port) + firstEnd + call.toLatin1() + secondEnd + data.mid(pos);
  return WriteWhole(path, bytes, error);
}

bool LinkBoardPort(const QString& station, int port, const QString& device, QString* error) {
  namespace fs = std::filesystem;
  const fs::path link = fs::path(station.toStdString()) / ("COM" + std::to_string(port));
  std::error_code ec;
  // symlink_status() looks at the link and not at its target, so a link to an unplugged device
  // still counts as a link and is replaced.
  const auto status = fs::symlink_status(link, ec);
  if (fs::exists(status) && !fs::is_symlink(status)) {
    *error = QStringLiteral("%1 is in the way: it is not a link, so the set-up leaves it alone.")
                 .arg(QString::fromStdString(link.string()));
    return false;
  }
  fs::remove(link, ec);
  // create_symlink() sets ec afresh. A failed remove() still shows up here, because the old link
  // is then in the way of the new one.
  fs::create_symlink(device.toStdString(), link, ec);
  if (ec) {
    *error = QStringLiteral("The link %1 could not be made: %2")
                 .arg(QString::fromStdString(link.string()), QString::fromStdString(ec.message()));
    return false;
  }
  return true;
}

// Stops at the first failure, and steps already done stay done. The link comes first, so if it
// fails neither file has been changed. With another modem an existing link is not touched.
bool SaveStation(const QString& station, const QString& console, const Settings& s, QString* error) {
  const QString ini = QDir(station).filePath(ConsoleFileName(console));
  const int port = ReadConsoleLines(ini).port;
  if (s.modem == Modem::Board && !LinkBoardPort(station, port, s.boardPort, error)) return false;
  if (!WriteConsoleLines(ini, port, s.call, error)) return false;
  return WriteWhole(QDir(station).filePath(kSettingsFile), SettingsText(s).toUtf8(), error);
}

}  // namespace station
