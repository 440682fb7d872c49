#pragma once
// Glyph-index text turned back into characters (part of the EMF helper module, U_EmfHelper).
//
// Many applications print text as glyph indexes (ETO_GLYPH_INDEX) instead of characters; a PDF
// made from such a page has text that cannot be searched or copied. When the PDF path composes
// its sheets it plays every page through PlayEmfConvertingGlyphs: glyph runs are mapped back to
// text through a reverse map from glyph to text, built for the font selected at the time with
// GetCharacterPlacementW (letters a-z, A-Z and the common ligatures). A run with any glyph the
// map lacks is drawn as filled outlines in the last text colour, so it still looks right. The
// same playback removes ETO_IGNORELANGUAGE from text of more than one visible character.
//
// Threads: GlyphMap and LastTextColor are module state under FontFixLock (U_EmfFontFix), never
// held across a playback. Any thread (the PDF path composes on the main thread).

#include "platform/gdi/Emf.h"

#include <QHash>
#include <QString>

struct TEmfStruct;
struct TColorSettings;

/// Plays the metafile into R on DC through GlyphIndexEnumProc. False when the enumeration
/// failed (the records before the damage are played).
bool PlayEmfConvertingGlyphs(gdi::HDC DC, const TEmfStruct& Emf, const gdi::RECT& R);
/// The same with the colour filter of printing on every other record (text colours included),
/// when Colors asks for a change; Colors must outlive the call.
bool PlayEmfConvertingGlyphs(gdi::HDC DC, const TEmfStruct& Emf, const gdi::RECT& R,
                             const TColorSettings& Colors);

/// The EnumEnhMetaFile callback of PlayEmfConvertingGlyphs; always 1. Font records also get the
/// font repair of FontFixOnlyEnumProc.
int GlyphIndexEnumProc(gdi::HDC DC, gdi::HANDLETABLE* HandleTable, const gdi::ENHMETARECORD* Record,
                       int HandleCount, gdi::LPARAM Data);

/// The single glyph that Text becomes in DC's selected font (with ligature placement when
/// Ligature); false when the text does not come out as one glyph.
bool GetGlyphString(gdi::HDC DC, const QString& Text, QString& Glyph, bool Ligature);
/// Adds Glyph -> Text for DC's font, unless the map has Text already or the glyph is mapped.
void AddGlyphMapping(gdi::HDC DC, const QString& Text, bool Ligature);
/// The text of one glyph (a one-unit string holding the glyph index).
bool LookupGlyphMapping(const QString& Glyph, QString& Text);
/// Fills the map for DC's selected font when it is empty (or was built for another font).
void BuildGlyphMap(gdi::HDC DC);
/// The text of a glyph run; false (Text partial) at the first glyph without mapping, or for an
/// empty run.
bool GlyphsToText(const QString& Glyphs, QString& Text);
/// The sum of Count 32-bit values, 0 when Count < 1.
int SumIntArray(const qint32* Values, int Count);

/// A copy of the glyph map (glyph -> text) and the last text colour, for inspection.
QHash<QString, QString> GlyphMap();
gdi::COLORREF LastTextColor();
/// Empties the map (module start and end; a font record during conversion does it too).
void ClearGlyphMap();
