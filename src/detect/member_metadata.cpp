#include "detect/member_metadata.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "storage/raid_geometry.h"

namespace quarnel::detect {
namespace {

constexpr std::uint32_t kMdMagic = 0xA92B4EFC;
constexpr std::uint32_t kDdfHeader = 0xDE11DE11;
constexpr std::uint32_t kDdfConfig = 0xEEEEEEEE;
constexpr std::uint32_t kDdfDiskData = 0x33333333;

bool readBytes(readWriteInterface& m, std::int64_t offset, std::vector<std::byte>& out, std::size_t n) {
  out.assign(n, std::byte{0});
  return offset >= 0 && m.readAt(offset, MutableByteSpan(out));
}

std::string hex(ByteSpan s, std::size_t offset, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n && offset + i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[offset + i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// md's level numbers: -1 is linear; levels this program does not read become -2.
int ourLevel(int raw) {
  if (raw == -1) return kLevelLinear;
  return raw == 0 || raw == 1 || raw == 5 || raw == 6 || raw == 10 ? raw : -2;
}

int ourLayout(int level, std::uint32_t md) {
  return level == 5 || level == 6 || level == 10 ? layoutFromMd(level, md) : 0;
}

// The array's size from one member's share of it (the size md uses of each member); 0
// (unknown) where damaged fields make no sense or one member cannot tell, as for linear.
std::int64_t arrayOf(const MemberMetadata& m, std::int64_t used) {
  if (m.level < 0 || m.level == kLevelLinear || m.raidDisks <= 0 || used <= 0) return 0;
  if (m.chunkSectors > 0 && m.level != 1) used -= used % m.chunkSectors;
  RaidGeometry g(m.level, m.raidDisks, m.layout, std::max<std::int64_t>(1, m.chunkSectors));
  if (m.level == 10) {
    if (m.chunkSectors <= 0 || m.layout == 0 || nearCopies(g) * farCopies(g) > m.raidDisks) return 0;
    return raid10ArraySectors(g, used);
  }
  const int data = dataMembers(g);
  if (data <= 0 || used > std::numeric_limits<std::int64_t>::max() / data) return 0;
  return used * data;
}

bool readMd1(readWriteInterface& member, std::int64_t sectors, std::int64_t at, const char* version, MemberMetadata& m) {
  std::vector<std::byte> b;
  if (!readBytes(member, at, b, 4096)) return false;
  const ByteSpan s(b);
  if (le32(s, 0) != kMdMagic || le32(s, 4) != 1) return false;
  // Where the superblock says it lies must be where it was found: a copy inside the data
  // of another array (a nested or an old one) is not this member's.
  if (le64(s, 0x90) != static_cast<std::uint64_t>(at) / 512) return false;
  m.kind = std::string("md ") + version + " superblock";
  m.arrayId = hex(s, 0x10, 16);
  m.rawLevel = static_cast<std::int32_t>(le32(s, 0x48));
  m.level = ourLevel(m.rawLevel);
  m.layout = ourLayout(m.level, le32(s, 0x4C));
  m.chunkSectors = le32(s, 0x58);
  m.raidDisks = static_cast<int>(le32(s, 0x5C));
  // Data said to lie outside the member is a damaged field; its size is bounded by the member.
  if (le64(s, 0x80) >= static_cast<std::uint64_t>(sectors) || le64(s, 0x88) > static_cast<std::uint64_t>(sectors)) return false;
  m.dataOffset = static_cast<std::int64_t>(le64(s, 0x80));
  m.dataSectors = static_cast<std::int64_t>(le64(s, 0x88));
  m.events = le64(s, 0xC8);
  const std::uint32_t devNumber = le32(s, 0xA0);
  const std::uint32_t maxDev = le32(s, 0xDC);
  if (devNumber < maxDev && 0x100 + 2 * static_cast<std::size_t>(devNumber) + 2 <= s.size()) {
    const std::uint16_t role = le16(s, 0x100 + 2 * static_cast<std::size_t>(devNumber));
    m.faulty = role == 0xFFFE;
    m.role = role < 0xFF00 ? role : -1;
  }
  // The size each member gives the array: RAID-0 and linear use the whole data area.
  m.usedSectors = m.level == 0 || m.level == kLevelLinear ? m.dataSectors : static_cast<std::int64_t>(le64(s, 0x50));
  if (m.usedSectors < 0 || m.usedSectors > sectors) m.usedSectors = 0;
  m.arraySectors = arrayOf(m, m.usedSectors);
  return true;
}

bool readMd090(readWriteInterface& member, std::int64_t bytes, MemberMetadata& m) {
  constexpr std::int64_t kReserved = 65536;
  const std::int64_t at = (bytes & ~(kReserved - 1)) - kReserved;
  std::vector<std::byte> b;
  if (at < 0 || !readBytes(member, at, b, 4096)) return false;
  const ByteSpan s(b);
  const auto word = [&](std::size_t w) { return le32(s, 4 * w); };
  if (word(0) != kMdMagic || word(1) != 0 || word(2) != 90) return false;
  m.kind = "md 0.90 superblock";
  m.arrayId = hex(s, 4 * 5, 4) + hex(s, 4 * 13, 12);
  m.rawLevel = static_cast<std::int32_t>(word(7));
  m.level = ourLevel(m.rawLevel);
  m.raidDisks = static_cast<int>(word(10));
  m.events = (static_cast<std::uint64_t>(word(32 + 8)) << 32) | word(32 + 7);
  m.layout = ourLayout(m.level, word(64));
  m.chunkSectors = word(65) / 512;
  m.dataOffset = 0;
  m.dataSectors = static_cast<std::int64_t>(word(8)) * 2;  // size is in KiB
  // this_disk: number, major, minor, raid_disk, state (bit 0 faulty).
  const std::uint32_t raidDisk = word(992 + 3);
  const std::uint32_t state = word(992 + 4);
  m.faulty = (state & 1) != 0;
  m.role = !m.faulty && raidDisk < static_cast<std::uint32_t>(m.raidDisks) ? static_cast<int>(raidDisk) : -1;
  m.usedSectors = m.dataSectors;
  m.arraySectors = arrayOf(m, m.usedSectors);
  return true;
}

// DDF's RAID-5 and RAID-6 qualifiers: 0 rotating parity 0 with data restart, 2 parity N with
// data restart, 3 parity N with data continuation.
int layoutFromDdf(int level, int qualifier) {
  switch (qualifier) {
    case 0: return level == 6 ? kDdfZeroRestart : kRightAsymmetric;
    case 2: return level == 6 ? kDdfNRestart : kLeftAsymmetric;
    case 3: return level == 6 ? kDdfNContinue : kLeftSymmetric;
    default: return 0;
  }
}

// DDF's primary RAID levels this reads: 0x00, 0x01, 0x05, 0x06 (RAID-10 and spans are two
// levels deep in DDF and stay unread).
int levelFromDdf(int raw) { return raw == 0 || raw == 1 || raw == 5 || raw == 6 ? raw : -2; }

bool readDdf(readWriteInterface& member, std::int64_t sectors, MemberMetadata& m) {
  std::vector<std::byte> anchor;
  if (sectors < 2 || !readBytes(member, (sectors - 1) * 512, anchor, 512)) return false;
  const ByteSpan a(anchor);
  if (be32(a, 0) != kDdfHeader || u8(a, 0x70) != 0) return false;
  const std::int64_t header = static_cast<std::int64_t>(be64(a, 0x60));
  std::vector<std::byte> hb;
  if (header <= 0 || header >= sectors || !readBytes(member, header * 512, hb, 512)) return false;
  const ByteSpan h(hb);
  if (be32(h, 0) != kDdfHeader) return false;
  m.kind = "DDF";
  m.arrayId = hex(h, 0x08, 24);
  const std::uint16_t maxPrimary = be16(h, 0x88);
  const std::uint16_t recordSectors = be16(h, 0x86);
  const std::uint32_t configStart = be32(h, 0xD8), configLength = be32(h, 0xDC);
  const std::uint32_t diskDataStart = be32(h, 0xE0);
  // This disk's reference, from its Physical Disk Data.
  std::vector<std::byte> pdd;
  if (!readBytes(member, (header + diskDataStart) * 512, pdd, 512) || be32(ByteSpan(pdd), 0) != kDdfDiskData)
    return true;
  const std::uint32_t reference = be32(ByteSpan(pdd), 0x20);
  // Every virtual disk's configuration record that names this disk: the first fills m, the
  // others m.more.
  if (recordSectors == 0 || recordSectors > 256 || maxPrimary == 0 || configLength > 65536) return true;
  bool first = true;
  m.noVirtualDisk = true;
  for (std::uint32_t at = 0; at + recordSectors <= configLength; at += recordSectors) {
    std::vector<std::byte> rb;
    if (!readBytes(member, (header + configStart + at) * 512, rb, static_cast<std::size_t>(recordSectors) * 512)) break;
    const ByteSpan r(rb);
    if (be32(r, 0) != kDdfConfig) continue;
    ++m.virtualDisks;
    const int count = be16(r, 0x40);
    const std::size_t sequence = 0x200, starts = sequence + 4 * static_cast<std::size_t>(maxPrimary);
    for (int k = 0; k < count && k < maxPrimary; ++k) {
      if (!fits(r, starts + 8 * static_cast<std::size_t>(k), 8) || be32(r, sequence + 4 * static_cast<std::size_t>(k)) != reference)
        continue;
      // A start outside the disk is a damaged record.
      if (be64(r, starts + 8 * static_cast<std::size_t>(k)) >= static_cast<std::uint64_t>(sectors)) continue;
      MemberMetadata other;
      other.kind = m.kind;
      MemberMetadata& v = first ? m : other;
      v.arrayId = hex(r, 0x08, 24);
      v.rawLevel = u8(r, 0x43);
      v.level = levelFromDdf(v.rawLevel);
      v.layout = v.level == 5 || v.level == 6 ? layoutFromDdf(v.level, u8(r, 0x44)) : 0;
      v.chunkSectors = std::int64_t{1} << (u8(r, 0x42) & 31);
      v.raidDisks = count;
      v.role = k;
      v.dataOffset = static_cast<std::int64_t>(be64(r, starts + 8 * static_cast<std::size_t>(k)));
      v.dataSectors = static_cast<std::int64_t>(be64(r, 0x48));
      v.usedSectors = v.dataSectors;
      v.arraySectors = static_cast<std::int64_t>(be64(r, 0x50));
      v.events = be32(r, 0x24);
      if (!first) m.more.push_back(std::move(other));
      first = false;
      m.noVirtualDisk = false;
      break;
    }
  }
  return true;
}

}  // namespace

MemberMetadata readMemberMetadata(readWriteInterface& member) {
  MemberMetadata m;
  const std::int64_t sectors = member.sizeSectors();
  if (sectors <= 0 || member.isMissing()) return m;
  const std::int64_t bytes = sectors * 512;
  if (readMd1(member, sectors, 4096, "1.2", m) || readMd1(member, sectors, 0, "1.1", m)) return m;
  // 1.0 sits at the end: 8 KiB from it, on a 4 KiB boundary.
  if (sectors > 16 && readMd1(member, sectors, ((sectors - 16) & ~std::int64_t{7}) * 512, "1.0", m)) return m;
  if (readMd090(member, bytes, m)) return m;
  readDdf(member, sectors, m);
  return m;
}

std::string metadataText(const MemberMetadata& m) {
  if (!m.found()) return "no array metadata";
  if (m.noVirtualDisk)
    return m.kind + (m.virtualDisks == 0 ? " container without an array" : " container, in none of its arrays");
  std::string s = m.kind;
  if (m.role >= 0) s += ", role " + std::to_string(m.role) + " of " + std::to_string(m.raidDisks);
  else s += m.faulty ? ", failed member" : ", spare or unknown role";
  if (m.level == kLevelLinear) {
    s += ", linear";
  } else if (m.level >= 0) {
    s += ", RAID-" + std::to_string(m.level);
    if ((m.level == 5 || m.level == 6 || m.level == 10) && m.layout != 0) s += " " + layoutText(m.level, m.layout);
  } else if (m.rawLevel >= 0) {
    s += ", level " + std::to_string(m.rawLevel) + " (not one this program reads)";
  }
  if (m.chunkSectors > 0) s += ", chunk " + std::to_string(m.chunkSectors) + " sectors";
  s += ", data at sector " + std::to_string(m.dataOffset);
  if ((m.level == 1 || m.level == 10 || m.level == kLevelLinear) && m.usedSectors > 0)
    s += ", " + std::to_string(m.usedSectors) + " sectors used";
  if (m.arraySectors > 0) s += ", array " + std::to_string(m.arraySectors) + " sectors";
  s += ", events " + std::to_string(m.events);
  return s;
}

}  // namespace quarnel::detect
