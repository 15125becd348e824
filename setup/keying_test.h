#pragma once
// The set-up's keying test: keys the transmitter as softmodem would and
// sends a steady tone at the console's starting output level, all within two
// seconds, then releases it.
#include <QObject>
#include <QTimer>
#include <memory>

#include "station_files.h"

namespace softmodem_io {
class AudioOutput;
class PttController;
}  // namespace softmodem_io

namespace station {

class KeyingTest : public QObject {
  Q_OBJECT
 public:
  static constexpr int kLongestMs = 2000;
  static constexpr double kToneHz = 1000;
  // The consoles start at output level 15 of 255.
  static constexpr double kAmplitude = 15.0 / 255.0;

  explicit KeyingTest(QObject* parent = nullptr);
  ~KeyingTest() override;

  // Keys now; false with the reason when the line or the output will not open.
  bool start(const Settings& s, QString* error);
  bool running() const { return running_; }

 signals:
  // The transmitter is released; `problem` is empty when all went well.
  void finished(const QString& problem);

 private:
  void end(const QString& problem);
  std::unique_ptr<softmodem_io::PttController> ptt_;
  std::unique_ptr<softmodem_io::AudioOutput> output_;
  QTimer toneEnd_;
  double phase_ = 0;
  bool sounding_ = false;
  long toneLeft_ = 0;  // samples at 8000 Hz
  bool running_ = false;
  QString problem_;
};

}  // namespace station
