#pragma once
// Font repair of page metafiles (part of the EMF helper module, U_EmfHelper).
//
// A page can name fonts that cannot be created here: temporary fonts that an application made
// from font files in its temporary folder ("A@B1C2.tmp"), and fonts that the spooler embedded
// in the page under generated names ("10xdqrmz"). While a page is analysed for its thumbnail,
// such fonts are found, copied or extracted and loaded for this process, and the process-wide
// dictionary FontFixList maps generated names to installed face names of the same length.
// During playback, font records with an entry are recreated under the installed name.
//
// Where the fonts come from on this system: the temporary font files of a page are looked for
// in the temporary folder (GetTempDir), its "acrord32_sbx" subfolder and the spool folder of
// the job (the environment variable VPD_TEMP, when set); copies and extracted fonts go to the
// fonts folder (GetFontsTempFolder). A face name taken from a page becomes a file name only
// after it has matched the temporary-font pattern in full, and the file found is used only
// when its real path lies inside the folder it was looked for in.
//
// Threads: the state below is shared by the main thread (thumbnails) and the print thread
// (playback callbacks, RegisterCopiedTempFonts), and by the loader's workers, which draw several
// thumbnails at once. Every read and change takes FontFixLock, which is never held across a whole
// playback.

#include "platform/gdi/Emf.h"

#include <QIODevice>
#include <QImage>
#include <QString>
#include <QStringList>

#include <mutex>

class TMemoryFontList;

/// An ordered list of Name=Value pairs, compared without regard to case, duplicates allowed
/// (the first of a name wins a lookup). Not locked by itself.
class TNameValueList {
public:
    int Count() const { return int(fItems.size()); }
    bool IsEmpty() const { return fItems.isEmpty(); }
    /// Index of the first line of that name, -1 when none.
    int IndexOfName(const QString& Name) const;
    /// Value of the first line of that name ("" when none).
    QString Value(const QString& Name) const;
    /// Sets the value of the first line of that name, appending a line when there is none.
    void SetValue(const QString& Name, const QString& Value);
    void Append(const QString& Name, const QString& Value);
    /// True when a line of that name already holds exactly that value (case-insensitive).
    bool HasLine(const QString& Name, const QString& Value) const;
    void Delete(int Index);
    void Clear() { fItems.clear(); }
    /// The lines as "Name=Value" texts, in order.
    QStringList Lines() const;

private:
    QList<QPair<QString, QString>> fItems;
};

/// The lock of every list, dictionary and flag below.
std::mutex& FontFixLock();

// ---------------------------------------------------------------------------------------------
// Shared state. Each accessor takes FontFixLock itself; the *Locked forms are for callers that
// hold it already (the embedded-font handling inside the analysis).

/// Generated face name = installed face name (value empty while none is known).
QStringList FontFixList();                        // a copy of the lines
int FontFixListCount();
QString FontFixValue(const QString& Name);        // "" when none
TNameValueList& FontFixListLocked();

/// Set after a page's analysis (with FixEmbeddedFonts on) when FontFixList is not empty; never
/// cleared. The PDF path does not use a ready-made PDF of the job while it is set.
bool FontFixNeeded();

/// Spooler-generated face names met in font records, each once; never cleared here. The page
/// list copies it into a page after the analysis and puts the page's copy back before printing.
QStringList PageFontList();
void SetPageFontList(const QStringList& Names);

/// Face names of temporary fonts met, each once.
QStringList TempFontList();
/// A temporary font was met in a font record or copied.
bool TempFontsMet();

/// The page most recently analysed by EmfFileToBitmap / EmfFileToImage has glyph-index text /
/// text with ETO_IGNORELANGUAGE. With pages drawn on several threads, "most recently" is
/// whichever finished last: callers that need one page's answer ask for a TPageAnalysis.
bool PageHasGlyphIndexes();
bool PageHasIgnoreLanguage();

