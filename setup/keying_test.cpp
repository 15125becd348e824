#include "keying_test.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio_output.h"
#include "keying_line.h"
#include "ptt_controller.h"

namespace station {

namespace io = softmodem_io;

KeyingTest::KeyingTest(QObject* parent) : QObject(parent) {
  toneEnd_.setSingleShot(true);
  connect(&toneEnd_, &QTimer::timeout, this, [this] {
    sounding_ = false;
    ptt_->unkey();
  });
}

KeyingTest::~KeyingTest() {
  toneEnd_.stop();
  ptt_.reset();  // releases the transmitter
}

bool KeyingTest::start(const Settings& s, QString* error) {
  if (running_) return false;
  const auto spec = io::parsePttSpec(PttText(s), error);
  if (!spec) return false;
  std::unique_ptr<io::KeyingLine> line = io::openKeyingLine(*spec, error);
  if (!line && !error->isEmpty()) return false;
  // The watchdog holds the two seconds even if the tone's end were late.
  ptt_ = std::make_unique<io::PttController>(std::move(line),
                                             io::PttController::Timing{s.pttLeadMs, s.pttTailMs, kLongestMs});
  output_ = std::make_unique<io::AudioOutput>(io::AudioOutput::Options{.ppm = s.txPpm});
  // The tone is counted in samples, so a late timer never lengthens it.
  output_->setSource([this](std::span<float> out) {
    if (!sounding_ || toneLeft_ <= 0) return std::size_t{0};
    const std::size_t n = std::min<std::size_t>(out.size(), static_cast<std::size_t>(toneLeft_));
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = static_cast<float>(kAmplitude * std::sin(phase_));
      phase_ = std::fmod(phase_ + 2 * std::numbers::pi * kToneHz / 8000, 2 * std::numbers::pi);
    }
    toneLeft_ -= static_cast<long>(n);
    return n;
  });
  if (!output_->open(s.output, error)) {
    ptt_.reset();
    output_.reset();
    return false;
  }
  const int toneMs = std::max(0, kLongestMs - s.pttLeadMs - s.pttTailMs - 200);
  connect(ptt_.get(), &io::PttController::audioReady, this, [this, toneMs] {
    sounding_ = true;
    toneLeft_ = static_cast<long>(toneMs) * 8;
    toneEnd_.start(toneMs);
  });
  connect(ptt_.get(), &io::PttController::keyingFailed, this,
          [this](const QString& text) { problem_ = text; });
  connect(ptt_.get(), &io::PttController::txLimitReached, this, [this] { ptt_->release(); });
  connect(ptt_.get(), &io::PttController::released, this, [this] {
    // Not from inside the controller's own signal.
    QMetaObject::invokeMethod(
        this, [this] { end(problem_); }, Qt::QueuedConnection);
  });
  running_ = true;
  problem_.clear();
  ptt_->key();
  if (!problem_.isEmpty()) {
    ptt_->release();
    return true;  // finished() tells
  }
  return true;
}

void KeyingTest::end(const QString& problem) {
  toneEnd_.stop();
  sounding_ = false;
  if (output_) output_->close();
  output_.reset();
  ptt_.reset();
  running_ = false;
  emit finished(problem);
}

}  // namespace station
