// The check boxes of the browse page over the whole entry store: a folder is checked,
// unchecked or mixed from everything under it, opened in the tree or not, and checking a
// folder checks all it holds. Save writes what is checked; the window only draws it. Entries
// named "." and ".." are no part of it, as they are no part of the listing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recovery/entry_store.h"

namespace quarnel::app {

enum class CheckState { Unchecked, Checked, Mixed };

class CheckTree {
 public:
  explicit CheckTree(const EntryStore& store);

  // Checks or unchecks an entry and everything under it; its folders up to the root follow.
  void setChecked(EntryId e, bool checked);
  // Whether the entry counts as checked: a folder when everything under it is.
  bool checked(EntryId e) const;
  CheckState state(EntryId e) const;
  bool anyChecked() const { return checkedBelow_[root()] > 0; }
  // How many entries count as checked, over the whole volume.
  std::int64_t checkedCount() const { return checkedBelow_[root()]; }
  // What Save writes: the topmost checked entries (a checked folder with all it holds, or a
  // checked file alone), in link order, depth first.
  std::vector<EntryId> selection() const;
  // The list's header box: every one of these entries checked (false for none).
  bool allChecked(std::span<const EntryId> entries) const;

 private:
  std::size_t root() const { return static_cast<std::size_t>(store_.root()); }
  bool valid(EntryId e) const { return e >= 0 && static_cast<std::size_t>(e) < own_.size(); }
  template <class F>
  void forEachBelow(EntryId e, F&& f) const;

  const EntryStore& store_;
  std::vector<bool> own_;                  // each entry's own flag
  std::vector<std::int64_t> below_;        // entries under it, all levels
  std::vector<std::int64_t> checkedBelow_;  // those of them that count as checked
};

}  // namespace quarnel::app
