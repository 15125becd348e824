#pragma once
// Received audio: a sound device or a WAV file, delivered as 8000 Hz mono blocks
// on the event thread.
//
//   AudioInput input({.ppm = rxPpm});
//   input.setBlockHandler([&](std::span<const float> block) { receiver.process(block); });
//   QString error;
//   if (!input.open(argInput, &error)) die(error);   // "default", a device name, or FILE.wav
//   ... input.level() ...                             // peak of the last block, 0 while the device is gone
//
// A device that disappears is reported once through the reporter (stderr by
// default); meanwhile silent blocks keep coming in real time and the device is
// taken back when it returns. A file is played at fileSpeed times real time and
// then followed by silence, or with fileSpeed 0 as fast as the event loop allows
// and then stops; finished() marks its end either way. The clock correction
// applies to files too (a recording keeps its card's clock error).
#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "rate_converter.h"
#include "wav_file.h"

class QAudioSource;
class QIODevice;
class QMediaDevices;

namespace softmodem_io {

using Reporter = std::function<void(const QString&)>;
void reportToStderr(const QString& text);

class AudioInput : public QObject {
  Q_OBJECT
 public:
  struct Options {
    double ppm = 0;          // sound card clock error
    int blockSamples = 160;  // 20 ms
    double fileSpeed = 1.0;  // 1 real time, 0 unpaced
    // A paced file, and silence while the device is gone, come in batches
    // this often, as a sound server delivers a device's (each wake-up costs).
    int paceMs = 50;
    ChannelPick pick = ChannelPick::Mix;
  };
  using BlockHandler = std::function<void(std::span<const float>)>;
  using TurnHandler = std::function<void()>;

  explicit AudioInput(Options options, QObject* parent = nullptr);
  ~AudioInput() override;

  bool open(const QString& spec, QString* error);
  void setBlockHandler(BlockHandler handler) { handler_ = std::move(handler); }
  // Called once after the blocks of one batch, so that their results leave together.
  void setTurnHandler(TurnHandler handler) { turnHandler_ = std::move(handler); }
  void setReporter(Reporter reporter) { report_ = std::move(reporter); }

  float level() const { return level_; }
  bool isFile() const { return file_ != nullptr; }
  bool deviceAvailable() const { return source_ != nullptr; }
  // The rate samples arrive at before conversion (device or file).
  int sourceRate() const { return sourceRate_; }

 signals:
  void finished();
  void deviceLost();
  void deviceBack();

 private:
  bool startDevice(QString* error);
  void stopDevice(bool later = true);
  void lose(const QString& why);
  void retry();
  void readDevice();
  void checkDevices();
  void fileTick();
  void convert(std::span<const float> in);
  void deliver();
  void endTurn();

  Options options_;
  BlockHandler handler_;
  TurnHandler turnHandler_;
  bool delivered_ = false;  // blocks went out in this turn
  Reporter report_ = reportToStderr;
  QString spec_;
  float level_ = 0;
  int sourceRate_ = 0;
  std::unique_ptr<RateConverter> converter_;
  std::vector<float> raw_, converted_;
  size_t convertedRead_ = 0;

  // Device
  std::unique_ptr<QMediaDevices> devices_;
  std::unique_ptr<QAudioSource> source_;
  QIODevice* stream_ = nullptr;
  QAudioDevice device_;
  QAudioFormat format_;
  QByteArray partial_;
  bool lost_ = false, lossReported_ = false;
  QTimer retry_, watchdog_;
  QElapsedTimer sinceData_;
  bool flowing_ = false;
  uint64_t startedFrames_ = 0;

  // File, and silence while the device is gone
  std::unique_ptr<WavReader> file_;
  bool fileEnded_ = false;
  QTimer pace_;
  QElapsedTimer paceClock_;
  uint64_t paceDelivered_ = 0;
};

}  // namespace softmodem_io
