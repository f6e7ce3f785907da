// Text conversion: every name leaves a parser as UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bytes.h"

namespace quarnel {

// UTF-16 little-endian bytes (an odd last byte is ignored); unpaired surrogates become U+FFFD.
std::string utf16leToUtf8(ByteSpan bytes);
std::string utf16ToUtf8(std::u16string_view text);
// UTF-16 big-endian bytes, as HFS+ stores names.
std::string utf16beToUtf8(ByteSpan bytes);
// Code page 437, the OEM code page of FAT short names.
std::string cp437ToUtf8(std::string_view text);
void appendUtf8(std::string& out, char32_t c);

// The name with Unicode's simple case folding applied letter by letter, in canonical
// decomposition (ICU): two names that differ only in letter case, or in whether an accent is
// kept apart from its letter, fold alike. Bytes that are not UTF-8 stay as they are.
std::string foldedCase(std::string_view utf8);

// A file system's own up-case table (NTFS's $UpCase, exFAT's up-case table): the upper case of
// each UTF-16 unit, by the unit; units past its end are their own.
class UpcaseTable {
 public:
  explicit UpcaseTable(std::vector<char16_t> upper) : upper_(std::move(upper)) {}
  // What two names share when the file system takes them for one name: each letter through
  // the table, then canonical decomposition as foldedCase does.
  std::string key(std::string_view utf8) const;

 private:
  std::vector<char16_t> upper_;
};

// Whether a UTF-8 name matches a shell glob (fnmatch: * any run, ? one character, [...] a
// set, [!...] its complement), letter case ignored when asked.
bool globMatches(const std::string& glob, const std::string& name, bool ignoreCase);

}  // namespace quarnel
