#include "storage/file_read_seek_raid.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "platform/raw_file.h"
#include "storage/file_read_seek.h"
#include "storage/file_read_seek_vhd.h"
#include "storage/xor_spans.h"

#include <isa-l/erasure_code.h>

namespace quarnel {
namespace {

constexpr std::int64_t kProbeBytes = 1024 * 1024;
constexpr std::size_t kPrivHeadStart = 0x11B;  // big-endian 64-bit: data area start, sectors
constexpr std::size_t kPrivHeadSize = 0x123;   // big-endian 64-bit: data area size, sectors
// Sectors one batch of a read assembles; bounds the staging memory.
constexpr std::int64_t kBatchSectors = 8192;
// 2^48 sectors (128 PiB): a member size past it is a typing error, and sums of such would overflow.
constexpr std::int64_t kMostMemberSectors = std::int64_t{1} << 48;

}  // namespace

bool FileReadSeekRaid::isMissingName(const std::string& name) {
  static const std::string missing = kMissingDiskName;
  if (name.size() != missing.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != missing[i]) return false;
  return true;
}

RaidGeometry FileReadSeekRaid::geometry() const {
  if (opened_) return geometry_;
  RaidGeometry g;
  g.level = raidLevel == 1 || raidLevel == 5 || raidLevel == 6 || raidLevel == 10 || raidLevel == kLevelLinear
                ? raidLevel
                : 0;
  g.members = memberCount;
  g.layout = parityLayout;
  g.stripeSectors = stripeSectors;
  return g;
}

namespace {

std::string levelText(std::int32_t level) {
  return level == kLevelLinear ? std::string("a linear array") : "RAID-" + std::to_string(level);
}

}  // namespace

// The level's own limits on members, layout and losses; false with the reason.
bool FileReadSeekRaid::checkShape(std::size_t missing) {
  const std::int32_t n = memberCount;
  const std::int32_t level = raidLevel;
  if (level != 0 && level != 1 && level != 5 && level != 6 && level != 10 && level != kLevelLinear)
    return fail("RAID level " + std::to_string(level) + " is not supported (0, 1, 5, 6, 10 or linear)");
  if (level == 5 && n < 3)
    return fail("RAID-5 needs at least three members, " + std::to_string(n) + " given");
  if (level == 6 && n < 4)
    return fail("RAID-6 needs at least four members, " + std::to_string(n) + " given");
  if (level == 5 && (parityLayout < kRightAsymmetric || parityLayout > kRightSymmetric))
    return fail("unknown parity layout " + std::to_string(parityLayout));
  if (level == 6 && (parityLayout < kRightAsymmetric || parityLayout > kParityFirst6))
    return fail("unknown RAID-6 layout " + std::to_string(parityLayout));
  if (level == 10) {
    RaidGeometry g;
    g.layout = parityLayout;
    const int nc = nearCopies(g), fc = farCopies(g);
    if (nc < 1 || fc < 1 || (parityLayout >> 17) > 2 || (parityLayout >> 17) == 1)
      return fail("unknown RAID-10 layout " + std::to_string(parityLayout));
    if (nc * fc > n || nc * fc > kMaxCopies)
      return fail("RAID-10 with " + std::to_string(nc * fc) + " copies needs at least as many members, " +
                  std::to_string(n) + " given");
  }
  if ((level == 1 && n > kMaxCopies))
    return fail("RAID-1 of more than " + std::to_string(kMaxCopies) + " members is not supported");
  // Parity rebuilds one unit of a row (two with Q), never more: the rest would be invented.
  if (level == 5 && missing >= 2)
    return fail("RAID-5 can rebuild one missing member; " + std::to_string(missing) + " are missing");
  if (level == 6 && missing >= 3)
    return fail("RAID-6 can rebuild two missing members; " + std::to_string(missing) + " are missing");
  return true;
}

std::int64_t FileReadSeekRaid::linearSize(std::size_t i) const {
  if (i < memberSizes.size() && memberSizes[i] > 0) return memberSizes[i];
  if (members[i]->isMissing()) return 0;
  return members[i]->sizeSectors() - memberOffsets[i];
}

// RAID-10 units whose every copy is on a missing member read as unreadable; say which members.
void FileReadSeekRaid::noteLostUnits() {
  const RaidGeometry& g = geometry_;
  if (g.level != 10 || diskSectors_ == 0) return;
  // Copies repeat their pattern every n units of the first copy; far copies add the stride.
  const std::int64_t units = std::min<std::int64_t>(diskSectors_ / g.stripeSectors, 4LL * g.members);
  for (std::int64_t k = 0; k < units; ++k) {
    const SectorLocation loc = mapSector(g, k * g.stripeSectors);
    bool any = false;
    std::string which;
    for (std::int32_t c = 0; c < loc.copyCount; ++c) {
      const auto m = static_cast<std::size_t>(loc.copyMember[static_cast<std::size_t>(c)]);
      any = any || !members[m]->isMissing();
      which += (c ? " and " : "") + std::to_string(m);
    }
    if (any) continue;
    warnings_.push_back("members " + which + " are missing and hold every copy of some stripe units: "
                        "those read as unreadable (zeros)");
    return;
  }
}

// The members of a RAID-1 are copies; a row where they differ means one of them is stale.
void FileReadSeekRaid::compareCopies() {
  constexpr int kSamples = 64;
  constexpr std::int64_t kSampleSectors = 8;
  std::vector<std::size_t> present;
  for (std::size_t i = 0; i < members.size(); ++i)
    if (!members[i]->isMissing()) present.push_back(i);
  if (present.size() < 2 || diskSectors_ < kSampleSectors) return;
  std::vector<std::byte> first(kSampleSectors * kSectorSize), other(first.size());
  for (std::size_t j = 1; j < present.size(); ++j) {
    for (int k = 0; k < kSamples; ++k) {
      const std::int64_t at = (diskSectors_ - kSampleSectors) / (kSamples - 1) * k;
      members[present[0]]->readAt((memberOffsets[present[0]] + at) * kSectorSize, first);
      members[present[j]]->readAt((memberOffsets[present[j]] + at) * kSectorSize, other);
      if (first == other) continue;
      warnings_.push_back("members " + std::to_string(present[0]) + " and " + std::to_string(present[j]) +
                          " of the RAID-1 differ near sector " + std::to_string(at) + "; member " +
                          std::to_string(present[0]) + " is read");
      break;
    }
  }
}

bool FileReadSeekRaid::fail(const std::string& why) {
  lastError_ = why;
  opened_ = false;
  return false;
}

std::int64_t FileReadSeekRaid::probeMemberOffset(const std::string& name) {
  if (isMissingName(name)) return 0;
  std::unique_ptr<readWriteInterface> probe;
  if (vhdMembers || hasVhdExtension(name)) {
    auto vhd = std::make_unique<FileReadSeekVHD>();
    vhd->setReporter(&reporter());
    if (!vhd->open(name)) return 0;
    probe = std::move(vhd);
  } else {
    RawFile f;
    if (!f.open(name)) return 0;
    probe = std::make_unique<FileReadSeek>(std::move(f));
  }
  std::vector<std::byte> head(kProbeBytes);
  probe->readAt(0, head);
  for (std::size_t at = 0; at + kSectorSize <= head.size(); at += kSectorSize) {
    ByteSpan sector(head.data() + at, kSectorSize);
    if (!hasText(sector, 0, "PRIVHEAD")) continue;
    auto start = static_cast<std::int64_t>(be64(sector, kPrivHeadStart));
    auto size = static_cast<std::int64_t>(be64(sector, kPrivHeadSize));
    if (start < 0 || size < 0) return 0;  // a damaged header: let the user type the offset
    if (stripeSectors > 0 && start % stripeSectors != 0)
      start = (start / stripeSectors + 1) * stripeSectors;
    if (size != 0) memberDataSectors = size;
    return start;
  }
  return 0;
}

std::unique_ptr<readWriteInterface> FileReadSeekRaid::openMember(std::size_t index) {
  const std::string& name = memberNames[index];
  const bool vhd = vhdMembers || hasVhdExtension(name);
  std::string where = "member " + std::to_string(index) + " (" + name + ")";
  if (isMissingName(name)) {
    if (vhd) return std::make_unique<FileReadSeekVHD>(FileReadSeekVHD::missing());
    return std::make_unique<FileReadSeek>(FileReadSeek::missing());
  }
  if (vhd) {
    auto source = std::make_unique<FileReadSeekVHD>();
    source->setReporter(&reporter());
    if (!source->open(name)) {
      fail(where + ": " + source->lastError());
      return nullptr;
    }
    return source;
  }
  RawFile file;
  if (!file.open(name)) {
    reporter().warning(WarningKind::Refused, "invalid handle ...");
    fail(where + ": " + file.error());
    return nullptr;
  }
  return std::make_unique<FileReadSeek>(std::move(file));
}

bool FileReadSeekRaid::open(const std::string&) {
  baseOffset = 0;
  position = 0;
  opened_ = false;
  members.clear();
  currentMember = nullptr;
  warnings_.clear();
  diskSectors_ = 0;
  memberCount = static_cast<std::int32_t>(memberNames.size());

  const std::int32_t n = memberCount;
  if (n == 0) return fail("no members given");
  const auto missing = static_cast<std::size_t>(std::count_if(memberNames.begin(), memberNames.end(), isMissingName));
  if (!checkShape(missing)) return false;
  if (stripeSectors < 1) return fail("the stripe size must be at least one sector");
  if (memberOffsets.size() < memberNames.size()) memberOffsets.resize(memberNames.size(), 0);
  for (std::size_t i = 0; i < memberNames.size(); ++i)
    for (std::size_t j = i + 1; j < memberNames.size(); ++j)
      if (!isMissingName(memberNames[i]) && !isMissingName(memberNames[j]) && sameFile(memberNames[i], memberNames[j]))
        return fail("members " + std::to_string(i) + " and " + std::to_string(j) + " are the same device or file (" +
                    memberNames[j] + ")");
  for (std::size_t i = 0; i < memberSizes.size() && i < memberNames.size(); ++i)
    if (memberSizes[i] < 0 || memberSizes[i] > kMostMemberSectors)
      return fail("member " + std::to_string(i) + ": a size of " + std::to_string(memberSizes[i]) +
                  " sectors is not one a disk has");

  for (std::size_t i = 0; i < memberNames.size(); ++i) {
    if (memberOffsets[i] < 0)
      return fail("member " + std::to_string(i) + ": negative offset " +
                  std::to_string(memberOffsets[i]));
    auto member = openMember(i);
    if (!member) {
      members.clear();
      return false;
    }
    members.push_back(std::move(member));
  }

  // Every present member must hold its share past its offset; the shortest one ends the disk.
  std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
  std::int64_t longest = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i]->isMissing()) continue;
    std::int64_t avail = members[i]->sizeSectors() - memberOffsets[i];
    if (avail <= 0)
      return fail("member " + std::to_string(i) + " (" + memberNames[i] + "): offset " +
                  std::to_string(memberOffsets[i]) + " lies past its end (" +
                  std::to_string(members[i]->sizeSectors()) + " sectors)");
    shortest = std::min(shortest, avail);
    longest = std::max(longest, avail);
  }
  const bool anyPresent = longest > 0;
  // A linear array's members differ in size by nature; a size given for a member is its own.
  if (raidLevel == kLevelLinear) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::int64_t size = linearSize(i);
      if (size <= 0)
        return fail("linear: the size of missing member " + std::to_string(i) +
                    " is needed to place the members after it (--sizes)");
      if (!members[i]->isMissing() && size > members[i]->sizeSectors() - memberOffsets[i])
        warnings_.push_back("member " + std::to_string(i) + " (" + memberNames[i] + ") holds " +
                            std::to_string(members[i]->sizeSectors() - memberOffsets[i]) +
                            " sectors after its offset, fewer than the " + std::to_string(size) +
                            " given: the rest reads as unreadable");
    }
  } else if (anyPresent && shortest != longest) {
    for (std::size_t i = 0; i < members.size(); ++i)
      if (!members[i]->isMissing() && members[i]->sizeSectors() - memberOffsets[i] == shortest)
        warnings_.push_back("member " + std::to_string(i) + " (" + memberNames[i] + ") holds " +
                            std::to_string(shortest) + " sectors after its offset, fewer than "
                            "the others (" + std::to_string(longest) + "): the disk ends there");
  }

  if ((raidLevel == 0 || raidLevel == kLevelLinear) && missing > 0 && memberNames.size() > 1)
    warnings_.push_back(levelText(raidLevel) + " has no parity: the " +
                        (raidLevel == 0 ? "stripe units" : "sectors") + " of the missing member" +
                        std::string(missing > 1 ? "s" : "") + " read as zeros");
  RaidGeometry g;
  g.level = raidLevel;
  g.members = n;
  g.layout = parityLayout;
  g.stripeSectors = stripeSectors;
  const std::int64_t data = dataMembers(g);
  std::int64_t perMember = 0;
  if (memberDataSectors > 0) {
    perMember = memberDataSectors;
    if (anyPresent && perMember > shortest)
      warnings_.push_back("the dynamic-disk header gives " + std::to_string(perMember) +
                          " sectors per member, but a member holds only " +
                          std::to_string(shortest));
  } else if (anyPresent) {
    // Whole stripe units only, so that every sector of the disk maps inside every member; one
    // disk read as it is keeps its last partial stripe.
    perMember = raidLevel == 0 && members.size() == 1 ? shortest : shortest / stripeSectors * stripeSectors;
  }
  // Copies take the size the array uses on each member where it is given.
  std::int64_t given = 0;
  for (std::size_t i = 0; i < memberSizes.size() && i < members.size(); ++i)
    if (memberSizes[i] > 0) given = given == 0 ? memberSizes[i] : std::min(given, memberSizes[i]);
  switch (raidLevel) {
    case 1:
      diskSectors_ = given > 0 ? given : (anyPresent ? shortest : 0);
      break;
    case 10:
      g.memberSectors = given > 0 ? given : (anyPresent ? shortest : 0);
      diskSectors_ = raid10ArraySectors(g, g.memberSectors);
      break;
    case kLevelLinear:
      for (std::size_t i = 0; i < members.size(); ++i) {
        g.linearSectors.push_back(linearSize(i));
        diskSectors_ += g.linearSectors.back();
      }
      break;
    default:
      diskSectors_ = perMember * data;
      break;
  }
  geometry_ = std::move(g);
  currentMember = members.front().get();
  opened_ = true;
  lastError_.clear();
  noteLostUnits();
  if (raidLevel == 1) compareCopies();
  return true;
}

