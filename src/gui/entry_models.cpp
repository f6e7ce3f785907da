/*
 * Puts the entry store in front of Qt's model/view classes as four pieces: a tree model, a flat
 * list model, a sort and filter proxy over that list, and a header with a check box. The tree
 * stores one flat array of links, one run per folder, and each index carries its link's position
 * plus one. Both models read checks from the same CheckTree, and the list writes its check changes
 * through the tree's setChecked. That call emits checksChanged, and the list turns it into a
 * redraw of all of its rows. Size, time and attribute texts are cached by the tree through
 * texts(). The list and the proxy read them there too, so they stay blank while the tree is quiet.
 */
#include "gui/entry_models.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <limits>

#include "platform/text.h"

namespace quarnel::gui {
namespace {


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

// A deleted entry keeps its mark when its row is selected (the red text does not): an icon.
QIcon deletedIcon() { return QApplication::style()->standardIcon(QStyle::SP_TrashIcon); }

}  // namespace

// Fills everything in one pass over every entry f, taking its children in store order. Folder f's
// run is kids_[kidStart_[f], kidStart_[f+1]). A file may be linked from several folders and
// appears as a row in each. primaryLink_ keeps the link under the file's own parent, or else its
// first link. Example: file 7 is listed under folders 2 and 5, and its parent is 5. At f=2 it
// takes 2's link because it has none yet, and at f=5 the primary link overwrites it.
EntryTreeModel::EntryTreeModel(const EntryStore& store, app::CheckTree& checks, const QString& rootText,
                               QObject* parent)
    : QAbstractItemModel(parent), store_(store), checks_(checks), rootText_(rootText),
      kidStart_(store.entryCount() + 1, 0), primaryLink_(store.entryCount(), 0) {
  // Marks entries no link reaches. indexOf treats them as having no row because this value is
  // never below kids_.size().
  constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
  std::fill(primaryLink_.begin(), primaryLink_.end(), kNone);
  kids_.reserve(store.entryCount());
  linkOwner_.reserve(store.entryCount());
  for (std::size_t f = 0; f < store.entryCount(); ++f) {
    kidStart_[f] = static_cast<std::uint32_t>(kids_.size());
    for (std::uint32_t c : store.childIds(static_cast<EntryId>(f))) {
      // A folder is shown under its own parent only, so none is ever under itself.
      const bool primary = store.parent(c) == static_cast<EntryId>(f);
      // Because a folder has only its primary link, parent() can rebuild a folder's row from
      // indexOf and land on the very row its children were reached from.
      if (store.isFolder(c) && !primary) continue;
      if (primary || primaryLink_[c] == kNone) primaryLink_[c] = static_cast<std::uint32_t>(kids_.size());
      kids_.push_back(c);
      linkOwner_.push_back(static_cast<std::uint32_t>(f));
    }
  }
  // Closing sentinel: without it, the length of the last entry's run could not be computed as
  // kidStart_[f+1] - kidStart_[f].
  kidStart_[store.entryCount()] = static_cast<std::uint32_t>(kids_.size());
}

// A negative id such as kNoEntry, or one past the store, gives an empty span instead of reading
// outside kidStart_.
std::span<const std::uint32_t> EntryTreeModel::shownChildren(EntryId folder) const {
  if (folder < 0 || static_cast<std::size_t>(folder) >= primaryLink_.size()) return {};
  const auto f = static_cast<std::size_t>(folder);
  return {kids_.data() + kidStart_[f], kidStart_[f + 1] - kidStart_[f]};
}

// Internal id 0 is the volume item, which linkEntry maps to the store's root.
EntryId EntryTreeModel::entry(const QModelIndex& index) const {
  return index.isValid() ? linkEntry(index.internalId()) : kNoEntry;
}

// The row is the link's offset inside its owner's run. Example: the owner's run starts at 40, so
// link 43 becomes row 3 with internal id 44.
QModelIndex EntryTreeModel::linkIndex(std::size_t link, int column) const {
  const int row = static_cast<int>(link - kidStart_[linkOwner_[link]]);
  return createIndex(row, column, static_cast<quintptr>(link + 1));
}

// Only one top-level row exists, the volume item with id 0. Under a folder, the id is computed as
// kidStart_[folder] + row + 1, the same as linkIndex would give.
QModelIndex EntryTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= ColumnCount || primaryLink_.empty()) return {};
  if (!parent.isValid()) return row == 0 ? createIndex(0, column, quintptr{0}) : QModelIndex();
  const EntryId folder = entry(parent);
  const auto children = shownChildren(folder);
  if (static_cast<std::size_t>(row) >= children.size()) return {};
  return createIndex(row, column, static_cast<quintptr>(kidStart_[static_cast<std::size_t>(folder)] + row + 1));
}

