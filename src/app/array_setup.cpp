/*
 * Holds the state of an array set-up page and turns it into settings, previews, detection requests
 * and display tables. ArraySetup keeps member rows in array order, each with an offset text, along
 * with a level, a one-of-four RAID-5 layout choice, a stripe size and a member source. settings()
 * feeds configureArray; previewArray opens a raid from that and reports size, warnings and short
 * members, and nextRefusal chains check() with that preview. detectRows shows detection candidates
 * as text rows, and apply loads a chosen candidate back into the setup.
 */
#include "app/array_setup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "storage/file_read_seek_raid.h"
#include "storage/file_read_seek_vhd.h"
#include "storage/member_info.h"

namespace quarnel::app {
namespace {

// Empty text, a space, a trailing character or a negative value fails.
bool parseSectors(const std::string& text, std::int64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= 0;
}

// Only the last three characters are compared, case-insensitively, with no dot required:
// "DISK.VHD" passes, "a.vhdx" does not.
bool endsWithVhd(const std::string& path) {
  if (path.size() < 3) return false;
  std::string tail = path.substr(path.size() - 3);
  std::transform(tail.begin(), tail.end(), tail.begin(), ::tolower);
  return tail == "vhd";
}

MemberRow describe(const std::string& name, bool vhd) {
  MemberRow row;
  row.name = name;
  MemberInfo info = describeMember(name, vhd);
  row.kind = info.kind;
  row.sectors = info.sectors;
  row.error = info.error;
  return row;
}

}  // namespace

const std::vector<std::int64_t>& stripeChoices() {
  static const std::vector<std::int64_t> choices = {8, 16, 32, 64, 128, 256, 512, 1024};
  return choices;
}

void ArraySetup::addDrive(const std::string& path) {
  if (path.empty()) return;
  FileReadSeekRaid probe;
  probe.stripeSectors = stripe_;
  // The offset is probed with the current stripe_, and a later setStripe does not reprobe rows
  // already added.
  MemberRow row = describe(path, hasVhdExtension(path));
  row.offsetText = std::to_string(probe.probeMemberOffset(path));
  rows_.push_back(std::move(row));
}

std::string ArraySetup::addVhd(const std::string& path) {
  if (path.empty()) return {};
  // The path is still added, read as VHD but with an unprobed offset of 0, and kNotVhd is returned
  // for the caller to show; an empty return means success.
  if (!endsWithVhd(path)) {
    MemberRow row = describe(path, true);
    row.offsetText = "0";
    rows_.push_back(std::move(row));
    return kNotVhd;
  }
  FileReadSeekRaid probe;
  probe.stripeSectors = stripe_;
  probe.vhdMembers = 1;
  MemberRow row = describe(path, true);
  row.offsetText = std::to_string(probe.probeMemberOffset(path));
  rows_.push_back(std::move(row));
  return {};
}

void ArraySetup::addMissing() {
  MemberRow row;
  row.name = kMissingDiskName;
  row.offsetText = "0";
  row.kind = "missing";
  rows_.push_back(std::move(row));
}

std::string ArraySetup::remove(int member) {
  if (member < 0 || static_cast<std::size_t>(member) >= rows_.size()) return kNothingToRemove;
  // Only the last row may be removed, so the other members keep their positions.
  if (static_cast<std::size_t>(member) != rows_.size() - 1) return kTopmostOnly;
  rows_.pop_back();
  return {};
}

// Swaps with the row step places away and returns the member's new index, or the old index when
// either end is out of range: member 2 with step -1 swaps rows 2 and 1 and returns 1.
int ArraySetup::move(int member, int step) {
  const int to = member + step;
  if (member < 0 || to < 0 || static_cast<std::size_t>(member) >= rows_.size() ||
      static_cast<std::size_t>(to) >= rows_.size())
    return member;
  std::swap(rows_[static_cast<std::size_t>(member)], rows_[static_cast<std::size_t>(to)]);
  return to;
}

void ArraySetup::setOffsetText(int member, const std::string& text) {
  // Empty text is ignored, so a cleared field keeps the previous offset.
  if (text.empty() || member < 0 || static_cast<std::size_t>(member) >= rows_.size()) return;
  rows_[static_cast<std::size_t>(member)].offsetText = text;
}

void ArraySetup::chooseLevel(int level) {
  level_ = level;
  // Level 0 clears the layout choice and level 5 turns on left-symmetric; other levels leave
  // layouts_ as it was.
  if (level == 0) std::fill(std::begin(layouts_), std::end(layouts_), false);
  if (level == 5) layouts_[index(kLeftSymmetric)] = true;
}

void ArraySetup::clickLayout(std::int32_t layout) {
  // Clicks are ignored unless level 5 is chosen; otherwise only the clicked layout stays on.
  if (level_ != 5 || layout < kRightAsymmetric || layout > kRightSymmetric) return;
  std::fill(std::begin(layouts_), std::end(layouts_), false);
  layouts_[index(layout)] = true;
}

std::int32_t ArraySetup::layout() const {
  // Returns the lowest layout number that is on, or 0 when none is.
  for (std::int32_t l = kRightAsymmetric; l <= kRightSymmetric; ++l)
    if (layouts_[index(l)]) return l;
  return 0;
}

void ArraySetup::setStripe(std::int64_t sectors) {
  if (sectors >= 1) stripe_ = sectors;
}

std::string ArraySetup::check() const {
  // A negative level_ means no level has been chosen yet.
  if (level_ < 0 || rows_.empty()) return kNoLevelOrMembers;
  // Rows are numbered as the page shows them: member 0 on top, row 1.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    std::int64_t v = 0;
    if (!parseSectors(rows_[i].offsetText, v))
      return "the offset of member " + std::to_string(i) + " (row " + std::to_string(i + 1) +
             " from the top, " + rows_[i].name + ") is not a whole number of sectors: \"" +
             rows_[i].offsetText + "\"";
  }
  return {};
}

