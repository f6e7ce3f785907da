/*
 * Turns ArraySettings values into a configured FileReadSeekRaid, and converts layouts between
 * names and numbers. On their own, parseLayout and layoutName cover the four RAID-5 layouts in one
 * table. Given a level, they route RAID-6 through md's name table and RAID-10 through the
 * n/f/o-plus-copies form, and they give levels 1 and linear a fixed layout. configureArray uses
 * them to fill the raid's level, stripe, layout, member names, offsets and sizes, probing offsets
 * when none are given. It never opens the raid, and it stops at the first bad value with a
 * message.
 */
#include "app/array_settings.h"

#include <algorithm>
#include <charconv>

namespace quarnel::app {
namespace {

// Tables are searched front to back and the first match wins, so one layout may appear under
// several names.
struct LayoutName {
  std::int32_t layout;
  const char* name;
};
// These four are the only layouts parseLayout(text) and layoutName(layout) know; any other layout
// is named "unknown".
constexpr LayoutName kLayouts[] = {{kRightAsymmetric, "right-asymmetric"},
                                   {kLeftAsymmetric, "left-asymmetric"},
                                   {kLeftSymmetric, "left-symmetric"},
                                   {kRightSymmetric, "right-symmetric"}};

// RAID-6 by md's names; the first name of a layout is the one shown.
constexpr LayoutName kRaid6Layouts[] = {{kLeftAsymmetric, "left-asymmetric"},
                                        {kRightAsymmetric, "right-asymmetric"},
                                        {kLeftSymmetric, "left-symmetric"},
                                        {kRightSymmetric, "right-symmetric"},
                                        {kLeftAsymmetric, "la"},
                                        {kRightAsymmetric, "ra"},
                                        {kLeftSymmetric, "ls"},
                                        {kRightSymmetric, "rs"},
                                        {kParityFirst, "parity-first"},
                                        {kParityLast, "parity-last"},
                                        {kDdfZeroRestart, "ddf-zero-restart"},
                                        {kDdfNRestart, "ddf-N-restart"},
                                        {kDdfNContinue, "ddf-N-continue"},
                                        {kDdfNContinue, "ddf"},
                                        {kLeftAsymmetric6, "left-asymmetric-6"},
                                        {kRightAsymmetric6, "right-asymmetric-6"},
                                        {kLeftSymmetric6, "left-symmetric-6"},
                                        {kRightSymmetric6, "right-symmetric-6"},
                                        {kParityFirst6, "parity-first-6"}};

// md's RAID-10 names: n, f or o and the number of copies.
std::int32_t parseRaid10(const std::string& text) {
  // Only two or three characters pass: one letter, then at most two digits, so "n" or "near2" give
  // 0.
  if (text.size() < 2 || text.size() > 3 || (text[0] != 'n' && text[0] != 'f' && text[0] != 'o')) return 0;
  int copies = 0;
  auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), copies);
  // A trailing character fails the end check, and a minus sign that from_chars takes is caught by
  // copies < 1.
  if (ec != std::errc{} || end != text.data() + text.size() || copies < 1 || copies > kMaxCopies) return 0;
  // Near copies go in the first argument, far or offset copies in the second: "n3" gives
  // raid10Layout(3, 1, false), "o2" gives raid10Layout(1, 2, true).
  if (text[0] == 'n') return raid10Layout(copies, 1, false);
  return raid10Layout(1, copies, text[0] == 'o');
}

// Appends rather than replaces, so callers clear out first. Each comma-separated item must be a
// non-negative integer: "0,2048" gives {0, 2048}, while "", "1,,2" or a trailing comma fail on the
// empty item.
bool parseOffsets(const std::string& text, std::vector<std::int64_t>& out) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    if (item.empty() || ec != std::errc{} || end != item.data() + item.size() || v < 0) return false;
    out.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

std::int32_t parseLayout(const std::string& text) {
  for (const auto& l : kLayouts)
    if (text == l.name || text == std::to_string(l.layout)) return l.layout;
  return 0;
}

std::string layoutName(std::int32_t layout) {
  for (const auto& l : kLayouts)
    if (l.layout == layout) return l.name;
  return "unknown";
}

