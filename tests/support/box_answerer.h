#pragma once
// The operator at the message boxes: answers each modal box with OK and notes
// what it said. whileOpen, when given, is asked on every look and the box is
// kept open until it returns true, so a test can act while the window's
// event loop runs inside the box. A box still open after the deadline is
// closed and counted in timedOut.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "wait_for.h"

class BoxAnswerer : public QObject {
 public:
  using WhileOpen = std::function<bool()>;
  struct Box {
    QString text;
    QMessageBox::Icon icon;
  };

  explicit BoxAnswerer(WhileOpen whileOpen = {}, int deadlineMs = 10000)
      : whileOpen_(std::move(whileOpen)), deadlineMs_(deadlineMs) {
    connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::Poll);
    timer_.start(5);
  }

  std::vector<Box> boxes;
  int timedOut = 0;

  QStringList texts() const {
    QStringList t;
    for (const Box& b : boxes) t << b.text;
    return t;
  }
  // Waits, with a deadline, until n boxes have been seen.
  bool WaitForBoxes(std::size_t n, int timeoutMs = 5000) {
    return WaitFor([&] { return boxes.size() >= n; }, timeoutMs);
  }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (box != current_) {
      current_ = box;
      openFor_.start();
      boxes.push_back({box->text(), box->icon()});
    }
    const bool late = openFor_.hasExpired(deadlineMs_);
    if (late) ++timedOut;
    if (late || !whileOpen_ || whileOpen_()) {
      current_ = nullptr;
      box->done(QMessageBox::Ok);
    }
  }

  WhileOpen whileOpen_;
  int deadlineMs_;
  QTimer timer_;
  QMessageBox* current_ = nullptr;
  QElapsedTimer openFor_;
};
