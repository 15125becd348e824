// softmodem: the DSP modem on a PC sound card. It plays the board on a
// pseudo-terminal linked as COMn, so zarnpad or kelpad run in the station
// folder as they would with the board on a serial port.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio_devices.h"
#include "audio_input.h"
#include "audio_monitor.h"
#include "audio_output.h"
#include "audio_recorder.h"
#include "band_feed.h"
#include "band_server.h"
#include "demo_band.h"
#include "dsp_radio.h"
#include "engine.h"
#include "keying_line.h"
#include "keying_record.h"
#include "options.h"
#include "ptt_controller.h"
#include "pty_line.h"
#include "termination_watcher.h"
#include "transcript.h"
#include "wav_file.h"

using namespace softmodem;
namespace io = softmodem_io;

namespace {

constexpr int kRate = 8000;
constexpr int kDrainMs = 20;     // transmit audio into the null sink
constexpr int kDemoBandMs = 50;  // the demo band, in batches as a sound server delivers
constexpr int kAudioStoppedMs = 200;  // no batch for this long: the engine ticks on its own

int Fail(const QString& text, int rc = 1) {
  std::fprintf(stderr, "softmodem: %s\n", qPrintable(text));
  return rc;
}

// Runs a sample producer or consumer at the sound card's pace from the
// event loop's timer, in whole samples of elapsed time.
class Pacer : public QObject {
 public:
  Pacer(int intervalMs, std::function<void(std::span<float>)> work)
      : intervalMs_(intervalMs), work_(std::move(work)) {
    block_.resize(kRate / 2);
    connect(&timer_, &QTimer::timeout, this, &Pacer::tick);
  }
  void start() {
    if (timer_.isActive()) return;
    clock_.start();
    done_ = 0;
    timer_.start(intervalMs_);
  }
  void stop() { timer_.stop(); }

