// The first bytes of a file as a person looks at them: a picture when Qt reads one, text when
// they are text, else hex.
#pragma once

#include <QWidget>
#include <cstddef>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace quarnel::gui {

class PreviewPane : public QWidget {
 public:
  explicit PreviewPane(QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void showBytes(const std::vector<std::byte>& bytes);
  void clear();

 private:
  QLabel* title_;
  QStackedWidget* stack_;
  QLabel* picture_;
  QPlainTextEdit* text_;
};

}  // namespace quarnel::gui
