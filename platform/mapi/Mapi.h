#pragma once
// Simple MAPI, as the mail hand-off uses it, over the Linux desktop: there is no MAPI library,
// so a "session" is the mail program the desktop offers, and sending a message opens that
// program's compose window with the recipient, subject, text and attachments filled in.
//
//   - Thunderbird, when it is the desktop's handler of mailto: links: its -compose command;
//   - any other mail program: xdg-email, which hands the message to the desktop's mailer.
//
// Programs are always started with argument lists; no text of the message reaches a shell.
// Main thread (MAPISendMail waits for xdg-email, which returns once the mailer has the message).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace mapi {

using ULONG = std::uint32_t;
using LHANDLE = std::uintptr_t;

inline constexpr ULONG SUCCESS_SUCCESS = 0;
inline constexpr ULONG MAPI_USER_ABORT = 1;
inline constexpr ULONG MAPI_E_FAILURE = 2;
inline constexpr ULONG MAPI_E_LOGIN_FAILURE = 3;
inline constexpr ULONG MAPI_E_INVALID_SESSION = 19;

inline constexpr ULONG MAPI_LOGON_UI = 0x00000001;
inline constexpr ULONG MAPI_NEW_SESSION = 0x00000002;
inline constexpr ULONG MAPI_DIALOG = 0x00000008;

inline constexpr ULONG MAPI_ORIG = 0;
inline constexpr ULONG MAPI_TO = 1;

struct MapiRecipDesc {
    ULONG ulRecipClass = MAPI_TO;
    QString lpszName;
    QString lpszAddress; ///< "SMTP:" followed by the address
};

struct MapiFileDesc {
    ULONG flFlags = 0;
    ULONG nPosition = 0xFFFFFFFF; ///< -1: not placed in the text
    QString lpszPathName;         ///< the file to attach
    QString lpszFileName;         ///< its name as the recipient sees it
};

struct MapiMessage {
    QString lpszSubject;
    QString lpszNoteText;
    std::vector<MapiRecipDesc> lpRecips;
    std::vector<MapiFileDesc> lpFiles;
};

/// How a session reaches the mail program.
enum class TMailRoute { None, Thunderbird, XdgEmail };

/// The route the desktop offers now, and the program it runs (empty for None).
TMailRoute FindMailRoute(QString* AProgram = nullptr);

/// Opens a session on the desktop's mail program. MAPI_USER_ABORT when there is none (as when
/// the MAPI library is missing on Windows); *ASession is then 0.
ULONG MAPILogon(std::uintptr_t AUIParam, const QString& AProfileName, const QString& APassword,
                ULONG AFlags, ULONG AReserved, LHANDLE* ASession);

/// Hands the message to the session's mail program; with MAPI_DIALOG its compose window opens
/// for the user to finish and send. SUCCESS_SUCCESS when the program took it, MAPI_E_FAILURE
/// when it could not be started or reported a failure, MAPI_E_INVALID_SESSION for a session
/// that is not open.
ULONG MAPISendMail(LHANDLE ASession, std::uintptr_t AUIParam, const MapiMessage& AMessage,
                   ULONG AFlags, ULONG AReserved);

/// Why the calling thread's last MAPISendMail failed, in the user's language; empty after a
/// send that worked. Not a MAPI call: Windows' mail programs show their own errors, the
/// desktop's helpers only end with a code.
QString MAPILastSendError();

ULONG MAPILogoff(LHANDLE ASession, std::uintptr_t AUIParam, ULONG AFlags, ULONG AReserved);

/// The arguments each route starts its program with (for the logs and the tests).
QStringList ThunderbirdComposeArgs(const MapiMessage& AMessage);
QStringList XdgEmailArgs(const MapiMessage& AMessage);

} // namespace mapi