// ---------------------------------------------------------------------------------------------
// Names

/// The whole of Face is a temporary font name: one letter, "@", three to six letters or
/// digits, ".tmp", ignoring case ("A@B1C2.tmp"). Such a name is safe to use as a file name in
/// a folder of ours: no separator, no dot run, no NUL. Any thread.
bool IsTempFontName(const QString& Face);

/// The whole of Face is a spooler-generated name: two digits, then lower-case letters
/// ("10xdqrmz"), case-sensitive. Any thread.
bool IsSpoolerFontName(const QString& Face);

/// The face name of a LOGFONTW: up to the first NUL, at most 32 characters, untrimmed.
QString LogFontFaceName(const gdi::LOGFONTW& Font);

/// A face name counts when it is longer than 2 characters once leading and trailing blanks and
/// control characters are trimmed.
bool FaceNameCounts(const QString& Face);

// ---------------------------------------------------------------------------------------------
// Thumbnails and playback

/// What the analysis of one page found.
struct TPageAnalysis {
    bool GlyphIndexes = false;   ///< text drawn as glyph indexes
    bool IgnoreLanguage = false; ///< text with ETO_IGNORELANGUAGE
};

/// Analyses one page metafile and draws it into Image, a 32-bit bitmap of Width x Height pixels
/// (0 = the metafile's own size in device pixels), turned by -90 degrees when Rotate, gray when
/// Grayscale is on. False (Image null) when the file cannot be read or drawing fails. The page's
/// findings go into Analysis when given. Any thread: several pages may be drawn at once; the
/// shared state takes FontFixLock.
bool EmfFileToImage(const QString& FileName, QImage& Image, int Width, int Height, bool Rotate,
                    TMemoryFontList* MemFonts = nullptr, TPageAnalysis* Analysis = nullptr);

/// Analyses one page metafile and draws it into a 32-bit bitmap of Width x Height pixels
/// (0 = the metafile's own size in device pixels), turned by -90 degrees when Rotate, gray
/// when Grayscale is on, and writes the bitmap as a Windows BMP file into Stream (positioned
/// at 0 afterwards). False when Stream is null, the file cannot be read, or drawing fails.
/// Memory fonts extracted from the page go into MemFonts (the page list's; null: the module's
/// own list, freed when the module ends). Any thread (see EmfFileToImage).
bool EmfFileToBitmap(const QString& FileName, QIODevice* Stream, int Width, int Height,
                     bool Rotate, TMemoryFontList* MemFonts = nullptr);

/// The playback fix for one EMR_EXTCREATEFONTINDIRECTW record: copies and loads a temporary
/// font file the record names, and recreates a font whose name FontFixList maps (then the font
/// is stored in the handle table at the record's index and PlayRecord becomes false). nObj is
/// the handle table's size. Any thread (the main thread for thumbnails, the print thread).
void FixCreateFontRecord(gdi::HANDLETABLE* HandleTable, const gdi::ENHMETARECORD* Record,
                         int nObj, bool& PlayRecord);

/// EnumEnhMetaFile callbacks: FixCreateFontRecord for font records, every record played unless
/// the fix made it; always 1. The first serves thumbnails, the second the print path when no
/// colour change is wanted.
int FontFixEnumProc(gdi::HDC DC, gdi::HANDLETABLE* HandleTable, const gdi::ENHMETARECORD* Record,
                    int nObj, gdi::LPARAM Data);
int FontFixOnlyEnumProc(gdi::HDC DC, gdi::HANDLETABLE* HandleTable,
                        const gdi::ENHMETARECORD* Record, int nObj, gdi::LPARAM Data);

/// Loads the copied temporary fonts that are not installed faces (before printing and PDF
/// output). Any thread.
void RegisterCopiedTempFonts();

/// Module start and end: creates / empties the lists and frees the module's memory fonts.
void U_EmfFontFix_Initialize();
void U_EmfFontFix_Finalize();
