// The sectors that may open a virtual disk or a member's data: a partition table, a boot
// sector, or (two sectors on) an ext superblock or an HFS+ volume header. Detection's own
// tests, stricter than a volume walk's: a trial is judged by them thousands of times.
#pragma once

#include "platform/bytes.h"

namespace quarnel::detect {

bool hasBootSignature(ByteSpan s);
bool isNtfsBoot(ByteSpan s);
bool isExfatBoot(ByteSpan s);
bool isFatBoot(ByteSpan s);
// A master boot record: the signature, no boot sector, and entries that are empty or sane.
bool isMbr(ByteSpan s);
// first: a sector; third: the sector two on.
bool isAnchor(ByteSpan first, ByteSpan third);
bool isExtSuperblock(ByteSpan third);
bool isHfsPlusHeader(ByteSpan third);

}  // namespace quarnel::detect