ArraySettings ArraySetup::settings() const {
  ArraySettings s;
  // Only level 5 passes through; every other level_ becomes 0. No layout choice becomes
  // left-symmetric.
  s.level = level_ == 5 ? 5 : 0;
  s.stripe = stripe_;
  const std::int32_t l = layout();
  s.layout = layoutName(l == 0 ? kLeftSymmetric : l);
  s.vhd = source_ == MemberSource::VhdFiles;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    s.members.push_back(FileReadSeekRaid::isMissingName(rows_[i].name) ? "missing" : rows_[i].name);
    std::int64_t v = 0;
    parseSectors(rows_[i].offsetText, v);
    // Offsets are joined in row order as one comma-separated text; check() is where unparsable
    // offset text is refused.
    s.offsets += (i ? "," : "") + std::to_string(v);
  }
  return s;
}

ArrayPreview previewArray(const ArraySetup& setup) {
  ArrayPreview p;
  const auto& rows = setup.members();
  if (rows.empty()) return p;
  ArraySettings s = setup.settings();
  if (setup.level() < 0) s.level = 0;  // show what the members give until a level is chosen
  FileReadSeekRaid raid;
  if (!configureArray(s, raid, p.error)) return p;
  p.opens = raid.open("raid Hard disk..");
  if (!p.opens) p.error = raid.lastError();
  // Size and warnings are read even when opening fails, so the page can show what the engine
  // reported.
  p.diskSectors = raid.sizeSectors();
  p.warnings = raid.warnings();
  // The engine's warning names the short member; the page marks its row.
  std::int64_t longest = 0;
  // Usable size is a member's sectors less its offset, counted over rows described without error
  // and not missing. memberOffsets lines up with rows because settings() gives one offset per row.
  // A row is short when it holds less than the longest: 1000 and 900 sectors at offset 0 mark the
  // second row.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].error.empty() && rows[i].kind != "missing")
      longest = std::max(longest, rows[i].sectors - raid.memberOffsets[i]);
  for (std::size_t i = 0; i < rows.size(); ++i)
    p.shortMember.push_back(rows[i].error.empty() && rows[i].kind != "missing" &&
                            rows[i].sectors - raid.memberOffsets[i] < longest);
  return p;
}

std::string nextRefusal(const ArraySetup& setup) {
  // An empty result means nothing stops the array; offset errors are reported before any open is
  // tried.
  if (std::string problem = setup.check(); !problem.empty()) return problem;
  const ArrayPreview preview = previewArray(setup);
  if (!preview.opens) return "Cannot be read as it stands: " + preview.error;
  return {};
}

