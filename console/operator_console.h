#pragma once
// The operator pieces both consoles share: the link with its serial port and
// timer, the displays fed by it, and the handlers whose behaviour is the same
// in both windows. A window lays out its widgets, hands them over with
// attach(), wires its controls to these handlers and adds its own.
#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm_port_driver.h"
#include "image_view.h"
#include "modem_link.h"
#include "pointer_tuning.h"
#include "receive_state.h"
#include "serial_link_port.h"
#include "spectrum_display.h"
#include "status_panels.h"

class QAction;
class QKeyEvent;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class ReceiveText;
class StatusBar;
class TuningScope;
class UpDown;
namespace modem {
class TextFile;
}

// Where the two consoles' shared behaviour differs; each value in one place.
struct ConsoleProfile {
  modem::LinkProfile link;
  StatusProfile status;
  SpectrumProfile spectrum;
  PointerProfile pointer;
  bool umlauts = true;              // typed umlauts may be transliterated (Umlaute entry)
  bool toggleAccelerators = true;   // "&DCD ON"/"&DCD OFF" keep their Alt letter
  bool viewResetsSmoothing = true;  // a view change draws the next frame unsmoothed
  bool viewSetsAvgCaption = true;   // view buttons reset the AVG caption
  QString iniName = "ZARN.ini";
  QString programName = "zarnpad";  // the Version entry and the message boxes' title

  static ConsoleProfile MultiMode();
  static ConsoleProfile SingleMode();
};

// The widgets the shared handlers work on. Entries a console lacks are null.
struct ConsoleWidgets {
  QPlainTextEdit* OUTPUT = nullptr;
  QPlainTextEdit* INPUT = nullptr;
  StatusBar* StatusBar1 = nullptr;
  QLabel* OnAirPanel = nullptr;
  QProgressBar* Aussteuerung = nullptr;
  ImageView* Spektrum = nullptr;
  ImageView* Tuning = nullptr;
  QAbstractButton* RXSpeedButton = nullptr;
  QAbstractButton* TXSpeedButton = nullptr;
  QAbstractButton* BPSKSpeedButton = nullptr;
  QAbstractButton* QPSKSpeedButton = nullptr;
  QPushButton* Button1 = nullptr;  // EXIT
  QPushButton* Button2 = nullptr;  // CQ
  QPushButton* Button3 = nullptr;  // Rig
  QPushButton* MYCButton = nullptr;
  QPushButton* MONIButton = nullptr;
  QPushButton* DCDButton = nullptr;
  QPushButton* AFCButton = nullptr;
  QRadioButton* CwidOn = nullptr;   // RadioButton1
  QRadioButton* CwidOff = nullptr;  // RadioButton2
  QRadioButton* OFFButton = nullptr;
  QRadioButton* NarrowButton = nullptr;
  QRadioButton* WideButton = nullptr;
  UpDown* SPLEV = nullptr;
  UpDown* FTUNE = nullptr;
  QLineEdit* specoffset = nullptr;
  QLineEdit* mx = nullptr;
  QLineEdit* my = nullptr;
  QLineEdit* FREL = nullptr;
  QLineEdit* XREF = nullptr;
  QLineEdit* YREF = nullptr;
  QLineEdit* MYCALL = nullptr;
  QPushButton* AVG = nullptr;
  std::array<QAction*, 4> ComItems{};  // Com11..Com41
};

class OperatorConsole : public QObject, public modem::LinkDisplay {
  Q_OBJECT
 public:
  // Typed and received text is inverted as InvertBase - b (mod 256): with
  // 0xFF that is the bitwise complement, its own inverse.
  static constexpr std::uint8_t InvertBase = 0xFF;

  explicit OperatorConsole(ConsoleProfile profile, QObject* parent = nullptr);
  ~OperatorConsole() override;

  // Creates the displays over the window's widgets and wires the shared
  // controls (receive events, timer, keyboard, spectrum mouse, view buttons,
  // FTUNE, port menu, F1..F4 on the given window).
  void attach(const ConsoleWidgets& widgets, QWidget* window);

  // modem::LinkDisplay
  void ShowTxWaiting(int waiting) override;
  void ShowRxByte(std::uint8_t b) override;
  void ShowStatus(std::uint8_t statusHi, std::uint8_t statusLo, std::uint8_t flags) override;
  void ShowIdent(std::uint8_t code) override;
  std::int32_t* SpectrumInput() override;
  void DrawSpectrum() override;
  void DrawScopeSample(std::uint8_t b) override;
  void OverEnded() override;
  void ShowFileError(const std::string& text) override;

