#pragma once
// Naming and date information of a TrueType / OpenType font held in memory.

#include <QString>

#include <cstdint>

class TDataMemStream;

/// What ReadFontProps found in a font; a caller clears it first (a default-built one is clear).
struct TFontProps {
    QString Name;        ///< name ID 4, full name
    QString UniqueId;    ///< name ID 3
    QString Family;      ///< name ID 1
    QString SubFamily;   ///< name ID 2, style
    QString PostScript;  ///< name ID 6
    QString Trademark;   ///< name ID 7
    uint64_t Created = 0;  ///< 'head' created, seconds since 1904-01-01, as the file's number
    uint64_t Modified = 0; ///< 'head' modified
};

/// The value of a 16-bit word as stored in memory, read in big-endian order.
int ReadBigEndianWord(uint16_t W);
/// The value of a 32-bit word as stored in memory, read in big-endian order.
int ReadBigEndianLong(uint32_t L);
/// Dst[N-1-i] := Src[i] for i = 0 .. N-1. Src and Dst must not overlap.
void ReverseBytes(const void* Src, void* Dst, int N);

/// Reads the 'name' and 'head' tables of the whole font file in Stream. True when at least one
/// name field was filled; never throws. Every table, record and string is checked against the
/// stream's size; what lies outside counts as missing. Fields the font does not give keep their
/// value. Moves the stream's position. Stream may be null (false).
bool ReadFontProps(TDataMemStream* Stream, TFontProps& Props);