std::vector<DetectRow> detectRows(const detect::DetectResult& result) {
  std::vector<DetectRow> rows;
  const auto& c = result.candidates;
  auto scoreText = [](double score) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", score);
    return std::string(buf);
  };
  for (std::size_t i = 0; i < c.size(); ++i) {
    DetectRow r;
    r.score = scoreText(c[i].score);
    // Scores tie when their two-decimal text matches an adjacent candidate's: 0.874 and 0.871 both
    // show as 0.87.
    r.tie = (i > 0 && scoreText(c[i - 1].score) == r.score) || (i + 1 < c.size() && scoreText(c[i + 1].score) == r.score);
    if (r.tie) r.score += " (tie)";
    r.shape = c[i].shapeText();
    for (std::size_t m = 0; m < c[i].members.size(); ++m) {
      const std::string& name = c[i].members[m];
      const std::size_t slash = name.find_last_of('/');
      // Only the part after the last slash is shown: "/dev/sdb" appears as "sdb".
      r.order += (m ? ", " : "") + (slash == std::string::npos ? name : name.substr(slash + 1));
      // With several missing members, the last one listed is kept.
      if (name == "missing") r.missing = "member " + std::to_string(m);
      // Members beyond the candidate's offsets list show offset 0.
      r.offsets += (m ? "," : "") + std::to_string(m < c[i].offsets.size() ? c[i].offsets[m] : 0);
    }
    if (r.missing.empty()) r.missing = "none";
    r.details = c[i].evidence + "\n\n" + c[i].arrayOptions();
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<std::vector<std::string>> stripeMap(const RaidGeometry& g, int rows) {
  std::vector<std::vector<std::string>> cells;
  // An empty table comes back for unusable geometry and for RAID-5 with fewer than three members.
  if (g.members < 1 || g.stripeSectors < 1 || rows < 1 || (g.level == 5 && g.members < 3)) return cells;
  const std::int64_t data = dataMembers(g);
  cells.assign(static_cast<std::size_t>(rows), std::vector<std::string>(static_cast<std::size_t>(g.members)));
  // Places the first sector of each of rows times data-member units; the row is the member sector
  // divided by the stripe. Units landing past the table are skipped, and cells no unit reaches
  // stay empty.
  for (std::int64_t unit = 0; unit < rows * data; ++unit) {
    const SectorLocation at = mapSector(g, unit * g.stripeSectors);
    const auto row = static_cast<std::size_t>(at.memberSector / g.stripeSectors);
    if (row >= cells.size()) continue;
    cells[row][static_cast<std::size_t>(at.member)] = std::to_string(unit);
    if (at.parityMember >= 0) cells[row][static_cast<std::size_t>(at.parityMember)] = "P";
  }
  return cells;
}

detect::DetectRequest ArraySetup::detectRequest() const {
  detect::DetectRequest r;
  for (const auto& row : rows_) r.members.push_back(row.name);
  r.vhd = source_ == MemberSource::VhdFiles;
  return r;
}

// Rebuilds rows in the candidate's order, reusing an existing row with the same name so its kind,
// size and error carry over. Each old row is used at most once, unmatched or missing names become
// missing rows, and old rows the candidate does not name are dropped.
void ArraySetup::apply(const detect::DetectCandidate& c) {
  std::vector<MemberRow> rows;
  std::vector<bool> used(rows_.size(), false);
  for (std::size_t i = 0; i < c.members.size(); ++i) {
    const std::string& name = c.members[i];
    MemberRow row;
    bool found = false;
    for (std::size_t k = 0; k < rows_.size() && !found; ++k)
      if (!used[k] && rows_[k].name == name && !FileReadSeekRaid::isMissingName(name)) {
        row = rows_[k];
        used[k] = found = true;
      }
    if (!found) {
      row.name = kMissingDiskName;
      row.kind = "missing";
    }
    row.offsetText = std::to_string(i < c.offsets.size() ? c.offsets[i] : 0);
    rows.push_back(std::move(row));
  }
  rows_ = std::move(rows);
  // chooseLevel must come before clickLayout, which ignores clicks unless level 5 is set; a
  // candidate stripe below 1 leaves the current stripe.
  chooseLevel(c.level);
  if (c.level == 5) clickLayout(c.layout);
  setStripe(c.stripe);
}

}  // namespace quarnel::app
