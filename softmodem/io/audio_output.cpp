#include "audio_output.h"

#include <QAudioSink>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>

#include "audio_devices.h"

namespace softmodem_io {
namespace {
constexpr int kFeedMs = 10;
constexpr int kRetryMs = 2000;
constexpr size_t kChunk = 800;  // 100 ms at 8000 Hz
constexpr int kMaxCatchUpMs = 1000;
constexpr int kUnpacedChunksPerTurn = 20;
// Qt keeps a sink active when the server kills its stream; it just stops taking samples.
constexpr int kStalledDeviceMs = 4000;
constexpr int kStartingDeviceMs = 10000;
}  // namespace

AudioOutput::AudioOutput(Options options, QObject* parent) : QObject(parent), options_(options) {
  feed_.setTimerType(Qt::PreciseTimer);
  feed_.setInterval(kFeedMs);
  connect(&feed_, &QTimer::timeout, this, &AudioOutput::feed);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, &AudioOutput::retry);
}

AudioOutput::~AudioOutput() { close(); }

bool AudioOutput::open(const QString& spec, QString* error) {
  if (!(std::fabs(options_.ppm) <= kMaxPpm)) {
    *error = QStringLiteral("clock correction of %1 ppm is out of range (at most %2)")
                 .arg(options_.ppm)
                 .arg(kMaxPpm);
    return false;
  }
  close();
  spec_ = spec;
  clockPulled_ = 0;
  clock_.start();
  if (isWavFileName(spec)) {
    file_ = std::make_unique<WavWriter>();
    if (!file_->open(spec.toStdString(), kModemRate)) {
      *error = QString::fromStdString(file_->errorText());
      file_.reset();
      return false;
    }
    feed_.start(options_.fileSpeed > 0 ? kFeedMs : 0);
    return true;
  }
  devices_ = std::make_unique<QMediaDevices>();
  connect(devices_.get(), &QMediaDevices::audioOutputsChanged, this, &AudioOutput::checkDevices);
  if (!startDevice(error)) return false;
  feed_.start(kFeedMs);
  return true;
}

void AudioOutput::close() {
  feed_.stop();
  retry_.stop();
  stopDevice(false);
  devices_.reset();
  lost_ = lossReported_ = false;
  if (file_ && file_->isOpen() && !file_->close()) report_(QString::fromStdString(file_->errorText()));
}

bool AudioOutput::startDevice(QString* error) {
  const auto device = findAudioOutput(spec_, error);
  if (!device) return false;
  format_ = chooseFormat(*device);
  sink_ = std::make_unique<QAudioSink>(*device, format_);
  sink_->setBufferSize(format_.bytesForDuration(qint64(options_.bufferMs) * 1000));
  connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
    if (state == QAudio::StoppedState && sink_ && sink_->error() != QAudio::NoError)
      QMetaObject::invokeMethod(
          this, [this] { lose("the device failed"); }, Qt::QueuedConnection);
  });
  stream_ = sink_->start();
  if (!stream_ || sink_->error() != QAudio::NoError) {
    *error = QStringLiteral("output \"%1\": the device cannot be opened").arg(device->description());
    stopDevice();
    return false;
  }
  device_ = *device;
  converter_ = std::make_unique<RateConverter>(RateConverter::Direction::FromModem, format_.sampleRate(),
                                               options_.ppm);
  device_samples_.clear();
  bytes_.clear();
  sinceTaken_.start();
  startedBytes_ = 0;
  feed();
  return true;
}

void AudioOutput::stopDevice(bool later) {
  stream_ = nullptr;
  if (!sink_) return;
  sink_->disconnect(this);
  sink_->stop();
  if (later)
    sink_.release()->deleteLater();  // we may be inside one of its signals
  else
    sink_.reset();
}

void AudioOutput::lose(const QString& why) {
  if (lost_ || !sink_) return;
  lost_ = true;
  stopDevice();
  if (!lossReported_) {
    lossReported_ = true;
    report_(QStringLiteral("output \"%1\": %2; the transmit audio goes nowhere until it returns")
                .arg(spec_, why));
    emit deviceLost();
  }
  clock_.restart();
  clockPulled_ = 0;
  retry_.start();
}

void AudioOutput::retry() {
  if (!lost_) return;
  QString ignored;
  if (!startDevice(&ignored)) return;
  // It is back once it plays, not when it opens.
  lost_ = false;
  retry_.stop();
}

