/*
 * Checks an opened array for signs of a correct assembly and builds a hint when they are missing.
 * checkAssembly reads the first 4 KiB of the virtual disk and looks there for a known start
 * structure. For a RAID-5 with no missing member, it then XORs the same stripe unit of every
 * member on up to 64 rows spread over the disk. The share of data-holding rows whose XOR is zero
 * decides the parity part of the hint.
 */
#include "app/assembly_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/xor_spans.h"

namespace quarnel::app {
namespace {

constexpr int kSampleRows = 64;
constexpr int kParityShare = 90;  // % of sampled rows below which parity is said not to hold

// True when the bytes of text, without its terminator, sit at offset at and fit inside b; a text
// that would run past the end gives false.
bool has(const std::vector<std::byte>& b, std::size_t at, const char* text) {
  const std::size_t n = std::strlen(text);
  return at + n <= b.size() && std::memcmp(b.data() + at, text, n) == 0;
}

// A partition table, a boot sector of a kind the scans know, an ext superblock or an HFS+
// volume header in the first 4 KiB.
bool startLooksRight(const std::vector<std::byte>& b) {
  const auto u8 = [&](std::size_t at) { return static_cast<unsigned>(b[at]); };
  // Bytes 510 and 511 hold the 0x55 0xAA boot signature, and 1024+56 is the ext superblock magic
  // stored little-endian.
  if (u8(510) == 0x55 && u8(511) == 0xAA) return true;
  if (has(b, 3, "NTFS") || has(b, 3, "EXFAT") || has(b, 54, "FAT") || has(b, 82, "FAT32") || has(b, 512, "EFI PART"))
    return true;
  if (u8(1024 + 56) == 0x53 && u8(1024 + 57) == 0xEF) return true;
  return has(b, 1024, "H+") || has(b, 1024, "HX");
}

}  // namespace

AssemblyCheck checkAssembly(FileReadSeekRaid& raid) {
  AssemblyCheck c;
  // Fewer than two members are not checked: startLooksRight stays true and the hint stays empty.
  if (!raid.isOpen() || raid.memberCount < 2) return c;
  std::vector<std::byte> head(4096);
  raid.readAt(0, head);
  c.startLooksRight = startLooksRight(head);

  const bool missing = std::any_of(raid.memberNames.begin(), raid.memberNames.end(), FileReadSeekRaid::isMissingName);
  if (raid.raidLevel == 5 && !missing && raid.stripeSectors > 0) {
    // Rows per member: with a disk of 6,291,456 sectors, dataMembers giving 2 and a stripe of 128
    // sectors, rows = 6,291,456 / 2 / 128 = 24,576.
    const std::int64_t rows = raid.sizeSectors() / dataMembers(raid.geometry()) / raid.stripeSectors;
    const std::size_t unit = static_cast<std::size_t>(raid.stripeSectors) * 512;
    std::vector<std::byte> x(unit), piece(unit);
    for (int s = 0; s < kSampleRows && rows > 0; ++s) {
      // Samples spread evenly: with 24,576 rows, sample s reads row 384*s (0, 384, 768, ...); with
      // fewer than 64 rows some rows are read and counted more than once.
      const std::int64_t row = rows * s / kSampleRows;
      std::fill(x.begin(), x.end(), std::byte{0});
      bool data = false;
      for (std::size_t m = 0; m < raid.members.size(); ++m) {
        // Each member's unit starts at that member's own offset, so the same array row is compared
        // on every member.
        const std::int64_t at = (raid.memberOffsets[m] + row * raid.stripeSectors) * 512;
        raid.members[m]->readAt(at, piece);
        xorInto(x, piece);
        data = data || !allZero(piece);
      }
      if (!data) continue;  // an empty row holds whatever the layout
      ++c.sampledRows;
      if (allZero(x)) ++c.parityRows;
    }
  }
  // With no sampled row the share counts as 100, so the parity hint cannot fire; integer division
  // rounds down, e.g. 57 of 64 rows gives 89, below 90.
  const int share = c.sampledRows ? c.parityRows * 100 / c.sampledRows : 100;
  const std::string parity = c.sampledRows ? "parity holds on " + std::to_string(share) + " % of sampled rows" : "";
  if (!c.startLooksRight)
    c.hint = "no partition table or boot sector at sector 0 of the assembled disk" + (parity.empty() ? "" : ", " + parity) +
             ": check member order, stripe size, layout and offsets (quarnel detect proposes them)";
  else if (c.sampledRows && share < kParityShare)
    c.hint = parity + ": check that these are the array's members and their offsets (quarnel detect proposes them)";
  return c;
}

}  // namespace quarnel::app
