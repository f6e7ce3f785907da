/*
 * Builds a preview widget that stacks a centred picture label over a read-only, unwrapped text
 * view, under a title line, and shows a byte buffer in whichever of the two fits it. showBytes
 * first lets Qt's image reader sniff the bytes. A readable image is scaled into the stack's
 * current size. Anything else goes to app::previewText, which decides between plain text and a hex
 * dump. clear restores the default title and leaves the emptied text view in front.
 */
#include "gui/preview_pane.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/browse_session.h"

namespace quarnel::gui {

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  title_ = new QLabel(tr("Preview"));
  title_->setObjectName("previewTitle");
  stack_ = new QStackedWidget;
  stack_->setObjectName("preview");
  picture_ = new QLabel;
  picture_->setObjectName("previewPicture");
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setMinimumSize(120, 120);
  text_ = new QPlainTextEdit;
  text_->setObjectName("previewText");
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  stack_->addWidget(picture_);
  stack_->addWidget(text_);
  layout->addWidget(title_);
  layout->addWidget(stack_, 1);
}

void PreviewPane::setTitle(const QString& title) { title_->setText(title); }

void PreviewPane::clear() {
  title_->setText(tr("Preview"));
  picture_->clear();
  text_->clear();
  stack_->setCurrentWidget(text_);
}

void PreviewPane::showBytes(const std::vector<std::byte>& bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The buffer has no file name, so the format is decided from the bytes' content alone.
  reader.setDecideFormatFromContent(true);
  const QImage image = reader.canRead() ? reader.read() : QImage();
  if (!image.isNull()) {
    // The picture may shrink to the stack but is never enlarged past its own size, and the room is
    // never below 16 by 16. For example, an 800x600 image in a 400x300 stack gets 400x300 of room,
    // kept to its aspect ratio. A 10x10 icon gets 16x16.
    const QSize room = stack_->size().boundedTo(image.size()).expandedTo({16, 16});
    picture_->setPixmap(QPixmap::fromImage(image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    stack_->setCurrentWidget(picture_);
    return;
  }
  const app::PreviewText t = app::previewText(bytes);
  // Readable text gets the default font; the hex dump gets the fixed-pitch system font so its
  // columns line up.
  text_->setFont(t.ok ? QFont() : QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setPlainText(t.ok ? QString::fromStdString(t.utf8) : QString::fromStdString(app::hexDump(bytes)));
  stack_->setCurrentWidget(text_);
}

}  // namespace quarnel::gui
