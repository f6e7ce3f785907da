#include "gui/entry_models.h"

#include <QBrush>
#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>

namespace quarnel::gui {
namespace {

bool dotName(std::string_view n) { return n == "." || n == ".."; }

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString text(const std::string& s) { return QString::fromStdString(s); }

Qt::CheckState qtState(app::CheckState s) {
  switch (s) {
    case app::CheckState::Checked: return Qt::Checked;
    case app::CheckState::Mixed: return Qt::PartiallyChecked;
    case app::CheckState::Unchecked: break;
  }
  return Qt::Unchecked;
}

const QColor kDeleted(255, 0, 0);

}  // namespace

EntryTreeModel::EntryTreeModel(const EntryStore& store, app::CheckTree& checks, const QString& rootText,
                               QObject* parent)
    : QAbstractItemModel(parent), store_(store), checks_(checks), rootText_(rootText),
      kidStart_(store.entryCount() + 1, 0), row_(store.entryCount(), 0) {
  kids_.reserve(store.entryCount());
  for (std::size_t f = 0; f < store.entryCount(); ++f) {
    kidStart_[f] = static_cast<std::uint32_t>(kids_.size());
    for (std::uint32_t c : store.childIds(static_cast<EntryId>(f))) {
      if (dotName(store.nameView(c))) continue;
      if (c < row_.size()) row_[c] = static_cast<std::uint32_t>(kids_.size() - kidStart_[f]);
      kids_.push_back(c);
    }
  }
  kidStart_[store.entryCount()] = static_cast<std::uint32_t>(kids_.size());
}

std::span<const std::uint32_t> EntryTreeModel::shownChildren(EntryId folder) const {
  if (folder < 0 || static_cast<std::size_t>(folder) >= row_.size()) return {};
  const auto f = static_cast<std::size_t>(folder);
  return {kids_.data() + kidStart_[f], kidStart_[f + 1] - kidStart_[f]};
}

EntryId EntryTreeModel::entry(const QModelIndex& index) const {
  return index.isValid() ? static_cast<EntryId>(index.internalId()) : kNoEntry;
}

QModelIndex EntryTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= ColumnCount) return {};
  if (!parent.isValid()) return row == 0 && !row_.empty() ? createIndex(0, column, static_cast<quintptr>(store_.root())) : QModelIndex();
  const auto children = shownChildren(entry(parent));
  if (static_cast<std::size_t>(row) >= children.size()) return {};
  return createIndex(row, column, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex EntryTreeModel::indexOf(EntryId e) const {
  if (e < 0 || static_cast<std::size_t>(e) >= row_.size()) return {};
  if (e == store_.root()) return createIndex(0, 0, static_cast<quintptr>(e));
  return createIndex(static_cast<int>(row_[static_cast<std::size_t>(e)]), 0, static_cast<quintptr>(e));
}

QModelIndex EntryTreeModel::parent(const QModelIndex& child) const {
  const EntryId e = entry(child);
  if (e == kNoEntry || e == store_.root()) return {};
  return indexOf(store_.parent(e));
}

int EntryTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  if (!parent.isValid()) return row_.empty() ? 0 : 1;
  return static_cast<int>(shownChildren(entry(parent)).size());
}

bool EntryTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  if (!parent.isValid()) return !row_.empty();
  return !shownChildren(entry(parent)).empty();
}

Qt::ItemFlags EntryTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == Name) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant EntryTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const EntryId e = entry(index);
  const bool root = e == store_.root();
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case Name: return root ? rootText_ : text(store_.nameView(e));
        case Size: return root || store_.isFolder(e) ? QVariant() : text(store_.sizeText(e));
        case Modified: return root ? QVariant() : text(store_.texts(e).modified);
        case Attributes: return root ? QVariant() : text(store_.texts(e).attributes);
      }
      return {};
    case Qt::CheckStateRole:
      return index.column() == Name ? QVariant(qtState(checks_.state(e))) : QVariant();
    case Qt::ForegroundRole:
      return !root && store_.deleted(e) ? QVariant(QBrush(kDeleted)) : QVariant();
    case Qt::DecorationRole:
      if (index.column() != Name) return {};
      return icons_.icon(root ? QFileIconProvider::Drive
                              : store_.isFolder(e) ? QFileIconProvider::Folder : QFileIconProvider::File);
    case Qt::TextAlignmentRole:
      return index.column() == Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  }
  return {};
}

