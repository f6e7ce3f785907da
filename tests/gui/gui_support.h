// What the window's tests share: a person who answers boxes and file dialogs, controls found
// by their ids, waiting without sleeping, and the pictures for the README.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include <QLabel>

#include "app/volume_pages.h"
#include "gui/pages.h"
#include "gui/quarnel_window.h"

namespace quarnel::gui {

// Answers the modal boxes and file dialogs the pages open, as a person would: records each
// box's text and presses the answer given; picks the next queued file in a file dialog.
class Person : public QObject {
 public:
  Person() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &Person::look);
    timer_.start();
  }
  std::vector<QString> said;
  QMessageBox::StandardButton answer = QMessageBox::No;
  std::deque<QString> files;
  // Any other modal window (an editor): handled here, once each time it is in front.
  std::function<void(QWidget*)> onDialog;

  bool saw(const QString& text) const { return std::find(said.begin(), said.end(), text) != said.end(); }

 private:
  void look() {
    QWidget* w = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      said.push_back(box->text());
      QAbstractButton* b = box->button(answer);
      if (!b) b = box->button(QMessageBox::Ok);
      b->click();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
      if (files.empty()) {
        dialog->reject();
        return;
      }
      dialog->selectFile(files.front());
      files.pop_front();
      QMetaObject::invokeMethod(dialog, "accept");
    } else if (w && onDialog && w != handled_) {
      handled_ = w;
      onDialog(w);
    }
  }
  QTimer timer_;
  QWidget* handled_ = nullptr;
};

template <class T = QWidget>
T* control(QWidget* page, int id) {
  T* w = page->findChild<T*>(idName(id));
  if (!w) ADD_FAILURE() << "no control " << id << " on " << page->metaObject()->className();
  return w;
}

inline void click(QWidget* page, int id) {
  auto* b = control<QAbstractButton>(page, id);
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->isEnabled()) << "control " << id << " is disabled";
  b->click();
}

inline bool waitFor(const std::function<bool()>& done, int ms = 60000) { return QTest::qWaitFor(done, ms); }

// Each page as a PNG beside the tests, named after its class, for the README.
inline void screenshot(QWidget* w, const char* name = nullptr) {
  QDir().mkpath(QStringLiteral(QUARNEL_SCREENSHOT_DIR));
  QApplication::processEvents();
  const QString file = QStringLiteral(QUARNEL_SCREENSHOT_DIR "/%1.png").arg(name ? QString(name) : w->objectName());
  EXPECT_TRUE(w->grab().save(file)) << file.toStdString();
}

template <class Page>
Page* front(QuarnelWindow& window) {
  Page* page = qobject_cast<Page*>(window.current());
  if (!page) ADD_FAILURE() << "the page in front is " << (window.current() ? window.current()->metaObject()->className() : "none");
  return page;
}

// The window with its first page, as quarnel-gui starts it.
struct Wizard {
  Wizard() {
    window.setOpenWebPageOnClose(false);
    window.push(new RaidOptionDialog(window));
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  QuarnelWindow window;
  Person person;
};

// From the first page to the volume list: members in array order ("missing" for a lost one),
// as image files on the hard-disk page or VHD files on the VHD page; RAID-5 takes its
// default layout, and the stripe stays 128 sectors.
inline PopulateDriveDlg* toVolumes(Wizard& w, const std::vector<std::string>& members, int level, bool vhd = false,
                                   bool bootSectorScan = false) {
  auto* first = front<RaidOptionDialog>(w.window);
  if (!first) return nullptr;
  click(first, vhd ? 1090 : 1089);
  click(first, 1053);
  auto* setup = front<RaidHardDisksDlg>(w.window);
  if (!setup) return nullptr;
  for (const auto& m : members) {
    if (m == "missing") {
      click(setup, 1229);
      continue;
    }
    w.person.files.push_back(QString::fromStdString(m));
    click(setup, 1104);
  }
  click(setup, level == 5 ? 1101 : 1100);
  click(setup, 1053);
  auto* modes = front<DriveParsingModes>(w.window);
  if (!modes) return nullptr;
  if (bootSectorScan) click(modes, 1323);
  click(modes, 1229);
  auto* volumes = front<PopulateDriveDlg>(w.window);
  if (!volumes) return nullptr;
  EXPECT_TRUE(waitFor([&] { return control<QLabel>(volumes, 1316)->text() == app::kSelectVolume; }));
  return volumes;
}

}  // namespace quarnel::gui