 private:
  void tick() {
    const long long due = clock_.elapsed() * kRate / 1000;
    // After a stall, skip rather than catch up in one burst.
    if (due - done_ > static_cast<long long>(block_.size()))
      done_ = due - static_cast<long long>(block_.size());
    const auto n = static_cast<std::size_t>(due - done_);
    done_ = due;
    if (n > 0) work_(std::span<float>(block_.data(), n));
  }
  int intervalMs_;
  std::function<void(std::span<float>)> work_;
  std::vector<float> block_;
  QTimer timer_;
  QElapsedTimer clock_;
  long long done_ = 0;
};

// The modem from its options until the event loop ends; everything it
// opened is closed again when this returns.
int Run(QCoreApplication& app, const Options& options) {
  QString error;
  board::Transcript transcript(options.transcript.toStdString());
  if (transcript.failed(options.transcript.toStdString())) return Fail("cannot write " + options.transcript);

  // Keying first: the line is set to unkeyed as soon as it is open.
  const auto pttSpec = io::parsePttSpec(options.ptt, &error);
  if (!pttSpec) return Fail(error, 2);
  std::unique_ptr<io::KeyingLine> keyingLine = options.keyingRecord.isEmpty()
                                                   ? io::openKeyingLine(*pttSpec, &error)
                                                   : OpenRecordedKeyingLine(*pttSpec, options.keyingRecord, &error);
  if (!keyingLine && !error.isEmpty()) return Fail(error);
  io::PttController ptt(std::move(keyingLine),
                        {options.pttLeadMs, options.pttTailMs, options.txLimitSec * 1000});
  io::TerminationWatcher watcher(&ptt);

  io::AudioRecorder recorder(options.dir);
  std::unique_ptr<io::AudioMonitor> monitor;
  if (!options.monitor.isEmpty()) monitor = std::make_unique<io::AudioMonitor>(options.monitor);

  // Transmit audio with no device to take it is drained at its pace, only
  // while the transmitter is keyed: an idle modem has no timer of its own.
  std::unique_ptr<Pacer> drain;
  RadioHooks hooks;
  hooks.key = [&] {
    ptt.key();
    if (drain) drain->start();
  };
  hooks.unkey = [&] {
    ptt.unkey();
    if (drain) drain->stop();
  };
  hooks.storeAudio = [&] {
    recorder.toggle();
    transcript.Line(recorder.isRecording() ? "recording " + recorder.path().toStdString()
                                           : "recording stopped");
  };
  hooks.toggleAudio = [&] {
    if (!monitor) {
      io::reportToStderr("toggle audio: no --monitor device given");
      return;
    }
    monitor->toggle();
    transcript.Line(monitor->isOn() ? "monitor on" : "monitor off");
  };
  DspRadio radio(options.firmware, hooks, options.spectrumRate);
  QObject::connect(&ptt, &io::PttController::audioReady, [&] { radio.KeyedUp(); });
  QObject::connect(&ptt, &io::PttController::keyingFailed,
                   [&](const QString& text) { io::reportToStderr(text); });

  // The whole band beside the line, on a socket next to COMn.
  std::unique_ptr<BandFeed> bandFeed;
  std::unique_ptr<io::BandServer> bandServer;
  long long receivedSamples = 0;
  board::Engine* ticked = nullptr;  // the engine, once it runs: sends what each block brought
  if (options.bandFeed != "off") {
    const bool decoding = options.bandFeed == "all";
    bandFeed = std::make_unique<BandFeed>(decoding);
    BandFeed& feed = *bandFeed;
    bandServer = std::make_unique<io::BandServer>(
        io::BandServer::Feed{[&feed] { return feed.attach(); }, [&feed](int reader) { feed.detach(reader); },
                             [&feed](int reader) { return feed.pending(reader); },
                             [&feed](int reader, std::size_t bytes) { feed.consumed(reader, bytes); }});
    const QString socket = QDir(options.dir).filePath(QStringLiteral("COM%1.band").arg(options.port));
    if (!bandServer->listenLocal(socket, &error)) return Fail(error);
    QString where = socket;
    if (options.bandTcpPort >= 0) {
      if (!bandServer->listenTcp(static_cast<quint16>(options.bandTcpPort), &error)) return Fail(error);
      where += QStringLiteral(" tcp 127.0.0.1:%1").arg(bandServer->tcpPort());
    }
    radio.SetBand(bandFeed.get(), decoding);
    // A reader that connects before the first block of audio is told the main receiver too.
    bandFeed->setMain(radio.CarrierHz(), radio.core().mode());
    transcript.Line("band feed " + where.toStdString());
  }

  auto received = [&](std::span<const float> block) {
    if (bandFeed) bandFeed->setClock(static_cast<double>(receivedSamples) / kRate);
    radio.Receive(block);
    receivedSamples += static_cast<long long>(block.size());
    if (bandFeed) bandFeed->setMain(radio.CarrierHz(), radio.core().mode());
    recorder.push(block);
    if (monitor) monitor->push(block);
  };
  // What a batch of blocks brought goes to the console at once: nothing new
  // comes between two batches, so the engine needs no timer of its own while
  // audio flows. When it stops (a recording played out unpaced, a stalled
  // device) the engine is still ticked at a slow pace, so an over still ends
  // when the console falls silent.
  QTimer audioStopped;
  audioStopped.setInterval(kAudioStoppedMs);
  auto tickEngine = [&] {
    if (ticked) ticked->tick();
    if (bandServer) bandServer->pump();
  };
  QObject::connect(&audioStopped, &QTimer::timeout, tickEngine);
  auto receivedBatch = [&] {
    tickEngine();
    audioStopped.start();
  };

  // Received audio: the demo band, a sound device or a WAV file.
  std::unique_ptr<DemoBand> band;
  std::unique_ptr<Pacer> bandPacer;
  std::unique_ptr<io::AudioInput> input;
  if (options.demoBand) {
    band = std::make_unique<DemoBand>(options.seed, options.demoSnrDb);
    bandPacer = std::make_unique<Pacer>(kDemoBandMs, [&](std::span<float> block) {
      band->Generate(block);
      received(block);
      receivedBatch();
    });
  } else {
    io::AudioInput::Options inputOptions;
    inputOptions.ppm = options.rxPpm;
    inputOptions.fileSpeed = options.inputSpeed;
    input = std::make_unique<io::AudioInput>(inputOptions);
    input->setBlockHandler(received);
    input->setTurnHandler(receivedBatch);
    if (io::isWavFileName(options.input)) {
      // A recording plays from the moment a console listens, so none of it is missed.
      io::WavReader check;
      if (!check.open(options.input.toStdString())) return Fail(QString::fromStdString(check.errorText()));
    } else if (!input->open(options.input, &error)) {
      return Fail(error);
    }
    QObject::connect(input.get(), &io::AudioInput::finished, [&] { transcript.Line("input ended"); });
  }

  // Transmit audio: a sound device, a WAV file, or nowhere at the same pace.
  std::unique_ptr<io::AudioOutput> output;
  if (options.output != "none") {
    io::AudioOutput::Options outputOptions;
    outputOptions.ppm = options.txPpm;
    // Deep enough to ride out a busy machine, short enough that an over's
    // audio starts within 100 ms of the command.
    outputOptions.bufferMs = 80;
    output = std::make_unique<io::AudioOutput>(outputOptions);
    output->setSource([&](std::span<float> out) { return radio.Fill(out); });
    if (!output->open(options.output, &error)) return Fail(error);
  } else {
    drain = std::make_unique<Pacer>(kDrainMs, [&](std::span<float> block) { radio.Fill(block); });
  }

  board::PtyLine line;
  bool started = false;  // a recording's playback
  if (!line.open(options.dir, options.port, &error)) return Fail(error);
  const bool single = options.firmware.ident == modem::kIdentSingleMode;
  std::fprintf(stderr, "softmodem: %s linked as %s (%s firmware, ident %d)\n", qPrintable(line.devicePath()),
               qPrintable(line.linkPath()), single ? "single-mode" : "multi-mode", options.firmware.ident);
  transcript.Line(QStringLiteral("start device=%1 link=%2 firmware=%3 input=%4 output=%5")
                      .arg(line.devicePath(), line.linkPath(), single ? "single" : "multi",
                           options.demoBand ? QStringLiteral("demo-band") : options.input, options.output)
                      .toStdString());

  if (input && io::isWavFileName(options.input)) {
    QObject::connect(&line, &board::PtyLine::flushed, input.get(), [&] {
      if (started) return;
      started = true;
      if (!input->open(options.input, &error)) {
        io::reportToStderr(error);
        app.exit(1);
        return;
      }
      transcript.Line("input " + options.input.toStdString() + " playing");
    });
  }

  board::EngineOptions engineOptions;
  engineOptions.dir = options.dir;
  engineOptions.firmware = options.firmware;
  engineOptions.timeoutMs = options.timeoutMs;
  // The modem makes its frames at --spectrum-rate; the engine sends each as it comes.
  engineOptions.spectrumMs = 0;
  engineOptions.commandPollsOnAir = true;
  engineOptions.silenceMs = options.consoleTimeoutSec * 1000;
  engineOptions.tickMs = 0;  // ticked by each batch of received audio
  board::ModemState initial;
  initial.SetCarrier(options.carrierHz);
  board::Engine engine(line, transcript, radio, engineOptions, initial);

  QObject::connect(&ptt, &io::PttController::txLimitReached, [&](const QString& text) {
    io::reportToStderr(text);
    radio.Abort();
    if (drain) drain->stop();
    engine.endOver("tx limit");
    // The over has ended here, so the next one may key again.
    ptt.unkey();
  });
  QObject::connect(&watcher, &io::TerminationWatcher::terminationRequested, &app, [&](int signalNumber) {
    ptt.release();
    transcript.Line("exit (signal " + std::to_string(signalNumber) + ")");
    app.quit();
  });
  if (options.durationSec > 0) {
    QTimer::singleShot(static_cast<int>(options.durationSec * 1000), &app, [&] {
      transcript.Line("exit (duration)");
      app.quit();
    });
  }

  engine.start();
  ticked = &engine;
  audioStopped.start();
  if (bandPacer) bandPacer->start();
  const int rc = app.exec();
  radio.Abort();
  ptt.release();
  if (output) output->close();
  recorder.stop();
  return rc;
}

// Ends the process once everything of ours is closed, without the sound
// library's own teardown at exit: that disconnects from the sound server
// without the lock its event thread holds, and aborted or crashed the
// process now and then when the server had just reported a change (our
// own stream ending, or another program's).
[[noreturn]] void End(int rc) {
  std::fflush(nullptr);
  std::_Exit(rc);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  app.setApplicationName("softmodem");
  Options options;
  QString error;
  if (!ParseOptions(app, &options, &error)) return Fail(error, 2);
  if (options.listDevices) {
    std::fputs(qPrintable(io::listAudioDevices()), stdout);
    End(0);
  }
  End(Run(app, options));
}