bool FileReadSeekRaid::seek(std::int64_t offset, int moveMethod) {
  if (!opened_) return false;
  std::int64_t target = resolveSeek(offset, moveMethod);
  if (target < 0) return false;
  position = target - baseOffset;
  SectorLocation loc = mapSector(geometry(), target / kSectorSize);
  currentMember = members[static_cast<std::size_t>(loc.member)].get();
  if (!currentMember->isMissing()) return true;
  return std::any_of(members.begin(), members.end(),
                     [](const auto& m) { return !m->isMissing(); });
}

bool FileReadSeekRaid::read(void* buffer, std::uint32_t byteCount) {
  const std::int64_t sectors = byteCount / kSectorSize;
  if (!opened_ || sectors == 0) return false;
  const std::int64_t at = position + baseOffset;
  if (at < 0) return false;
  // A remainder below one sector is not read and keeps its bytes.
  bool ok = readSectors(at / kSectorSize, sectors, static_cast<std::byte*>(buffer));
  position += sectors * kSectorSize;
  seek(position, 0);
  return ok;
}

bool FileReadSeekRaid::readAt(std::int64_t offset, MutableByteSpan out) {
  if (!opened_ || offset < 0) {
    std::fill(out.begin(), out.end(), std::byte{0});
    return false;
  }
  if (out.empty()) return true;
  if (offset % kSectorSize == 0 && out.size() % kSectorSize == 0)
    return readSectors(offset / kSectorSize, static_cast<std::int64_t>(out.size()) / kSectorSize,
                       out.data());
  // Unaligned: read the covering sectors and copy the part asked for.
  const std::int64_t first = offset / kSectorSize;
  const std::int64_t last = (offset + static_cast<std::int64_t>(out.size()) - 1) / kSectorSize;
  std::vector<std::byte> cover(static_cast<std::size_t>((last - first + 1) * kSectorSize));
  bool ok = readSectors(first, last - first + 1, cover.data());
  std::memcpy(out.data(), cover.data() + (offset - first * kSectorSize), out.size());
  return ok;
}

