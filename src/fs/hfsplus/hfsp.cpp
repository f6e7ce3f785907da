/*
 * Parses one HFS+ or HFSX volume into a CNID-keyed map of catalog entries linked into a folder
 * tree, and streams data forks back out. parse sets the order: the volume header gives the block
 * size. Then either the extents-overflow and catalog B-trees are listed through their forks, or
 * catalog leaf nodes are found by scanning the whole volume. Leaf records become HfsEntryRecords
 * in map_, linkEntries threads them into firstChild/nextSibling chains, and fillTreeRoots picks
 * the root's children. Extents past a fork's eighth are found only through overflowMap_, which
 * readExtentsOverflow fills.
 */
#include "fs/hfsplus/hfsp.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "fs/record_volume.h"
#include "storage/extent_stream.h"

namespace quarnel {
namespace {

// listNodes reads the tree file in pieces of this many bytes, a whole number of nodes each: 1 MiB
// over 4096-byte nodes is 256 nodes.
constexpr std::uint64_t kReadChunk = 1 << 20;
// scanCatalogLeaves reads the volume in 50 MiB pieces and steps by the block size, or by
// kScanStepUnknown when none is known. It reads up to kLargestNode extra bytes per piece when the
// catalog node size is unknown.
constexpr std::uint64_t kScanChunk = 52428800;  // 50 MiB
constexpr std::uint64_t kScanStepUnknown = 512;
constexpr std::uint64_t kLargestNode = 32768;
constexpr std::uint64_t kHeaderProbe = 512;  // node 0's descriptor and header record fit in it

std::string printed(const char* format, long long a) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}

std::string printed(const char* format, long long a, long long b) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// Summed in 64 bits, so eight full 32-bit counts cannot wrap.
std::uint64_t blocksIn(const std::vector<hfs::Extent>& extents) {
  std::uint64_t n = 0;
  for (const hfs::Extent& e : extents) n += e.count;
  return n;
}

}  // namespace

HFSP::HFSP(readWriteInterface& disk, const VolumeRecord& record, Reporter& reporter)
    : volume_(volumeReaderFor(disk, record)), reporter_(reporter) {}

bool HFSP::takeStop() { return job_->shouldStop(); }

bool HFSP::readVolume(std::uint64_t position, MutableByteSpan out) const {
  return volume_.read(position, out).complete();
}

// Maps fork bytes [offset, offset + out.size()) to volume bytes by walking the extents in fork
// order; out is zeroed first, so whatever is not read stays zero. With 4096-byte blocks and
// extents {100,2},{300,3}, offset 10000 lies past the first extent's 8192 bytes, so into is 1808
// and the read starts at volume byte 300*4096+1808. Returns false when a read fails or the extents
// end before out is full.
bool HFSP::readFork(const std::vector<hfs::Extent>& extents, std::uint64_t offset, MutableByteSpan out) {
  std::fill(out.begin(), out.end(), std::byte{0});
  std::uint64_t forkPos = 0;
  std::size_t done = 0;
  bool ok = true;
  for (const hfs::Extent& e : extents) {
    if (done == out.size()) break;
    const std::uint64_t bytes = std::uint64_t{e.count} * blockSize_;
    const std::uint64_t want = offset + done;
    if (want < forkPos + bytes) {
      const std::uint64_t into = want - forkPos;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - into, out.size() - done));
      ok &= readVolume(std::uint64_t{e.start} * blockSize_ + into, out.subspan(done, piece));
      done += piece;
    }
    forkPos += bytes;
  }
  return ok && done == out.size();
}

bool HFSP::readVolumeHeader() {
  std::vector<std::byte> buf(hfs::kVolumeHeaderSize);
  readVolume(hfs::kVolumeHeaderOffset, buf);
  header_ = hfs::VolumeHeader::decode(buf);
  // A block size that is out of range or not a power of two is kept as 0, which the later steps
  // treat as unknown.
  blockSize_ = hfs::validBlockSize(header_.blockSize) ? header_.blockSize : 0;
  return true;
}

