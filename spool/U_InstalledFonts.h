#pragma once
// The installed fonts as the font repair sees them: face names and 'head' dates of the fonts
// that fontconfig offers system-wide. Fonts this program loads for itself (application fonts)
// are not part of it, just as privately loaded fonts are not enumerated on the printer's side.

#include <QString>
#include <QStringList>

/// True when Face is the family name of an installed font, compared without regard to case.
/// The list is read from fontconfig at the first call and kept for the process. Any thread.
bool IsInstalledFaceName(const QString& Face);

/// Reads the created and modified dates of a font's 'head' table from a font file (TrueType,
/// OpenType or a collection, face FaceIndex). Each date is the 8 stored bytes taken as a
/// little-endian number and byte-reversed when that exceeds 32 bits, as the dates of
/// ReadFontProps are taken. False when the file or the table cannot be read; every offset is
/// checked against the file's size.
bool ReadFontFileDates(const QString& FileName, int FaceIndex, quint64& Created, quint64& Modified);

/// Lines "face name=created-modified" (upper-case hexadecimal) for every installed face name
/// whose regular face can be read; one fontconfig walk. Any thread.
QStringList ReadInstalledFontDates();
