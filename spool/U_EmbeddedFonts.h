#pragma once
// Fonts that the spooler embedded in a page (EMR_COMMENT_EMFSPOOL comment records holding
// font records), part of the EMF helper module: extraction, the face name the page uses for
// such a font (the key), the installed font of the same name length it stands for, and
// loading the font itself when no installed font can stand in for it.
//
// Everything read from a comment is untrusted: every size and offset is checked against the
// comment's data before it is used, and a comment that fails a check is passed over.
// Threads: the handling runs on the main thread inside the thumbnail analysis; the shared
// lists it changes are guarded by FontFixLock (U_EmfFontFix.h).

#include "platform/gdi/GdiTypes.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>

struct TFontProps;

/// Memory fonts loaded from pages, one per distinct font data, freed with the list (the page
/// list owns one, so a job's embedded fonts go when its list goes). Any thread.
class TMemoryFontList {
public:
    TMemoryFontList() = default;
    ~TMemoryFontList();
    TMemoryFontList(const TMemoryFontList&) = delete;
    TMemoryFontList& operator=(const TMemoryFontList&) = delete;

    /// Loads Data as a memory font unless the same data is loaded already. True when the font is
    /// available (loaded now or before).
    bool Add(const QByteArray& Data);
    int Count() const;
    /// Frees every memory font of the list.
    void Clear();

private:
    // The loader's workers add fonts from several pages at once.
    mutable std::mutex fLock;
    QHash<QByteArray, gdi::HANDLE> fFonts; // digest of the data -> memory font
};

/// Font record types of an EMR_COMMENT_EMFSPOOL comment.
enum : gdi::DWORD {
    EMRI_ENGINE_FONT = 2,
    EMRI_TYPE1_FONT = 4,
    EMRI_SUBSET_FONT = 7,
    EMRI_DELTA_FONT = 8,
};

/// One font taken out of a comment.
struct TEmbeddedFont {
    gdi::DWORD Type = 0;  ///< EMRI_ENGINE_FONT or EMRI_SUBSET_FONT
    QByteArray Data;      ///< the font file's bytes (a copy)
};

/// Step 1 of the handling: reads the comment's data (the EMR_GDICOMMENT record's data, Size
/// bytes) and extracts the font it carries. False, with a log line where the format calls for
/// one, when it is no font comment, a kind that is not extracted, or inconsistent.
bool ExtractEmbeddedFont(const gdi::BYTE* Data, qsizetype Size, TEmbeddedFont& Font);

/// The whole handling of one comment in the second analysis pass: extraction, key, installed
/// name, FontFixList, loading. Raises nothing.
void HandleEmbeddedFontComment(const gdi::BYTE* Data, qsizetype Size, TMemoryFontList& MemFonts);

/// Searches Text for an installed face name of Key's length (Exact: any run of word characters
/// and blanks; otherwise one that neither starts nor ends with a blank or colon). On success
/// InstalledName is the text found. False when Text equals Key.
bool MatchFontNameByLength(const QString& Text, bool Exact, const QString& Key,
                           QString& InstalledName);

/// Searches a normalised form of Props.Name (an alias, or blanks put between words) for an
/// installed face name of Key's length.
bool MatchFontNameNormalized(const TFontProps& Props, const QString& Key, QString& InstalledName);

/// Fills InstalledFontDates once ("face=created-modified" in hexadecimal).
void EnumInstalledFontDates();
/// A copy of InstalledFontDates.
QStringList InstalledFontDates();

/// Module start and end of the embedded-font state (the date list, the extracted-file table).
void U_EmbeddedFonts_Initialize();
void U_EmbeddedFonts_Finalize();
