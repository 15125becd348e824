#pragma once
// The multi-mode console's main window: its fixed layout and menu, the
// start-up, and the controls only this console has. What both consoles share
// lives in `console`.
#include <QMainWindow>
#include <array>
#include <cstdint>

#include "operator_console.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class ImageView;
class StatusBar;
class UpDown;

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 871;
  static constexpr int kClientHeight = 603;

  // Lays out the window and runs FormCreate (with its call-sign box).
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  void FormCreate();

  // Controls only this console has.
  void REVClick();
  void qsy1Click();
  void BitBtn1Click();
  void cwcllClick();
  void NFClick();
  void Umlaute1Click();
  void PSK161Click() { SelectRate(0); }
  void PSK211Click() { SelectRate(1); }
  void PSK311Click() { SelectRate(2); }
  void PSK421Click() { SelectRate(3); }
  void PSK621Click() { SelectRate(4); }
  void PSK1241Click() { SelectRate(5); }
  void QPSK51Click() { SelectQpskVariant(0); }
  void QPSK71Click() { SelectQpskVariant(1); }
  void QPSK81Click() { SelectQpskVariant(2); }
  void QPSK91Click() { SelectQpskVariant(3); }
  void SpUpClick();
  void SpDwClick();
  void AVGClick();
  void call1DblC() { CallGroupOver(0); }
  void call2dblc() { CallGroupOver(1); }
  void call3dblc() { CallGroupOver(2); }
  void call4dblc() { CallGroupOver(3); }
  void call5dblc() { CallGroupOver(4); }
  void Button5Click();

  // The output-level read-out: trunc(level x 2.9) millivolts.
  static QString NfReadout(int level);

  OperatorConsole console{ConsoleProfile::MultiMode()};
  bool ExtraModes = false;
  bool RevOn = false;

  // Controls, under the names the handlers use.
  QWidget* client = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QToolButton* BPSKSpeedButton = nullptr;
  QToolButton* QPSKSpeedButton = nullptr;
  QPushButton* REV = nullptr;
  QToolButton* RXSpeedButton = nullptr;
  QLabel* OnAirPanel = nullptr;
  QToolButton* TXSpeedButton = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QToolButton* qsy1 = nullptr;
  QToolButton* BitBtn1 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QPushButton* MONIButton = nullptr;
  QPushButton* DCDButton = nullptr;
  QPushButton* AFCButton = nullptr;
  QPushButton* Button1 = nullptr;
  QPlainTextEdit* OUTPUT = nullptr;
  QPlainTextEdit* INPUT = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* call1 = nullptr;
  QLineEdit* call2 = nullptr;
  QLineEdit* call3 = nullptr;
  QLineEdit* call4 = nullptr;
  QLineEdit* call5 = nullptr;
  ImageView* Spektrum = nullptr;
  QPlainTextEdit* MODE = nullptr;
  QLineEdit* FREL = nullptr;
  QLineEdit* mx = nullptr;
  QLineEdit* my = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* OFFButton = nullptr;
  QRadioButton* NarrowButton = nullptr;
  QRadioButton* WideButton = nullptr;
  QLineEdit* specoffset = nullptr;
  UpDown* SPLEV = nullptr;
  QToolButton* SpUp = nullptr;
  QToolButton* SpDw = nullptr;
  QPushButton* AVG = nullptr;
  ImageView* Tuning = nullptr;
  UpDown* FTUNE = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* Button5 = nullptr;
  QProgressBar* Aussteuerung = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* NFAmp = nullptr;
  UpDown* NF = nullptr;
  QLineEdit* MYCALL = nullptr;
  QPushButton* MYCButton = nullptr;
  QPushButton* cwcll = nullptr;
  StatusBar* StatusBar1 = nullptr;

  // Main menu.
  QMenuBar* MainMenu1 = nullptr;
  QMenu* Datei1 = nullptr;
  QMenu* Options1 = nullptr;
  QMenu* Fsample1 = nullptr;
  QMenu* Info1 = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
  QAction* FastUp1 = nullptr;
  QAction* FastDown1 = nullptr;
  std::array<QAction*, 4> ComItems{};  // Com11..Com41
  QAction* Umlaute1 = nullptr;
  std::array<QAction*, 6> RateItems{};  // PSK161, PSK211, PSK311, PSK421, PSK621, PSK1241
  QAction* ModeSpacer = nullptr;        // the unnamed empty entry
  std::array<QAction*, 4> QpskItems{};  // QPSK51, QPSK71, QPSK81, QPSK91
  QAction* Version1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayOutTopRow();
  void LayOutTextAndCalls();
  void LayOutSpectrumArea();
  void LayOutBottomRow();
  void BuildMenu();
  void WireOwnControls();
  ConsoleWidgets SharedWidgets() const;

  void SelectRate(int index);
  void SelectQpskVariant(int index);
  void CallGroupOver(int field);
  // Radio entries tick only through their handlers: a refused choice puts
  // the tick back where it was.
  QAction* tickedRate_ = nullptr;
  QAction* tickedQpsk_ = nullptr;
};