std::int32_t parseLayout(const std::string& text, int level) {
  switch (level) {
    case 6:
      for (const auto& l : kRaid6Layouts)
        if (text == l.name) return l.layout;
      // RAID-6 names come first, then the RAID-5 table, so a bare layout number still parses.
      return parseLayout(text);
    case 10:
      return parseRaid10(text);
    case 1:
    case kLevelLinear:
      // Text is ignored for levels without a layout, so configureArray never rejects a layout for
      // them.
      return kLeftSymmetric;
    default:
      return parseLayout(text);
  }
}

std::string layoutName(std::int32_t layout, int level) {
  return level == 6 || level == 10 ? layoutText(level, layout) : layoutName(layout);
}

std::string levelName(int level) { return level == kLevelLinear ? "linear" : "RAID-" + std::to_string(level); }
std::string levelOption(int level) { return level == kLevelLinear ? "linear" : std::to_string(level); }

bool configureArray(const ArraySettings& o, FileReadSeekRaid& raid, std::string& error) {
  raid.raidLevel = o.level;
  raid.stripeSectors = o.stripe;
  // RAID-10's default is md's: two near copies.
  const std::string layout = o.level == 10 && o.layout == ArraySettings{}.layout ? "n2" : o.layout;
  raid.parityLayout = parseLayout(layout, o.level);
  raid.vhdMembers = o.vhd ? 1 : 0;
  // Fields set above stay changed on failure, and the message quotes the text as given, not the n2
  // substitute.
  if (raid.parityLayout == 0) {
    if (o.level == 6)
      error = "unknown RAID-6 layout '" + o.layout + "' (left-asymmetric, right-asymmetric, left-symmetric, "
              "right-symmetric, parity-first, parity-last, ddf-zero-restart, ddf-N-restart, ddf-N-continue|ddf, "
              "left-asymmetric-6, right-asymmetric-6, left-symmetric-6, right-symmetric-6, parity-first-6)";
    else if (o.level == 10)
      error = "unknown RAID-10 layout '" + o.layout + "' (n2, f2, o2, n3, f3, o3 ...: near, far or offset and "
              "the number of copies)";
    else
      error = "unknown parity layout '" + o.layout + "' (1|right-asymmetric, 2|left-asymmetric, "
              "3|left-symmetric, 4|right-symmetric)";
    return false;
  }
  raid.memberNames.clear();
  // Names must be in place first, since offsets are counted against them and probed per name.
  for (const auto& m : o.members) raid.memberNames.push_back(namesMissingMember(m) ? kMissingDiskName : m);
  raid.memberOffsets.clear();
  if (!o.offsets.empty()) {
    if (!parseOffsets(o.offsets, raid.memberOffsets)) {
      error = "--offsets takes whole numbers of sectors separated by commas, not '" + o.offsets + "'";
      return false;
    }
    if (raid.memberOffsets.size() != raid.memberNames.size()) {
      error = "--offsets gives " + std::to_string(raid.memberOffsets.size()) + " offsets for " +
              std::to_string(raid.memberNames.size()) + " members";
      return false;
    }
  } else {
    // Missing members are probed too, so every name gets one offset and the two lists stay
    // index-aligned.
    for (const auto& name : raid.memberNames) raid.memberOffsets.push_back(raid.probeMemberOffset(name));
  }
  raid.memberSizes.clear();
  if (!o.sizes.empty()) {
    if (!parseOffsets(o.sizes, raid.memberSizes)) {
      error = "--sizes takes whole numbers of sectors separated by commas, not '" + o.sizes + "'";
      return false;
    }
    // One size applies to every member: "4096" with three members gives {4096, 4096, 4096}. Empty
    // sizes leave memberSizes empty.
    if (raid.memberSizes.size() == 1) raid.memberSizes.resize(raid.memberNames.size(), raid.memberSizes[0]);
    if (raid.memberSizes.size() != raid.memberNames.size()) {
      error = "--sizes gives " + std::to_string(raid.memberSizes.size()) + " sizes for " +
              std::to_string(raid.memberNames.size()) + " members";
      return false;
    }
  }
  return true;
}

}  // namespace quarnel::app
