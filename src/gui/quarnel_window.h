// The one window of the wizard: a stack of pages, where Next pushes the next page and Back
// pops and deletes the one in front, and the frame every page shares (banner, Help menu,
// Back and Next, the close question, the hidden exit on Enter).
#pragma once

#include <string>
#include <vector>

#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include "app/quarnel_app.h"

namespace quarnel::gui {

class WizardPage;

class QuarnelWindow : public QWidget {
  Q_OBJECT
 public:
  QuarnelWindow();
  ~QuarnelWindow() override;

  app::CQuarnelApp& app() { return app_; }
  // Shows page in front; the page before stays behind it, as it was.
  void push(WizardPage* page);
  // Deletes the page in front and shows the one behind it.
  void back();
  WizardPage* current() const;
  int depth() const { return stack_->count(); }

  // The hidden exit: ends the program without asking.
  void exitNow();
  // When set, Yes to the close question does not open the web page (tests).
  void setOpenWebPageOnClose(bool on) { openWebOnClose_ = on; }

  // The manual in a window of our own (no browser needed); where it was looked for, when the
  // build has none.
  static void openManual(QWidget* parent);
  // The web page (the README) in the browser; without one, says where the file lies, in a box
  // over parent or, with none, on stderr.
  static void openWebPage(QWidget* parent = nullptr);
  static void showAbout(QWidget* parent);
  // Where the shipped documents are looked for: beside the binary, then share/doc/quarnel.
  static QStringList docFolders();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  app::CQuarnelApp app_;
  QStackedWidget* stack_;
  bool openWebOnClose_ = true;
  bool closing_ = false;
};

// A page of the chain with the common frame. Controls are found by object name: their ids
// ("id1053").
class WizardPage : public QWidget {
  Q_OBJECT
 public:
  explicit WizardPage(QuarnelWindow& window);
  QuarnelWindow& window() const { return window_; }
  app::CQuarnelApp& app() const { return window_.app(); }

 protected:
  // Where the page puts its controls, between the banner and the Back/Next row.
  QVBoxLayout* body() const { return body_; }
  // The Back and Next buttons with the page's ids (backId 0: no Back).
  void addNavigation(int backId, int nextId);
  QPushButton* backButton() const { return back_; }
  QPushButton* nextButton() const { return next_; }
  virtual void onBack() { window_.back(); }
  virtual void onNext() {}

 private:
  QuarnelWindow& window_;
  QVBoxLayout* body_;
  QVBoxLayout* frame_;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
};

// "id1053"
QString idName(int id);
// A button, label or box named by its id.
template <class W>
W* named(W* widget, int id) {
  widget->setObjectName(idName(id));
  return widget;
}

// A message box with the caption "Quarnel v1.0" and the information icon.
void inform(QWidget* parent, const QString& text);
void inform(QWidget* parent, const std::string& text);
inline void inform(QWidget* parent, const char* text) { inform(parent, QString::fromUtf8(text)); }
// A warning whose lines (one per file or folder, however many) scroll in one list below it.
void informList(QWidget* parent, const QString& text, const std::vector<std::string>& lines);
// A question with Yes and No; true for Yes.
bool ask(QWidget* parent, const QString& text);

// A picture of ours, drawn from its SVG at the size asked.
QPixmap picture(const QString& name, QSize size);
// The banner across the top of a page or box, with a control at its right end (or none).
QWidget* bannerBar(QWidget* right = nullptr, int height = 64);

}  // namespace quarnel::gui