void AudioOutput::checkDevices() {
  if (sink_ && !audioOutputPresent(device_.id()))
    lose("the device is gone");
  else if (lost_)
    retry();
}

size_t AudioOutput::pull(std::span<float> out) {
  const size_t got = source_ ? std::min(source_(out), out.size()) : 0;
  std::fill(out.begin() + ptrdiff_t(got), out.end(), 0.0f);
  pulled_ += out.size();
  return got;
}

void AudioOutput::feed() {
  if (file_) return writeFile();
  if (lost_) return drainWhileLost();
  if (!sink_ || !stream_) return;
  const qsizetype frameBytes = format_.bytesPerFrame();
  const size_t frames = size_t(sink_->bytesFree() / frameBytes);
  if (frames == 0) return checkStall();
  // bytes_ keeps what the stream did not take, so a partly written frame is finished next time.
  const size_t wanted = frames - std::min(frames, size_t(bytes_.size() / frameBytes));
  while (device_samples_.size() < wanted) {
    const double missing = double(wanted - device_samples_.size());
    modem_.resize(std::min(kChunk, size_t(std::ceil(missing / converter_->ratio())) + 1));
    pull(modem_);
    converter_->process(modem_, device_samples_);
  }
  monoToFrames(format_, std::span<const float>(device_samples_.data(), wanted), bytes_);
  device_samples_.erase(device_samples_.begin(), device_samples_.begin() + ptrdiff_t(wanted));
  // Asked again right before the write: Qt 6.4's PulseAudio sink keeps its
  // server lock for good when a write finds the stream killed (its device
  // gone), and the next sink opened on the returning device then waits
  // forever. A stream killed while the samples were made shows no room.
  const qsizetype room = sink_->bytesFree();
  if (room < frameBytes) return checkStall();
  const qint64 written = std::max<qint64>(
      0, stream_->write(bytes_.constData(), std::min({bytes_.size(), qsizetype(frames) * frameBytes, room})));
  if (written == 0) return checkStall();
  sinceTaken_.restart();
  startedBytes_ += written;
  if (lossReported_ && startedBytes_ > sink_->bufferSize()) {
    lossReported_ = false;
    report_(QStringLiteral("output \"%1\": the device is back").arg(spec_));
    emit deviceBack();
  }
  bytes_.remove(0, written);
}

void AudioOutput::checkStall() {
  // The stream may take a while to start; only one that has played for a
  // second is held to the short timeout.
  const bool playing = startedBytes_ > sink_->bufferSize() + format_.bytesForDuration(1000000);
  if (sinceTaken_.hasExpired(playing ? kStalledDeviceMs : kStartingDeviceMs))
    lose("the device stopped playing");
}

void AudioOutput::drainWhileLost() {
  // The transmitter keeps its pace, so an over still ends on time.
  const auto target = uint64_t(clock_.elapsed()) * kModemRate / 1000;
  if (target > clockPulled_ + kModemRate * kMaxCatchUpMs / 1000) clockPulled_ = target;
  while (clockPulled_ < target) {
    modem_.resize(std::min<uint64_t>(kChunk, target - clockPulled_));
    pull(modem_);
    clockPulled_ += modem_.size();
  }
}

void AudioOutput::writeFile() {
  // A file that failed takes no more, but the transmitter keeps its pace.
  if (!file_->isOpen()) return drainWhileLost();
  if (options_.fileSpeed <= 0) {
    modem_.resize(kChunk);
    for (int i = 0; i < kUnpacedChunksPerTurn; ++i) {
      const size_t got = source_ ? std::min(source_(modem_), modem_.size()) : 0;
      pulled_ += got;
      file_->write(std::span<const float>(modem_.data(), got));
      if (got < modem_.size()) break;
    }
  } else {
    const double rate = kModemRate * options_.fileSpeed;
    const auto target = uint64_t(double(clock_.elapsed()) * rate / 1000.0);
    if (target > clockPulled_ + uint64_t(rate * kMaxCatchUpMs / 1000)) clockPulled_ = target;
    while (clockPulled_ < target) {
      modem_.resize(std::min<uint64_t>(kChunk, target - clockPulled_));
      pull(modem_);
      file_->write(modem_);
      clockPulled_ += modem_.size();
    }
  }
  if (!file_->errorText().empty()) {
    report_(QString::fromStdString(file_->errorText()));
    file_->close();
  }
}

}  // namespace softmodem_io
