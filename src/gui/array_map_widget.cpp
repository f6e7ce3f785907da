/*
 * Draws the layout handed to setMap, which stores its four inputs and asks for a repaint;
 * paintEvent reads only those fields. With no cells, only the note is drawn, centred. Otherwise
 * each member gets a column with its name on top and one rounded box per row: parity boxes, marked
 * "P", take one fill and data boxes another, while a missing member's whole column is greyed. The
 * note is then wrapped beneath the rows.
 */
#include "gui/array_map_widget.h"

#include <QPainter>
#include <QPalette>

namespace quarnel::gui {

ArrayMapWidget::ArrayMapWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("arrayMap");
  setMinimumHeight(150);
}

void ArrayMapWidget::setMap(std::vector<std::vector<std::string>> cells, std::vector<bool> missing,
                            QStringList names, QString note) {
  cells_ = std::move(cells);
  missing_ = std::move(missing);
  names_ = std::move(names);
  note_ = std::move(note);
  update();
}

void ArrayMapWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect area = rect().adjusted(4, 4, -4, -4);
  if (cells_.empty()) {
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, note_);
    return;
  }
  // The member count comes from the first row, and every row is indexed up to it, so each row
  // needs at least that many entries.
  const int members = static_cast<int>(cells_.front().size());
  const int rows = static_cast<int>(cells_.size());
  const int labelHeight = fontMetrics().height() + 4;
  // Columns are at most 90 pixels wide and centred through left. For example, 4 members in 352
  // pixels get 88 each, while 3 members get 90.
  const int w = std::min(90, area.width() / members);
  // At the hint height of 190, area is 182 pixels tall. A label height of 18 and 6 rows give (182
  // − 54) / 6 = 21 pixels a row, under the 24 cap.
  const int h = std::min(24, (area.height() - 3 * labelHeight) / rows);  // two lines left for the note
  const int left = area.left() + (area.width() - w * members) / 2;
  for (int m = 0; m < members; ++m) {
    // missing may be shorter than the member count; members past its end are drawn as present.
    const bool gone = m < static_cast<int>(missing_.size()) && missing_[m];
    const QRect head(left + m * w, area.top(), w, labelHeight);
    p.setPen(palette().color(gone ? QPalette::PlaceholderText : QPalette::WindowText));
    // A member with no name is labelled by its index.
    const QString name = m < names_.size() ? names_[m] : QString::number(m);
    p.drawText(head, Qt::AlignCenter, fontMetrics().elidedText(name, Qt::ElideMiddle, w - 4));
    for (int r = 0; r < rows; ++r) {
      const QRect cell(left + m * w + 2, area.top() + labelHeight + r * h + 1, w - 4, h - 2);
      const QString text = QString::fromStdString(cells_[r][m]);
      const bool parity = text == "P";
      QColor fill = parity ? QColor(0xf4, 0xc4, 0x30) : QColor(0x6f, 0xa8, 0xdc);
      // Grey overrides both the parity and the data fill.
      if (gone) fill = QColor(0xc8, 0xc8, 0xc8);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(cell, 3, 3);
      p.setPen(gone ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black));
      p.drawText(cell, Qt::AlignCenter, text);
    }
  }
  p.setPen(palette().color(QPalette::WindowText));
  // Wrapped below the rows rather than cut at the picture's edge.
  const int noteTop = area.top() + labelHeight + rows * h + 2;
  p.drawText(QRect(area.left(), noteTop, area.width(), area.bottom() - noteTop), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
             note_);
}

}  // namespace quarnel::gui