bool FileReadSeekRaid::readSectors(std::int64_t firstSector, std::int64_t count, std::byte* out) {
  bool ok = true;
  for (std::int64_t done = 0; done < count; done += kBatchSectors) {
    std::int64_t n = std::min(kBatchSectors, count - done);
    ok = readBatch(firstSector + done, n, out + done * kSectorSize) && ok;
  }
  return ok;
}

// One read per member: the run of member sectors the batch touches on that member (for a
// missing member's units, the same rows on every present member). The run is scattered
// straight into the output where it holds requested data and into staging elsewhere
// (parity, rows needed only for a rebuild); missing units are then XORed together from
// wherever the other members' sectors landed.
FileReadSeekRaid::BatchScratch& FileReadSeekRaid::scratch() {
  static thread_local BatchScratch s;
  return s;
}

bool FileReadSeekRaid::readBatch(std::int64_t firstSector, std::int64_t count, std::byte* out) {
  const RaidGeometry& g = geometry_;
  const std::size_t n = members.size();
  BatchScratch& s = scratch();
  if (s.staging.size() < n) s.staging.resize(n);
  s.pieces.clear();
  s.lo.assign(n, std::numeric_limits<std::int64_t>::max());
  s.hi.assign(n, -1);
  auto extend = [&](std::size_t m, std::int64_t from, std::int64_t to) {
    s.lo[m] = std::min(s.lo[m], from);
    s.hi[m] = std::max(s.hi[m], to);
  };
  bool anyPresent = false;
  for (const auto& m : members) anyPresent = anyPresent || !m->isMissing();
  const bool parity = raidLevel == 5 || raidLevel == 6;
  bool rebuild = false;  // some piece lies on a missing member and parity can rebuild it

  for (std::int64_t v = firstSector; v < firstSector + count;) {
    SectorLocation loc = mapSector(g, v);
    std::int64_t len = std::min(loc.runSectors, firstSector + count - v);
    // Copies: the first present one is read; where none is, the piece stays on a missing member.
    for (std::int32_t c = 0; c < loc.copyCount; ++c) {
      const auto m = static_cast<std::size_t>(loc.copyMember[static_cast<std::size_t>(c)]);
      if (members[m]->isMissing()) continue;
      loc.member = static_cast<std::int32_t>(m);
      loc.memberSector = loc.copySector[static_cast<std::size_t>(c)];
      break;
    }
    s.pieces.push_back({loc.member, loc.memberSector, len, v - firstSector});
    auto m = static_cast<std::size_t>(loc.member);
    if (!members[m]->isMissing()) {
      extend(m, loc.memberSector, loc.memberSector + len);
    } else if (parity) {
      rebuild = true;
      for (std::size_t p = 0; p < n; ++p)
        if (!members[p]->isMissing()) extend(p, loc.memberSector, loc.memberSector + len);
    }
    v += len;
  }

  // Per member, its pieces come in rising member-sector order: fill the gaps from staging.
  bool ok = true;
  s.segments.assign(n, {});
  for (std::size_t p = 0; p < n; ++p) {
    if (s.hi[p] < 0) continue;
    // Room for the sectors between the pieces only where they are read: to rebuild from.
    auto& stage = s.staging[p];
    if (rebuild) stage.resize(static_cast<std::size_t>((s.hi[p] - s.lo[p]) * kSectorSize));
    auto& segs = s.segments[p];
    std::int64_t cursor = s.lo[p];
    auto gapTo = [&](std::int64_t to) {
      if (to > cursor)
        segs.push_back({cursor, to - cursor, rebuild ? stage.data() + (cursor - s.lo[p]) * kSectorSize : nullptr, true});
      cursor = std::max(cursor, to);
    };
    for (const Piece& piece : s.pieces) {
      if (static_cast<std::size_t>(piece.member) != p) continue;
      gapTo(piece.memberSector);
      segs.push_back({piece.memberSector, piece.sectors, out + piece.outSector * kSectorSize, false});
      cursor = piece.memberSector + piece.sectors;
    }
    gapTo(s.hi[p]);
    // One read per run of the member's sectors; where nothing is rebuilt, the parity between
    // runs of data (or another copy's sectors) is not read at all.
    for (std::size_t i = 0; i < segs.size();) {
      if (!rebuild && segs[i].gap) {
        ++i;
        continue;
      }
      const std::int64_t from = segs[i].memberSector;
      std::int64_t to = from;
      s.parts.clear();
      for (; i < segs.size() && (rebuild || !segs[i].gap) && segs[i].memberSector == to; ++i) {
        s.parts.emplace_back(segs[i].data, static_cast<std::size_t>(segs[i].sectors * kSectorSize));
        to += segs[i].sectors;
      }
      if (!members[p]->readAt((memberOffsets[p] + from) * kSectorSize, s.parts)) {
        lastError_ = "member " + std::to_string(p) + " (" + memberNames[p] + "): " + members[p]->lastError();
        ok = false;
      }
    }
  }

  for (const Piece& piece : s.pieces) {
    if (!members[static_cast<std::size_t>(piece.member)]->isMissing()) continue;
    std::byte* dst = out + piece.outSector * kSectorSize;
    if (!parity) {
      std::memset(dst, 0, static_cast<std::size_t>(piece.sectors * kSectorSize));
      // Nothing to rebuild from: zeros, and the read says they are not data.
      lastError_ = raidLevel == 0 ? "member " + std::to_string(piece.member) + " is missing and a RAID-0 cannot rebuild it"
                   : raidLevel == kLevelLinear
                       ? "member " + std::to_string(piece.member) + " of the linear array is missing"
                       : "every copy of virtual sectors from " + std::to_string(firstSector + piece.outSector) +
                             " lies on a missing member";
      ok = false;
      continue;
    }
    if (raidLevel == 6) {
      if (!rebuildRaid6(piece.member, piece.memberSector, piece.memberSector + piece.sectors, dst)) ok = false;
      continue;
    }
    // Each sector is the XOR of the same sector on every present member: one pass over the
    // piece, stretch by stretch where every member's sector lies in one segment.
    const std::int64_t from = piece.memberSector, to = from + piece.sectors;
    for (std::int64_t a = from; a < to;) {
      std::int64_t b = to;
      s.sources.clear();
      for (std::size_t p = 0; p < n; ++p) {
        if (members[p]->isMissing()) continue;
        const auto& segs = s.segments[p];
        auto seg = std::upper_bound(segs.begin(), segs.end(), a,
                                    [](std::int64_t x, const Segment& g) { return x < g.memberSector; });
        if (seg == segs.begin()) continue;
        --seg;
        if (a >= seg->memberSector + seg->sectors) continue;
        s.sources.push_back(seg->data + (a - seg->memberSector) * kSectorSize);
        b = std::min(b, seg->memberSector + seg->sectors);
      }
      xorOf(MutableByteSpan(dst + (a - from) * kSectorSize, static_cast<std::size_t>((b - a) * kSectorSize)), s.sources);
      a = b;
    }
  }
  if (!anyPresent) {
    lastError_ = "no member is present to rebuild the missing ones from";
    ok = false;
  }
  return ok;
}

