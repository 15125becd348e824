#include "band_channels.h"

#include <algorithm>
#include <cmath>

BandChannels::BandChannels(QObject* parent) : QAbstractTableModel(parent) {}

int BandChannels::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BandChannels::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString BandChannels::ModeText(const QString& mode, int k) {
  if (mode.startsWith(QLatin1String("QPSK")) && k > 0) return mode + QStringLiteral(" K%1").arg(k);
  return mode;
}

QString BandChannels::AppendTail(const QString& tail, const QString& text) {
  QString out = tail;
  for (const QChar c : text) {
    const bool blank = c.unicode() < 0x20 || c.unicode() == 0x7F;
    // Runs of line breaks and blanks read as one blank.
    if (blank || c == QLatin1Char(' ')) {
      if (!out.isEmpty() && !out.endsWith(QLatin1Char(' '))) out += QLatin1Char(' ');
    } else {
      out += c;
    }
  }
  if (out.size() > kTextTail) out = out.right(kTextTail);
  return out;
}

QVariant BandChannels::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& r = rows_[index.row()];
  if (role == Qt::TextAlignmentRole) {
    const bool number = index.column() == Frequency || index.column() == Snr;
    return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
  }
  if (role == Qt::UserRole) {  // what the list sorts by
    switch (index.column()) {
      case Frequency:
        return r.channel.hz;
      case Snr:
        return r.channel.snr;
      default:
        break;
    }
    role = Qt::DisplayRole;
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case Frequency:
      return QStringLiteral("%1 Hz").arg(std::lround(r.channel.hz));
    case Mode:
      return ModeText(r.channel.mode, r.channel.k);
    case Snr:
      return QStringLiteral("%1 dB").arg(r.channel.snr, 0, 'f', 1);
    case Call:
      return r.call;
    case Text:
      return r.text;
    default:
      return {};
  }
}

QVariant BandChannels::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case Frequency:
      return tr("Frequency");
    case Mode:
      return tr("Mode");
    case Snr:
      return tr("SNR");
    case Call:
      return tr("Call");
    case Text:
      return tr("Text");
    default:
      return {};
  }
}

int BandChannels::RowOf(int id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].channel.id == id) return static_cast<int>(i);
  }
  return -1;
}

void BandChannels::ChangedRow(int row) { emit dataChanged(index(row, 0), index(row, ColumnCount - 1)); }

void BandChannels::Open(const BandChannel& channel) {
  const int row = RowOf(channel.id);
  if (row >= 0) {
    // Sent again to a reader that lost lines: the row stays as it is, moved.
    rows_[row].channel = channel;
    ChangedRow(row);
    return;
  }
  if (static_cast<int>(rows_.size()) >= kMaxChannels) return;
  const int at = static_cast<int>(rows_.size());
  beginInsertRows({}, at, at);
  rows_.push_back({channel, {}, {}});
  endInsertRows();
}

void BandChannels::Update(const BandChannel& channel) {
  const int row = RowOf(channel.id);
  if (row < 0) {
    Open(channel);
    return;
  }
  rows_[row].channel = channel;
  ChangedRow(row);
}

void BandChannels::AddText(int id, const QString& text) {
  const int row = RowOf(id);
  if (row < 0) return;
  rows_[row].text = AppendTail(rows_[row].text, text);
  emit dataChanged(index(row, Text), index(row, Text));
}

void BandChannels::Close(int id) {
  const int row = RowOf(id);
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

bool BandChannels::Heard(const BandCall& call) {
  // Every open channel is told before its calls, and a reader that comes
  // late is sent the calls heard earlier too: a call on a channel not listed
  // is from one that has gone, and must not bring its row back.
  const int row = RowOf(call.id);
  if (row < 0) return false;
  rows_[row].call = call.kind == QLatin1String("cq") ? QStringLiteral("CQ ") + call.call : call.call;
  ChangedRow(row);
  return true;
}

bool BandChannels::Listed(double hz, const QString& mode, int k, double withinHz) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) {
    return r.channel.mode == mode && r.channel.k == k && std::abs(r.channel.hz - hz) <= withinHz;
  });
}

void BandChannels::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}
