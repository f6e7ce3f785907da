// The carver on volumes built in memory: where starts and ends are seen, how long finds are,
// the skips, the size field, the block loop, the tree and the run's messages.
#include <gtest/gtest.h>

#include "raw/carver.h"
#include "raw/raw_test_support.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace rawtest = test::raw;

using Bytes = std::vector<std::uint8_t>;
// One MiB; the reads the run tests expect fall on its multiples, so the carver reads the volume in
// blocks of this size.
constexpr std::int64_t kMiB = 1048576;
const Bytes kJpgStart{0xFF, 0xD8, 0xFF};
const Bytes kJpgEnd{0xFF, 0xD9};

// An approximate size of 0 means none: a start with no end then runs to the next start of its
// kind, as WaitingStartsAreClosedInTurn shows.
SignatureDraft jpg(std::int64_t approx = 0) {
  SignatureDraft d;
  d.extension = "jpg";
  d.startSignature = kJpgStart;
  d.endSignature = kJpgEnd;
  d.approxSize = approx;
  d.category = "Images";
  return d;
}

// With no end signature a find's length comes from the approximate size, cut at the volume end,
// and a nonzero skip moves the scan on after each find.
SignatureDraft startOnly(Bytes start, std::int64_t approx, std::int64_t skip = 0) {
  SignatureDraft d;
  d.extension = "bin";
  d.startSignature = std::move(start);
  d.approxSize = approx;
  d.skipSize = skip;
  d.category = "Other";
  return d;
}

// "BM" and a 4-byte size at offset 2.
SignatureDraft sizeField(std::int32_t offset, std::int32_t bytes, std::int32_t header, bool includes,
                         std::int64_t approx) {
  // The size field's offset, width and header settings are the only parts that differ from a
  // start-only draft, so each case in CarveSizeField changes just these.
  SignatureDraft d = startOnly({0x42, 0x4D}, approx);
  d.extension = "bmp";
  d.sizeOffset = offset;
  d.sizeBytes = bytes;
  d.headerSize = header;
  d.sizeIncludesHeader = includes;
  return d;
}

// Least significant byte first, e.g. 9270 = 0x2436 gives {0x36, 0x24, 0, 0}.
Bytes le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

struct Carved {
  bool ok = false;
  myJpg carver;
  rawtest::RecordingReporter reporter;
  rawtest::RecordingTree tree;
};

// Each draft becomes a record numbered by its place in the list (records.size() before the push,
// so 0, 1, 2...). A negative byte count carves the whole volume; any other count limits the reader
// to that many bytes from offset 0.
std::unique_ptr<Carved> carve(rawtest::MemoryVolume& v, const std::vector<SignatureDraft>& drafts,
                              std::int64_t bytes = -1) {
  auto c = std::make_unique<Carved>();
  std::vector<SignatureRecord> records;
  for (const auto& d : drafts) records.push_back(rawtest::recordOf(d, records.size()));
  c->carver.addRecords(records);
  const std::uint64_t length = bytes < 0 ? v.size() : static_cast<std::uint64_t>(bytes);
  c->ok = c->carver.carveVolume(VolumeReader(v, 0, length), c->reporter, c->tree, test::noStop());
  return c;
}

// Only start and length, so the finds' names are left out of the comparison; the defaulted == lets
// EXPECT_EQ compare whole vectors.
struct Find {
  std::int64_t start, length;
  bool operator==(const Find&) const = default;
};
std::vector<Find> finds(const myJpg& c) {
  std::vector<Find> out;
  for (const auto& f : c.foundFiles) out.push_back({f.start, f.length});
  return out;
}
// Lets gtest print a Find in a failure message as {start, length} in place of raw bytes.
void PrintTo(const Find& f, std::ostream* os) { *os << "{" << f.start << ", " << f.length << "}"; }

