// What the browse page's filter row and sortable columns decide, without Qt: which entries a
// filter lets through and how the columns order them. The window only feeds it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "recovery/entry_view.h"

namespace quarnel::app {

// Kinds of file by extension, as people look for them.
enum class KindGroup { All, Pictures, Documents, Archives, AudioVideo, Other };
inline constexpr KindGroup kKindGroups[] = {KindGroup::All,      KindGroup::Pictures,   KindGroup::Documents,
                                            KindGroup::Archives, KindGroup::AudioVideo, KindGroup::Other};
const char* kindGroupName(KindGroup group);  // "all kinds", "pictures", ...
KindGroup kindGroupOf(std::string_view name);

enum class Liveness { Both, Live, Deleted };

struct ListFilter {
  std::string glob;  // letter case ignored as the volume compares names; empty: any name
  KindGroup group = KindGroup::All;
  std::int64_t minBytes = -1, maxBytes = -1;  // -1: no bound
  // Modification time, in seconds since 1970 (UTC); the bounds are part of the range.
  std::int64_t fromSeconds = std::numeric_limits<std::int64_t>::min();
  std::int64_t toSeconds = std::numeric_limits<std::int64_t>::max();
  Liveness which = Liveness::Both;

  // Once the glob is set, before accepts: the glob as the view compares names.
  void prepare(const EntryView& view) { globKey = glob.empty() ? std::string() : view.caseKey(glob); }
  // nameKey: view.caseKey of the entry's name, where the caller keeps them; else made here.
  bool accepts(const EntryView& view, EntryId e, const std::string* nameKey = nullptr) const;
  bool any() const;  // whether it lets everything through

  std::string globKey;
};

// A size bound as typed: "", "1500", "64K", "1.5M", "2G" (powers of 1024, any letter case).
// False for anything else; bytes is -1 for an empty text.
bool parseSizeBound(std::string_view text, std::int64_t& bytes);

// The list's times as the parsers write them ("01/03/2024  04:00 AM"), as minutes that order
// like the times; a text in no such form comes before every time.
std::int64_t timeTextOrder(std::string_view text);

}  // namespace quarnel::app
