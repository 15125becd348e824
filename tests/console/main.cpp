// The zarnpad window tests: GoogleTest inside a QApplication (offscreen).
#include <gtest/gtest.h>

#include <QApplication>

namespace {
QtMessageHandler defaultHandler = nullptr;

// The offscreen platform cannot resize windows to their hints or raise them,
// and says so for every window; that says nothing about the test.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints"))) return;
  if (message.contains(QLatin1String("does not support raise()"))) return;
  if (defaultHandler) defaultHandler(type, context, message);
}
}  // namespace

int main(int argc, char** argv) {
  defaultHandler = qInstallMessageHandler(QuietHandler);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
