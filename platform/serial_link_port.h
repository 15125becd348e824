#pragma once
// The link's writer over the serial component: one send per byte, and pauses
// that start once the bytes before them have left the port.
#include "comm_port_driver.h"
#include "link_pause.h"
#include "modem_link.h"

class SerialLinkPort final : public modem::LinkPort {
 public:
  explicit SerialLinkPort(CommPortDriver& driver) : driver_(driver) {}

  void SendByte(std::uint8_t b) override {
    if (stalled_) return;
    if (driver_.send(&b, 1) != 1) stalled_ = true;
  }
  void LinkPause(int steps) override {
    if (stalled_) return;
    if (driver_.isOpen() && !driver_.drain()) {
      stalled_ = true;
      return;
    }
    modem::SpinMicroseconds(steps);
  }

  // After one write has timed out, the rest of the reply is dropped: every
  // further byte would block the window for the whole output timeout again.
  // The next receive event shows the modem is talking and writing resumes.
  void Resume() { stalled_ = false; }
  bool stalled() const { return stalled_; }

 private:
  CommPortDriver& driver_;
  bool stalled_ = false;
};
