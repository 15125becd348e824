#include "operator_console.h"

ConsoleProfile ConsoleProfile::MultiMode() {
  ConsoleProfile p;
  p.link = modem::LinkProfile::MultiMode();
  p.status = StatusProfile::MultiMode();
  p.spectrum = SpectrumProfile::MultiMode();
  p.pointer = PointerProfile::MultiMode();
  return p;
}

ConsoleProfile ConsoleProfile::SingleMode() {
  ConsoleProfile p;
  p.link = modem::LinkProfile::SingleMode();
  p.status = StatusProfile::SingleMode();
  p.spectrum = SpectrumProfile::SingleMode();
  p.pointer = PointerProfile::SingleMode();
  p.umlauts = false;
  p.toggleAccelerators = false;
  p.viewResetsSmoothing = false;
  p.viewSetsAvgCaption = false;
  p.iniName = "kelpad.ini";
  p.programName = "kelpad";
  return p;
}
