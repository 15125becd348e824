#pragma once
// The link's writer over the serial component: one send per byte, and pauses
// that start once the bytes before them have left the port.
#include "comm_port_driver.h"
#include "link_pause.h"
#include "modem_link.h"

class SerialLinkPort final : public modem::LinkPort {
 public:
  explicit SerialLinkPort(CommPortDriver& driver) : driver_(driver) {}
  void SendByte(std::uint8_t b) override { driver_.send(&b, 1); }
  void LinkPause(int steps) override {
    if (driver_.isOpen()) driver_.drain();
    modem::SpinMicroseconds(steps);
  }

 private:
  CommPortDriver& driver_;
};
