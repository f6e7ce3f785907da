// The record of a save, one tab-separated line per file as it is handled, so a save that is
// stopped or cut short keeps the record of what it did. The command line's --report and the
// window's "write a save report" write the same file.
#pragma once

#include <string>
#include <string_view>

#include "platform/output_file.h"
#include "recovery/save_walk.h"

namespace quarnel::app {

// A tab, a line break or a backslash in a name written as \t, \n, \r or \\, so a name stays
// one field of one line (the report, the command line's tsv and text rows).
std::string escapedField(std::string_view text);
// The text escapedField wrote, back; a backslash before any other character stays.
std::string unescapedField(std::string_view text);

class SaveReport : public SaveLog {
 public:
  // Writes the header line at once.
  explicit SaveReport(OutputFile& file);
  void saved(const SavedFileRecord& r) override;
  // The first write that failed, and why; the lines after it are not written.
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  void write(const std::string& line);
  OutputFile& file_;
  bool failed_ = false;
  std::string error_;
};

// The name the window gives its report in the output folder.
inline constexpr const char* kSaveReportName = "quarnel-save-report.tsv";

}  // namespace quarnel::app
