#include "options.h"

#include <QCommandLineParser>

namespace softmodem {

bool ParseOptions(const QCoreApplication& app, Options* out, QString* error) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "The DSP modem on a PC sound card: a pseudo-terminal linked as COMn for zarnpad or kelpad.");
  parser.addHelpOption();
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
  parser.addOptions({bandFeed, bandTcp});
  parser.addOptions({dir,  port, firmware, transcript, timeout,        carrier,      duration,   band,
                     seed, snr,  input,    output,     monitor,        inputSpeed,   rxPpm,      txPpm,
                     ptt,  lead, tail,     txLimit,    consoleTimeout, spectrumRate, listDevices});
  parser.process(app);

  bool ok = true;
  auto number = [&](const QCommandLineOption& o) {
    bool good = false;
    const double v = parser.value(o).toDouble(&good);
    if (!good && ok) {
      ok = false;
      *error = QStringLiteral("--%1 needs a number").arg(o.names().first());
    }
    return v;
  };
  Options& o = *out;
  o.dir = parser.value(dir);
  o.port = static_cast<int>(number(port));
  o.transcript = parser.value(transcript);
  o.timeoutMs = static_cast<int>(number(timeout));
  o.carrierHz = number(carrier);
  o.durationSec = number(duration);
  o.seed = static_cast<std::uint64_t>(number(seed));
  o.demoSnrDb = number(snr);
  o.input = parser.value(input);
  o.output = parser.value(output);
  o.monitor = parser.value(monitor);
  o.inputSpeed = number(inputSpeed);
  o.rxPpm = number(rxPpm);
  o.txPpm = number(txPpm);
  o.ptt = parser.value(ptt);
  o.pttLeadMs = static_cast<int>(number(lead));
  o.pttTailMs = static_cast<int>(number(tail));
  o.txLimitSec = static_cast<int>(number(txLimit));
  o.consoleTimeoutSec = static_cast<int>(number(consoleTimeout));
  o.spectrumRate = number(spectrumRate);
  o.listDevices = parser.isSet(listDevices);
  o.bandFeed = parser.value(bandFeed);
  if (parser.isSet(bandTcp)) o.bandTcpPort = static_cast<int>(number(bandTcp));
  if (!ok) return false;

  if (parser.value(firmware) == "single") {
    o.firmware = board::Firmware::Single();
  } else if (parser.value(firmware) != "multi") {
    *error = "--firmware is multi or single";
  }
  if (parser.isSet(band)) {
    if (parser.value(band) != "demo") *error = "--band knows only demo";
    o.demoBand = true;
    // The demo's own transmissions go nowhere unless asked for.
    if (!parser.isSet(output)) o.output = "none";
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
  if (parser.isSet(bandTcp) && (o.bandTcpPort < 0 || o.bandTcpPort > 65535))
    *error = "--band-tcp is 0..65535";
  if (parser.isSet(bandTcp) && o.bandFeed == "off") *error = "--band-tcp needs the band feed";
  return error->isEmpty();
}

}  // namespace softmodem
