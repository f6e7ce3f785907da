#include "recovery/entry_store.h"

#include <limits>
#include <unordered_map>

namespace quarnel {

std::uint32_t EntryStore::add(EntryId locator, std::uint32_t parent, const std::string& name) {
  const EntryView& s = source_;
  Node n{};
  n.locator = locator;
  n.parent = parent;
  n.nameOffset = names_.size();
  n.nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
  names_.insert(names_.end(), name.begin(), name.begin() + n.nameLength);
  const bool folder = s.isFolder(locator);
  n.size = s.size(locator);
  const Instant m = s.modifiedTime(locator), a = s.accessedTime(locator);
  n.modifiedSeconds = m.seconds;
  n.modifiedNanos = m.nanos;
  n.accessedSeconds = a.seconds;
  n.accessedNanos = a.nanos;
  const bool folderForSaving = s.isFolderForSaving(locator);
  n.flags = static_cast<std::uint8_t>((folder ? kFolder : 0) | (s.deleted(locator) ? kDeleted : 0) |
                                      (folderForSaving ? kFolderForSaving : 0) |
                                      (s.isFileForSaving(locator) ? kFileForSaving : 0) |
                                      (s.descendWhenSaving(locator) ? kDescend : 0) |
                                      (s.writeWhenSaving(locator) ? kWrite : 0) |
                                      (m.valid ? kModifiedValid : 0) | (a.valid ? kAccessedValid : 0));
  nodes_.push_back(n);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

namespace {

// A folder's links to itself and its parent are how a directory is made, not entries of it.
bool dotLink(const std::string& name) { return name == "." || name == ".."; }

// How many entries are stored between two looks at the stop request.
constexpr std::size_t kStopCheckEntries = 4096;

}  // namespace

std::unique_ptr<EntryStore> EntryStore::build(EntryView& source, JobControl& job) {
  std::unique_ptr<EntryStore> store(new EntryStore(source));
  EntryStore& st = *store;
  st.topLevelText_ = source.topLevelText();
  const std::size_t hint = source.entryCountHint();
  st.nodes_.reserve(hint);
  st.childIds_.reserve(hint);
  constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
  // The parser's reference → ours: in a plain table where the references are the small
  // numbers the hint promises, else in a map.
  std::vector<std::uint32_t> dense(hint ? hint * 2 + 16 : 0, kNone);
  std::unordered_map<EntryId, std::uint32_t> sparse;
  auto idOf = [&](EntryId k, std::uint32_t parent, const std::string& name) {
    if (k >= 0 && static_cast<std::size_t>(k) < dense.size()) {
      std::uint32_t& id = dense[static_cast<std::size_t>(k)];
      if (id == kNone) id = st.add(k, parent, name);
      return id;
    }
    auto [it, added] = sparse.emplace(k, 0);
    if (added) it->second = st.add(k, parent, name);
    return it->second;
  };
  idOf(source.root(), kNone, source.name(source.root()));
  // Breadth first: an entry linked from several folders is stored once, where it is first
  // met; the links themselves are kept in every folder, in their order.
  // A stop keeps the folders stored so far; those not yet reached stay empty.
  bool stopped = false;
  for (std::size_t at = 0; at < st.nodes_.size(); ++at) {
    st.nodes_[at].firstChild = static_cast<std::uint32_t>(st.childIds_.size());
    if (at % kStopCheckEntries == 0 && !stopped) stopped = job.shouldStop();
    if (stopped) continue;
    for (EntryId k : source.children(st.nodes_[at].locator)) {
      const std::string name = source.name(k);
      if (dotLink(name)) continue;
      st.childIds_.push_back(idOf(k, static_cast<std::uint32_t>(at), name));
    }
    st.nodes_[at].childCount = static_cast<std::uint32_t>(st.childIds_.size()) - st.nodes_[at].firstChild;
  }
  dense = std::vector<std::uint32_t>();
  sparse = decltype(sparse)();
  // A copy costs a moment's double room: only worth it where much is spare.
  auto fit = [](auto& v) {
    if (v.capacity() - v.size() > v.size() / 8) v.shrink_to_fit();
  };
  fit(st.nodes_);
  fit(st.childIds_);
  fit(st.names_);
  return store;
}

std::vector<EntryId> EntryStore::children(EntryId folder) const {
  const auto ids = childIds(folder);
  return {ids.begin(), ids.end()};
}

std::span<const std::uint32_t> EntryStore::childIds(EntryId folder) const {
  if (!valid(folder)) return {};
  const Node& n = node(folder);
  return std::span<const std::uint32_t>(childIds_).subspan(n.firstChild, n.childCount);
}

EntryId EntryStore::parent(EntryId e) const {
  if (!valid(e) || node(e).parent == std::numeric_limits<std::uint32_t>::max()) return kNoEntry;
  return node(e).parent;
}

std::string_view EntryStore::nameView(EntryId e) const {
  if (!valid(e)) return {};
  return std::string_view(names_.data() + node(e).nameOffset, node(e).nameLength);
}

Instant EntryStore::modifiedTime(EntryId e) const {
  if (!valid(e)) return {};
  return {node(e).modifiedSeconds, node(e).modifiedNanos, flag(e, kModifiedValid)};
}

Instant EntryStore::accessedTime(EntryId e) const {
  if (!valid(e)) return {};
  return {node(e).accessedSeconds, node(e).accessedNanos, flag(e, kAccessedValid)};
}

}  // namespace quarnel
