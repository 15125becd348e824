#pragma once
// What the zarnpad window tests share: a station directory as the working
// directory, an operator who answers message boxes, and the window itself.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "box_answerer.h"
#include "text_file.h"
#include "zarnpad_window.h"

// A fresh temporary directory that is the working directory while it lives.
class StationDir {
 public:
  StationDir() : previous_(QDir::currentPath()) {
    EXPECT_TRUE(dir_.isValid());
    QDir::setCurrent(dir_.path());
  }
  ~StationDir() { QDir::setCurrent(previous_); }
  StationDir(const StationDir&) = delete;
  StationDir& operator=(const StationDir&) = delete;

  QString path() const { return dir_.path(); }
  void Write(const QString& name, const std::string& bytes) const {
    QFile file(dir_.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }

 private:
  QTemporaryDir dir_;
  QString previous_;
};

// A station directory with the given files and the window started in it.
class ZarnpadTest : public ::testing::Test {
 protected:
  // ini: the contents of ZARN.ini, or nullptr for no file.
  void Start(const char* ini, std::size_t iniSize = std::string::npos) {
    if (ini)
      station.Write("ZARN.ini", iniSize == std::string::npos ? std::string(ini) : std::string(ini, iniSize));
    form = std::make_unique<TForm1>();
  }
  void StartWithCall(const char* call = "n0call") { Start((std::string("3\r\n") + call + "\r\n").c_str()); }

  modem::ModemLink& link() { return form->console.link; }
  // The bytes waiting in the ring, oldest first, left in place.
  std::string Waiting() {
    modem::TransmitRing copy = link().TxRing;
    std::string bytes;
    while (!copy.Empty()) bytes += static_cast<char>(copy.TakeNext());
    return bytes;
  }
  // Call-sign block positions from..from+count-1.
  std::string BlockBytes(int from, int count) {
    std::string bytes;
    for (int pos = from; pos < from + count; ++pos) bytes += static_cast<char>(link().CallBlock.At(pos));
    return bytes;
  }
  void Receive(const std::vector<std::uint8_t>& bytes) {
    form->console.CommPortDriver1ReceiveData(bytes.data(), static_cast<int>(bytes.size()));
  }

  StationDir station;
  BoxAnswerer answerer;
  std::unique_ptr<TForm1> form;
};
