#pragma once
// Enhanced metafiles: open, inspect, enumerate, play and record, with Windows names and
// semantics. Every read of a record is bounds-checked against the record and the file: a
// damaged file plays what it can and reports why it stopped; nothing reads out of bounds.

#include "platform/gdi/Gdi.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace gdi {

/// Callback of EnumEnhMetaFile; return non-zero to go on. `table` has `nObj` entries.
using ENHMFENUMPROC = int (*)(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record,
                              int nObj, LPARAM data);

/// Opens a metafile file; 0 when it cannot be read or is not an enhanced metafile (the
/// reason is in GetLastEmfError()). Caller frees with DeleteEnhMetaFile.
HENHMETAFILE GetEnhMetaFileW(const QString& fileName);
/// A metafile from bytes (copied). 0 on failure.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);
HENHMETAFILE SetEnhMetaFileBits(const QByteArray& data);
/// A copy in memory (fileName empty) or written to a file. 0 on failure.
HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE emf, const QString& fileName);
BOOL DeleteEnhMetaFile(HENHMETAFILE emf);
/// Copies the file bytes; returns the size (when buffer is null) or bytes copied.
UINT GetEnhMetaFileBits(HENHMETAFILE emf, UINT size, BYTE* buffer);
/// The header; with buffer null the header size. Fields the file's (shorter) header lacks
/// are zero. Returns the bytes copied, 0 on failure.
UINT GetEnhMetaFileHeader(HENHMETAFILE emf, UINT size, ENHMETAHEADER* header);
/// The description (application NUL title NUL NUL) in characters; with buffer null its
/// length; 0 when the file has none; GDI_ERROR on failure.
UINT GetEnhMetaFileDescriptionW(HENHMETAFILE emf, UINT size, WCHAR* buffer);

/// The reason of the last failure of an open or a playback on this thread ("" when none).
QString GetLastEmfError();

/// Walks the records, calling `proc` for each (header first, EOF last). With a DC and a
/// rectangle, the DC is prepared to play the metafile into `dest` (logical units of dc), so
/// that PlayEnhMetaFileRecord inside the callback draws in place. The handle table's objects
/// are deleted when the walk ends. Returns FALSE when the walk could not start or the file
/// is damaged beyond the record that stopped it (records before it were passed).
BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE emf, ENHMFENUMPROC proc, LPARAM data,
                     const RECT* dest);
/// Plays one record (inside an EnumEnhMetaFile callback: the DC and table given to it). A
/// record that cannot be played safely is passed over with FALSE.
BOOL PlayEnhMetaFileRecord(HDC dc, HANDLETABLE* table, const ENHMETARECORD* record, UINT nObj);
/// Plays the whole metafile into `dest`. FALSE when nothing could be played or the file is
/// damaged (what could be drawn is drawn).
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE emf, const RECT* dest);

/// Starts recording a metafile. `ref` gives the reference device (0: 96 dpi screen), `frame`
/// the picture frame in 0.01 mm (null: computed from the drawing), `description` the
/// "app\0title\0\0" text (may be empty). With a file name the metafile is also written there at
/// CloseEnhMetaFile. Caller ends it with CloseEnhMetaFile.
HDC CreateEnhMetaFileW(HDC ref, const QString& fileName, const RECT* frame,
                       const QString& description);
/// Ends a recording; returns the metafile (caller frees with DeleteEnhMetaFile), 0 when the
/// file could not be written. The DC is gone afterwards.
HENHMETAFILE CloseEnhMetaFile(HDC dc);
/// Ends a recording made for a file and writes the file, without keeping the metafile (a
/// recording for a file goes to it as it is made, so a page of any size is never held in
/// memory). False with the reason in GetLastEmfError(). The DC is gone afterwards.
bool FinishEnhMetaFile(HDC dc);
/// Bytes of records a recording holds so far (0 for any other DC).
quint64 RecordedBytes(HDC dc);
BOOL GdiComment(HDC dc, UINT size, const BYTE* data);

/// The thumbnail path: renders the metafile to an image `width` pixels wide with the height
/// of the picture frame's aspect (white background). A null image with `error` set when the
/// file cannot be opened; a damaged file gives what could be drawn and sets `error`.
QImage RenderEmfToImage(HENHMETAFILE emf, int width, QString* error = nullptr);
QImage RenderEmfFileToImage(const QString& fileName, int width, QString* error = nullptr);
QImage RenderEmfBytesToImage(const QByteArray& bytes, int width, QString* error = nullptr);

} // namespace gdi
