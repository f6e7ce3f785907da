// The window's tests run on Qt's offscreen platform: no X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform's one complaint about every window is no news.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (!text.contains("propagateSizeHints") && !text.contains("XDG_RUNTIME_DIR")) fprintf(stderr, "qt %d: %s\n", type, qPrintable(text));
  });
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
