// The About box: banner, product title and three links.
#pragma once

#include <QDialog>

namespace quarnel::gui {

class CQuarnelAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CQuarnelAboutDlg(QWidget* parent = nullptr);
};

}  // namespace quarnel::gui
