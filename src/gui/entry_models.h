// The recovered entries as Qt's model/view sees them, over the one entry store: the folder
// tree (the volume item on top, rows made when a folder opens) and the file list, both with
// the check boxes of the browse session. No widget per row, so 100,000 files in one folder
// cost nothing until they are drawn.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/check_tree.h"
#include "app/list_filter.h"
#include "recovery/entry_store.h"

namespace quarnel::gui {

class EntryTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { Name, Size, Modified, Attributes, ColumnCount };
  // rootText: the volume item's text. Entries named "." and ".." are not shown, as the
  // listing leaves them out.
  EntryTreeModel(const EntryStore& store, app::CheckTree& checks, const QString& rootText, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  EntryId entry(const QModelIndex& index) const;
  QModelIndex indexOf(EntryId e) const;
  // The entries shown under a folder, in link order.
  std::span<const std::uint32_t> shownChildren(EntryId folder) const;
  // While a job reads the volume, texts the parser has not given yet are not asked for (the
  // parser is the job's); they are filled in when the job ends.
  void setQuiet(bool quiet);
  // An entry's texts as the list and tree show them, kept once asked.
  struct Texts {
    EntryTexts times;
    QString size;
    bool known = false;
  };
  const Texts& texts(EntryId e) const;
  // Checks or unchecks an entry (the volume item: everything) and tells the views.
  void setChecked(EntryId e, bool checked);
  // The same for many entries at once (the list's header box), told once.
  void setChecked(const std::vector<EntryId>& entries, bool checked);

 signals:
  void checksChanged();

 private:
  // A row is a link: an index's internal id is its link's position in kids_ plus one (0 is
  // the volume item), so an entry linked from two folders is a row in each.
  EntryId linkEntry(quintptr id) const { return id == 0 ? store_.root() : static_cast<EntryId>(kids_[id - 1]); }
  QModelIndex linkIndex(std::size_t link, int column) const;

  const EntryStore& store_;
  app::CheckTree& checks_;
  QString rootText_;
  std::vector<std::uint32_t> kids_;         // the shown children of every folder, one after another
  std::vector<std::uint32_t> kidStart_;     // where each entry's run in kids_ starts (n + 1)
  std::vector<std::uint32_t> linkOwner_;    // the folder each link is in
  std::vector<std::uint32_t> primaryLink_;  // the link a folder is shown by
  bool quiet_ = false;
  mutable std::unordered_map<EntryId, Texts> texts_;
  QFileIconProvider icons_;
};

// The files of a folder, one file, or the results of a name search, with the list's six
// columns and a seventh, the folder of a search result. Checks are the same as the tree's.
class EntryListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  EntryListModel(const EntryStore& store, EntryTreeModel& tree, app::CheckTree& checks, QObject* parent = nullptr);
  struct Row {
    EntryId entry;
    QString path;  // search results: the path shown instead of the name
  };
  static constexpr int kFolderColumn = 6;
  static constexpr int kColumns = 7;
  // A search result's folder ("/" at the root); empty for a folder's own list.
  static QString folderOf(const Row& row);
  void setRows(std::vector<Row> rows);
  const std::vector<Row>& rows() const { return rows_; }
  std::vector<EntryId> entries() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  const EntryStore& store_;
  EntryTreeModel& tree_;
  app::CheckTree& checks_;
  std::vector<Row> rows_;
};

// The file list as the person orders and narrows it: every column sorts (folders first, sizes
// as numbers, times as times) and app::ListFilter picks the rows. The keys of the sorted column
// are made once per sort, not per comparison, so 100,000 rows sort at once; with no column
// chosen the rows keep the order of the list.
class EntryListProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  EntryListProxy(const EntryStore& store, EntryListModel& list, EntryTreeModel& tree, QObject* parent = nullptr);
  void setFilter(app::ListFilter filter);
  const app::ListFilter& filter() const { return filter_; }
  EntryId entry(const QModelIndex& index) const;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  void makeKeys(int column) const;

  const EntryStore& store_;
  EntryListModel& list_;
  EntryTreeModel& tree_;
  app::ListFilter filter_;
  mutable int keyColumn_ = -1;
  mutable std::vector<std::int64_t> numbers_;  // by the list's row
  mutable std::vector<std::string> texts_;
  mutable std::vector<std::string> nameKeys_;  // by the list's row, once a glob filters
};

// A header whose first section carries a check box: checked when every row is, and a click
// on it checks or unchecks them all.
class CheckHeader : public QHeaderView {
  Q_OBJECT
 public:
  explicit CheckHeader(QWidget* parent = nullptr);
  void setChecked(bool on);
  bool isChecked() const { return checked_; }

 signals:
  void toggled(bool checked);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect boxRect(const QRect& section) const;
  bool checked_ = false;
};

}  // namespace quarnel::gui
