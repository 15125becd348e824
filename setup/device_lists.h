#pragma once
// What the set-up offers to choose from: sound devices (the system default
// first), serial ports (USB adapters by their stable /dev/serial/by-id
// names) and Hamlib's rig models.
#include <QString>
#include <QStringList>
#include <vector>

namespace station {

struct Choice {
  QString label;  // shown
  QString value;  // written to the settings
};

std::vector<Choice> SoundInputs();
std::vector<Choice> SoundOutputs();
// Ports under `byIdDir` (a USB adapter's stable names) first, then the
// system's other serial ports.
std::vector<Choice> SerialPorts(const QString& byIdDir = QStringLiteral("/dev/serial/by-id"));
// "Maker Model (number)" for each rig Hamlib knows, sorted by label.
std::vector<Choice> RigModels();

}  // namespace station
