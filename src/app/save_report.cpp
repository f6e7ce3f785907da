#include "app/save_report.h"

#include "platform/sha256.h"

namespace quarnel::app {

namespace {

// A tab, a line break or a backslash in a name is written as \t, \n, \r or \\.
std::string field(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

}  // namespace

SaveReport::SaveReport(OutputFile& file) : file_(file) { write("path\tsaved as\tsize\tsha256\tdeleted\tstatus\treason"); }

void SaveReport::saved(const SavedFileRecord& r) {
  std::string sha = r.sha256;
  if (sha.empty() && r.status == SavedFileRecord::Status::Existing) sha = sha256OfFile(r.savedPath);
  write(field(r.volumePath) + "\t" + field(r.savedPath.empty() ? "-" : r.savedPath) + "\t" + std::to_string(r.size) +
        "\t" + (sha.empty() ? "-" : sha) + "\t" + (r.deleted ? "1" : "0") + "\t" + savedStatusName(r.status) + "\t" +
        field(r.reason.empty() ? "-" : r.reason));
}

void SaveReport::write(const std::string& line) {
  if (failed_) return;
  const std::string l = line + "\n";
  if (!file_.write(ByteSpan(reinterpret_cast<const std::byte*>(l.data()), l.size()))) {
    failed_ = true;
    error_ = file_.error();
  }
}

}  // namespace quarnel::app
