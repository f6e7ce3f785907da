/*
 * Reads a raw file as a sector source, keeping a seek position for sequential reads and also
 * offering positioned reads that need no seek. A short or failed read zero-fills the rest of the
 * buffer and records why in lastError_. sizeSectors_ counts whole sectors only, so a trailing
 * partial sector is not counted.
 */
#include "storage/file_read_seek.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quarnel {

FileReadSeek::FileReadSeek(RawFile file) { adopt(std::move(file)); }

void FileReadSeek::adopt(RawFile file) {
  // Taking a new file resets the sequential position to zero, so later reads never continue at the
  // old file's offset.
  file_ = std::move(file);
  handle = file_.fd();
  filePos_ = 0;
  std::int64_t bytes = file_.size();
  sizeSectors_ = bytes > 0 ? bytes / kSectorSize : 0;
}

FileReadSeek FileReadSeek::missing() {
  FileReadSeek s;
  s.handle = kMissingHandle;
  return s;
}

bool FileReadSeek::open(const std::string& name) {
  RawFile f;
  if (!f.open(name)) {
    lastError_ = f.error();
    reporter().warning(WarningKind::Refused, "invalid handle ...");
    return false;
  }
  adopt(std::move(f));
  lastError_.clear();
  return true;
}

bool FileReadSeek::read(void* buffer, std::uint32_t byteCount) {
  if (byteCount == 0) return true;
  std::vector<std::byte> scratch(byteCount);
  std::int64_t got = file_.readAt(static_cast<std::uint64_t>(filePos_), scratch);
  if (got <= 0) {
    lastError_ = got < 0 ? file_.error() : "read past the end";
    return false;
  }
  // What was read, then zeros, to the full length.
  std::memcpy(buffer, scratch.data(), byteCount);
  // The position moves only by the bytes that arrived, so the next call resumes at the first byte
  // not read, while this call still reports the short read as a failure.
  filePos_ += got;
  return got == static_cast<std::int64_t>(byteCount);
}

bool FileReadSeek::seek(std::int64_t offset, int moveMethod) {
  std::int64_t target = -1;
  switch (moveMethod) {
    // Mode 0 counts from baseOffset, mode 1 from the absolute filePos_, and mode 2 from the file's
    // end; position keeps the target relative to baseOffset.
    case 0: target = offset + baseOffset; break;
    case 1: target = filePos_ + offset; break;
    case 2: target = file_.size() + offset; break;
    default: break;
  }
  if (target < 0 || !file_.isOpen()) return false;
  filePos_ = target;
  position = target - baseOffset;
  return true;
}

bool FileReadSeek::readAt(std::int64_t offset, MutableByteSpan out) {
  if (offset < 0) {
    std::fill(out.begin(), out.end(), std::byte{0});
    return false;
  }
  std::int64_t got = file_.readAt(static_cast<std::uint64_t>(offset), out);
  std::size_t valid = got > 0 ? static_cast<std::size_t>(got) : 0;
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(valid), out.end(), std::byte{0});
  if (valid < out.size()) {
    lastError_ = got < 0 ? file_.error() : "read past the end";
    return false;
  }
  return true;
}

bool FileReadSeek::readAt(std::int64_t offset, std::span<const MutableByteSpan> parts) {
  std::int64_t got = offset < 0 ? -1 : file_.readAt(static_cast<std::uint64_t>(offset), parts);
  std::size_t valid = got > 0 ? static_cast<std::size_t>(got) : 0;
  bool complete = true;
  for (const auto& p : parts) {
    // Bytes that arrived fill the parts in order. With 1500 bytes read into two parts of 1024
    // each, the first part keeps 1024, the second keeps 476 and has 548 zeroed, and complete
    // becomes false.
    std::size_t keep = std::min(valid, p.size());
    if (keep < p.size()) {
      std::fill(p.begin() + static_cast<std::ptrdiff_t>(keep), p.end(), std::byte{0});
      complete = false;
    }
    valid -= keep;
  }
  if (!complete) lastError_ = got < 0 ? file_.error() : "read past the end";
  return complete;
}

}  // namespace quarnel
