#pragma once
// Small routines that several parts of the program share: version, hashes, file names, fonts,
// tooltips, the mail program, the web language, images from resources, CRC-32, processes.
// All of them are for the main thread unless a routine says otherwise; none shows a message.

#include <QString>
#include <QtGlobal>

class QImage;
class QLabel;
class QWidget;

/// The cloud services (the upload thread's service, the login prompt).
enum E_Service { svDropbox = 0, svEvernote = 1, svGoogleDocs = 2 };

/// The version of a file's version record; "" stands for the program itself. False when the
/// file has none (Version is then left as it was). Any thread.
bool GetFileVersion(const QString& FileName, QString& Version);

/// The MD5 digest of the UTF-8 bytes of S: 32 upper-case hexadecimal digits. Any thread.
QString MD5Hex(const QString& S);

/// The computer's name; "" when it cannot be had.
QString GetComputerNameStr();

/// The command line of the user's default mail program, as stored (placeholders such as %1 or
/// %u untouched). First the "Software\Clients\Mail" registration (current user, then machine);
/// without one, the desktop's handler of mailto: links (its desktop entry's Exec line), and
/// last xdg-email. False, with Command empty, when there is none.
bool GetDefaultMailClientCommand(QString& Command);

/// S with each of the nine characters " * / : < > ? \ | replaced by "_" (those exact code
/// points only; everything else, look-alikes and control characters included, stays).
QString CleanFileName(const QString& S);

/// A path (or any one-line text) fit for a message: at most MaxChars characters, a longer one
/// keeping its start and its end (where the file name is) around "...". Any thread.
QString ShortenForMessage(const QString& S, int MaxChars = 260);

/// A message text with every line longer than MaxLine characters shortened as above: what a
/// message box shows stays readable whatever path or name went into it. Any thread.
QString ShortenLongLines(const QString& Text, int MaxLine = 1024);

/// A tooltip showing Text over Control. A second call for the same control adds a second
/// text; the first one stays shown. Form is the window the control lives in (may be null).
void AddControlToolTip(QWidget* Form, QWidget* Control, const QString& Text);

/// Removes every tooltip AddControlToolTip gave the control.
void RemoveControlToolTip(QWidget* Control);

/// Deletes a file or a folder with its contents, silently, or moves it to the trash when
/// ToRecycleBin. True on success.
bool DeleteFileOrFolder(const QString& Path, bool ToRecycleBin);

/// The translation's current interface language ("de_DE", "en", ...): the one chosen with
/// SetCurrentLanguage, else the one gettext takes from the environment (LANGUAGE, LC_ALL,
/// LC_MESSAGES, LANG); "en" for the C locale.
QString GetCurrentLanguage();
void SetCurrentLanguage(const QString& Code);

/// The interface language for the maker's web addresses: lower case, its first two letters,
/// and "" for English. "de_DE" gives "de", "pt_BR" "pt", "en_GB" "".
void GetWebLanguageCode(QString& Code);

/// Draws a free name Dir/Prefix<HEX>Ext (at least HexDigits upper-case hex digits; 1..7 digits
/// never give all F; other counts draw 32 bits) and creates that file, empty, exclusively, so
/// no other caller or process can get the same name. False, with FileName empty, when the
/// folder cannot take the file or every name is taken (the search always ends).
bool GetUniqueFileName(const QString& Dir, const QString& Prefix, const QString& Ext,
                       int HexDigits, QString& FileName);

/// Loads a font file for this process only (other programs do not see it) and, when at least
/// one font was added, appends FileName to LoadedFonts. Main thread.
bool LoadPrivateFont(const QString& FileName);

/// Unloads a font that LoadPrivateFont loaded; LoadedFonts is not changed. Main thread.
bool UnloadPrivateFont(const QString& FileName);

/// Loads the program's own image resource ResName (a Qt resource ":/rcdata/<ResName>", PNG or
/// JPEG). On any failure the reason goes to the debug log and the image keeps what it had.
void LoadImageFromResource(QImage& Image, const QString& ResName);
void LoadImageFromResource(QLabel* Image, const QString& ResName);

/// The CRC-32 of the whole file as zip and zlib compute it. False (CRC 0) when the file cannot
/// be read. Any thread.
bool GetFileCRC32(const QString& FileName, quint32& CRC);

/// Whether a running process's executable file name, or its whole path, equals ExeName
/// (ASCII letters compared without regard to case). Any thread.
bool IsProcessRunning(const QString& ExeName);
