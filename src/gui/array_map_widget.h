// The array as configured, drawn: one column per member, the first rows of stripe units
// labelled with the data unit's number or "P" for parity, a missing member greyed.
#pragma once

#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

namespace quarnel::gui {

class ArrayMapWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ArrayMapWidget(QWidget* parent = nullptr);
  // cells[row][member]; missing[member]; names under the columns.
  void setMap(std::vector<std::vector<std::string>> cells, std::vector<bool> missing, QStringList names,
              QString note);
  const std::vector<std::vector<std::string>>& cells() const { return cells_; }
  const QStringList& names() const { return names_; }
  const QString& note() const { return note_; }
  QSize sizeHint() const override { return {360, 190}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::vector<std::string>> cells_;
  std::vector<bool> missing_;
  QStringList names_;
  QString note_;
};

}  // namespace quarnel::gui
