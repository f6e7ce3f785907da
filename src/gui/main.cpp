// quarnel-gui: the wizard. One window per user at a time.
#include <QApplication>

#include "gui/pages.h"
#include "gui/quarnel_window.h"
#include "platform/instance_lock.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("quarnel");
  QApplication::setOrganizationName("QuarnelV1");
  // The lock lives until main returns, so it is held for the whole run. If it is taken, the user
  // is told and the process exits with status 1 before any window opens.
  quarnel::InstanceLock lock;
  if (!lock.acquire()) {
    quarnel::gui::inform(nullptr, QString::fromLatin1(quarnel::app::kAnotherInstance));
    return 1;
  }
  quarnel::gui::QuarnelWindow window;
  window.push(new quarnel::gui::RaidOptionDialog(window));
  window.show();
  return QApplication::exec();
}
