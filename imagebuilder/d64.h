// The geometry of a 1541 disk as a D64 image holds it: tracks, sectors,
// the interleave chains, and the places of the BAM and the directory.
#pragma once

#include <cstdint>

namespace kestro {

constexpr int MAXTRACK = 35;
constexpr int MAXSECT = 20;
constexpr int RECSIZE = 256;  // bytes of a sector (a block)
constexpr int DIRTRACKNR = 18;

constexpr int D64BLOCKS = 17 * 21 + 19 + 6 * 19 + 6 * 18 + 5 * 17;  // 683
constexpr int D64SIZE = D64BLOCKS * RECSIZE;                        // 174,848 bytes
constexpr int FILEBLOCKS = D64BLOCKS - 19;                           // 664 outside track 18
constexpr int BLOCKDATA = 254;                                       // file bytes a block carries
constexpr int MAXFILESIZE = FILEBLOCKS * BLOCKDATA;                  // 168,656 bytes
constexpr int DIRENTRYSIZE = 32;
constexpr int DIRENTRIESPERBLOCK = RECSIZE / DIRENTRYSIZE;  // 8
constexpr int FILENAMEMAXSIZE = 16;
constexpr int DIRTRACKSTART = 17 * 21 * RECSIZE;  // byte 91,392: where track 18 lies
constexpr int WRITERECORD = 128;                  // the image is positioned in records

// Next sector in the chain of a track, by zone: 255 ends the chain, 0 marks a
// sector the zone does not have (sector 0 follows nobody).
constexpr std::uint8_t SKIPS[5][21] = {
    {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},  // tracks 1-17
    {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 3, 255, 2, 0, 0},     // track 18
    {10, 11, 12, 13, 14, 15, 16, 17, 18, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0},     // tracks 19-24
    {10, 11, 12, 13, 14, 15, 16, 17, 9, 255, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0},      // tracks 25-30
    {9, 10, 11, 12, 13, 14, 15, 16, 255, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0},       // tracks 31-35
};

// The row of SKIPS that a track takes.
constexpr int SkipsRow(int track) {
  return track <= 17 ? 0 : track == 18 ? 1 : track <= 24 ? 2 : track <= 30 ? 3 : 4;
}

// One track in memory: 21 sectors of 256 bytes.
using TBUF = std::uint8_t[MAXSECT + 1][RECSIZE];

// BAM sector (18/0) offsets.
constexpr int BAM_DIRLINK = 0;      // 18, 1: the first directory sector
constexpr int BAM_FORMAT = 2;       // 0x41, "A"
constexpr int BAM_ENTRYSIZE = 4;    // per track; track t at BAM_ENTRYSIZE * t (1 at 4, 35 at 140)
constexpr int BAM_DISKNAME = 0x90;  // 16 bytes, filled with 0xA0
constexpr int BAM_DISKID = 0xA2;
constexpr int BAM_DOSTYPE = 0xA5;  // "2A"
constexpr int BAM_FILLEND = 0xAA;  // bytes 0x90 to here are 0xA0 unless set
constexpr std::uint8_t SHIFTSPACE = 0xA0;

// Directory entry offsets.
constexpr int DE_TYPE = 2;
constexpr int DE_TRACK = 3;
constexpr int DE_SECTOR = 4;
constexpr int DE_NAME = 5;
constexpr int DE_BLOCKS = 30;

// CBM file types.
constexpr std::uint8_t TYPE_DEL = 0x80;
constexpr std::uint8_t TYPE_SEQ = 0x81;
constexpr std::uint8_t TYPE_PRG = 0x82;
constexpr std::uint8_t TYPE_USR = 0x83;

}  // namespace kestro
