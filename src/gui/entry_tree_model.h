// The recovered entries as Qt's model/view sees them: a tree over the one entry store, whose
// rows are made when a folder opens, so a folder of 100,000 files costs no widget per row.
#pragma once

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <vector>

#include "recovery/entry_store.h"

namespace quarnel::gui {

class EntryTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { Name, Size, Modified, Attributes, ColumnCount };
  explicit EntryTreeModel(const EntryStore& store, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  EntryId entry(const QModelIndex& index) const;
  // The index of an entry's row, for a path found elsewhere (a search).
  QModelIndex indexOf(EntryId e) const;

 private:
  EntryId folderOf(const QModelIndex& parent) const;

  const EntryStore& store_;
  std::vector<std::uint32_t> row_;  // each entry's row under its parent
  QFileIconProvider icons_;
};

}  // namespace quarnel::gui
