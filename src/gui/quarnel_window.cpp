#include "gui/quarnel_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QSvgRenderer>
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
  const QString dir = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {dir + "/" + name, dir + "/../share/doc/quarnel/" + name})
    if (QFileInfo::exists(candidate)) return QFileInfo(candidate).canonicalFilePath();
  return {};
}

void openDoc(const QString& name) {
  const QString path = docFile(name);
  if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    qWarning("quarnel: cannot open %s", qPrintable(path.isEmpty() ? name : path));
}

}  // namespace

QString idName(int id) { return QStringLiteral("id%1").arg(id); }

void inform(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(kCaption.data(), kCaption.size()), text,
                  QMessageBox::Ok, parent);
  box.exec();
}

void inform(QWidget* parent, const std::string& text) { inform(parent, QString::fromStdString(text)); }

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
  return box.exec() == QMessageBox::Yes;
}

QPixmap picture(const QString& name, QSize size) {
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
  resize(820, 640);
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

void QuarnelWindow::back() {
  if (stack_->count() < 2) return;
  QWidget* page = stack_->currentWidget();
  stack_->removeWidget(page);
  stack_->setCurrentIndex(stack_->count() - 1);
  page->deleteLater();
}

WizardPage* QuarnelWindow::current() const { return qobject_cast<WizardPage*>(stack_->currentWidget()); }

void QuarnelWindow::exitNow() {
  // Past the first page something has been chosen or read: ask, as the close box does.
  if (stack_->count() > 1) {
    close();
    return;
  }
  closing_ = true;
  close();
  QApplication::quit();
}

void QuarnelWindow::openManual() { openDoc("manual.html"); }
void QuarnelWindow::openWebPage() { openDoc("README.md"); }

void QuarnelWindow::showAbout(QWidget* parent) {
  CQuarnelAboutDlg about(parent);
  about.exec();
}

void QuarnelWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  if (!ask(this, app::kCloseQuestion)) {
    event->ignore();
    return;
  }
  if (openWebOnClose_) openWebPage();
  closing_ = true;
  event->accept();
  QApplication::quit();
}

WizardPage::WizardPage(QuarnelWindow& window) : window_(window) {
  frame_ = new QVBoxLayout(this);
  frame_->setContentsMargins(0, 0, 0, 8);
  auto* help = named(new QToolButton, 1326);
  help->setText(tr("Help"));
  help->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  help->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  help->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(help);
  QAction* manual = menu->addAction(tr("Help"), &QuarnelWindow::openManual);
  manual->setObjectName(idName(32771));
  QAction* about = menu->addAction(tr("About"), this, [this] { QuarnelWindow::showAbout(this); });
  about->setObjectName(idName(32775));
  QAction* web = menu->addAction(tr("Software Webpage"), &QuarnelWindow::openWebPage);
  web->setObjectName(idName(32774));
  help->setMenu(menu);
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
    auto* enter = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(enter, &QShortcut::activated, exit, [exit] {
      QWidget* focus = QApplication::focusWidget();
      if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)) return;
      if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
        const QModelIndex row = view->currentIndex();
        if (!row.isValid()) return;
        auto* tree = qobject_cast<QTreeView*>(view);
        if (tree && view->model()->hasChildren(row.siblingAtColumn(0))) tree->setExpanded(row, !tree->isExpanded(row));
        emit view->activated(row);
        return;
      }
      if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
        button->click();
        return;
      }
      exit->click();
    });
  }
}

void WizardPage::addNavigation(int backId, int nextId) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 0, 12, 0);
  row->addStretch();
  if (backId) {
    back_ = named(new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), tr("Back")), backId);
    connect(back_, &QPushButton::clicked, this, [this] { onBack(); });
    row->addWidget(back_);
  }
  next_ = named(new QPushButton(style()->standardIcon(QStyle::SP_ArrowForward), tr("Next")), nextId);
  next_->setLayoutDirection(Qt::RightToLeft);  // the arrow after the word
  connect(next_, &QPushButton::clicked, this, [this] { onNext(); });
  row->addWidget(next_);
  frame_->addLayout(row);
}

}  // namespace quarnel::gui
