#pragma once
// kelpad's main window: the single-mode console for the PSK31-only firmware.
// It lays out its controls, hands the shared ones to OperatorConsole and adds
// the few handlers of its own (RESET, Mute, Bpass, BTU, reference point, ILV).
#include <QMainWindow>

#include "operator_console.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class ImageView;
class StatusBar;
class UpDown;

namespace kelpad {

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 692;
  static constexpr int kClientHeight = 483;

  // Creating the window runs the start-up (FormCreate), call-sign box included.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void FormCreate();
  void Button4Click();  // RESET
  void MuteButtonClick();
  void BpassButtonClick();
  void BTUButtonClick();
  void setref();
  void RadioButton3Click();
  void RadioButton4Click();

  // The serial component's receive event, as the modem's bytes arrive.
  void CommPortDriver1ReceiveData(const std::uint8_t* data, int size) {
    console.CommPortDriver1ReceiveData(data, size);
  }

  OperatorConsole console{ConsoleProfile::SingleMode()};

  // Controls, under their names in the window description.
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QToolButton* RXSpeedButton = nullptr;
  QToolButton* TXSpeedButton = nullptr;
  QToolButton* BPSKSpeedButton = nullptr;
  QToolButton* QPSKSpeedButton = nullptr;
  ImageView* Spektrum = nullptr;
  ImageView* Tuning = nullptr;
  StatusBar* StatusBar1 = nullptr;
  QPlainTextEdit* OUTPUT = nullptr;
  QPlainTextEdit* INPUT = nullptr;
  QProgressBar* Aussteuerung = nullptr;
  QPushButton* Button1 = nullptr;  // EXIT
  QPushButton* Button2 = nullptr;  // CQ
  QPushButton* Button3 = nullptr;  // Rig
  QPushButton* Button4 = nullptr;  // RESET
  QPushButton* MuteButton = nullptr;
  QPushButton* BpassButton = nullptr;
  QPushButton* MYCButton = nullptr;
  QPushButton* BTUButton = nullptr;
  QPushButton* DCDButton = nullptr;
  QPushButton* AFCButton = nullptr;
  QPushButton* MONIButton = nullptr;
  QLabel* OnAirPanel = nullptr;
  QLineEdit* mx = nullptr;
  QLineEdit* my = nullptr;
  QLineEdit* MYCALL = nullptr;
  QLineEdit* HISCALL = nullptr;
  QLineEdit* specoffset = nullptr;
  QLineEdit* XREF = nullptr;
  QLineEdit* YREF = nullptr;
  UpDown* FTUNE = nullptr;
  UpDown* SPLEV = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  QRadioButton* OFFButton = nullptr;
  QRadioButton* NarrowButton = nullptr;
  QRadioButton* WideButton = nullptr;
  QRadioButton* RadioButton1 = nullptr;  // CWID ON
  QRadioButton* RadioButton2 = nullptr;  // CWID OFF
  QRadioButton* RadioButton3 = nullptr;  // ILV OFF
  QRadioButton* RadioButton4 = nullptr;  // ILV ON

  // Main menu.
  QMenu* Datei1 = nullptr;
  QMenu* Options1 = nullptr;
  QMenu* Info1 = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
  QAction* FastUp1 = nullptr;
  QAction* FastDown1 = nullptr;
  QAction* Com11 = nullptr;
  QAction* Com21 = nullptr;
  QAction* Com31 = nullptr;
  QAction* Com41 = nullptr;
  QAction* Version1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();  // kelpad_layout.cpp
  void CreateMenu();
  void WireControls();
};

}  // namespace kelpad