// Lists the nodes with a valid kind and at least one record, numbered by their place in the fork.
// Returns false when node 0, the header node, is unusable.
bool HFSP::listNodes(Tree& tree, std::vector<hfs::HfsNodeInfo>& nodes, bool progress) {
  nodes.clear();
  if (blockSize_ == 0 || tree.extents.empty()) return false;
  std::vector<std::byte> probe(kHeaderProbe);
  readFork(tree.extents, 0, probe);
  const hfs::NodeDescriptor d0 = hfs::NodeDescriptor::decode(probe);
  const hfs::HeaderRecord h = hfs::HeaderRecord::decode(probe);
  if (!d0.validKind() || d0.recordCount == 0 || !hfs::validNodeSize(h.nodeSize)) return false;
  tree.nodeSize = h.nodeSize;
  // The header's count is bounded by what the file's extents hold.
  tree.totalNodes = std::min<std::uint64_t>(h.totalNodes, blocksIn(tree.extents) * blockSize_ / h.nodeSize);
  if (progress) reporter_.progressRange(0, static_cast<std::int64_t>(tree.totalNodes));
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, kReadChunk / tree.nodeSize);
  std::vector<std::byte> buf;
  for (std::uint64_t first = 0; first < tree.totalNodes; first += perChunk) {
    if (takeStop()) break;  // the nodes read so far are kept
    if (progress) reporter_.progressPosition(static_cast<std::int64_t>(first));
    const std::uint64_t count = std::min(perChunk, tree.totalNodes - first);
    buf.assign(count * tree.nodeSize, std::byte{0});
    readFork(tree.extents, first * tree.nodeSize, buf);
    for (std::uint64_t i = 0; i < count; ++i) {
      ByteSpan node = ByteSpan(buf).subspan(i * tree.nodeSize, tree.nodeSize);
      const hfs::NodeDescriptor d = hfs::NodeDescriptor::decode(node);
      if (!d.validKind() || d.recordCount == 0) continue;
      hfs::HfsNodeInfo info;
      info.nodeNumber = first + i;
      info.kind = d.kind;
      info.height = d.height;
      info.recordCount = d.recordCount;
      info.nodeSize = tree.nodeSize;
      info.offsets = hfs::recordOffsets(node, d.recordCount);
      nodes.push_back(std::move(info));
    }
  }
  return true;
}

// In scan mode info.position is the node's volume byte offset; otherwise the node is read from the
// catalog fork by its number.
bool HFSP::readNode(const hfs::HfsNodeInfo& info, std::vector<std::byte>& node) {
  node.assign(info.nodeSize, std::byte{0});
  if (scanMode_) return readVolume(info.position, node);
  return readFork(catalog_.extents, info.nodeNumber * info.nodeSize, node);
}

// Fills overflowMap_ from the extents-overflow leaves, keyed by (file ID, start block).
// overflowExtents looks records up by that key, and emplace keeps the first record met for a key.
bool HFSP::readExtentsOverflow() {
  overflowMap_.clear();
  extents_.extents = hfs::usedExtents(header_.extentsFile.extents);
  if (!listNodes(extents_, extentNodes_, false)) return false;
  std::vector<std::byte> node;
  for (const hfs::HfsNodeInfo& info : extentNodes_) {
    if (info.kind != hfs::kLeafNode) continue;
    node.assign(info.nodeSize, std::byte{0});
    readFork(extents_.extents, info.nodeNumber * info.nodeSize, node);
    for (std::size_t k = 0; k < info.offsets.size(); ++k) {
      hfs::OverflowRecord r;
      if (!hfs::decodeOverflowRecord(node, info.offsets[k], hfs::recordEnd(node, info.offsets, k), r)) continue;
      // Resource-fork records share the keys; only the data fork is saved.
      if (r.forkType == hfs::kDataFork) overflowMap_.emplace(std::make_pair(r.fileId, r.startBlock), r);
    }
  }
  return true;
}

