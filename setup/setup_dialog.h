#pragma once
// Station set-up: the call sign and the modem (the DSP board on a serial
// port, this computer's sound card with its devices, level and keying, or
// the demo band), saved into the station folder. Shown by the launcher on
// the first start and from the menu entries' "Station set-up" action.
#include <QDialog>
#include <QString>

#include "station_files.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace station {

class KeyingTest;
class LevelMeter;

class SetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `console` is zarnpad or kelpad; `station` its folder.
  SetupDialog(const QString& console, const QString& station, QWidget* parent = nullptr);
  ~SetupDialog() override;

  // The settings as the dialog's fields show them now.
  Settings settings() const;

  // Saves (after checking the fields) and closes; shows a box and stays open otherwise.
  void accept() override;

 private:
  void buildModemBox(QLayout* into);
  void buildSoundBox(QLayout* into);
  void load(const Settings& s);
  void modemChanged();
  void keyingChanged();
  void inputChanged();
  void testKeying();
  QString check() const;

  QString console_, station_;
  QLineEdit* call_ = nullptr;
  QButtonGroup* modem_ = nullptr;
  QRadioButton *board_ = nullptr, *soundCard_ = nullptr, *demo_ = nullptr;
  QGroupBox* boardBox_ = nullptr;
  QComboBox* boardPort_ = nullptr;
  QGroupBox* soundBox_ = nullptr;
  QComboBox *input_ = nullptr, *output_ = nullptr, *monitor_ = nullptr;
  LevelMeter* meter_ = nullptr;
  QLabel* meterText_ = nullptr;
  QComboBox* keying_ = nullptr;
  QComboBox* keyingPort_ = nullptr;
  QComboBox* rig_ = nullptr;
  QComboBox* rigSpeed_ = nullptr;
  QSpinBox *lead_ = nullptr, *tail_ = nullptr;
  QDoubleSpinBox *rxPpm_ = nullptr, *txPpm_ = nullptr;
  QPushButton* test_ = nullptr;
  QLabel* testText_ = nullptr;
  KeyingTest* keyingTest_ = nullptr;
};

}  // namespace station
