/*
 * Helpers shared by the tests. They provide fixture and source paths, temporary directories that
 * are deleted on destruction, whole-file reads and writes, SHA-256 of buffers and files, parsing
 * of tab-separated listings, file mtimes as UTC text, and seeded random bytes. They also run the
 * program or other commands with stdin from /dev/null and stdout and stderr captured to files.
 * RunningQuarnel can instead send stdout through a small pipe, so a test can signal or inspect the
 * process while it runs, then call wait() to drain output and collect the exit status.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

// Passed to posix_spawnp so each child inherits the test's environment.
extern char** environ;

namespace quarnel::test {
namespace fs = std::filesystem;

std::string fixture(const std::string& name) { return std::string(QUARNEL_FIXTURE_DIR) + "/" + name; }
bool haveFixture(const std::string& name) { return fs::exists(fixture(name)); }

ScratchDir::ScratchDir() {
  std::string tmpl = (fs::temp_directory_path() / "quarnel-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp needs a writable, null-terminated template that ends in XXXXXX, which it replaces in
  // place.
  path_ = ::mkdtemp(buf.data());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string sha256Hex(const void* data, std::size_t n) {
  Sha256 h;
  h.update(static_cast<const std::uint8_t*>(data), n);
  return h.hex();
}

std::string sha256File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Sha256 h;
  std::vector<char> buf(1 << 16);
  // The last read is short, so read() returns false, but gcount() is still above zero and the
  // partial chunk is hashed. The next pass reads nothing and ends the loop.
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    h.update(reinterpret_cast<const std::uint8_t*>(buf.data()), static_cast<std::size_t>(in.gcount()));
  return h.hex();
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  // The text after the last tab is always added, so the result is never empty. For example,
  // "a\t\tb" gives "a", "" and "b", and a trailing tab gives a trailing empty field.
  fields.push_back(line.substr(start));
  return fields;
}

std::map<std::string, std::vector<std::string>> listingByPath(const std::string& tsv) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = splitTabs(line);
    // Lines without exactly five fields are skipped. The fifth field is the key, so a repeated
    // path keeps its last line.
    if (f.size() == 5) out[f[4]] = std::move(f);
  }
  return out;
}

std::string mtimeText(const std::string& path) {
  struct stat st {};
  // A file that cannot be stat'ed reads "absent" rather than failing.
  if (::stat(path.c_str(), &st) != 0) return "absent";
  char iso[32];
  std::tm tm{};
  gmtime_r(&st.st_mtime, &tm);
  // Seconds precision in UTC, for example 2000-01-02T03:04:05Z.
  std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return iso;
}

std::vector<std::vector<std::string>> groundTruth(const std::string& relativePath) {
  std::ifstream in(std::string(QUARNEL_SOURCE_DIR) + "/tests/fixtures/" + relativePath);
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    out.push_back(splitTabs(line));
  }
  return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  // Only the low 8 bits of each 32-bit draw are kept. The same seed and length always give the
  // same bytes.
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

namespace {

int spawnAndWait(const std::vector<std::string>& argv, const std::string& outPath,
                 const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0].
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // Returns -1 if the spawn failed or the child was ended by a signal, and the exit code
  // otherwise.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

RunningQuarnel::RunningQuarnel(const std::vector<std::string>& args, bool pipeOut) {
  std::vector<std::string> argv{QUARNEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps the read end out of the child. The adddup2 onto fd 1 leaves the child's copy
  // of the write end open.
  if (pipeOut && ::pipe2(fds, O_CLOEXEC) == 0) {
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    outFd_ = fds[0];
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, dir_.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, dir_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that reads see end-of-file once the child exits.
  if (fds[1] >= 0) ::close(fds[1]);
}

RunningQuarnel::~RunningQuarnel() {
  // A child that was never waited for is killed and reaped, so it does not outlive the test.
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
}

void RunningQuarnel::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

int RunningQuarnel::pending() const {
  int n = 0;
  // FIONREAD reports how many bytes sit unread in the pipe. Without a pipe the result is 0.
  if (outFd_ >= 0) ::ioctl(outFd_, FIONREAD, &n);
  return n;
}

RunResult RunningQuarnel::wait() {
  RunResult r;
  if (outFd_ >= 0) {
    char buf[65536];
    // The pipe is drained before waitpid. Otherwise a child blocked on a full pipe would never
    // exit.
    for (ssize_t n; (n = ::read(outFd_, buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  } else {
    r.out = "";
  }
  int status = 0;
  if (pid_ > 0) waitpid(pid_, &status, 0);
  waited_ = true;
  // -1 when the spawn failed or the child did not exit normally.
  r.status = pid_ > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (outFd_ < 0) r.out = slurp(dir_.file("out"));
  r.err = slurp(dir_.file("err"));
  return r;
}

RunResult runProgram(const std::vector<std::string>& argv) {
  ScratchDir tmp;
  RunResult r;
  // The output files live in a temporary directory that is removed when this function returns.
  r.status = spawnAndWait(argv, tmp.file("out"), tmp.file("err"));
  r.out = slurp(tmp.file("out"));
  r.err = slurp(tmp.file("err"));
  return r;
}

RunResult runQuarnel(const std::vector<std::string>& args) {
  ScratchDir tmp;
  std::vector<std::string> argv{QUARNEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r;
  r.status = spawnAndWait(argv, tmp.file("out"), tmp.file("err"));
  r.out = slurp(tmp.file("out"));
  r.err = slurp(tmp.file("err"));
  return r;
}

int runSplitter(const std::vector<std::string>& args) {
  ScratchDir tmp;
  // The splitter script runs under python3 from the source tree. Its output is discarded and only
  // the exit status is returned.
  std::vector<std::string> argv{"python3", std::string(QUARNEL_SOURCE_DIR) + "/tests/tools/raid_split.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawnAndWait(argv, tmp.file("out"), tmp.file("err"));
}

}  // namespace quarnel::test
