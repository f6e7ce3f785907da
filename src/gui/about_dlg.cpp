#include "gui/about_dlg.h"

#include <QCommandLinkButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/quarnel_window.h"
#include "platform/reporter.h"

namespace quarnel::gui {

CQuarnelAboutDlg::CQuarnelAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("CQuarnelAboutDlg");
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
  // The project has no site or mail of its own yet: the links lead to the shipped documents.
  const struct {
    const char* text;
    const char* name;
    const char* target;
  } links[] = {{"Company website", "companyWebsite", "README.md"},
               {"Support email address", "supportEmail", "manual.html#support"},
               {"Sales email address", "salesEmail", "manual.html#contact"}};
  for (const auto& l : links) {
    auto* button = new QCommandLinkButton(tr(l.text));
    button->setObjectName(l.name);
    const QString target = QString::fromLatin1(l.target);
    connect(button, &QCommandLinkButton::clicked, this, [target] {
      const QString file = target.section('#', 0, 0), anchor = target.section('#', 1);
      const QString dir = QCoreApplication::applicationDirPath();
      for (const QString& path : {dir + "/" + file, dir + "/../share/doc/quarnel/" + file})
        if (QFileInfo::exists(path)) {
          QUrl url = QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath());
          if (!anchor.isEmpty()) url.setFragment(anchor);
          QDesktopServices::openUrl(url);
          return;
        }
    });
    layout->addWidget(button);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace quarnel::gui
