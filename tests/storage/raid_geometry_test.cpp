#include "storage/raid_geometry.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// Virtual sector 1000 on four members with 128-sector stripes: K = 7, w = 104.
TEST(RaidGeometry, WorkedExamples) {
  RaidGeometry r0{0, 4, kLeftSymmetric, 128};
  SectorLocation a = mapSector(r0, 1000);
  EXPECT_EQ(a.member, 3);
  EXPECT_EQ(a.memberSector, 232);
  EXPECT_EQ(a.memberSector * 512, 118784);
  EXPECT_EQ((63 + a.memberSector) * 512, 151040);  // with a 63-sector member offset

  SectorLocation b = mapSector(r0, 2048);  // baseOffset 2048 * 512, offset 0
  EXPECT_EQ(b.member, 0);
  EXPECT_EQ(b.memberSector, 512);

  struct Case { std::int32_t layout, parity, data; };
  for (Case c : {Case{kRightAsymmetric, 2, 1}, Case{kLeftAsymmetric, 1, 2},
                 Case{kLeftSymmetric, 1, 3}}) {
    SectorLocation l = mapSector({5, 4, c.layout, 128}, 1000);
    EXPECT_EQ(l.memberSector, 360) << "layout " << c.layout;
    EXPECT_EQ(l.parityMember, c.parity) << "layout " << c.layout;
    EXPECT_EQ(l.member, c.data) << "layout " << c.layout;
  }
}

// Rows 0 to 3 of four members: which data unit (or P) each member holds.
TEST(RaidGeometry, LayoutTable) {
  const char* expected[4][4] = {
      {"P D0 D1 D2", "D3 P D4 D5", "D6 D7 P D8", "D9 D10 D11 P"},      // right asymmetric
      {"D0 D1 D2 P", "D3 D4 P D5", "D6 P D7 D8", "P D9 D10 D11"},      // left asymmetric
      {"D0 D1 D2 P", "D4 D5 P D3", "D8 P D6 D7", "P D9 D10 D11"},      // left symmetric
      {"P D0 D1 D2", "D5 P D3 D4", "D7 D8 P D6", "D9 D10 D11 P"},      // right symmetric
  };
  for (std::int32_t layout = 1; layout <= 4; ++layout) {
    RaidGeometry g{5, 4, layout, 8};
    for (std::int64_t row = 0; row < 4; ++row) {
      std::string cells[4];
      for (std::int64_t d = 0; d < 3; ++d) {
        std::int64_t unit = row * 3 + d;
        SectorLocation l = mapSector(g, unit * 8);
        EXPECT_EQ(l.memberSector, row * 8);
        cells[l.member] = "D" + std::to_string(unit);
        cells[l.parityMember] = "P";
      }
      std::string line = cells[0] + " " + cells[1] + " " + cells[2] + " " + cells[3];
      EXPECT_EQ(line, expected[layout - 1][row]) << "layout " << layout << " row " << row;
    }
  }
}

// RAID-6 rows of five members as md lays them out: each cell the data unit and its power of
// {02} in Q ("D8:0"), or P or Q. Q's order is not always the data order: md counts data
// members from the one after Q, DDF by member.
TEST(RaidGeometry, Raid6LayoutTable) {
  struct Case {
    std::int32_t layout;
    const char* rows[5];
  };
  const Case cases[] = {
      {kLeftSymmetric,
       {"Q D0:0 D1:1 D2:2 P", "D3:0 D4:1 D5:2 P Q", "D7:1 D8:2 P Q D6:0", "D11:2 P Q D9:0 D10:1",
        "P Q D12:0 D13:1 D14:2"}},
      {kLeftAsymmetric,
       {"Q D0:0 D1:1 D2:2 P", "D3:0 D4:1 D5:2 P Q", "D6:1 D7:2 P Q D8:0", "D9:2 P Q D10:0 D11:1",
        "P Q D12:0 D13:1 D14:2"}},
      {kRightAsymmetric,
       {"P Q D0:0 D1:1 D2:2", "D3:2 P Q D4:0 D5:1", "D6:1 D7:2 P Q D8:0", "D9:0 D10:1 D11:2 P Q",
        "Q D12:0 D13:1 D14:2 P"}},
      {kParityFirst,
       {"P Q D0:0 D1:1 D2:2", "P Q D3:0 D4:1 D5:2", "P Q D6:0 D7:1 D8:2", "P Q D9:0 D10:1 D11:2",
        "P Q D12:0 D13:1 D14:2"}},
      {kParityLast,
       {"D0:0 D1:1 D2:2 P Q", "D3:0 D4:1 D5:2 P Q", "D6:0 D7:1 D8:2 P Q", "D9:0 D10:1 D11:2 P Q",
        "D12:0 D13:1 D14:2 P Q"}},
      {kLeftSymmetric6,
       {"D0:0 D1:1 D2:2 P Q", "D4:0 D5:1 P D3:2 Q", "D8:0 P D6:1 D7:2 Q", "P D9:0 D10:1 D11:2 Q",
        "D12:0 D13:1 D14:2 P Q"}},
      {kRightAsymmetric6,
       {"P D0:0 D1:1 D2:2 Q", "D3:0 P D4:1 D5:2 Q", "D6:0 D7:1 P D8:2 Q", "D9:0 D10:1 D11:2 P Q",
        "P D12:0 D13:1 D14:2 Q"}},
      {kParityFirst6,
       {"P D0:0 D1:1 D2:2 Q", "P D3:0 D4:1 D5:2 Q", "P D6:0 D7:1 D8:2 Q", "P D9:0 D10:1 D11:2 Q",
        "P D12:0 D13:1 D14:2 Q"}},
      // DDF orders Q by member, P and Q taking their own places.
      {kDdfNContinue,
       {"D0:0 D1:1 D2:2 Q P", "D4:0 D5:1 Q P D3:4", "D8:0 Q P D6:3 D7:4", "Q P D9:2 D10:3 D11:4",
        "P D12:1 D13:2 D14:3 Q"}},
  };
  for (const Case& c : cases) {
    RaidGeometry g{6, 5, c.layout, 8};
    for (std::int64_t row = 0; row < 5; ++row) {
      std::string cells[5];
      for (std::int64_t d = 0; d < 3; ++d) {
        const std::int64_t unit = row * 3 + d;
        const SectorLocation l = mapSector(g, unit * 8 + 5);
        EXPECT_EQ(l.memberSector, row * 8 + 5);
        EXPECT_EQ(l.runSectors, 3);
        cells[l.member] = "D" + std::to_string(unit) + ":" + std::to_string(l.qSlot);
        cells[l.parityMember] = "P";
        cells[l.qMember] = "Q";
      }
      EXPECT_EQ(cells[0] + " " + cells[1] + " " + cells[2] + " " + cells[3] + " " + cells[4], c.rows[row])
          << "layout " << c.layout << " row " << row;
    }
  }
}