bool HFSP::readCatalogNodes() {
  // When the eight header extents hold fewer blocks than totalBlocks, the rest comes from
  // overflowMap_, so readExtentsOverflow must run first. A missing piece only shortens the
  // catalog, since listNodes caps the node count at what the extents hold.
  catalog_.extents = hfs::usedExtents(header_.catalogFile.extents);
  std::uint64_t listed = blocksIn(catalog_.extents);
  if (listed < header_.catalogFile.totalBlocks)
    overflowExtents(hfs::kCatalogFileId, listed, header_.catalogFile.totalBlocks, catalog_.extents);
  if (!listNodes(catalog_, catalogNodes_, true)) return false;
  // When the walk succeeds, catalogNodes_ holds only the reached leaves, in key order.
  keepLiveLeaves();
  return true;
}

// A freed node keeps the records it held, and an older copy of a record may sit in one: the
// live catalog is what the tree reaches from its root, leaf by leaf in key order. When the
// root leads nowhere the leaves' forward links from the first leaf are followed; when they
// fail too, every node stays (with a warning), as nothing better is known.
void HFSP::keepLiveLeaves() {
  // Nodes that listNodes skipped are absent, so a link to one of them leads nowhere.
  std::unordered_map<std::uint64_t, std::size_t> byNumber;
  for (std::size_t i = 0; i < catalogNodes_.size(); ++i) byNumber.emplace(catalogNodes_[i].nodeNumber, i);
  std::vector<std::byte> probe(kHeaderProbe);
  readFork(catalog_.extents, 0, probe);
  const hfs::HeaderRecord h = hfs::HeaderRecord::decode(probe);
  std::vector<std::size_t> leaves;
  std::unordered_set<std::uint64_t> seen;
  std::vector<std::byte> node;
  // Depth first, children in record order, so that leaves come out in key order.
  std::vector<std::uint64_t> stack;
  if (h.rootNode != 0) stack.push_back(h.rootNode);
  while (!stack.empty()) {
    const std::uint64_t n = stack.back();
    stack.pop_back();
    auto it = byNumber.find(n);
    // seen keeps a node linked twice, or a link cycle, from being walked again.
    if (it == byNumber.end() || !seen.insert(n).second) continue;
    const hfs::HfsNodeInfo& info = catalogNodes_[it->second];
    if (info.kind == hfs::kLeafNode) {
      leaves.push_back(it->second);
      continue;
    }
    if (info.kind != hfs::kIndexNode) continue;
    readNode(info, node);
    // Children are pushed last record first, so the first record's child is popped next.
    for (std::size_t k = info.offsets.size(); k-- > 0;)
      if (auto child = hfs::indexRecordChild(node, info.offsets[k], hfs::recordEnd(node, info.offsets, k)))
        stack.push_back(*child);
  }
  if (leaves.empty()) {
    seen.clear();
    // Stops at link 0, at a node already seen, or at a node that is missing or is not a leaf.
    for (std::uint64_t n = h.firstLeafNode; n != 0 && seen.insert(n).second;) {
      auto it = byNumber.find(n);
      if (it == byNumber.end() || catalogNodes_[it->second].kind != hfs::kLeafNode) break;
      leaves.push_back(it->second);
      readNode(catalogNodes_[it->second], node);
      n = hfs::NodeDescriptor::decode(node).forwardLink;
    }
  }
  if (leaves.empty()) {
    reporter_.warning(WarningKind::Damaged,
                      "The catalog B-tree cannot be walked from its root or its first leaf; every catalog "
                      "node is read, freed ones too");
    return;
  }
  std::vector<hfs::HfsNodeInfo> live;
  live.reserve(leaves.size());
  for (std::size_t i : leaves) live.push_back(std::move(catalogNodes_[i]));
  catalogNodes_ = std::move(live);
}

