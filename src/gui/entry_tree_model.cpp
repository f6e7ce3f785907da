/*
 * Shows the entry store as a Qt tree that has no volume item. Each index's internal id is the
 * entry id itself, and its rows are the store's child list of the parent folder. The top-level
 * rows are the root's children. row_ is filled once at construction and gives an entry's row,
 * which indexOf and parent() need to rebuild an index from an id alone. Data is read straight from
 * the store on each call, with no cache.
 */
#include "gui/entry_tree_model.h"

#include <QBrush>
#include <QColor>

namespace quarnel::gui {

// Records each listed child's position within its folder's child list. Ids beyond entryCount are
// skipped so that row_ is never indexed out of range.
EntryTreeModel::EntryTreeModel(const EntryStore& store, QObject* parent)
    : QAbstractItemModel(parent), store_(store), row_(store.entryCount(), 0) {
  for (std::size_t f = 0; f < store.entryCount(); ++f) {
    const auto children = store.childIds(static_cast<EntryId>(f));
    for (std::size_t i = 0; i < children.size(); ++i)
      if (children[i] < row_.size()) row_[children[i]] = static_cast<std::uint32_t>(i);
  }
}

// An invalid parent means the top level, which is the root's child list.
EntryId EntryTreeModel::folderOf(const QModelIndex& parent) const {
  return parent.isValid() ? static_cast<EntryId>(parent.internalId()) : store_.root();
}

EntryId EntryTreeModel::entry(const QModelIndex& index) const {
  return index.isValid() ? static_cast<EntryId>(index.internalId()) : kNoEntry;
}

QModelIndex EntryTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= ColumnCount) return {};
  const auto children = store_.childIds(folderOf(parent));
  if (static_cast<std::size_t>(row) >= children.size()) return {};
  return createIndex(row, column, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex EntryTreeModel::indexOf(EntryId e) const {
  // The root has no row of its own. Returning invalid for it is what makes the root's children
  // top-level in parent().
  if (e < 0 || e == store_.root() || static_cast<std::size_t>(e) >= row_.size()) return {};
  return createIndex(static_cast<int>(row_[static_cast<std::size_t>(e)]), 0, static_cast<quintptr>(e));
}

QModelIndex EntryTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return indexOf(store_.parent(static_cast<EntryId>(child.internalId())));
}

int EntryTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(store_.childIds(folderOf(parent)).size());
}

bool EntryTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  return store_.hasChildren(folderOf(parent));
}

QVariant EntryTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const EntryId e = entry(index);
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case Name: return QString::fromUtf8(store_.nameView(e).data(), static_cast<qsizetype>(store_.nameView(e).size()));
        case Size: return store_.isFolder(e) ? QVariant() : QString::fromStdString(store_.sizeText(e));
        case Modified: return QString::fromStdString(store_.texts(e).modified);
        case Attributes: return QString::fromStdString(store_.texts(e).attributes);
      }
      return {};
    case Qt::ForegroundRole:
      // Deleted entries are drawn in red. Other entries use the view's default color.
      return store_.deleted(e) ? QVariant(QBrush(QColor(0xd0, 0x10, 0x10))) : QVariant();
    case Qt::DecorationRole:
      if (index.column() != Name) return {};
      return icons_.icon(store_.isFolder(e) ? QFileIconProvider::Folder : QFileIconProvider::File);
    case Qt::TextAlignmentRole:
      return index.column() == Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  }
  return {};
}

QVariant EntryTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case Name: return tr("Name");
    case Size: return tr("Size");
    case Modified: return tr("Modification Time");
    case Attributes: return tr("Attribute");
  }
  return {};
}

}  // namespace quarnel::gui
