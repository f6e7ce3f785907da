/*
 * Implements the wizard's single window, the frame shared by its pages, and small helpers for
 * message boxes, SVG pictures and the gradient banner. QuarnelWindow keeps the pages in a
 * QStackedWidget. push adds a page on top, back removes the top page and defers its deletion, and
 * the destructor deletes the pages from the top down. Closing is guarded by closing_: the close
 * box asks the app's close question once, and exitNow skips the question only on the first page.
 * WizardPage builds the banner with its Help menu, a body layout, optional Back and Next buttons,
 * and Enter shortcuts that go to the focused control or to the hidden exit button.
 */
#include "gui/quarnel_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QSvgRenderer>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include "gui/about_dlg.h"
#include "platform/reporter.h"

namespace quarnel::gui {
namespace {

// The manual and the web page ship beside the binary in the build tree and under
// share/doc/quarnel when installed.
QString docFile(const QString& name) {
  // Folders are tried in docFolders order, so a copy beside the binary wins over the installed
  // one. The canonical path resolves links. An empty result means no folder had the file.
  for (const QString& dir : QuarnelWindow::docFolders())
    if (QFileInfo::exists(dir + "/" + name)) return QFileInfo(dir + "/" + name).canonicalFilePath();
  return {};
}

}  // namespace

// For example, idName(1326) is "id1326"; lookups such as findChild in RawSettingDlg::saveRecord
// depend on exactly this form.
QString idName(int id) { return QStringLiteral("id%1").arg(id); }

void inform(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(kCaption.data(), kCaption.size()), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

void inform(QWidget* parent, const std::string& text) { inform(parent, QString::fromStdString(text)); }

// The lines go into the box's detailed text, so a long list stays folded under the details button
// Qt adds, rather than stretching the box.
void informList(QWidget* parent, const QString& text, const std::vector<std::string>& lines) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kCaption.data(), kCaption.size()), text, QMessageBox::Ok,
                  parent);
  QStringList all;
  all.reserve(static_cast<qsizetype>(lines.size()));
  for (const auto& l : lines) all << QString::fromStdString(l);
  box.setDetailedText(all.join('\n'));
  box.exec();
}

bool ask(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kCaption.data(), kCaption.size()), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  // Only Yes returns true; closing the box any other way counts as No.
  return box.exec() == QMessageBox::Yes;
}

QPixmap picture(const QString& name, QSize size) {
  // The SVG comes from the Qt resource path :/pictures/<name>.svg and is rendered stretched over
  // the whole pixmap. The transparent fill keeps whatever the SVG leaves undrawn see-through.
  QSvgRenderer renderer(QStringLiteral(":/pictures/%1.svg").arg(name));
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QWidget* bannerBar(QWidget* right, int height) {
  auto* bar = new QFrame;
  bar->setObjectName("bannerBar");
  bar->setStyleSheet("#bannerBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                     "stop:0 #1d3557, stop:1 #457b9d); }");
  bar->setFixedHeight(height);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 8, 0);
  auto* banner = new QLabel;
  banner->setObjectName("banner");
  // The banner picture is ten times as wide as it is high, 640 by 64 at the default height. The
  // stretch after it pushes right to the far end of the bar.
  banner->setPixmap(picture("banner", {height * 10, height}));
  row->addWidget(banner);
  row->addStretch();
  if (right) row->addWidget(right);
  return bar;
}

QuarnelWindow::QuarnelWindow() : stack_(new QStackedWidget(this)) {
  setWindowTitle(QString::fromUtf8(kCaption.data(), kCaption.size()));
  setWindowIcon(QIcon(picture("quarnel", {64, 64})));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);
  // Room for the file list's columns where the screen has it; never less than the pages need.
  QSize size(820, 640);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // For example, a 1920x1080 work area gives 1728x972, which is bounded to 1180x820 and stays
    // above the 820x640 floor. A 1024x768 area gives 921x691, which is kept as is.
    const QSize room = screen->availableGeometry().size() * 9 / 10;
    size = size.expandedTo(room.boundedTo(QSize(1180, 820)));
  }
  resize(size);
  // Escape goes through close(), so it meets the same close question as the close box.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
}

QuarnelWindow::~QuarnelWindow() {
  // Later pages first: each stops its job before the pages it reads from go.
  while (stack_->count() > 0) {
    QWidget* page = stack_->widget(stack_->count() - 1);
    stack_->removeWidget(page);
    delete page;
  }
}

void QuarnelWindow::push(WizardPage* page) {
  stack_->addWidget(page);
  stack_->setCurrentWidget(page);
}

// With one page or none there is nothing behind to show, so Back does nothing.
void QuarnelWindow::back() {
  if (stack_->count() < 2) return;
  QWidget* page = stack_->currentWidget();
  stack_->removeWidget(page);
  stack_->setCurrentIndex(stack_->count() - 1);
  // deleteLater rather than delete, because back() is reached from the page's own Back handler,
  // which is still running when the page leaves the stack.
  page->deleteLater();
}

// Null when the stack is empty or its front widget is not a WizardPage.
WizardPage* QuarnelWindow::current() const { return qobject_cast<WizardPage*>(stack_->currentWidget()); }

void QuarnelWindow::exitNow() {
  // Past the first page something has been chosen or read: ask, as the close box does.
  if (stack_->count() > 1) {
    close();
    return;
  }
  // Setting closing_ before close() makes closeEvent accept without asking.
  closing_ = true;
  close();
  QApplication::quit();
}

QStringList QuarnelWindow::docFolders() {
  const QString dir = QCoreApplication::applicationDirPath();
  // The second folder lies beside the binary's parent folder; for example, /usr/bin gives
  // /usr/share/doc/quarnel.
  return {dir, QDir::cleanPath(dir + "/../share/doc/quarnel")};
}