bool HFSP::scanCatalogLeaves() {
  scanMode_ = true;
  catalogNodes_.clear();
  hfs::LeafScanOptions options;
  options.step = blockSize_ ? blockSize_ : kScanStepUnknown;
  catalog_.extents = hfs::usedExtents(header_.catalogFile.extents);
  if (blockSize_ && !catalog_.extents.empty()) {
    std::vector<std::byte> probe(kHeaderProbe);
    readFork(catalog_.extents, 0, probe);
    const hfs::HeaderRecord h = hfs::HeaderRecord::decode(probe);
    // The node size is taken only when the catalog's node 0 still reads as a header node with a
    // valid size.
    if (hfs::NodeDescriptor::decode(probe).kind == hfs::kHeaderNode && hfs::validNodeSize(h.nodeSize))
      options.nodeSize = h.nodeSize;
  }
  const std::uint64_t volumeBytes = volume_.size();
  const std::uint64_t volumeBlocks = volumeBytes / options.step;
  if (volumeBlocks == 0) {
    reporter_.status("BlockSize not valid .Aborting..");
    return false;
  }
  reporter_.progressRange(0, static_cast<std::int64_t>(volumeBlocks));
  // Each piece is read with up to slack extra bytes, cut at the volume's end, so a node that
  // starts inside the piece but runs past it is held whole. With a 120 MiB volume, pieces start at
  // 0, 50 and 100 MiB, and the last one scans 20 MiB with nothing added.
  const std::uint64_t slack = options.nodeSize ? options.nodeSize : kLargestNode;
  std::vector<std::byte> chunk;
  for (std::uint64_t start = 0; start < volumeBytes; start += kScanChunk) {
    if (takeStop()) break;
    reporter_.progressPosition(static_cast<std::int64_t>(start / options.step));
    const std::uint64_t scanBytes = std::min(kScanChunk, volumeBytes - start);
    chunk.assign(std::min(scanBytes + slack, volumeBytes - start), std::byte{0});
    readVolume(start, chunk);
    hfs::scanForLeaves(chunk, scanBytes, start, options, catalogNodes_);
  }
  return true;
}

// Turns the records of every leaf node into HfsEntryRecords keyed by CNID; a stop request ends the
// loop with what was met so far.
bool HFSP::collectCatalogRecords() {
  map_.clear();
  reporter_.progressRange(0, static_cast<std::int64_t>(catalogNodes_.size()));
  std::vector<std::byte> node;
  for (std::size_t n = 0; n < catalogNodes_.size(); ++n) {
    const hfs::HfsNodeInfo& info = catalogNodes_[n];
    if (info.kind != hfs::kLeafNode) continue;
    if (takeStop()) break;
    reporter_.progressPosition(static_cast<std::int64_t>(n));
    readNode(info, node);
    const std::uint64_t nodeBlock =
        scanMode_ ? info.nodeNumber : (blockSize_ ? info.nodeNumber * info.nodeSize / blockSize_ : 0);
    for (std::size_t k = 0; k < info.offsets.size(); ++k) {
      hfs::CatalogRecord c;
      if (!hfs::decodeCatalogRecord(node, info.offsets[k], hfs::recordEnd(node, info.offsets, k), c)) continue;
      if (c.id == 0) continue;
      HfsEntryRecord e;
      e.type = c.type;
      e.parent = c.parent;
      e.id = c.id;
      e.name = std::move(c.name);
      e.nodeBlock = nodeBlock;
      e.recordOffset = info.offsets[k];
      e.createDate = c.createDate;
      e.contentModDate = c.contentModDate;
      e.attributeModDate = c.attributeModDate;
      e.accessDate = c.accessDate;
      e.mode = c.mode;
      if (c.type == hfs::kFileRecord) {
        e.size = c.dataFork.logicalSize;
        e.totalBlocks = c.dataFork.totalBlocks;
        e.extents = hfs::usedExtents(c.dataFork.extents);
      }
      map_.emplace(e.id, std::move(e));  // the first record of a CNID is kept
    }
  }
  if (scanMode_ && blockSize_ == 0) inferBlockSize();
  return true;
}

// With the volume header gone, the block size is the one power of two that every file's
// size and block count agree on.
void HFSP::inferBlockSize() {
  // Tries sizes in ascending order and takes the first one where each file's size fits its block
  // count. A 5000-byte file of 2 blocks fails at 2048 (5000 > 4096) and fits at 4096 (4096 < 5000
  // <= 8192). Files with no blocks or no size are ignored, so with no such files 512 is taken;
  // when no size fits, blockSize_ stays 0.
  for (std::uint64_t size = 512; size <= 65536; size *= 2) {
    bool fitsAll = true;
    for (const auto& [id, e] : map_) {
      if (e.type != hfs::kFileRecord || e.totalBlocks == 0 || e.size == 0) continue;
      if (e.size > e.totalBlocks * size || e.size <= (e.totalBlocks - 1) * size) {
        fitsAll = false;
        break;
      }
    }
    if (fitsAll) {
      blockSize_ = static_cast<std::uint32_t>(size);
      return;
    }
  }
}

