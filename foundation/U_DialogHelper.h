#pragma once
// The save-file dialog that the program's windows share, modal to a given window, and the
// centring of a dialog over the main window or its owner. Main thread only.

#include <QString>
#include <QStringList>

class QWidget;

/// Options of the save dialog. The numbers are the flags stored files and callers know them by;
/// ofReadOnly and ofExtensionDifferent are also read back from the dialog.
enum TOpenOption : unsigned {
    ofReadOnly = 0x1,
    ofOverwritePrompt = 0x2,
    ofHideReadOnly = 0x4,
    ofNoChangeDir = 0x8,
    ofShowHelp = 0x10,
    ofNoValidate = 0x100,
    ofAllowMultiSelect = 0x200,
    ofExtensionDifferent = 0x400,
    ofPathMustExist = 0x800,
    ofFileMustExist = 0x1000,
    ofCreatePrompt = 0x2000,
    ofShareAware = 0x4000,
    ofNoReadOnlyReturn = 0x8000,
    ofNoTestFileCreate = 0x10000,
    ofNoNetworkButton = 0x20000,
    ofNoLongNames = 0x40000,
    ofOldStyleDialog = 0x80000,
    ofNoDereferenceLinks = 0x100000,
    ofEnableIncludeNotify = 0x400000,
    ofEnableSizing = 0x800000,
    ofDontAddToRecent = 0x2000000,
    ofForceShowHidden = 0x10000000,
};
using TOpenOptions = unsigned;

/// The folder a save dialog opens in when its caller names none: the user's documents folder,
/// or the home folder when there is none.
QString DefaultSaveFolder();

/// Shows a save dialog modal to Owner (may be null). FileName proposes a name (cut to 1000
/// characters; a name ending in "/" names the folder to start in); InitialDir is the folder
/// otherwise, and DefaultSaveFolder() when both name none. DefaultExt is appended to a name typed without extension (empty: nothing).
/// Filter is "Description|pattern[;pattern]|..." (empty: all files); FilterIndex counts its
/// entries from 1 and comes back as the one the user ended with. Files is cleared and receives
/// the chosen name(s). True when the user confirmed; then FileName, Files, FilterIndex and
/// Options (ofExtensionDifferent, ofReadOnly) are updated; otherwise only Files changed.
bool SaveFileDialog(QWidget* Owner, QString& FileName, const QString& InitialDir,
                    const QString& DefaultExt, const QString& Filter, const QString& Title,
                    int& FilterIndex, QStringList& Files, TOpenOptions& Options);

/// The filter as the NUL-separated description/pattern list the dialog takes: every "|"
/// becomes a NUL, then a NUL and a final NUL are added. Empty gives the all-files entry.
QString FilterToNulList(const QString& Filter);

/// The string of a NUL-separated list that starts at Pos; Pos moves past its NUL.
QString NextNulString(const QString& List, int& Pos);

/// The dialog's answer into FileName and Files: the first chosen name, and every chosen name.
void CollectDialogFiles(const QStringList& Chosen, TOpenOptions Options, QString& FileName,
                        QStringList& Files);

/// Where a dialog window is placed by CenterForm (the form's "Position" property, also settable
/// as a dynamic property in a form description).
enum TFormPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };

/// Sets a form's position rule (a dynamic property "Position" on the widget).
void SetFormPosition(QWidget* Form, TFormPosition Position);

/// The application's main window, which poMainFormCenter refers to.
void SetApplicationMainForm(QWidget* Form);
QWidget* ApplicationMainForm();

/// Centres Form over the main window (poMainFormCenter) or its owner window
/// (poOwnerFormCenter); any other rule, or no such window: nothing happens. Halves round to
/// the even neighbour.
void CenterForm(QWidget* Form);

/// Widens the labels and buttons of a form laid out by fixed positions (its direct children)
/// whose texts need more room than designed (a longer translation, another font): each grows to
/// its text, what stands right of it on the same row moves along, and the form grows by the
/// widest row's growth (its fixed size with it). Word-wrapped labels keep their width.
void FitFormToTexts(QWidget* Form);

/// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double Value);

/// The width a window needs so that the title bar shows its whole title: the title, the
/// program's name that the desktop adds after it, and room for the title bar's buttons.
int TitleBarWidth(const QWidget* Window);

/// Installs (once) an application-wide watch that widens every dialog with a layout as it is
/// shown, so that its title is not cut short; never past 90 % of its screen. Dialogs of a fixed
/// size are left as designed. Main thread.
void InstallTitleFit();