// RAID-10 as md's pictures draw it: each member's unit in the first rows, copies included.
// Far copies start half way down each member (64-sector members of 8-sector units).
TEST(RaidGeometry, Raid10LayoutTable) {
  struct Case {
    std::int32_t members, layout;
    std::vector<const char*> rows;
  };
  const Case cases[] = {
      {4, raid10Layout(2, 1, false), {"0 0 1 1", "2 2 3 3"}},
      {5, raid10Layout(2, 1, false), {"0 0 1 1 2", "2 3 3 4 4", "5 5 6 6 7"}},
      {3, raid10Layout(3, 1, false), {"0 0 0", "1 1 1"}},
      {4, raid10Layout(1, 2, false), {"0 1 2 3", "4 5 6 7", "8 9 10 11", "12 13 14 15", "3 0 1 2", "7 4 5 6"}},
      {5, raid10Layout(1, 2, false), {"0 1 2 3 4", "5 6 7 8 9", "10 11 12 13 14", "15 16 17 18 19", "4 0 1 2 3"}},
      {4, raid10Layout(1, 2, true), {"0 1 2 3", "3 0 1 2", "4 5 6 7", "7 4 5 6"}},
      {5, raid10Layout(1, 2, true), {"0 1 2 3 4", "4 0 1 2 3", "5 6 7 8 9"}},
  };
  for (const Case& c : cases) {
    RaidGeometry g{10, c.members, c.layout, 8, 64};
    std::vector<std::vector<std::string>> cells(8, std::vector<std::string>(static_cast<std::size_t>(c.members)));
    for (std::int64_t unit = 0; unit < raid10ArraySectors(g, 64) / 8; ++unit) {
      const SectorLocation l = mapSector(g, unit * 8);
      EXPECT_EQ(l.member, l.copyMember[0]);
      for (int i = 0; i < l.copyCount; ++i) {
        const auto row = static_cast<std::size_t>(l.copySector[static_cast<std::size_t>(i)] / 8);
        ASSERT_LT(row, cells.size()) << "layout " << c.layout << " unit " << unit;
        std::string& cell = cells[row][static_cast<std::size_t>(l.copyMember[static_cast<std::size_t>(i)])];
        EXPECT_TRUE(cell.empty()) << "two units on one place, layout " << c.layout << " unit " << unit;
        cell = std::to_string(unit);
      }
    }
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      std::string line;
      for (const auto& cell : cells[r]) line += (line.empty() ? "" : " ") + cell;
      EXPECT_EQ(line, c.rows[r]) << c.members << " members, layout " << c.layout << ", row " << r;
    }
  }
  // md's sizes: 64-sector members of 8-sector units give 4 * 8 / 2 units with two near copies.
  EXPECT_EQ(raid10ArraySectors({10, 4, raid10Layout(2, 1, false), 8}, 64), 128);
  EXPECT_EQ(raid10ArraySectors({10, 5, raid10Layout(2, 1, false), 8}, 64), 160);
  EXPECT_EQ(raid10ArraySectors({10, 5, raid10Layout(1, 2, false), 8}, 70), 160);
}

// RAID-1 lists every member as a copy; linear runs to each member's end.
TEST(RaidGeometry, MirrorsAndLinear) {
  const SectorLocation m = mapSector({1, 3, 0, 128}, 777);
  EXPECT_EQ(m.member, 0);
  EXPECT_EQ(m.memberSector, 777);
  ASSERT_EQ(m.copyCount, 3);
  EXPECT_EQ(m.copyMember[2], 2);
  EXPECT_EQ(m.copySector[2], 777);

  RaidGeometry lin{kLevelLinear, 3, 0, 128};
  lin.linearSectors = {100, 50, 30};
  struct Case { std::int64_t v; std::int32_t member; std::int64_t at, run; };
  for (Case c : {Case{0, 0, 0, 100}, Case{99, 0, 99, 1}, Case{100, 1, 0, 50}, Case{149, 1, 49, 1},
                 Case{150, 2, 0, 30}, Case{179, 2, 29, 1}}) {
    const SectorLocation l = mapSector(lin, c.v);
    EXPECT_EQ(l.member, c.member) << c.v;
    EXPECT_EQ(l.memberSector, c.at) << c.v;
    EXPECT_EQ(l.runSectors, c.run) << c.v;
  }
}

}  // namespace
}  // namespace quarnel