void QuarnelWindow::openManual(QWidget* parent) {
  const QString path = docFile(QStringLiteral("manual.html"));
  if (path.isEmpty()) {
    inform(parent, tr("The manual (manual.html) is not installed with this program; it was looked for in %1.")
                       .arg(docFolders().join(tr(" and "))));
    return;
  }
  // Parented to the top-level window rather than the page, and deleted on close. Each call opens a
  // new manual window.
  auto* window = new QDialog(parent ? parent->window() : nullptr);
  window->setObjectName("manual");
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(tr("Quarnel manual"));
  auto* layout = new QVBoxLayout(window);
  auto* text = new QTextBrowser;
  text->setObjectName("manualText");
  text->setOpenExternalLinks(true);  // web links go to the browser; the manual's own stay here
  text->setSource(QUrl::fromLocalFile(path));
  layout->addWidget(text);
  window->resize(760, 640);
  window->show();
}

void QuarnelWindow::openWebPage(QWidget* parent) {
  const QString path = docFile(QStringLiteral("README.md"));
  // Only a missing file, or a desktop that refuses the URL, reaches the message below.
  if (!path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  const QString said = path.isEmpty()
                           ? tr("The web page (README.md) is not installed with this program; it was looked for in %1.")
                                 .arg(docFolders().join(tr(" and ")))
                           : tr("No browser could open the web page. It is the file %1.").arg(path);
  // closeEvent calls this without a parent while the window is closing, so the text goes to
  // qWarning instead of a box.
  if (parent)
    inform(parent, said);
  else
    qWarning("quarnel: %s", qPrintable(said));
}

void QuarnelWindow::showAbout(QWidget* parent) {
  CQuarnelAboutDlg about(parent);
  about.exec();
}

void QuarnelWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // No leaves the window open and the program running.
  if (!ask(this, app::kCloseQuestion)) {
    event->ignore();
    return;
  }
  // The web page opens only after Yes; setOpenWebPageOnClose(false) turns this off.
  if (openWebOnClose_) openWebPage();
  // Setting closing_ here means that any later close event is accepted without asking again.
  closing_ = true;
  event->accept();
  QApplication::quit();
}

WizardPage::WizardPage(QuarnelWindow& window) : window_(window) {
  frame_ = new QVBoxLayout(this);
  frame_->setContentsMargins(0, 0, 0, 8);
  // The Help button opens its menu on any click. Each action passes this page as the parent to the
  // window's static helpers.
  auto* help = named(new QToolButton, 1326);
  help->setText(tr("Help"));
  help->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  help->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  help->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(help);
  QAction* manual = menu->addAction(tr("Help"), this, [this] { QuarnelWindow::openManual(this); });
  manual->setObjectName(idName(32771));
  QAction* about = menu->addAction(tr("About"), this, [this] { QuarnelWindow::showAbout(this); });
  about->setObjectName(idName(32775));
  QAction* web = menu->addAction(tr("Software Webpage"), this, [this] { QuarnelWindow::openWebPage(this); });
  web->setObjectName(idName(32774));
  help->setMenu(menu);
  // addNavigation appends its row to frame_ rather than body_, so Back and Next stay below the
  // body whenever a page calls it.
  frame_->addWidget(bannerBar(help));
  body_ = new QVBoxLayout;
  body_->setContentsMargins(12, 4, 12, 4);
  frame_->addLayout(body_, 1);

  // The hidden default button: Enter ends the program. Not while a field is being typed in,
  // where Enter only ends the typing, nor on a button that has the focus, which Enter presses
  // as in every dialog, nor on a list or tree row, which Enter opens as a double click does.
  // Past the first page it asks first.
  auto* exit = named(new QPushButton(tr("EXIT"), this), 1);
  exit->hide();
  connect(exit, &QPushButton::clicked, &window_, &QuarnelWindow::exitNow);
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // WidgetWithChildrenShortcut fires only while focus is inside this page, so the pages hidden
    // behind the front one in the stack do not react.
    auto* enter = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(enter, &QShortcut::activated, exit, [exit] {
      QWidget* focus = QApplication::focusWidget();
      // In a line edit or a spin box, Enter is left to the field.
      if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)) return;
      if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
        const QModelIndex row = view->currentIndex();
        // An item view with no current row swallows Enter; it does not exit.
        if (!row.isValid()) return;
        auto* tree = qobject_cast<QTreeView*>(view);
        // A tree row with children is toggled open or shut, and every valid row is then activated,
        // as a double click would do.
        if (tree && view->model()->hasChildren(row.siblingAtColumn(0))) tree->setExpanded(row, !tree->isExpanded(row));
        emit view->activated(row);
        return;
      }
      if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
        button->click();
        return;
      }
      // Enter reaches the hidden exit only when no field, view or button has focus. Through
      // exitNow, it then asks first when past the first page.
      exit->click();
    });
  }
}

void WizardPage::addNavigation(int backId, int nextId) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 0, 12, 0);
  row->addStretch();
  // With backId 0 no Back button is made, and backButton() returns null.
  if (backId) {
    back_ = named(new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), tr("Back")), backId);
    connect(back_, &QPushButton::clicked, this, [this] { onBack(); });
    row->addWidget(back_);
  }
  // Next is always created, even with nextId 0, where it is named "id0". A page that wants no Next
  // has to hide it.
  next_ = named(new QPushButton(style()->standardIcon(QStyle::SP_ArrowForward), tr("Next")), nextId);
  next_->setLayoutDirection(Qt::RightToLeft);  // the arrow after the word
  connect(next_, &QPushButton::clicked, this, [this] { onNext(); });
  row->addWidget(next_);
  frame_->addLayout(row);
}

}  // namespace quarnel::gui