namespace {

unsigned char gfPow2(int e) {
  unsigned char v = 1;
  for (int i = 0; i < e; ++i) v = gf_mul(v, 2);
  return v;
}

}  // namespace

// A lost data unit D_x of a row is a sum over GF(2^8) of the row's present units: with P
// present and no other data lost, P plus the other data (plain XOR); with P lost too,
// (Q + sum g^j D_j) / g^x; with a second data unit D_y lost, from P_xy = D_x + D_y and
// Q_xy = g^x D_x + g^y D_y, D_x = (Q_xy + g^y P_xy) / (g^x + g^y).
bool FileReadSeekRaid::rebuildRaid6(std::int32_t member, std::int64_t from, std::int64_t to, std::byte* dst) {
  const RaidGeometry& g = geometry_;
  BatchScratch& s = scratch();
  const std::int64_t n = g.members, row = from / g.stripeSectors;
  // Each member's part in this row: its slot in Q for data, -1 for P, -2 for Q.
  std::vector<int> slot(static_cast<std::size_t>(n), 0);
  for (std::int64_t d = 0; d < n - 2; ++d) {
    const SectorLocation loc = mapSector(g, (row * (n - 2) + d) * g.stripeSectors);
    slot[static_cast<std::size_t>(loc.member)] = loc.qSlot;
    slot[static_cast<std::size_t>(loc.parityMember)] = -1;
    slot[static_cast<std::size_t>(loc.qMember)] = -2;
  }
  const auto gone = [&](std::int64_t m) { return members[static_cast<std::size_t>(m)]->isMissing(); };
  std::int64_t p = -1, q = -1, other = -1;
  for (std::int64_t m = 0; m < n; ++m) {
    const int sl = slot[static_cast<std::size_t>(m)];
    if (sl == -1) p = m;
    else if (sl == -2) q = m;
    else if (m != member && gone(m)) other = m;
  }
  const unsigned char gx = gfPow2(slot[static_cast<std::size_t>(member)]);
  s.sourceMembers.clear();
  s.coefficients.clear();
  auto use = [&](std::int64_t m, unsigned char c) {
    s.sourceMembers.push_back(static_cast<std::int32_t>(m));
    s.coefficients.push_back(c);
  };
  if (!gone(p) && other < 0) {
    for (std::int64_t m = 0; m < n; ++m)
      if (m != q && m != member) use(m, 1);
  } else if (gone(p)) {
    const unsigned char inv = gf_inv(gx);
    use(q, inv);
    for (std::int64_t m = 0; m < n; ++m)
      if (m != p && m != q && m != member) use(m, gf_mul(gfPow2(slot[static_cast<std::size_t>(m)]), inv));
  } else {
    const unsigned char gy = gfPow2(slot[static_cast<std::size_t>(other)]);
    const unsigned char c = gf_inv(gx ^ gy);
    use(q, c);
    use(p, gf_mul(c, gy));
    for (std::int64_t m = 0; m < n; ++m)
      if (m != p && m != q && m != member && m != other)
        use(m, gf_mul(c, gfPow2(slot[static_cast<std::size_t>(m)]) ^ gy));
  }
  const bool plain = std::all_of(s.coefficients.begin(), s.coefficients.end(), [](unsigned char c) { return c == 1; });
  const int k = static_cast<int>(s.coefficients.size());
  if (!plain) {
    s.tables.resize(static_cast<std::size_t>(32 * k));
    ec_init_tables(k, 1, s.coefficients.data(), s.tables.data());
  }
  for (std::int64_t a = from; a < to;) {
    std::int64_t b = to;
    s.sources.clear();
    for (std::int32_t m : s.sourceMembers) {
      const auto& segs = s.segments[static_cast<std::size_t>(m)];
      auto seg = std::upper_bound(segs.begin(), segs.end(), a,
                                  [](std::int64_t x, const Segment& g) { return x < g.memberSector; });
      if (seg == segs.begin() || a >= std::prev(seg)->memberSector + std::prev(seg)->sectors) {
        lastError_ = "RAID-6: member " + std::to_string(m) + " holds no sector " + std::to_string(a);
        std::memset(dst, 0, static_cast<std::size_t>((to - from) * kSectorSize));
        return false;
      }
      --seg;
      s.sources.push_back(seg->data + (a - seg->memberSector) * kSectorSize);
      b = std::min(b, seg->memberSector + seg->sectors);
    }
    std::byte* at = dst + (a - from) * kSectorSize;
    const auto bytes = static_cast<std::size_t>((b - a) * kSectorSize);
    if (plain) {
      xorOf(MutableByteSpan(at, bytes), s.sources);
    } else {
      auto** data = const_cast<unsigned char**>(reinterpret_cast<const unsigned char* const*>(s.sources.data()));
      auto* coding = reinterpret_cast<unsigned char*>(at);
      ec_encode_data(static_cast<int>(bytes), k, 1, s.tables.data(), data, &coding);
    }
    a = b;
  }
  return true;
}

bool FileReadSeekRaid::rotateMembers(std::string* nameWindow) {
  if (memberNames.size() < 2) return false;
  std::rotate(memberNames.begin(), memberNames.begin() + 1, memberNames.end());
  if (members.size() == memberNames.size()) {
    std::rotate(members.begin(), members.begin() + 1, members.end());
    currentMember = members.front().get();
  }
  if (nameWindow) *nameWindow = memberNames.front();
  return true;
}

}  // namespace quarnel
