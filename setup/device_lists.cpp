#include "device_lists.h"

#include <hamlib/rig.h>

#include <QAudioDevice>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSerialPortInfo>
#include <QSet>
#include <algorithm>

namespace station {

namespace {

std::vector<Choice> Devices(const QList<QAudioDevice>& devices, const QAudioDevice& fallback) {
  std::vector<Choice> choices;
  const QString name = fallback.description();
  choices.push_back(
      {name.isEmpty() ? QStringLiteral("System default") : QStringLiteral("System default (%1)").arg(name),
       QStringLiteral("default")});
  for (const QAudioDevice& d : devices) choices.push_back({d.description(), QString::fromUtf8(d.id())});
  return choices;
}

}  // namespace

std::vector<Choice> SoundInputs() {
  return Devices(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput());
}

std::vector<Choice> SoundOutputs() {
  return Devices(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput());
}

std::vector<Choice> SerialPorts(const QString& byIdDir) {
  std::vector<Choice> choices;
  QSet<QString> named;
  const QFileInfoList stable = QDir(byIdDir).entryInfoList(QDir::System | QDir::Files, QDir::Name);
  for (const QFileInfo& link : stable) {
    named.insert(link.canonicalFilePath());
    choices.push_back(
        {QStringLiteral("%1 (%2)").arg(link.fileName(), link.canonicalFilePath()), link.absoluteFilePath()});
  }
  QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
  std::sort(ports.begin(), ports.end(),
            [](const auto& a, const auto& b) { return a.systemLocation() < b.systemLocation(); });
  for (const QSerialPortInfo& port : ports) {
    if (named.contains(port.systemLocation())) continue;
    const QString what = port.description().isEmpty() ? QString() : " (" + port.description() + ")";
    choices.push_back({port.systemLocation() + what, port.systemLocation()});
  }
  return choices;
}

std::vector<Choice> RigModels() {
  std::vector<Choice> models;
  rig_set_debug(RIG_DEBUG_NONE);
  rig_load_all_backends();
  rig_list_foreach(
      [](const rig_caps* caps, rig_ptr_t data) {
        auto* list = static_cast<std::vector<Choice>*>(data);
        list->push_back({QStringLiteral("%1 %2 (%3)")
                             .arg(QString::fromLatin1(caps->mfg_name), QString::fromLatin1(caps->model_name))
                             .arg(caps->rig_model),
                         QString::number(caps->rig_model)});
        return 1;
      },
      &models);
  std::sort(models.begin(), models.end(), [](const Choice& a, const Choice& b) {
    return a.label.compare(b.label, Qt::CaseInsensitive) < 0;
  });
  return models;
}

}  // namespace station
