#pragma once
// The block of name=value lines a crash report carries about the main window's state: the job,
// the page list and the print settings as the controls show them. The window fills a
// TCrashState from its controls; the text is made here so it can be checked without a window.

#include <QString>
#include <QStringList>

class QComboBox;

/// A combo box as the crash data shows it: "N/A" without a box; "index - name" of the selected
/// item, its name taken from AItemNames by index and shown without a leading "li" when it is
/// longer than 2 characters; the index alone (-1) when no item is selected or it has no name.
QString ComboDescription(const QComboBox* ACombo, const QStringList& AItemNames);

/// The item names of the two boxes the crash data reports, in item order.
inline const QStringList kInkSavingItemNames = {"liInkSavingNone", "liInkSavingSmall",
                                                "liInkSavingMedium", "liInkSavingHigh"};
inline const QStringList kFlipOnItemNames = {"liFlipOnLongEndge", "liFlipOnShortEdge"};

struct TCrashState {
    quint32 Checksum = 0;
    bool Working = false;
    QString Printer; // empty: "N/A"
    bool HasPages = false;
    int JobsRead = 0, JobsLoaded = 0;
    bool Portrait = true;
    int PageCount = 0, PaperWidth = 0, PaperLength = 0, PagesRemoved = 0, PagesPerSheet = 1;
    bool CopiesEnabled = true;
    int Copies = 1;
    bool CollateEnabled = true, Collate = false;
    QString InkSaving; // ComboDescription
    bool Grayscale = false;
    bool DuplexVisible = true, Duplex = false;
    QString FlipOn; // ComboDescription
    bool AutoClose = false, SameWindow = true, Direct2D = false, DebugLog = false;
    int FontEmbedding = -1;
    int GdiObjects = 0, UserObjects = 0;
};

/// The lines in their fixed order ("Checksum=", "Working=", ... "USER Objects="), Booleans as
/// "True"/"False".
QStringList CrashDataLines(const TCrashState& S);