  // Serial port.
  void CommPortDriver1ReceiveData(const std::uint8_t* data, int size);
  void ConnectPort();
  void SelectPort(int n);
  void ExitClick();

  // Transmit text and overs.
  void RXMClick();
  void TXMClick();
  void INPUTKeyPress(std::uint8_t key);
  void CQButtonClick();
  void RigButtonClick();
  void MYCButtonClick();
  // Queues bytes as one piece, or nothing and a message when they do not fit.
  bool QueueWhole(const std::string& bytes, const QString& what);
  // True when need bytes fit into room; otherwise tells the operator why
  // nothing of `what` was queued.
  bool Fits(std::size_t need, int room, const QString& what);
  // A macro file's bytes, or nothing after showing why it could not be read.
  std::optional<std::string> ReadMacroFile(const QString& name);
  // A blank, then the text's bytes.
  static void AppendSpaced(std::string& bytes, const QString& text);
  // Text and the console's 8-bit bytes; a character without a byte becomes '?'.
  static std::string ToBytes(const QString& text);
  static QString FromBytes(const std::string& bytes);

  // Modem controls.
  void MBPSKClick();
  void MQPSKClick();
  void DCDButtonClick();
  void AFCButtonClick();
  void MONIButtonClick();
  void CWIDONButtonClick();
  void CWIDOFFButtonClick();

  // Spectrum and tuning.
  void OFFButtonClick();
  void NarrowButtonClick();
  void WideButtonClick();
  void SPLEVClick();
  void FTUNEClick(bool next);
  void N1Click();
  void N2Click();
  void FastUp1Click();
  void FastDown1Click();
  void drawlines();
  void getfreq(int X, int Y);
  void setfreq(int X);

  // Start-up pieces. The station file's first two lines: the port number and
  // the call sign; the file is left after line 2.
  struct StationLines {
    long port = 0;
    std::string call;
  };
  std::optional<StationLines> ReadStationLines(modem::TextFile& file, QString* error);
  // Upper-cases a to z only.
  static QString UpperCall(const QString& call);
  // The modal call-sign box; the event loop keeps running inside it.
  void ConfirmCallSign(const QString& call);
  // Lays the call-sign block of MYCALL's text (cut to fit) into the ring.
  void LayCallSignFromField();
  // The standard error box (never opened inside a receive event).
  void ShowError(const QString& text);
  // The station part of start-up, which RESET repeats: opens the station
  // file, selects the port it names, sets MYCALL, empties the ring, confirms
  // the call sign in its box and lays the call-sign block. On an error it
  // shows the box and gives nothing; else the file, read up to line 3.
  std::optional<modem::TextFile> LoadStation();

  bool eventFilter(QObject* watched, QEvent* event) override;

  // State, under the names the operator's handlers use.
  CommPortDriver CommPortDriver1;
  SerialLinkPort linkPort{CommPortDriver1};
  modem::ModemLink link;
  ReceiveState rx;
  QTimer Timer1;
  // The spectrum and the scope reach the screen together, at most 25 times a
  // second: a spectrum frame takes 45 ms on the line at 115200 baud, so each
  // frame still gets a picture of its own.
  RepaintPacer pictures{40};
  bool InvertText = false;
  bool UmlauteOn = true;  // the Umlaute entry's tick (multi-mode)
  bool DcdOn = false;
  bool AfcOn = false;

  std::unique_ptr<ReceiveText> rxText;
  std::unique_ptr<StatusPanels> status;
  std::unique_ptr<SpectrumDisplay> spectrum;
  std::unique_ptr<PointerTuning> pointer;
  std::unique_ptr<TuningScope> scope;

  const ConsoleProfile& profile() const { return profile_; }
  const ConsoleWidgets& widgets() const { return w_; }

 signals:
  // For windows beside the main window that follow the modem's reports.
  void spectrumDrawn();
  void statusShown();

 private:
  void WireControls();
  void WireSpectrum();
  void BindTuningKeys();
  void ChangeView(bool wide);
  void ShowPortResult(bool open, const QString& reason);
  void PortLost(const QString& reason);
  // The typed characters of one key event as bytes; false when the memo must
  // not see the key.
  bool TypedKey(QKeyEvent* event);
  void TypedText(const QString& text);
  void QueueTypedByte(std::uint8_t b);

  ConsoleProfile profile_;
  ConsoleWidgets w_;
  QWidget* window_ = nullptr;
  QColor inputBase_;  // INPUT's window colour, back after inverted text
  bool inReceiveEvent_ = false;
};
