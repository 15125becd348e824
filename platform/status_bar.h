#pragma once
// A status bar of fixed-width text panels, each a real label so that screen
// readers can read it. The last panel takes the remaining width.
#include <QStatusBar>
#include <QString>
#include <vector>

class QLabel;

class StatusBar : public QStatusBar {
  Q_OBJECT
 public:
  struct Panel {
    int width;
    QString text;  // shown until the panel is first written
  };
  StatusBar(const std::vector<Panel>& panels, QWidget* parent = nullptr);

  int panelCount() const { return static_cast<int>(labels_.size()); }
  // Sets the text only when it differs, as status frames come several times a second.
  // The label's accessible name is its text, so screen readers read the value.
  void setPanelText(int index, const QString& text);
  QString panelText(int index) const;
  // What the panel shows, for screen readers ("Status panel N" until set).
  void setPanelDescription(int index, const QString& description);
  QLabel* panel(int index) const { return labels_.at(index); }

 private:
  std::vector<QLabel*> labels_;
};
