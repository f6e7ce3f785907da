// The inputs the fuzzers found faults with, replayed through the binary as a technician
// would run it: every listing mode, a save, the volume lists, an export, a carve. Each must
// end with an exit status of its own (0, 1 or 2), no sanitizer report and no crash.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

struct Kind {
  const char* folder;
  const char* fs;  // --fs of a volume kind; empty for the others
  std::vector<const char*> modes;
};

std::vector<std::vector<std::string>> commandsFor(const Kind& k, const std::string& input, const std::string& out) {
  const std::string folder = k.folder;
  if (folder == "partitions") return {{"volumes", "-m", input}, {"volumes", "-m", input, "--gpt"}};
  if (folder == "bootscan") return {{"volumes", "-m", input, "--scan"}, {"volumes", "-m", input, "--scan", "--no-skip"}};
  if (folder == "vhd") return {{"members", "-m", input}, {"export", "-m", input, "--out", out + "/disk.img"}};
  if (folder == "metadata") return {{"members", "-m", input}, {"detect", "-m", input, "-m", input}};
  if (folder == "signatures")
    return {{"signatures", "list", input},
            {"carve", "-m", input + ".disk", "--start", "0", "--fs", "raw", "--no-default", "--signatures", input,
             "--out", out}};
  std::vector<std::vector<std::string>> c;
  for (const char* mode : k.modes) {
    std::vector<std::string> ls = {"ls", "-m", input, "--start", "0", "--fs", k.fs, "--mode", mode, "-r", "--deleted"};
    if (std::string(mode) == "advanced") ls.insert(ls.end(), {"--candidate", "0", "--cluster-sectors", "8"});
    c.push_back(ls);
  }
  c.push_back({"save", "-m", input, "--start", "0", "--fs", k.fs, "--out", out});
  return c;
}

TEST(FuzzRegressions, EveryKeptInputEndsWithAStatus) {
  const Kind kinds[] = {{"ntfs", "ntfs", {"standard", "deep", "advanced"}},
                        {"fat", "fat32", {"standard", "advanced"}},
                        {"exfat", "exfat", {"standard", "advanced"}},
                        {"ext", "ext", {"standard"}},
                        {"hfs", "hfs+", {"standard", "deep"}},
                        {"partitions", "", {}},
                        {"bootscan", "", {}},
                        {"vhd", "", {}},
                        {"signatures", "", {}},
                        {"metadata", "", {}}};
  const fs::path root = fs::path(QUARNEL_SOURCE_DIR) / "tests" / "fuzz-regressions";
  int replayed = 0;
  for (const Kind& k : kinds) {
    if (!fs::is_directory(root / k.folder)) continue;
    for (const auto& entry : fs::directory_iterator(root / k.folder)) {
      if (entry.path().extension() != ".zst") continue;
      test::ScratchDir dir;
      // The VHD reader is chosen by the name, as the command line chooses it.
      const std::string input = dir.file(std::string("input") + (std::string(k.folder) == "vhd" ? ".vhd" : ".img"));
      ASSERT_EQ(std::system(("zstd -d -q -f '" + entry.path().string() + "' -o '" + input + "'").c_str()), 0);
      if (std::string(k.folder) == "signatures") {
        // The harness carves the definitions in their own bytes; a volume is a MiB at least.
        std::vector<std::uint8_t> disk = test::readFile(input);
        disk.resize(std::max<std::size_t>(disk.size(), 1 << 20));
        test::writeFile(input + ".disk", disk);
      }
      for (const auto& args : commandsFor(k, input, dir.file("out"))) {
        const test::RunResult r = test::runQuarnel(args);
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_TRUE(r.status >= 0 && r.status <= 2) << entry.path().filename() << ": " << line << "\n" << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << entry.path().filename() << ": " << line << "\n" << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << entry.path().filename() << ": " << line;
      }
      ++replayed;
    }
  }
  RecordProperty("replayed", replayed);
}

}  // namespace
}  // namespace quarnel
