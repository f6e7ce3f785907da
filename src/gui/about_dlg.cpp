/*
 * Builds the About dialog top to bottom: a banner, the caption as a bold heading, a one-line
 * description, a selectable label with version, build date, licence status and the README's
 * folder, two command links that hand off to QuarnelWindow to open the manual or the README, and
 * an OK button that accepts the dialog. Widgets added to the layout installed on the dialog are
 * reparented to it, so the dialog owns them all.
 */
#include "gui/about_dlg.h"

#include <QCommandLinkButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/quarnel_window.h"
#include "platform/reporter.h"

namespace quarnel::gui {

CQuarnelAboutDlg::CQuarnelAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("CQuarnelAboutDlg");
  // Converted with an explicit size, so kCaption need not end in a null character.
  const QString title = QString::fromUtf8(kCaption.data(), kCaption.size());
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bannerBar(nullptr, 42));
  auto* heading = new QLabel(title);
  heading->setObjectName("title");
  QFont font("Arial");
  font.setPixelSize(15);
  font.setWeight(QFont::DemiBold);  // 600
  heading->setFont(font);
  layout->addWidget(heading);
  auto* line = new QLabel(tr("Recovers files from broken RAID-0 and RAID-5 arrays. Members are only ever read."));
  line->setWordWrap(true);
  layout->addWidget(line);
  // Facts, not placeholders: the version, the licence as it stands, and where the documents are.
  const QString readme = QuarnelWindow::docFolders().front() + QStringLiteral("/README.md");
  // __DATE__ is the date this file was compiled; the README's folder is shown with the platform's
  // separators.
  const QString facts =
      tr("Version %1, built %2.").arg(QStringLiteral(QUARNEL_VERSION), QStringLiteral(__DATE__)) + "\n" +
      tr("Licence: none is stated yet; no licence file ships with this build.") + "\n" +
      tr("The README lies in %1 (or under share/doc/quarnel when installed).")
          .arg(QDir::toNativeSeparators(QFileInfo(readme).absolutePath()));
  auto* factsLabel = new QLabel(facts);
  factsLabel->setObjectName("facts");
  factsLabel->setWordWrap(true);
  // Selectable so the version and path can be copied.
  factsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(factsLabel);
  auto* manual = new QCommandLinkButton(tr("Manual"), tr("Opens the manual in a window of its own"));
  manual->setObjectName("manualLink");
  // The dialog is passed as the parent argument for the manual's window.
  connect(manual, &QCommandLinkButton::clicked, this, [this] { QuarnelWindow::openManual(this); });
  layout->addWidget(manual);
  auto* web = new QCommandLinkButton(tr("README"), tr("Opens the README, or says where it is"));
  web->setObjectName("readmeLink");
  connect(web, &QCommandLinkButton::clicked, this, [this] { QuarnelWindow::openWebPage(this); });
  layout->addWidget(web);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace quarnel::gui
