#include "band_feed.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

BandChannel ChannelOf(const QJsonObject& o) {
  BandChannel c;
  c.id = o.value("id").toInt();
  c.t = o.value("t").toDouble();
  c.hz = o.value("hz").toDouble();
  c.mode = o.value("mode").toString();
  c.k = o.value("k").toInt();
  c.snr = o.value("snr").toDouble();
  return c;
}

}  // namespace

BandFeed::BandFeed(QObject* parent) : QObject(parent) {
  retry_.setSingleShot(true);
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, &BandFeed::TryConnect);
  connect(&socket_, &QLocalSocket::readyRead, this, [this] { Feed(socket_.readAll()); });
  connect(&socket_, &QLocalSocket::connected, this, [this] {
    wasConnected_ = true;
    emit connectedChanged(true);
  });
  // A failed attempt and a lost connection both end unconnected.
  connect(&socket_, &QLocalSocket::stateChanged, this, [this](QLocalSocket::LocalSocketState state) {
    if (state == QLocalSocket::UnconnectedState) Lost();
  });
}

BandFeed::~BandFeed() {
  running_ = false;
  socket_.abort();
}

void BandFeed::Start(std::function<QString()> path) {
  path_ = std::move(path);
  running_ = true;
  TryConnect();
}

void BandFeed::Stop() {
  running_ = false;
  retry_.stop();
  socket_.abort();
}

void BandFeed::TryConnect() {
  if (!running_ || socket_.state() != QLocalSocket::UnconnectedState) return;
  pending_.clear();
  skipping_ = false;
  hello_ = {};
  // The socket is only ever the one beside the link in the station folder.
  socket_.connectToServer(path_(), QIODevice::ReadOnly);
  // A refusal may come without a change of state.
  if (socket_.state() == QLocalSocket::UnconnectedState) Lost();
}

void BandFeed::Lost() {
  if (wasConnected_) {
    wasConnected_ = false;
    hello_ = {};
    emit connectedChanged(false);
  }
  if (running_ && !retry_.isActive()) retry_.start();
}

void BandFeed::Feed(const QByteArray& bytes) {
  qsizetype from = 0;
  while (from < bytes.size()) {
    const qsizetype end = bytes.indexOf('\n', from);
    const qsizetype stop = end < 0 ? bytes.size() : end;
    if (!skipping_) {
      if (pending_.size() + (stop - from) > kMaxLine) {
        skipping_ = true;
        pending_.clear();
      } else {
        pending_.append(bytes.constData() + from, stop - from);
      }
    }
    if (end < 0) break;
    if (!skipping_) HandleLine(pending_);
    pending_.clear();
    skipping_ = false;
    from = end + 1;
  }
}

void BandFeed::HandleLine(const QByteArray& line) {
  const QJsonDocument document = QJsonDocument::fromJson(line);
  if (!document.isObject()) return;
  const QJsonObject o = document.object();
  const QString type = o.value("type").toString();
  if (type == "hello") {
    const QJsonObject wf = o.value("waterfall").toObject();
    BandHello h;
    h.version = o.value("version").toInt();
    h.firstHz = wf.value("first_hz").toDouble();
    h.binHz = wf.value("bin_hz").toDouble();
    h.bins = wf.value("bins").toInt();
    h.linesPerSecond = wf.value("lines_per_second").toDouble();
    h.decoding = o.value("decoding").toBool();
    // A layout that cannot be drawn is no layout: its lines are skipped.
    if (!(h.binHz > 0) || h.bins <= 0 || h.bins > 8192) h.bins = 0;
    hello_ = h;
    if (greeted()) emit helloReceived(hello_);
    return;
  }
  // Nothing is understood before a hello of a version this reader knows.
  if (!greeted()) return;
  if (type == "wf") {
    const auto decoded = QByteArray::fromBase64Encoding(o.value("data").toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && hello_.bins > 0 && decoded.decoded.size() == hello_.bins)
      emit waterfallLine(o.value("t").toDouble(), decoded.decoded);
  } else if (type == "main") {
    emit mainReceiver(o.value("hz").toDouble(), o.value("mode").toString(), o.value("k").toInt());
  } else if (type == "open") {
    emit channelOpened(ChannelOf(o));
  } else if (type == "update") {
    emit channelUpdated(ChannelOf(o));
  } else if (type == "text") {
    emit channelText(o.value("id").toInt(), o.value("t").toDouble(), o.value("text").toString());
  } else if (type == "close") {
    emit channelClosed(o.value("id").toInt(), o.value("t").toDouble());
  } else if (type == "call") {
    BandCall c;
    c.t = o.value("t").toDouble();
    c.call = o.value("call").toString();
    c.kind = o.value("kind").toString();
    c.id = o.value("id").toInt();
    c.hz = o.value("hz").toDouble();
    c.mode = o.value("mode").toString();
    c.k = o.value("k").toInt();
    c.snr = o.value("snr").toDouble();
    if (!c.call.isEmpty()) emit callHeard(c);
  } else if (type == "lost") {
    emit linesLost(o.value("lines").toInt());
  }
}