bool HFSP::linkEntries() {
  reporter_.status("Maintaining Parent Child....");
  const auto total = static_cast<long long>(map_.size());
  reporter_.progressRange(0, total);
  // Scan mode ignores the parent IDs for folders and hangs the found entries under a new folder,
  // ORPHAN_ENTRY, under the root.
  if (scanMode_) {
    if (map_.empty()) return true;
    const std::uint32_t highest = map_.rbegin()->first;
    // orphanId_ is one above the highest CNID, so it matches no found record. No folder is made
    // when that would overflow, or when the highest CNID is 1 or less.
    if (highest <= 1 || highest == UINT32_MAX) return true;
    orphanId_ = highest + 1;
    HfsEntryRecord orphan;
    orphan.type = hfs::kFolderRecord;
    orphan.name = "ORPHAN_ENTRY";
    orphan.parent = hfs::kRootFolderId;
    orphan.id = orphanId_;
    // The reference stays valid through the loop, since std::map does not move its elements and
    // the loop inserts nothing.
    HfsEntryRecord& o = map_[orphanId_] = std::move(orphan);
    HfsEntryRecord* lastFolder = nullptr;
    // Every folder goes to the head of ORPHAN_ENTRY's chain, behind it the files met before
    // the first folder; each file goes under the folder met last before it.
    for (auto& [id, e] : map_) {
      if (id == orphanId_) continue;
      if (e.type == hfs::kFolderRecord) {
        e.parent = orphanId_;
        e.nextSibling = o.firstChild;
        o.firstChild = id;
        lastFolder = &e;
      } else {
        HfsEntryRecord& holder = lastFolder ? *lastFolder : o;
        e.nextSibling = holder.firstChild;
        holder.firstChild = id;
      }
    }
    return true;
  }
  long long k = 0;
  std::map<std::uint32_t, std::uint64_t> chainLength;
  // In memory and quick: it runs after a stop too, so what was found is linked.
  for (auto& [id, e] : map_) {
    if (k % kStatusEvery == 0 || k + 1 == total) {
      reporter_.status(printed("Maintaining Parent Child for record %lld of %lld....", k + 1, total));
      reporter_.progressPosition(k + 2);
    }
    ++k;
    // Entries with no parent, with themselves as parent, or with a parent that is missing or not a
    // folder stay unlinked.
    if (e.parent == 0 || e.parent == id) continue;
    auto p = map_.find(e.parent);
    if (p == map_.end() || p->second.type != hfs::kFolderRecord) continue;
    HfsEntryRecord& parent = p->second;
    std::uint64_t& length = chainLength[e.parent];
    if (length > 1 && parent.parent == id) continue;
    // Pushed at the head of the parent's chain while map_ is walked by ascending CNID, so siblings
    // end up in descending CNID order.
    e.nextSibling = parent.firstChild;
    parent.firstChild = id;
    ++length;
  }
  return true;
}

// Collects, in CNID order, the entries whose parent is the root folder, except the root itself.
// position is the entry's 1-based place in map_ and is shown in the status text.
bool HFSP::fillTreeRoots() {
  topLevel_.clear();
  long long position = 0;
  for (const auto& [id, e] : map_) {
    ++position;
    if (e.parent != hfs::kRootFolderId || id == hfs::kRootFolderId) continue;
    const bool folder = e.type == hfs::kFolderRecord;
    if (topLevel_.size() % kStatusEvery == 0)
      reporter_.status(printed(folder ? "found folder at Node %lld" : "found file at Node %lld", position));
    topLevel_.push_back(id);
  }
  return true;
}

