#include "status_bar.h"

#include <QLabel>

StatusBar::StatusBar(const std::vector<Panel>& panels, QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  labels_.reserve(panels.size());
  for (std::size_t i = 0; i < panels.size(); ++i) {
    auto* label = new QLabel(panels[i].text, this);
    // The modem's identification is shown as it comes, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleDescription(QStringLiteral("Status panel %1").arg(i));
    const bool last = i + 1 == panels.size();
    if (last) {
      // The identification text needs more than its layout width.
      label->setMinimumWidth(panels[i].width);
      addWidget(label, 1);
    } else {
      label->setFixedWidth(panels[i].width);
      addWidget(label, 0);
    }
    labels_.push_back(label);
  }
}

void StatusBar::setPanelText(int index, const QString& text) {
  QLabel* label = labels_.at(index);
  if (label->text() != text) label->setText(text);
}

QString StatusBar::panelText(int index) const { return labels_.at(index)->text(); }

void StatusBar::setPanelDescription(int index, const QString& description) {
  labels_.at(index)->setAccessibleDescription(description);
}
