#include "options.h"

#include <QCommandLineParser>
#include <QFile>
#include <QHash>
#include <cstdio>
#include <cstdlib>

#include "keying_line.h"

namespace softmodem {

namespace {

// The options' grammar and their reading into Options, from one list of
// arguments. Used once for the whole command line and once per line of a
// settings file, so that a bad line is found by its number.
bool ParseList(const QStringList& arguments, Options* out, QString* error, QStringList* valueNames,
               QString* configFile) {
  QCommandLineParser p;
  p.setApplicationDescription(
      "The DSP modem on a PC sound card: a pseudo-terminal linked as COMn for zarnpad or kelpad.");
  p.addHelpOption();
  const QCommandLineOption config(
      "config", "Settings file: a line NAME = VALUE per option, # comments; the command line wins.", "FILE");
  const QCommandLineOption keyingRecord(
      "keying-record",
      "For tests: write each RTS/DTR change to FILE; a pseudo-terminal stands in for the port.", "FILE");
  const QCommandLineOption dir(
      "dir", "Station folder: the COMn link, dez*.inc copies, recordings (default .).", "DIR", ".");
  const QCommandLineOption port("port", "Port number n of the link COMn, 1..4 (default 2).", "N", "2");
  const QCommandLineOption firmware("firmware", "multi (ident 5, zarnpad) or single (ident 1, kelpad).",
                                    "KIND", "multi");
  const QCommandLineOption transcript("transcript", "Write a line per received command and event.", "FILE");
  const QCommandLineOption timeout(
      "timeout", "Milliseconds to wait for a reply and each parameter byte (200).", "MS", "200");
  const QCommandLineOption carrier("carrier", "Carrier frequency at start in hertz (default 1000).", "HZ",
                                   "1000");
  const QCommandLineOption duration(
      "duration", "Exit after this many seconds (default: run until signalled).", "SECONDS", "0");
  const QCommandLineOption band(
      "band", "demo: receive a simulated band of PSK31 stations instead of --input.", "NAME");
  const QCommandLineOption seed("seed", "Seed of the demo band's noise and timing (default 1).", "N", "1");
  const QCommandLineOption snr(
      "demo-snr", "Signal-to-noise ratio of the demo stations in 3 kHz, dB (default 6).", "DB", "6");
  const QCommandLineOption input("input",
                                 "Received audio: a sound device (name or part of it), default, or FILE.wav.",
                                 "DEVICE|FILE", "default");
  const QCommandLineOption output("output", "Transmit audio: a sound device, default, FILE.wav or none.",
                                  "DEVICE|FILE", "default");
  const QCommandLineOption monitor(
      "monitor", "Device for listening to the received audio (\"toggle audio\").", "DEVICE");
  const QCommandLineOption inputSpeed(
      "input-speed", "Pace of a WAV input: 1 real time, 0 as fast as possible.", "FACTOR", "1");
  const QCommandLineOption rxPpm("rx-ppm", "Clock error of the sound card's input in ppm.", "PPM", "0");
  const QCommandLineOption txPpm("tx-ppm", "Clock error of the sound card's output in ppm.", "PPM", "0");
  const QCommandLineOption ptt("ptt", "Keying: none, vox, rts:DEVICE, dtr:DEVICE or hamlib:MODEL:DEVICE.",
                               "HOW", "none");
  const QCommandLineOption lead("ptt-lead", "Milliseconds between keying and the audio (default 0).", "MS",
                                "0");
  const QCommandLineOption tail("ptt-tail", "Milliseconds the key is held after the audio (default 0).", "MS",
                                "0");
  const QCommandLineOption txLimit("tx-limit", "Longest transmission in seconds; 0 for none (default 600).",
                                   "SECONDS", "600");
  const QCommandLineOption consoleTimeout(
      "console-timeout", "End an over when the console has been silent this long, seconds (default 5).",
      "SECONDS", "5");
  const QCommandLineOption spectrumRate("spectrum-rate", "Spectrum frames a second (default 8).", "N", "8");
  const QCommandLineOption listDevices("list-devices", "Print the sound devices and exit.");
  const QCommandLineOption bandFeed(
      "band-feed",
      "The band on the side channel COMn.band: all (every signal decoded), waterfall (only the "
      "waterfall), or off (no side channel, no band decoder). Default all.",
      "WHAT", "all");
  const QCommandLineOption bandTcp(
      "band-tcp", "Serve the band feed on TCP at 127.0.0.1:PORT too (0: a free port, in the transcript).",
      "PORT");
  const QList<QCommandLineOption> all{
      config, keyingRecord, dir,  port,    firmware,       transcript,   timeout,    carrier, duration,
      band,   seed,         snr,  input,   output,         monitor,      inputSpeed, rxPpm,   txPpm,
      ptt,    lead,         tail, txLimit, consoleTimeout, spectrumRate, listDevices, bandFeed, bandTcp};
  p.addOptions(all);

  if (valueNames) {
    for (const QCommandLineOption& o : all) {
      if (!o.valueName().isEmpty()) *valueNames << o.names().first();
    }
    return true;
  }
  if (!p.parse(arguments)) {
    *error = p.errorText();
    return false;
  }
  if (p.isSet("help")) {
    std::fputs(qPrintable(p.helpText()), stdout);
    std::exit(0);
  }
  if (configFile) *configFile = p.value(config);

  bool ok = true;
  auto number = [&](const QCommandLineOption& o) {
    bool good = false;
    const double v = p.value(o).toDouble(&good);
    if (!good && ok) {
      ok = false;
      *error = QStringLiteral("--%1 needs a number").arg(o.names().first());
    }
    return v;
  };
  Options& o = *out;
  o.dir = p.value(dir);
  o.port = static_cast<int>(number(port));
  o.transcript = p.value(transcript);
  o.timeoutMs = static_cast<int>(number(timeout));
  o.carrierHz = number(carrier);
  o.durationSec = number(duration);
  o.seed = static_cast<std::uint64_t>(number(seed));
  o.demoSnrDb = number(snr);
  o.input = p.value(input);
  o.output = p.value(output);
  o.monitor = p.value(monitor);
  o.inputSpeed = number(inputSpeed);
  o.rxPpm = number(rxPpm);
  o.txPpm = number(txPpm);
  o.ptt = p.value(ptt);
  o.pttLeadMs = static_cast<int>(number(lead));
  o.pttTailMs = static_cast<int>(number(tail));
  o.txLimitSec = static_cast<int>(number(txLimit));
  o.consoleTimeoutSec = static_cast<int>(number(consoleTimeout));
  o.spectrumRate = number(spectrumRate);
  o.listDevices = p.isSet(listDevices);
  o.keyingRecord = p.value(keyingRecord);
  o.bandFeed = p.value(bandFeed);
  if (p.isSet(bandTcp)) o.bandTcpPort = static_cast<int>(number(bandTcp));
  if (!ok) return false;

  if (!softmodem_io::parsePttSpec(o.ptt, error)) return false;
  if (p.value(firmware) == "single") {
    o.firmware = board::Firmware::Single();
  } else if (p.value(firmware) != "multi") {
    *error = "--firmware is multi or single";
  }
  if (p.isSet(band)) {
    if (p.value(band) != "demo") *error = "--band knows only demo";
    o.demoBand = true;
    // The demo's own transmissions go nowhere unless asked for.
    if (!p.isSet(output)) o.output = "none";
  }
  if (o.port < 1 || o.port > 4) *error = "--port is 1..4";
  if (o.timeoutMs < 1) *error = "--timeout must be at least 1";
  if (o.carrierHz < 0 || o.carrierHz > board::ModemState::kMaxCarrierHz) *error = "--carrier is 0..4000";
  if (o.inputSpeed < 0) *error = "--input-speed must not be negative";
  if (o.pttLeadMs < 0 || o.pttTailMs < 0) *error = "--ptt-lead and --ptt-tail must not be negative";
  if (o.txLimitSec < 0) *error = "--tx-limit must not be negative";
  if (o.consoleTimeoutSec < 0) *error = "--console-timeout must not be negative";
  if (o.spectrumRate <= 0 || o.spectrumRate > 50) *error = "--spectrum-rate is above 0 and at most 50";
  if (o.bandFeed != "all" && o.bandFeed != "waterfall" && o.bandFeed != "off")
    *error = "--band-feed is all, waterfall or off";
  if (p.isSet(bandTcp) && (o.bandTcpPort < 0 || o.bandTcpPort > 65535))
    *error = "--band-tcp is 0..65535";
  if (p.isSet(bandTcp) && o.bandFeed == "off") *error = "--band-tcp needs the band feed";
  return error->isEmpty();
}

// A settings file as arguments ahead of the command line's, each line
// checked alone so that an error names it.
bool ReadSettings(const QString& file, const QString& program, QStringList* arguments, QString* error) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the settings file %1: %2").arg(file, in.errorString());
    return false;
  }
  QStringList takesValue;
  ParseList({}, nullptr, nullptr, &takesValue, nullptr);
  const QList<QByteArray> lines = in.readAll().split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = QString::fromUtf8(lines[i]).trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    auto bad = [&](const QString& why) {
      *error = QStringLiteral("%1 line %2: %3").arg(file).arg(i + 1).arg(why);
      return false;
    };
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0) return bad(QStringLiteral("expected NAME = VALUE, found \"%1\"").arg(line));
    const QString name = line.left(eq).trimmed().toLower();
    const QString value = line.mid(eq + 1).trimmed();
    QStringList these;
    if (name == "modem") {
      // Which modem the station uses; the set-up writes it.
      if (value == "demo") {
        these = {"--band", "demo"};
      } else if (value == "board") {
        return bad(
            QStringLiteral("this station uses the DSP board (modem = board); the set-up changes that"));
      } else if (value != "soundcard") {
        return bad(QStringLiteral("modem is soundcard, demo or board, not \"%1\"").arg(value));
      }
    } else if (name == "config" || !takesValue.contains(name)) {
      return bad(QStringLiteral("unknown setting \"%1\"").arg(name));
    } else {
      these = {"--" + name, value};
    }
    Options scratch;
    QString why;
    if (!ParseList(QStringList{program} + these, &scratch, &why, nullptr, nullptr)) {
      // The file's names have no dashes.
      return bad(why.replace(QStringLiteral("--"), QString()));
    }
    *arguments += these;
  }
  return true;
}

}  // namespace

bool ParseOptions(const QStringList& arguments, Options* out, QString* error) {
  QString configFile;
  if (!ParseList(arguments, out, error, nullptr, &configFile)) return false;
  if (configFile.isEmpty()) return true;
  const QString program = arguments.value(0, QStringLiteral("softmodem"));
  QStringList settings;
  if (!ReadSettings(configFile, program, &settings, error)) return false;
  // Later values win, so the command line's come last.
  *out = Options();
  return ParseList(QStringList{program} + settings + arguments.mid(1), out, error, nullptr, nullptr);
}

bool ParseOptions(const QCoreApplication& app, Options* out, QString* error) {
  return ParseOptions(app.arguments(), out, error);
}

}  // namespace softmodem
