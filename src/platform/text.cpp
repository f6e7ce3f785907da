/*
 * Converts names from UTF-16 in either byte order and from code page 437 into UTF-8, all through
 * appendUtf8, which turns out-of-range values and lone surrogates into U+FFFD. caseKey builds
 * comparison keys: each code point goes through a mapping, then ICU's canonical decomposition
 * (NFD) is applied to the whole name. The mapping is Unicode simple folding for foldedCase, or a
 * file system's own table for UpcaseTable::key. globMatches calls fnmatch under a UTF-8 locale
 * that is switched in for the calling thread only and switched back afterwards.
 */
#include "platform/text.h"

#include <fnmatch.h>
#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace quarnel {

void appendUtf8(std::string& out, char32_t c) {
  // Values past U+10FFFF and lone surrogates have no UTF-8 form, so they become the replacement
  // character U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte carries the length: U+00E9 becomes 0xC3 0xA9, its top bits (3) under 0xC0 and
    // its low six bits (0x29) under 0x80.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = U+1F600. Any other surrogate goes alone to appendUtf8 and comes out as U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, c);
  }
  return out;
}

namespace {
std::string utf16BytesToUtf8(ByteSpan bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Stepping by two while i + 1 is in range drops an odd last byte.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(bigEndian ? be16(bytes, i) : le16(bytes, i)));
  return utf16ToUtf8(units);
}
}  // namespace

std::string utf16leToUtf8(ByteSpan bytes) { return utf16BytesToUtf8(bytes, false); }
std::string utf16beToUtf8(ByteSpan bytes) { return utf16BytesToUtf8(bytes, true); }

std::string cp437ToUtf8(std::string_view text) {
  static constexpr char16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
      0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
      0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
      0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
      0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
      0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
      0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
      0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
      0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Bytes below 0x80 are taken as ASCII unchanged; the others index the table from 0x80.
    appendUtf8(out, c < 0x80 ? char32_t{c} : char32_t{kHigh[c - 0x80]});
  }
  return out;
}

namespace {

// Maps a name letter by letter (map: code point to code point), then puts it into canonical
// decomposition, so "Ń" typed composed meets the "N" and combining accent HFS+ keeps. Bytes
// that are not UTF-8 stay as they are, and the name unnormalised.
template <class Map>
std::string caseKey(std::string_view utf8, Map map) {
  std::u16string mapped;
  mapped.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  bool valid = true;
  std::string out;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one code point, or past an ill-formed sequence while setting c
    // negative; those bytes are copied into out unchanged, and the loop goes on after them.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      valid = false;
      out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    c = map(c);
    // out keeps the mapped name in UTF-8 and is the answer whenever the name cannot be normalised;
    // mapped holds the same name in UTF-16 for ICU.
    appendUtf8(out, static_cast<char32_t>(c));
    UChar units[2];
    std::int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, c);
    mapped.append(units, static_cast<std::size_t>(n));
  }
  // If any byte is not UTF-8, the letters are mapped but the name is not decomposed.
  if (!valid) return out;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return out;
  const auto mappedLength = static_cast<std::int32_t>(mapped.size());
  // Decomposition seldom grows a name more than threefold. If it does, ICU reports the length it
  // needs, and the buffer is resized to that length and the name normalised again.
  std::u16string decomposed(mapped.size() * 3 + 4, u'\0');
  std::int32_t n = unorm2_normalize(nfd, mapped.data(), mappedLength, decomposed.data(),
                                    static_cast<std::int32_t>(decomposed.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    decomposed.resize(static_cast<std::size_t>(n));
    n = unorm2_normalize(nfd, mapped.data(), mappedLength, decomposed.data(), n, &status);
  }
  if (U_FAILURE(status)) return out;
  // n is the decomposed length in UTF-16 units; the zero fill past it is cut off.
  decomposed.resize(static_cast<std::size_t>(n));
  return utf16ToUtf8(decomposed);
}

}  // namespace

std::string foldedCase(std::string_view utf8) {
  return caseKey(utf8, [](UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); });
}

std::string UpcaseTable::key(std::string_view utf8) const {
  // Code points beyond the BMP are stored as surrogate pairs, which the tables leave alone.
  return caseKey(utf8, [this](UChar32 c) {
    return static_cast<std::size_t>(c) < upper_.size() ? static_cast<UChar32>(upper_[static_cast<std::size_t>(c)]) : c;
  });
}

bool globMatches(const std::string& glob, const std::string& name, bool ignoreCase) {
  // fnmatch reads characters by the thread's locale: UTF-8, so "?" is one letter of a name.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // uselocale changes the locale for this thread alone and returns the locale to restore
  // afterwards.
  const locale_t before = utf8 ? ::uselocale(utf8) : static_cast<locale_t>(nullptr);
  // With flags 0, * and ? also match a slash or a leading dot. With ignoreCase, glob and name are
  // both folded the same way first.
  const bool match = ignoreCase ? ::fnmatch(foldedCase(glob).c_str(), foldedCase(name).c_str(), 0) == 0
                                : ::fnmatch(glob.c_str(), name.c_str(), 0) == 0;
  if (utf8) ::uselocale(before);
  return match;
}

}  // namespace quarnel
