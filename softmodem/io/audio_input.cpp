#include "audio_input.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio_devices.h"

namespace softmodem_io {
namespace {
// Unpaced file blocks per event-loop turn: enough to be fast, few enough for the serial line to get its turn.
constexpr int kUnpacedBlocksPerTurn = 8;
// A paced source that falls this far behind (a suspended machine) skips ahead instead of bursting.
constexpr int kMaxCatchUpMs = 1000;
constexpr int kRetryMs = 2000;
// Qt keeps a source active when the server kills its stream; it just stops delivering.
constexpr int kSilentDeviceMs = 4000;
// A stream may take a while to start when the server wakes a suspended device.
constexpr int kStartingDeviceMs = 10000;
}  // namespace

void reportToStderr(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

AudioInput::AudioInput(Options options, QObject* parent) : QObject(parent), options_(options) {
  options_.blockSamples = std::max(1, options_.blockSamples);
  options_.paceMs = std::max(1, options_.paceMs);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, &AudioInput::retry);
  watchdog_.setInterval(kSilentDeviceMs / 3);
  connect(&watchdog_, &QTimer::timeout, this, [this] {
    if (source_ && sinceData_.hasExpired(flowing_ ? kSilentDeviceMs : kStartingDeviceMs))
      lose("the device stopped sending");
  });
  // Never early, so that each wake-up finds a whole block due.
  pace_.setTimerType(Qt::PreciseTimer);
  connect(&pace_, &QTimer::timeout, this, &AudioInput::fileTick);
}

AudioInput::~AudioInput() { stopDevice(false); }

bool AudioInput::open(const QString& spec, QString* error) {
  if (!(std::fabs(options_.ppm) <= kMaxPpm)) {
    *error = QStringLiteral("clock correction of %1 ppm is out of range (at most %2)")
                 .arg(options_.ppm)
                 .arg(kMaxPpm);
    return false;
  }
  spec_ = spec;
  if (isWavFileName(spec)) {
    file_ = std::make_unique<WavReader>();
    if (!file_->open(spec.toStdString(), options_.pick)) {
      *error = QString::fromStdString(file_->errorText());
      file_.reset();
      return false;
    }
    sourceRate_ = file_->sampleRate();
    converter_ =
        std::make_unique<RateConverter>(RateConverter::Direction::ToModem, sourceRate_, options_.ppm);
    paceClock_.start();
    // The pace is kept by the clock; the timer only sets the batches.
    pace_.start(options_.fileSpeed > 0 ? std::max(1, int(options_.paceMs / options_.fileSpeed)) : 0);
    return true;
  }
  devices_ = std::make_unique<QMediaDevices>();
  connect(devices_.get(), &QMediaDevices::audioInputsChanged, this, &AudioInput::checkDevices);
  if (!startDevice(error)) return false;
  watchdog_.start();
  return true;
}

bool AudioInput::startDevice(QString* error) {
  const auto device = findAudioInput(spec_, error);
  if (!device) return false;
  format_ = chooseFormat(*device);
  source_ = std::make_unique<QAudioSource>(*device, format_);
  connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
    // Not from inside the source's own signal: losing it deletes it.
    if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError)
      QMetaObject::invokeMethod(
          this, [this] { lose("the device failed"); }, Qt::QueuedConnection);
  });
  stream_ = source_->start();
  if (!stream_ || source_->error() != QAudio::NoError) {
    *error = QStringLiteral("input \"%1\": the device cannot be opened").arg(device->description());
    stopDevice();
    return false;
  }
  connect(stream_, &QIODevice::readyRead, this, &AudioInput::readDevice);
  device_ = *device;
  if (!converter_ || sourceRate_ != format_.sampleRate()) {
    sourceRate_ = format_.sampleRate();
    converter_ =
        std::make_unique<RateConverter>(RateConverter::Direction::ToModem, sourceRate_, options_.ppm);
  }
  sinceData_.start();
  partial_.clear();
  flowing_ = false;
  startedFrames_ = 0;
  return true;
}

void AudioInput::stopDevice(bool later) {
  stream_ = nullptr;
  if (!source_) return;
  source_->disconnect(this);
  source_->stop();
  if (later)
    source_.release()->deleteLater();  // we may be inside one of its signals
  else
    source_.reset();
}

void AudioInput::lose(const QString& why) {
  if (lost_ || !source_) return;
  lost_ = true;
  stopDevice();
  level_ = 0;
  if (!lossReported_) {
    lossReported_ = true;
    report_(QStringLiteral("input \"%1\": %2; going on with silence until it returns").arg(spec_, why));
    emit deviceLost();
  }
  retry_.start();
  if (pace_.isActive()) return;  // silence still running from the last loss
  paceClock_.restart();
  paceDelivered_ = 0;
  pace_.start(options_.paceMs);
}

