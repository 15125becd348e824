#pragma once
// The live input level of a sound device, with the range the receiver wants
// marked: the console's level bar 2 to 4, −36 to −18 dBFS RMS.
#include <QString>
#include <QWidget>
#include <memory>

namespace softmodem_io {
class AudioInput;
}

namespace station {

class LevelMeter : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kFloorDb = -60;
  static constexpr double kWantedLowDb = -36;
  static constexpr double kWantedHighDb = -18;

  explicit LevelMeter(QWidget* parent = nullptr);
  ~LevelMeter() override;

  // Listens to a device ("default", an id); an empty name stops listening.
  void listen(const QString& device);
  double levelDb() const { return levelDb_; }
  // What the meter says in words: the level and whether it is where it should be.
  QString verdict() const;
  QSize sizeHint() const override;

 signals:
  void levelChanged(const QString& verdict);
  void problem(const QString& text);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void show(double db);
  std::unique_ptr<softmodem_io::AudioInput> input_;
  double sumSquares_ = 0;
  int samples_ = 0;
  double levelDb_ = kFloorDb;
};

}  // namespace station