// For an entry with several links this returns the primary one, so selecting a search result opens
// its own parent folder.
QModelIndex EntryTreeModel::indexOf(EntryId e) const {
  if (e < 0 || static_cast<std::size_t>(e) >= primaryLink_.size()) return {};
  if (e == store_.root()) return createIndex(0, 0, quintptr{0});
  const std::uint32_t link = primaryLink_[static_cast<std::size_t>(e)];
  if (link >= kids_.size()) return {};
  return linkIndex(link, 0);
}

QModelIndex EntryTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  // linkOwner_ gives the folder the row sits in. Folders have a single link, so indexOf returns
  // the exact parent row.
  return indexOf(linkOwner_[child.internalId() - 1]);
}

// Only column 0 has children. The invisible root holds the single volume row, or none when the
// store is empty.
int EntryTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  if (!parent.isValid()) return primaryLink_.empty() ? 0 : 1;
  return static_cast<int>(shownChildren(entry(parent)).size());
}

bool EntryTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  if (!parent.isValid()) return !primaryLink_.empty();
  return !shownChildren(entry(parent)).empty();
}

void EntryTreeModel::setQuiet(bool quiet) {
  quiet_ = quiet;
  // rowCount() > 0 means the store is not empty, so index(0, 0) is a real row.
  if (!quiet && rowCount() > 0) {
    // What was left blank while the job ran can be asked for now.
    emit dataChanged(index(0, 0), index(0, ColumnCount - 1));
    emit checksChanged();
  }
}

// try_emplace adds a blank entry even while quiet. Its known flag stays false, so the first call
// after the job fills it in. References into an unordered_map stay valid when it grows, so callers
// may hold the result.
const EntryTreeModel::Texts& EntryTreeModel::texts(EntryId e) const {
  auto [it, added] = texts_.try_emplace(e);
  if (!it->second.known && !quiet_) {
    it->second.times = store_.texts(e);
    it->second.size = text(store_.sizeText(e));
    it->second.known = true;
  }
  return it->second;
}

Qt::ItemFlags EntryTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only the Name column carries a check box.
  if (index.column() == Name) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant EntryTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const EntryId e = entry(index);
  const bool root = e == store_.root();
  switch (role) {
    case Qt::DisplayRole:
      // The volume item shows rootText_ and leaves every other column blank.
      if (index.column() == Name) return root ? rootText_ : text(store_.nameView(e));
      if (root) return {};
      switch (index.column()) {
        // Folders have no size text. Files take theirs from the cache, which is blank while quiet.
        case Size: return store_.isFolder(e) ? QVariant() : texts(e).size;
        case Modified: return text(texts(e).times.modified);
        case Attributes: return text(texts(e).times.attributes);
      }
      return {};
    case Qt::CheckStateRole:
      // A folder that is only partly checked shows PartiallyChecked.
      return index.column() == Name ? QVariant(qtState(checks_.state(e))) : QVariant();
    case Qt::ForegroundRole:
      return !root && store_.deleted(e) ? QVariant(QBrush(kDeleted)) : QVariant();
    case Qt::DecorationRole:
      if (index.column() != Name) return {};
      // The trash icon keeps a deleted row marked when selection hides its red text. The volume
      // item gets the drive icon.
      if (!root && store_.deleted(e)) return deletedIcon();
      return icons_.icon(root ? QFileIconProvider::Drive
                              : store_.isFolder(e) ? QFileIconProvider::Folder : QFileIconProvider::File);
    case Qt::ToolTipRole: {
      // The whole text of a cut cell.
      const QString shown = data(index, Qt::DisplayRole).toString();
      return !root && index.column() == Name && store_.deleted(e) ? tr("%1 (deleted)").arg(shown) : shown;
    }
    case Qt::TextAlignmentRole:
      return index.column() == Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  }
  return {};
}

// The volume item is not in the CheckTree, so checking it checks each of its shown children
// instead.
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
  // Folders anywhere above them may have turned; the views redraw on checksChanged.
  emit dataChanged(index(0, 0), index(0, 0), {Qt::CheckStateRole});
  emit checksChanged();
}

bool EntryTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != Name) return false;
  // Any value other than Unchecked, including PartiallyChecked, checks the entry.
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
  // The list has no link to the checks, so any change made through the tree redraws the whole
  // table. An empty list is skipped because index(-1, …) would be invalid.
  connect(&tree, &EntryTreeModel::checksChanged, this, [this] {
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, kColumns - 1));
  });
}