void EntryTreeModel::setChecked(EntryId e, bool checked) {
  if (e == store_.root()) {
    for (std::uint32_t c : shownChildren(e)) checks_.setChecked(static_cast<EntryId>(c), checked);
  } else {
    checks_.setChecked(e, checked);
  }
  // The entry and its folders changed; what lies under it is redrawn by the views.
  for (QModelIndex i = indexOf(e); i.isValid(); i = parent(i)) emit dataChanged(i, i, {Qt::CheckStateRole});
  emit checksChanged();
}

void EntryTreeModel::setChecked(const std::vector<EntryId>& entries, bool checked) {
  for (EntryId e : entries) checks_.setChecked(e, checked);
  emit layoutChanged();  // folders anywhere above them may have turned
  emit checksChanged();
}

bool EntryTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != Name) return false;
  setChecked(entry(index), value.toInt() != Qt::Unchecked);
  return true;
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

EntryListModel::EntryListModel(const EntryStore& store, EntryTreeModel& tree, app::CheckTree& checks, QObject* parent)
    : QAbstractTableModel(parent), store_(store), tree_(tree), checks_(checks) {
  connect(&tree, &EntryTreeModel::checksChanged, this, [this] {
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0), {Qt::CheckStateRole});
  });
}

void EntryListModel::setRows(std::vector<Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  cachedRow_ = -1;
  endResetModel();
}

std::vector<EntryId> EntryListModel::entries() const {
  std::vector<EntryId> out;
  out.reserve(rows_.size());
  for (const auto& r : rows_) out.push_back(r.entry);
  return out;
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EntryListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

Qt::ItemFlags EntryListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: {
      if (index.column() == 0) return r.path.isEmpty() ? text(store_.nameView(r.entry)) : r.path;
      if (index.column() == 4) return text(store_.sizeText(r.entry));
      if (cachedRow_ != index.row()) {
        cached_ = store_.texts(r.entry);
        cachedRow_ = index.row();
      }
      switch (index.column()) {
        case 1: return text(cached_.created);
        case 2: return text(cached_.accessed);
        case 3: return text(cached_.modified);
        case 5: return text(cached_.attributes);
      }
      return {};
    }
    case Qt::CheckStateRole:
      return index.column() == 0 ? QVariant(checks_.checked(r.entry) ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::ForegroundRole:
      return store_.deleted(r.entry) ? QVariant(QBrush(kDeleted)) : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() == 4 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  }
  return {};
}

bool EntryListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != 0 || static_cast<std::size_t>(index.row()) >= rows_.size())
    return false;
  tree_.setChecked(rows_[static_cast<std::size_t>(index.row())].entry, value.toInt() != Qt::Unchecked);
  return true;
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const names[] = {"File(s) List", "Creation Time", "Access Time", "Modification Time", "Size",
                                      "Attribute"};
  return section >= 0 && section < 6 ? tr(names[section]) : QVariant();
}

CheckHeader::CheckHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setObjectName("listHeader");
}

void CheckHeader::setChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  viewport()->update();
}

QRect CheckHeader::boxRect(const QRect& section) const {
  QStyleOptionButton o;
  const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, this);
  return QRect(section.left() + 4, section.top() + (section.height() - box.height()) / 2, box.width(), box.height());
}

void CheckHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (logicalIndex != 0) {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    return;
  }
  // The first section: its background, the box, and its caption after the box.
  QStyleOptionHeader h;
  h.initFrom(this);
  h.rect = rect;
  h.section = 0;
  h.position = QStyleOptionHeader::Beginning;
  h.orientation = Qt::Horizontal;
  h.text = model() ? model()->headerData(0, Qt::Horizontal).toString() : QString();
  h.textAlignment = defaultAlignment();
  style()->drawControl(QStyle::CE_HeaderSection, &h, painter, this);
  h.rect = rect.adjusted(boxRect(rect).width() + 8, 0, 0, 0);
  style()->drawControl(QStyle::CE_HeaderLabel, &h, painter, this);
  QStyleOptionButton o;
  o.rect = boxRect(rect);
  o.state = QStyle::State_Enabled | (checked_ ? QStyle::State_On : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, painter, this);
}

void CheckHeader::mousePressEvent(QMouseEvent* event) {
  const int section = logicalIndexAt(event->position().toPoint());
  if (section == 0 && event->position().x() < sectionViewportPosition(0) + 28) {
    checked_ = !checked_;
    viewport()->update();
    emit toggled(checked_);
    return;
  }
  QHeaderView::mousePressEvent(event);
}

}  // namespace quarnel::gui
