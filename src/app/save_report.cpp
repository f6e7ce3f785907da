/*
 * Writes the save report as tab-separated lines: one header line, then one line per saved file.
 * Fields are escaped so that a tab, newline or backslash in a name cannot split or shift a line,
 * and unescapedField reverses the escaping.
 */
#include "app/save_report.h"

#include "platform/sha256.h"

namespace quarnel::app {

std::string escapedField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

std::string unescapedField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // A backslash that is not followed by t, n, r or another backslash, or that ends the text, is
    // kept as it is.
    if (text[i] != '\\' || (next != 't' && next != 'n' && next != 'r' && next != '\\')) {
      out += text[i];
      continue;
    }
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
    ++i;
  }
  return out;
}

SaveReport::SaveReport(OutputFile& file) : file_(file) { write("path\tsaved as\tsize\tsha256\tdeleted\tstatus\treason"); }

void SaveReport::saved(const SavedFileRecord& r) {
  std::string sha = r.sha256;
  // Files already present get their hash from the saved copy when no hash was given.
  if (sha.empty() && r.status == SavedFileRecord::Status::Existing) sha = sha256OfFile(r.savedPath);
  write(escapedField(r.volumePath) + "\t" + escapedField(r.savedPath.empty() ? "-" : r.savedPath) + "\t" + std::to_string(r.size) +
        "\t" + (sha.empty() ? "-" : sha) + "\t" + (r.deleted ? "1" : "0") + "\t" + savedStatusName(r.status) + "\t" +
        escapedField(r.reason.empty() ? "-" : r.reason));
}

void SaveReport::write(const std::string& line) {
  // After the first failed write, every later line is dropped and the first error is kept.
  if (failed_) return;
  const std::string l = line + "\n";
  if (!file_.write(ByteSpan(reinterpret_cast<const std::byte*>(l.data()), l.size()))) {
    failed_ = true;
    error_ = file_.error();
  }
}

}  // namespace quarnel::app