void EntryListModel::setRows(std::vector<Row> rows) {
  // A reset also fires the proxy's modelAboutToBeReset, which throws away its cached sort and name
  // keys.
  beginResetModel();
  rows_ = std::move(rows);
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

int EntryListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

// Examples: "/a/b.txt" gives "/a". "/b.txt", with its slash at position 0, gives "/". "b.txt" has
// no slash, so lastIndexOf returns -1 and it also gives "/". A folder list's row has an empty path
// and gets an empty string.
QString EntryListModel::folderOf(const Row& r) {
  if (r.path.isEmpty()) return {};
  const qsizetype slash = r.path.lastIndexOf('/');
  return slash <= 0 ? QStringLiteral("/") : r.path.left(slash);
}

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
      // Search rows show their path, folder rows show the bare name.
      if (index.column() == 0) return r.path.isEmpty() ? text(store_.nameView(r.entry)) : r.path;
      // Times, size and attributes come from the tree's cache, so they are blank while the tree is
      // quiet and shared with the tree.
      const EntryTreeModel::Texts& t = tree_.texts(r.entry);
      switch (index.column()) {
        case 1: return text(t.times.created);
        case 2: return text(t.times.accessed);
        case 3: return text(t.times.modified);
        case 4: return t.size;
        case 5: return text(t.times.attributes);
        case kFolderColumn: return folderOf(r);
      }
      return {};
    }
    case Qt::CheckStateRole:
      // The list shows two states only, because a list row's check is read with checked() rather
      // than state().
      return index.column() == 0 ? QVariant(checks_.checked(r.entry) ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::ForegroundRole:
      return store_.deleted(r.entry) ? QVariant(QBrush(kDeleted)) : QVariant();
    case Qt::DecorationRole:
      return index.column() == 0 && store_.deleted(r.entry) ? QVariant(deletedIcon()) : QVariant();
    case Qt::ToolTipRole: {
      const QString shown = data(index, Qt::DisplayRole).toString();
      return index.column() == 0 && store_.deleted(r.entry) ? tr("%1 (deleted)").arg(shown) : shown;
    }
    case Qt::TextAlignmentRole:
      return index.column() == 4 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  }
  return {};
}

// A reset drops every cached key. keyColumn_ = -1 forces makeKeys on the next comparison, and the
// cleared nameKeys_ forces the glob path to rebuild.
EntryListProxy::EntryListProxy(const EntryStore& store, EntryListModel& list, EntryTreeModel& tree, QObject* parent)
    : QSortFilterProxyModel(parent), store_(store), list_(list), tree_(tree) {
  setSourceModel(&list);
  connect(&list, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    keyColumn_ = -1;
    nameKeys_.clear();
  });
}

void EntryListProxy::setFilter(app::ListFilter filter) {
  filter_ = std::move(filter);
  // prepare runs before invalidate, so every filterAcceptsRow call sees a filter that is ready.
  filter_.prepare(store_);
  // Rows are mapped again in one pass: letting the model insert those a filter let back in,
  // range by range between sorted rows, takes minutes on 100,000.
  invalidate();
}

EntryId EntryListProxy::entry(const QModelIndex& index) const {
  const QModelIndex source = mapToSource(index);
  // Returns kNoEntry for an index the proxy does not map, or for a row past the list.
  if (!source.isValid() || static_cast<std::size_t>(source.row()) >= list_.rows().size()) return kNoEntry;
  return list_.rows()[static_cast<std::size_t>(source.row())].entry;
}

bool EntryListProxy::filterAcceptsRow(int row, const QModelIndex&) const {
  // When any() is true, every row passes without a per-row test.
  if (filter_.any()) return true;
  const auto& rows = list_.rows();
  const auto r = static_cast<std::size_t>(row);
  if (r >= rows.size()) return false;
  if (filter_.glob.empty()) return filter_.accepts(store_, rows[r].entry);
  // Names compared by the volume's rule cost a conversion each: made once, not per keystroke.
  if (nameKeys_.size() != rows.size()) {
    nameKeys_.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) nameKeys_[i] = store_.caseKey(store_.nameView(rows[i].entry));
  }
  return filter_.accepts(store_, rows[r].entry, &nameKeys_[r]);
}