void AudioInput::retry() {
  if (!lost_) return;
  QString ignored;
  if (!startDevice(&ignored)) return;
  // Silence goes on until the device really delivers; only then is it back.
  lost_ = false;
  retry_.stop();
}

void AudioInput::checkDevices() {
  if (source_ && !audioInputPresent(device_.id()))
    lose("the device is gone");
  else if (lost_)
    retry();
}

void AudioInput::readDevice() {
  if (!stream_) return;
  const QByteArray bytes = stream_->readAll();
  if (bytes.isEmpty()) return;
  sinceData_.restart();
  if (pace_.isActive()) pace_.stop();
  if (lossReported_) {
    lossReported_ = false;
    report_(QStringLiteral("input \"%1\": the device is back").arg(spec_));
    emit deviceBack();
  }
  raw_.clear();
  // A read may end inside a frame; its start waits for the rest.
  partial_ += bytes;
  const qsizetype whole = partial_.size() - partial_.size() % format_.bytesPerFrame();
  framesToMono(format_, partial_.constData(), whole, raw_);
  partial_.remove(0, whole);
  // Only a device that has delivered for a second is held to the short timeout.
  startedFrames_ += raw_.size();
  flowing_ = flowing_ || startedFrames_ >= uint64_t(sourceRate_);
  convert(raw_);
  deliver();
  endTurn();
}

void AudioInput::convert(std::span<const float> in) {
  if (convertedRead_ > 0 && convertedRead_ == converted_.size()) {
    converted_.clear();
    convertedRead_ = 0;
  }
  converter_->process(in, converted_);
}

void AudioInput::deliver() {
  const size_t block = size_t(options_.blockSamples);
  while (converted_.size() - convertedRead_ >= block) {
    const std::span<const float> samples(converted_.data() + convertedRead_, block);
    convertedRead_ += block;
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    level_ = std::min(peak, 1.0f);
    if (handler_) handler_(samples);
    delivered_ = true;
  }
  converted_.erase(converted_.begin(), converted_.begin() + ptrdiff_t(convertedRead_));
  convertedRead_ = 0;
}

void AudioInput::fileTick() {
  const size_t block = size_t(options_.blockSamples);
  const bool fromFile = file_ && !fileEnded_;
  auto oneBlock = [&] {
    if (!fromFile || fileEnded_) {
      converted_.insert(converted_.end(), block, 0.0f);
      deliver();
      return;
    }
    const size_t chunk = size_t(std::ceil(double(block) / converter_->ratio())) + 1;
    raw_.resize(chunk);
    while (converted_.size() < block) {
      const size_t got = file_->read(raw_);
      if (got == 0) {
        if (!file_->errorText().empty()) report_(QString::fromStdString(file_->errorText()));
        // Push the converter's delay out, then pad the last block.
        std::vector<float> zeros(chunk * 2, 0.0f);
        convert(zeros);
        converted_.resize((converted_.size() + block - 1) / block * block, 0.0f);
        fileEnded_ = true;
        break;
      }
      convert(std::span<const float>(raw_.data(), got));
    }
    deliver();
  };

  if (fromFile && options_.fileSpeed <= 0) {
    for (int i = 0; i < kUnpacedBlocksPerTurn && !fileEnded_; ++i) oneBlock();
  } else {
    const double speed = fromFile ? options_.fileSpeed : 1.0;
    const double rate = kModemRate * speed;
    const auto target = uint64_t(double(paceClock_.elapsed()) * rate / 1000.0);
    if (target > paceDelivered_ + uint64_t(rate * kMaxCatchUpMs / 1000)) paceDelivered_ = target - block;
    while (paceDelivered_ + block <= target && !(fromFile && fileEnded_)) {
      oneBlock();
      paceDelivered_ += block;
    }
  }
  if (fromFile && fileEnded_) {
    if (options_.fileSpeed <= 0) {
      pace_.stop();
    } else {
      // Real-time silence from here on keeps a live modem ticking.
      paceClock_.restart();
      paceDelivered_ = 0;
      pace_.start(options_.paceMs);
    }
    emit finished();
  }
  endTurn();
}

void AudioInput::endTurn() {
  if (!delivered_) return;
  delivered_ = false;
  if (turnHandler_) turnHandler_();
}

}  // namespace softmodem_io
