// The array setup page without its widgets: the members in the making, the level, layout and
// stripe boxes as they stand, what Next checks and hands on, and the picture of the array the
// page draws. Rows are kept and shown in array order, as the picture draws the members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/array_settings.h"
#include "detect/detect.h"
#include "storage/raid_geometry.h"

namespace quarnel::app {

// The first page's choice, as the origin value the setup page gets.
enum class MemberSource { HardDisks = 1089, VhdFiles = 1090 };

inline constexpr const char* kNoLevelOrMembers =
    "either radio button not selected or files not in the table.. ";
// Only the last member may go, so the others keep their roles; the message says how to free
// another one.
inline constexpr const char* kTopmostOnly =
    "can delete the last member only (the bottom row): Move Down takes the selected one there";
inline constexpr const char* kNothingToRemove = "select the member to remove in the Selected list";
inline constexpr const char* kNotVhd = "not a vhd file";

struct MemberRow {
  std::string name;        // path, or "MISSING DISK"
  std::string offsetText;  // as typed; read when Next is pressed
  std::string kind;        // "block device", "raw image", "dynamic VHD", ... or "missing"
  std::int64_t sectors = 0;
  std::string error;       // why it could not be opened; empty when it could
};

// The stripe sizes offered, in sectors, and the one chosen at first.
const std::vector<std::int64_t>& stripeChoices();
inline constexpr std::int64_t kDefaultStripe = 128;

class ArraySetup {
 public:
  explicit ArraySetup(MemberSource source) : source_(source) {}
  MemberSource source() const { return source_; }
  const std::vector<MemberRow>& members() const { return rows_; }

  // A drive or an image file: its offset is probed (a dynamic-disk header), 0 when unread.
  void addDrive(const std::string& path);
  // A VHD file; a name that does not end in "vhd" is still added, with offset 0, and gives
  // kNotVhd to show.
  std::string addVhd(const std::string& path);
  void addMissing();
  // Only the last member may go: kTopmostOnly for any other row, kNothingToRemove for no row.
  std::string remove(int member);
  // Moves a member one place towards the start (-1) or the end (+1) of the array; its new
  // index, or the old one when it cannot move.
  int move(int member, int step);
  // Sets a member's offset text; an empty text changes nothing.
  void setOffsetText(int member, const std::string& text);

  // The level radio buttons: -1 (none), 0 or 5. RAID-0 clears every layout box; RAID-5
  // checks left-symmetric and leaves the others as they were.
  int level() const { return level_; }
  void chooseLevel(int level);
  // The layout boxes, by layout (1 to 4): clicking one leaves only it checked.
  bool layoutChecked(std::int32_t layout) const { return layouts_[index(layout)]; }
  bool layoutsEnabled() const { return level_ == 5; }
  void clickLayout(std::int32_t layout);
  // The layout Next takes: the first box checked in the order 1, 2, 3, 4; 0 when none is.
  std::int32_t layout() const;

  std::int64_t stripe() const { return stripe_; }
  void setStripe(std::int64_t sectors);

  // What Next checks: a level and at least one member, and every offset a whole number of
  // sectors. Empty when sound, else the message to show.
  std::string check() const;
  // The settings Next writes into the virtual disk; check() first.
  ArraySettings settings() const;

  // What Detect reads: the members as they stand, in any order.
  detect::DetectRequest detectRequest() const;
  // Takes a candidate of Detect: the members in its order (a lost one as a missing row,
  // missing rows it does not need dropped), its level, layout, stripe and offsets.
  void apply(const detect::DetectCandidate& candidate);

 private:
  static std::size_t index(std::int32_t layout) { return static_cast<std::size_t>(layout - 1) & 3; }
  MemberSource source_;
  std::vector<MemberRow> rows_;
  int level_ = -1;
  bool layouts_[4] = {false, false, false, false};
  std::int64_t stripe_ = kDefaultStripe;
};

// The array as configured, for the page to show before anything is read: the virtual disk's
// size and what the engine has to say of the members (a short member, a missing one), or why
// it cannot be opened.
struct ArrayPreview {
  bool opens = false;
  std::int64_t diskSectors = 0;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<bool> shortMember;  // per member: fewer sectors after its offset than the others
};
ArrayPreview previewArray(const ArraySetup& setup);

// Why Next must stay on the page: the settings' own problem, or why the members cannot be read
// as an array as they stand (a member of no bytes, one named twice, one gone since it was
// added). Empty when Next may go on.
std::string nextRefusal(const ArraySetup& setup);

// Detect's candidates as the page lists them, best first: the score (equal scores said as
// ties), the shape, the member order by file name, the missing member, the offsets, and all
// the evidence with the options the command line takes.
struct DetectRow {
  std::string score, shape, order, missing, offsets, details;
  bool tie = false;
};
std::vector<DetectRow> detectRows(const detect::DetectResult& result);

// The first rows of stripe units as the virtual disk maps them: cells[row][member] is the data
// unit's number ("0", "1", ...) or "P" for parity. Empty when the shape cannot be mapped (no
// level, no member, RAID-5 with fewer than three).
std::vector<std::vector<std::string>> stripeMap(const RaidGeometry& geometry, int rows);

}  // namespace quarnel::app