// Returns false with error set when the catalog can be neither listed nor scanned. Otherwise
// records are collected and linked, even after a stop request cut the scan short.
bool HFSP::parse(bool scanMode, std::string& error) {
  readVolumeHeader();
  bool ok;
  if (scanMode) {
    ok = scanCatalogLeaves();
    // Without the overflow tree the files still save up to their eighth extent.
    if (ok && !readExtentsOverflow()) overflowMap_.clear();
  } else {
    // The overflow tree first: the catalog's own extents past the eighth live there.
    ok = blockSize_ != 0 && readExtentsOverflow() && readCatalogNodes();
  }
  if (!ok) {
    reporter_.status("Work Aborted....");
    error = blockSize_ == 0 && !scanMode ? "the volume header holds no valid block size"
                                         : "the catalog cannot be read";
    return false;
  }
  collectCatalogRecords();
  linkEntries();
  fillTreeRoots();
  reporter_.status("Work Done.");
  return true;
}

const HfsEntryRecord* HFSP::find(std::int64_t cnid) const {
  // Values out of range, such as the -1 that marks no child or sibling, give null before the
  // narrowing cast.
  if (cnid < 0 || cnid > UINT32_MAX) return nullptr;
  auto it = map_.find(static_cast<std::uint32_t>(cnid));
  return it == map_.end() ? nullptr : &it->second;
}

// Each record is looked up by (id, listed), where listed is the fork block the next record must
// start at. With 800 blocks in the inline extents and a total of 1000, the key is (id, 800), and a
// record adding 200 blocks ends the loop. Returns false when a record is missing; the extents
// appended before then stay in out.
bool HFSP::overflowExtents(std::uint32_t id, std::uint64_t& listed, std::uint64_t total,
                           std::vector<hfs::Extent>& out) const {
  while (listed < total) {
    if (listed > UINT32_MAX) return false;
    auto it = overflowMap_.find({id, static_cast<std::uint32_t>(listed)});
    if (it == overflowMap_.end()) return false;
    const std::uint64_t before = listed;
    for (const hfs::Extent& e : it->second.extents) {
      if (e.start == 0 || e.count == 0) continue;
      out.push_back(e);
      listed += e.count;
    }
    if (listed == before) return false;  // a record that adds nothing would repeat forever
  }
  return true;
}

bool HFSP::saveFile(const HfsEntryRecord& entry, ByteSink& out) {
  if (entry.type != hfs::kFileRecord) return false;
  // An empty file succeeds with nothing written, even when no block size is known.
  if (entry.size == 0) return true;
  if (blockSize_ == 0) return false;
  std::vector<hfs::Extent> extents = entry.extents;
  std::uint64_t listed = blocksIn(extents);
  bool complete = true;
  if (listed < entry.totalBlocks) complete = overflowExtents(entry.id, listed, entry.totalBlocks, extents);
  // The extents in order; a fork whose extents end early gives a shorter file.
  ContentMap content;
  std::uint64_t logical = 0;
  // The last extent is cut to the file size: a 10000-byte file with 4096-byte blocks and one
  // 3-block extent maps 10000 of its 12288 bytes.
  for (const hfs::Extent& e : extents) {
    if (logical >= entry.size) break;
    const std::uint64_t bytes = std::min<std::uint64_t>(std::uint64_t{e.count} * blockSize_, entry.size - logical);
    content.add(logical, bytes, std::uint64_t{e.start} * blockSize_);
    logical += bytes;
  }
  content.size = logical;
  const ContentReport r = streamContent(volume_.bytes(), content, out);
  // True only when every mapped byte was written and readable, every overflow extent was found,
  // and the extents covered the whole size.
  return r.written && r.unreadable == 0 && complete && logical == entry.size;
}

// The written time comes from the attribute modification date, not the content one.
HfsTimes HFSP::recordTimes(const HfsEntryRecord& e) const {
  return {hfs::instantFromHfs(e.createDate), hfs::instantFromHfs(e.accessDate),
          hfs::instantFromHfs(e.attributeModDate)};
}

std::vector<std::string> HFSP::entryTimeTexts(const HfsEntryRecord& e) const {
  return {dateText(hfs::instantFromHfs(e.createDate)), dateText(hfs::instantFromHfs(e.accessDate)),
          dateText(hfs::instantFromHfs(e.contentModDate)), hfs::hfsPermissionLetters(e.mode)};
}

std::string HFSP::sizeText(const HfsEntryRecord& e) const { return quarnel::sizeText(e.size); }

}  // namespace quarnel
