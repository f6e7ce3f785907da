/*
 * Keeps the tick state of a tree of entries, with counts that let a folder's state be read without
 * walking its subtree. Each entry has its own flag, the number of entries below it (below_, fixed
 * at construction) and how many of those are checked (checkedBelow_). setChecked rewrites the
 * subtree, then carries the change up the parent chain. checked, state and selection only read
 * these counts.
 */
#include "app/check_tree.h"

#include <algorithm>

namespace quarnel::app {

template <class F>
void CheckTree::forEachBelow(EntryId e, F&& f) const {
  std::vector<EntryId> stack{e};
  while (!stack.empty()) {
    const EntryId folder = stack.back();
    stack.pop_back();
    for (std::uint32_t c : store_.childIds(folder)) {
      // An entry linked from several folders belongs to the first (its parent) only, so no
      // entry is met twice and no folder under itself.
      if (store_.parent(c) != folder) continue;
      f(static_cast<EntryId>(c));
      stack.push_back(static_cast<EntryId>(c));
    }
  }
}

CheckTree::CheckTree(const EntryStore& store)
    : store_(store), own_(store.entryCount(), false), below_(store.entryCount(), 0),
      checkedBelow_(store.entryCount(), 0) {
  // An empty store still gets one slot in each vector.
  if (store.entryCount() == 0) {
    own_.assign(1, false);
    below_.assign(1, 0);
    checkedBelow_.assign(1, 0);
    return;
  }
  // Children after their folder in a pre-order list; summed back in reverse.
  std::vector<EntryId> order{store.root()};
  forEachBelow(store.root(), [&](EntryId c) { order.push_back(c); });
  // Walking the pre-order list backwards meets every child before its folder, so sums are complete
  // when added: a folder with two files gets 2, and its parent gets 2 + 1 = 3 from it.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const EntryId p = store.parent(*it);
    if (*it != store.root() && valid(p)) below_[static_cast<std::size_t>(p)] += below_[static_cast<std::size_t>(*it)] + 1;
  }
}

bool CheckTree::checked(EntryId e) const {
  if (!valid(e)) return false;
  const auto i = static_cast<std::size_t>(e);
  // A folder with entries below it is checked only when all of them are; its own flag is then
  // ignored.
  if (below_[i] > 0) return checkedBelow_[i] == below_[i];
  return own_[i];
}

CheckState CheckTree::state(EntryId e) const {
  if (!valid(e)) return CheckState::Unchecked;
  const auto i = static_cast<std::size_t>(e);
  if (below_[i] == 0) return own_[i] ? CheckState::Checked : CheckState::Unchecked;
  if (checkedBelow_[i] == 0) return CheckState::Unchecked;
  return checkedBelow_[i] == below_[i] ? CheckState::Checked : CheckState::Mixed;
}

void CheckTree::setChecked(EntryId e, bool c) {
  if (!valid(e) || e == store_.root()) return;
  const auto i = static_cast<std::size_t>(e);
  // Both values are taken before the subtree is rewritten, since the change passed to the parents
  // is measured against them.
  const bool before = checked(e);
  const std::int64_t countedBefore = checkedBelow_[i];
  own_[i] = c;
  checkedBelow_[i] = c ? below_[i] : 0;
  forEachBelow(e, [&](EntryId d) {
    const auto j = static_cast<std::size_t>(d);
    own_[j] = c;
    checkedBelow_[j] = c ? below_[j] : 0;
  });
  // Each folder above gains or loses what changed under it, and itself counts for the next
  // one up when it turns.
  std::int64_t delta = checkedBelow_[i] - countedBefore + (c ? 1 : 0) - (before ? 1 : 0);
  // Worked example: ticking a lone file in a folder of 3 entries, 1 already checked, gives delta =
  // 1; the folder goes to 2 of 3, stays unchecked and passes 1 up. At 3 of 3 it turns checked and
  // passes 2.
  for (EntryId p = store_.parent(e); valid(p) && delta != 0; p = store_.parent(p)) {
    const auto k = static_cast<std::size_t>(p);
    const bool was = checked(p);
    // Clamped so a count never goes below zero.
    checkedBelow_[k] = std::max<std::int64_t>(0, checkedBelow_[k] + delta);
    const bool is = checked(p);
    own_[k] = is;
    delta += (is ? 1 : 0) - (was ? 1 : 0);
    // The climb stops at the root.
    if (p == store_.root()) break;
  }
}

std::vector<EntryId> CheckTree::selection() const {
  std::vector<EntryId> out;
  std::vector<EntryId> stack;
  // Children are pushed in reverse so they come off the stack in the store's order; entries linked
  // from elsewhere are skipped, as in forEachBelow.
  const auto kids = store_.childIds(store_.root());
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (store_.parent(*it) == store_.root()) stack.push_back(static_cast<EntryId>(*it));
  while (!stack.empty()) {
    const EntryId e = stack.back();
    stack.pop_back();
    switch (state(e)) {
      // A fully checked entry is returned whole and its subtree is not visited, so the result
      // holds the fewest entries that cover every tick.
      case CheckState::Checked: out.push_back(e); break;
      case CheckState::Mixed: {
        const auto children = store_.childIds(e);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
          if (store_.parent(*it) == e) stack.push_back(static_cast<EntryId>(*it));
        break;
      }
      case CheckState::Unchecked: break;
    }
  }
  return out;
}

bool CheckTree::allChecked(std::span<const EntryId> entries) const {
  // An empty list never counts as all checked.
  if (entries.empty()) return false;
  for (EntryId e : entries)
    if (!checked(e)) return false;
  return true;
}

}  // namespace quarnel::app
