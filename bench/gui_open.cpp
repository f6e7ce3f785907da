// How soon the window shows a parsed volume, and how a big folder's list fills: the browse
// page opened headless (offscreen) on a volume image, timed from the page's creation to the
// root drawn, then a folder clicked to its list drawn; peak memory at the end. Compared by
// bench/gui with `quarnel ls -r` on the same volume.
//   quarnel-gui-bench IMAGE FS [FOLDER]     FS: ntfs|fat32|exfat|ext|hfs+
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "app/volume_choice.h"
#include "gui/browse_pages.h"
#include "gui/entry_models.h"
#include "recovery/entry_paths.h"

using namespace quarnel;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quarnel-gui-bench IMAGE FS [FOLDER]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication application(argc, argv);
  // The end of the parse says so in a box; nobody reads it here.
  QTimer boxes;
  QObject::connect(&boxes, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  boxes.start(1);

  gui::QuarnelWindow window;
  window.setOpenWebPageOnClose(false);
  app::ArraySettings settings;
  settings.members = {argv[1]};
  std::string error;
  auto& session = window.app().newArray();
  if (!session.configure(settings, error) || !session.open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  app::RecoveryTarget target;
  target.record.fileSystem = app::fileSystemName(argv[2]);
  target.record.volumeIndex = "0";
  target.record.volumeSizeText = std::to_string(session.disk().sizeSectors() / 2048);
  window.show();

  QElapsedTimer clock;
  clock.start();
  auto* page = new gui::VolumeScanDlg(window, target);
  window.push(page);
  auto* tree = page->findChild<QTreeView*>(gui::idName(1042));
  while (!page->model() && (page->busy() || page->job().running())) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  if (!page->model()) {
    std::fprintf(stderr, "the volume could not be parsed\n");
    return 1;
  }
  tree->repaint();
  const double rootShown = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  std::printf("root shown      %8.3f s\n", rootShown);

  if (argc > 3) {
    // The folder's index: walk the path through the model, as a person opens it.
    QModelIndex at = page->model()->index(0, 0);
    const QString path = QString::fromLocal8Bit(argv[3]);
    for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
      QModelIndex next;
      for (int r = 0; r < page->model()->rowCount(at) && !next.isValid(); ++r)
        if (page->model()->index(r, 0, at).data().toString() == part) next = page->model()->index(r, 0, at);
      if (!next.isValid()) {
        std::fprintf(stderr, "no folder %s\n", argv[3]);
        return 1;
      }
      tree->expand(next);
      at = next;
    }
    auto* list = page->findChild<QTableView*>(gui::idName(1268));
    clock.restart();
    tree->setCurrentIndex(at);
    emit tree->clicked(at);
    tree->repaint();
    list->repaint();
    std::printf("folder listed   %8.3f s  (%d files)\n", static_cast<double>(clock.nsecsElapsed()) / 1e9,
                list->model()->rowCount());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory     %8.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024);
  return 0;
}