// Each row gets a number key compared first and a text key compared second, stored by source row.
// Each column fills the key it needs, and the other key stays at 0 or empty.
void EntryListProxy::makeKeys(int column) const {
  const auto& rows = list_.rows();
  numbers_.assign(rows.size(), 0);
  texts_.assign(rows.size(), {});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const EntryId e = rows[i].entry;
    const bool folder = store_.isFolder(e);
    switch (column) {
      case 0:  // folders first, then the name (or path) with letter case folded
        // Folders get 0 and files 1, so in ascending order all folders come before any file.
        numbers_[i] = folder ? 0 : 1;
        texts_[i] = foldedCase(rows[i].path.isEmpty() ? std::string(store_.nameView(e)) : rows[i].path.toStdString());
        break;
      // Creation time has no numeric getter here, so its text is turned into an order with
      // timeTextOrder.
      case 1: numbers_[i] = app::timeTextOrder(tree_.texts(e).times.created); break;
      case 2: numbers_[i] = store_.accessedTime(e).seconds; break;
      case 3: numbers_[i] = store_.modifiedTime(e).seconds; break;
      // Folders get -1, so they sort before any file, even one of size 0. Sizes above INT64_MAX
      // are clamped to it so they cannot wrap to negative numbers.
      case 4: numbers_[i] = folder ? -1 : static_cast<std::int64_t>(std::min<std::uint64_t>(store_.size(e), INT64_MAX)); break;
      case EntryListModel::kFolderColumn: texts_[i] = foldedCase(EntryListModel::folderOf(rows[i]).toStdString()); break;
      // Column 5, the attributes, sorts by its raw text.
      default: texts_[i] = tree_.texts(e).times.attributes; break;
    }
  }
  keyColumn_ = column;
}

bool EntryListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // QSortFilterProxyModel gives lessThan source indexes, so the rows index the per-row keys
  // directly. Keys are rebuilt when the sorted column changes or the row count no longer matches.
  if (keyColumn_ != left.column() || numbers_.size() != list_.rows().size()) makeKeys(left.column());
  const auto l = static_cast<std::size_t>(left.row()), r = static_cast<std::size_t>(right.row());
  if (numbers_[l] != numbers_[r]) return numbers_[l] < numbers_[r];
  if (texts_[l] != texts_[r]) return texts_[l] < texts_[r];
  // Ties fall back to the source row, so equal keys never reorder.
  return l < r;  // equal keys keep the list's order
}

bool EntryListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != 0 || static_cast<std::size_t>(index.row()) >= rows_.size())
    return false;
  // The change goes through the tree, so the folders above the entry update and checksChanged
  // redraws this list.
  tree_.setChecked(rows_[static_cast<std::size_t>(index.row())].entry, value.toInt() != Qt::Unchecked);
  return true;
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const names[] = {"File(s) List", "Creation Time", "Access Time", "Modification Time", "Size",
                                      "Attribute", "Folder"};
  // A section outside 0..6 gets no text.
  return section >= 0 && section < kColumns ? tr(names[section]) : QVariant();
}

CheckHeader::CheckHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // Clickable sections let the view sort on a header click.
  setSectionsClickable(true);
  setObjectName("listHeader");
}

// Only repaints, and does not emit toggled. Only a click emits it, so a caller syncing the box
// does not trigger another round.
void CheckHeader::setChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  viewport()->update();
}

QRect CheckHeader::boxRect(const QRect& section) const {
  QStyleOptionButton o;
  const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, this);
  // The box sits 4 pixels in from the section's left edge and is centred vertically, at the size
  // the style gives a check box indicator.
  return QRect(section.left() + 4, section.top() + (section.height() - box.height()) / 2, box.width(), box.height());
}

// Other sections are drawn by QHeaderView. Section 0 is drawn by hand so that its caption can
// start after the box.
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
  // The caption is shifted right by the box's width plus 8 pixels.
  h.rect = rect.adjusted(boxRect(rect).width() + 8, 0, 0, 0);
  style()->drawControl(QStyle::CE_HeaderLabel, &h, painter, this);
  if (isSortIndicatorShown() && sortIndicatorSection() == 0) {
    h.rect = rect;
    // An ascending sort is drawn with SortDown, and a descending sort with SortUp.
    h.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
    h.rect = style()->subElementRect(QStyle::SE_HeaderArrow, &h, this);
    style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &h, painter, this);
  }
  QStyleOptionButton o;
  o.rect = boxRect(rect);
  o.state = QStyle::State_Enabled | (checked_ ? QStyle::State_On : QStyle::State_Off);
  // The box is drawn last, so it sits above the section background.
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, painter, this);
}

void CheckHeader::mousePressEvent(QMouseEvent* event) {
  const int section = logicalIndexAt(event->position().toPoint());
  // A press within 28 pixels of section 0's left edge counts as a click on the box. It returns
  // early, so the base class does not also sort on it.
  if (section == 0 && event->position().x() < sectionViewportPosition(0) + 28) {
    checked_ = !checked_;
    viewport()->update();
    emit toggled(checked_);
    return;
  }
  QHeaderView::mousePressEvent(event);
}

}  // namespace quarnel::gui