TEST(CarveEnds, AnEndIsSeenAnywhereAfterItsStart) {
  struct Case {
    const char* name;
    std::int64_t end;
    std::int64_t approx;
    Find want;
    const char* findName;
  };
  // A length reaches the end signature's last byte: 1050112 + 2 - 1048576 = 1538. With an
  // approximate size of 1000, an end at 1049476 gives 902, but an end at 1050112 lies past it, so
  // the find is 1000 long.
  const Case cases[] = {
      {"end at a sector start", 1050112, 0, {1048576, 1538}, "1048576.jpg"},
      {"end inside a sector", 1050112 + 77, 0, {1048576, 1615}, "1048576.jpg"},
      {"end within the approximate size", 1049476, 1000, {1048576, 902}, "1048576.jpg"},
      {"no end within it: that size", 1050112, 1000, {1048576, 1000}, "1048576.jpg"},
      {"end right after the start's bytes", 1048579, 0, {1048576, 5}, "1048576.jpg"},
      // A definitions file may say anything: a size past every position is no limit.
      {"an approximate size of INT64_MAX", 1050112, INT64_MAX, {1048576, 1538}, "1048576.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rawtest::MemoryVolume v(2 * kMiB);
    v.put(1048576, kJpgStart);
    v.put(static_cast<std::size_t>(c.end), kJpgEnd);
    auto r = carve(v, {jpg(c.approx)});
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(finds(r->carver), (std::vector<Find>{c.want}));
    ASSERT_EQ(r->carver.foundFiles.size(), 1u);
    EXPECT_EQ(r->carver.foundFiles[0].name, c.findName);
  }
}

// The end's D9 byte is the first byte of block 1, so the length is kMiB + 1 - (kMiB - 4096) =
// 4097.
TEST(CarveEnds, AnEndRunningIntoTheNextBlockIsSeen) {
  rawtest::MemoryVolume v(2 * kMiB);
  v.put(kMiB - 4096, kJpgStart);
  v.put(kMiB - 1, kJpgEnd);  // FF is the last byte of block 0
  auto r = carve(v, {jpg()});
  EXPECT_EQ(finds(r->carver), (std::vector<Find>{{kMiB - 4096, 4097}}));
}

// With a size, 8000 + 2 - 0 = 8002 and 20000 + 2 - 4096 = 15906; without one, the first find stops
// at 4096 and the second is 8002 - 4096 = 3906.
TEST(CarveEnds, WaitingStartsAreClosedInTurn) {
  // Starts at 0 and 4096, ends at 8000 and 20000.
  auto planted = [] {
    rawtest::MemoryVolume v(64 * 1024);
    v.put(0, kJpgStart);
    v.put(4096, kJpgStart);
    v.put(8000, kJpgEnd);
    v.put(20000, kJpgEnd);
    return v;
  };
  {
    SCOPED_TRACE("with an approximate size the oldest start takes the first end");
    rawtest::MemoryVolume v = planted();
    EXPECT_EQ(finds(carve(v, {jpg(kMiB)})->carver), (std::vector<Find>{{0, 8002}, {4096, 15906}}));
  }
  {
    SCOPED_TRACE("without one a start's search stops at the next start");
    rawtest::MemoryVolume v = planted();
    EXPECT_EQ(finds(carve(v, {jpg()})->carver), (std::vector<Find>{{0, 4096}, {4096, 3906}}));
  }
}

TEST(CarveEnds, StartsWithoutAnEnd) {
  rawtest::MemoryVolume v(32 * 1024);
  v.put(0, kJpgStart);
  v.put(8192, kJpgStart);
  // Left waiting at the end of the run: up to the next start of the kind, or the volume end.
  EXPECT_EQ(finds(carve(v, {jpg(kMiB)})->carver), (std::vector<Find>{{0, 8192}, {8192, 24576}}));
  // The search ran out within the volume: the approximate size, each.
  EXPECT_EQ(finds(carve(v, {jpg(10000)})->carver), (std::vector<Find>{{0, 10000}, {8192, 10000}}));
}

// 513 is not a multiple of 512, so that copy of the signature is never looked at; the find at 4096
// takes the approximate size, 100.
TEST(CarveStarts, OnlySectorStartsAreExamined) {
  rawtest::MemoryVolume v(64 * 1024);
  v.put(512 + 1, {0x50, 0x4B, 0x03, 0x04});
  v.put(4096, {0x50, 0x4B, 0x03, 0x04});
  EXPECT_EQ(finds(carve(v, {startOnly({0x50, 0x4B, 0x03, 0x04}, 100)})->carver), (std::vector<Find>{{4096, 100}}));
}

// 0x2A acts as a wildcard byte here: at 0 and 512 the second and third drafts both match and the
// second, 20, wins; at 1024 only the fourth matches, giving 40.
TEST(CarveStarts, WildcardsOneByteSignaturesAndTheFirstDefinition) {
  rawtest::MemoryVolume v(64 * 1024);
  v.put(0, {0x47, 0x00, 0x46});
  v.put(512, {0x47, 0x99, 0x46});
  v.put(1024, {0x47, 0x99, 0x45});
  auto r = carve(v, {startOnly({0x47}, 10), startOnly({0x2A, 0x2A, 0x46}, 20), startOnly({0x47, 0x2A, 0x46}, 30),
                     startOnly({0x2A, 0x99, 0x45}, 40)});
  // The one-byte signature never matches; where two match, the earlier definition decides.
  EXPECT_EQ(finds(r->carver), (std::vector<Find>{{0, 20}, {512, 20}, {1024, 40}}));
}

// Starts are planted every 65536 bytes; a skip of 262144 leaves every fourth, a skip past the 1
// MiB block resumes at the next block, and 600 rounds to 512 so no planted start is passed.
TEST(CarveStarts, SkipStepsAfterAFind) {
  const Bytes sig{0x52, 0x61, 0x72, 0x21};
  struct Case {
    std::int64_t skip;
    std::vector<std::int64_t> starts;  // empty: every planted start
  };
  const Case cases[] = {
      {262144, {0, 262144, 524288, 786432, kMiB, kMiB + 262144, kMiB + 524288, kMiB + 786432}},
      {2097152, {0, kMiB}},  // a skip never goes past the end of its block
      {600, {}},  // rounded down to one sector: every start is found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    rawtest::MemoryVolume v(2 * kMiB);
    // Every 64 KiB across 2 MiB: 32 starts, each on a sector start.
    for (std::size_t at = 0; at < v.size(); at += 65536) v.put(at, sig);
    auto r = carve(v, {startOnly(sig, 4096, c.skip)});
    std::vector<std::int64_t> got;
    for (const auto& f : r->carver.foundFiles) {
      got.push_back(f.start);
      EXPECT_EQ(f.length, 4096);
    }
    std::vector<std::int64_t> want = c.starts;
    if (want.empty())
      for (std::int64_t at = 0; at < 2 * kMiB; at += 65536) want.push_back(at);
    EXPECT_EQ(got, want);
  }
}

// 100 read at offset 4 plus an 8-byte header gives 108. 0x80000000 is negative as a signed 32-bit
// value, and that case and the 2-byte one expect no find at all. An offset of 0, or a field ending
// past the first 512 bytes (510 + 4), falls back to the approximate size, 777.
TEST(CarveSizeField, TheSizeReadIsTheLength) {
  struct Case {
    const char* name;
    SignatureDraft def;
    std::size_t sizeAt;
    std::uint32_t size;
    std::vector<Find> want;
  };
  const Case cases[] = {
      {"size with its header", sizeField(2, 4, 54, true, 0), 2, 9270, {{4096, 9270}}},
      {"header added", sizeField(4, 4, 8, false, 0), 4, 100, {{4096, 108}}},
      {"capped by the approximate size", sizeField(2, 4, 0, true, 5000), 2, 9270, {{4096, 5000}}},
      {"not positive", sizeField(2, 4, 0, true, 5000), 2, 0x80000000u, {}},
      {"a 2-byte field is not read", sizeField(2, 2, 0, true, 5000), 2, 9270, {}},
      {"no offset: no size field", sizeField(0, 4, 0, true, 777), 2, 9270, {{4096, 777}}},
      {"beyond the first sector: none", sizeField(510, 4, 0, true, 777), 510, 9270, {{4096, 777}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rawtest::MemoryVolume v(64 * 1024);
    v.put(4096, {0x42, 0x4D});
    v.put(4096 + c.sizeAt, le32(c.size));
    EXPECT_EQ(finds(carve(v, {c.def})->carver), c.want);
  }
}

// The file at 0 ends at 1000, so the scan resumes at sector 1024 and the start at 512, inside it,
// is not found. A 1.5 MiB file ends in block 1, so the scan goes on from block 2 and block 1 is
// never read.
TEST(CarveSizeField, TheScanGoesOnAfterTheFile) {
  const auto def = sizeField(2, 4, 0, true, 0);
  auto plantAt = [](rawtest::MemoryVolume& v, std::size_t at, std::uint32_t size) {
    v.put(at, {0x42, 0x4D});
    v.put(at + 2, le32(size));
  };
  {
    SCOPED_TRACE("within the block: at the sector after the size");
    rawtest::MemoryVolume v(kMiB);
    plantAt(v, 0, 1000);
    plantAt(v, 512, 100);
    plantAt(v, 1024, 100);
    EXPECT_EQ(finds(carve(v, {def})->carver), (std::vector<Find>{{0, 1000}, {1024, 100}}));
  }
  {
    SCOPED_TRACE("past the block: from the block after the one it ends in");
    rawtest::MemoryVolume v(4 * kMiB);
    plantAt(v, 0, 1536 * 1024);
    plantAt(v, kMiB + 786432, 100);
    plantAt(v, 2 * kMiB, 100);
    auto r = carve(v, {def});
    EXPECT_EQ(finds(r->carver), (std::vector<Find>{{0, 1536 * 1024}, {2 * kMiB, 100}}));
    EXPECT_EQ(v.reads, (std::vector<std::int64_t>{0, 2 * kMiB, 3 * kMiB}));  // block 1 is not read
  }
}

// 3.5 MiB makes blocks 0 to 3, the last one partial; positions report one more than the last
// block. The start with no end in reach runs to the volume end: 3.5 MiB - (3 MiB + 256 KiB) =
// 262144.
TEST(CarveRun, BlocksProgressAndTheLastPartialBlock) {
  rawtest::MemoryVolume v(4 * kMiB);
  v.put(3 * kMiB + 262144, kJpgStart);  // in the last, partial block of a 3.5 MiB volume
  v.put(3 * kMiB + 524288 + 1000, kJpgEnd);  // past the volume: not seen
  auto r = carve(v, {jpg()}, 3 * kMiB + 524288);
  EXPECT_EQ(r->reporter.range.first, 0);
  EXPECT_EQ(r->reporter.range.second, 3);
  EXPECT_EQ(r->reporter.positions, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(v.reads, (std::vector<std::int64_t>{0, kMiB, 2 * kMiB, 3 * kMiB}));
  EXPECT_EQ(finds(r->carver), (std::vector<Find>{{3 * kMiB + 262144, 262144}}));
  EXPECT_EQ(r->reporter.messages, (std::vector<std::string>{"done.."}));
}

// Three drafts in two categories give one node each, in draft order; the 0x37 0x7A draft is never
// planted, so Other shows no count. Finds are named by their start and extension and numbered by
// their order in foundFiles.
TEST(CarveRun, FindsGoUnderTheirCategoryNodes) {
  rawtest::MemoryVolume v(64 * 1024);
  v.put(0, kJpgStart);
  v.put(700, kJpgEnd);
  v.put(4096, {0x89, 0x50});
  v.put(8192, kJpgStart);
  v.put(9000, kJpgEnd);
  SignatureDraft png = startOnly({0x89, 0x50}, 300);
  png.extension = "png";
  png.category = "Images";
  auto r = carve(v, {jpg(), startOnly({0x37, 0x7A}, 10), png});
  const auto& items = r->tree.items;
  ASSERT_EQ(items.size(), 6u);  // root, two categories, three finds
  EXPECT_EQ(items[0].text, "RAW RECOVERY ");
  EXPECT_EQ(items[0].parent, 0);
  EXPECT_EQ(items[1].text, "Images (3)");
  EXPECT_EQ(items[2].text, "Other");  // no finds, no count
  for (std::size_t i = 0; i < 3; ++i) {
    const FoundFile& f = r->carver.foundFiles[i];
    EXPECT_EQ(r->tree.at(f.item).parent, 2) << "every find under the shared Images node";
    EXPECT_EQ(r->tree.at(f.item).entry, static_cast<std::int64_t>(i));
    EXPECT_EQ(r->tree.at(f.item).text, f.name);
  }
  EXPECT_EQ(r->carver.foundFiles[1].name, "4096.png");
  EXPECT_EQ(r->carver.categoryCounts.at("Images"), 3);
}

// The approximate size of 1 MiB is cut to the 4096 bytes left before the volume end.
TEST(CarveRun, LengthsStopAtTheVolumeEnd) {
  rawtest::MemoryVolume v(kMiB);
  v.put(kMiB - 4096, {0x37, 0x7A});
  EXPECT_EQ(finds(carve(v, {startOnly({0x37, 0x7A}, kMiB)})->carver), (std::vector<Find>{{kMiB - 4096, 4096}}));
}

// A stop asked for before the run reads nothing yet still returns true and reports "done..". With
// no records added, carveVolume returns false before any read.
TEST(CarveRun, StopAndNothingToMatch) {
  {
    rawtest::MemoryVolume v(2 * kMiB);
    v.put(0, kJpgStart);
    Carved c;
    c.carver.addRecords({rawtest::recordOf(jpg())});
    JobControl stopped;
    stopped.requestStop();
    EXPECT_TRUE(c.carver.carveVolume(VolumeReader(v, 0, 2 * kMiB), c.reporter, c.tree, stopped));
    EXPECT_TRUE(v.reads.empty());
    EXPECT_TRUE(c.carver.foundFiles.empty());
    EXPECT_EQ(c.reporter.messages, (std::vector<std::string>{"done.."}));
  }
  {
    rawtest::MemoryVolume v(kMiB);
    Carved c;
    EXPECT_FALSE(c.carver.carveVolume(VolumeReader(v, 0, kMiB), c.reporter, c.tree, test::noStop()));
    EXPECT_EQ(c.reporter.messages, (std::vector<std::string>{"not properly initialized"}));
    EXPECT_TRUE(v.reads.empty());
  }
}

}  // namespace
}  // namespace quarnel
