#include "platform/mapi/Mapi.h"

#include "platform/shell/Shell.h"

#include <libintl.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <map>
#include <mutex>

namespace mapi {

namespace {

struct TSession {
    TMailRoute Route = TMailRoute::None;
    QString Program;
};

std::mutex g_lock;
std::map<LHANDLE, TSession> g_sessions;
LHANDLE g_nextSession = 1;

// xdg-email hands the message on and returns; a mailer that hangs must not hang the window.
constexpr int kXdgEmailTimeoutMs = 30000;

QString address(const MapiRecipDesc& ARecip)
{
    QString a = ARecip.lpszAddress.isEmpty() ? ARecip.lpszName : ARecip.lpszAddress;
    if (a.startsWith(QLatin1String("SMTP:"), Qt::CaseInsensitive))
        a = a.mid(5);
    return a;
}

// A value of Thunderbird's compose list sits between single quotes and the list is split at
// commas outside them; Thunderbird knows no escape for a quote, so one inside a value (a
// document title "Bob's report") would end the value early and let the rest of the text add
// fields of its own (a recipient, another attachment). Such quotes become typographic ones.
QString composeValue(const QString& AValue)
{
    QString v = AValue;
    v.replace(QLatin1Char('\''), QChar(0x2019));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// Quotes and commas of a path are percent-encoded in its file URL, for the same reason.
QString attachmentUrl(const QString& APath)
{
    QString url = QUrl::fromLocalFile(QFileInfo(APath).absoluteFilePath()).toString(QUrl::FullyEncoded);
    url.replace(QLatin1Char('\''), QLatin1String("%27"));
    url.replace(QLatin1Char(','), QLatin1String("%2C"));
    return url;
}

thread_local QString t_lastSendError;

// The mailer's texts are the program's (this layer sits below foundation's _()).
QString tr_(const char* AText)
{
    return QString::fromUtf8(::dgettext("twprinter", AText));
}

// xdg-email's exit codes, as xdg-utils documents them.
QString xdgEmailFailure(int ACode)
{
    switch (ACode) {
    case 3:
        return tr_("No mail program is set up on this computer. Install one (for example "
                  "Thunderbird) or choose your mail program in the desktop's default "
                  "applications, then try again.");
    case 2:
    case 5:
        return tr_("The mail program could not read the PDF file.");
    default:
        return tr_("The mail program could not take the message (xdg-email ended with code %d).")
            .replace(QLatin1String("%d"), QString::number(ACode));
    }
}

bool isThunderbirdHandler(const QString& AHandler)
{
    return AHandler.contains(QLatin1String("thunderbird"), Qt::CaseInsensitive);
}

} // namespace

TMailRoute FindMailRoute(QString* AProgram)
{
    if (AProgram)
        AProgram->clear();
    if (isThunderbirdHandler(shell::DefaultMailHandler())) {
        const QString tb = QStandardPaths::findExecutable(QStringLiteral("thunderbird"));
        if (!tb.isEmpty()) {
            if (AProgram)
                *AProgram = tb;
            return TMailRoute::Thunderbird;
        }
    }
    const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!xdg.isEmpty()) {
        if (AProgram)
            *AProgram = xdg;
        return TMailRoute::XdgEmail;
    }
    return TMailRoute::None;
}

QStringList ThunderbirdComposeArgs(const MapiMessage& AMessage)
{
    QStringList fields;
    QStringList to;
    for (const MapiRecipDesc& r : AMessage.lpRecips)
        if (r.ulRecipClass == MAPI_TO && !address(r).isEmpty())
            to << address(r);
    if (!to.isEmpty())
        fields << QStringLiteral("to=") + composeValue(to.join(QLatin1Char(';')));
    if (!AMessage.lpszSubject.isEmpty())
        fields << QStringLiteral("subject=") + composeValue(AMessage.lpszSubject);
    if (!AMessage.lpszNoteText.isEmpty())
        fields << QStringLiteral("body=") + composeValue(AMessage.lpszNoteText);
    QStringList files;
    for (const MapiFileDesc& f : AMessage.lpFiles)
        files << attachmentUrl(f.lpszPathName);
    if (!files.isEmpty())
        fields << QStringLiteral("attachment=") + composeValue(files.join(QLatin1Char(',')));
    return {QStringLiteral("-compose"), fields.join(QLatin1Char(','))};
}

QStringList XdgEmailArgs(const MapiMessage& AMessage)
{
    QStringList args;
    if (!AMessage.lpszSubject.isEmpty())
        args << QStringLiteral("--subject") << AMessage.lpszSubject;
    if (!AMessage.lpszNoteText.isEmpty())
        args << QStringLiteral("--body") << AMessage.lpszNoteText;
    for (const MapiFileDesc& f : AMessage.lpFiles)
        args << QStringLiteral("--attach") << QFileInfo(f.lpszPathName).absoluteFilePath();
    QStringList to;
    for (const MapiRecipDesc& r : AMessage.lpRecips)
        if (r.ulRecipClass == MAPI_TO && !address(r).isEmpty())
            to << address(r);
    // Addresses come last (xdg-email refuses one that begins with "-" as an unknown option).
    args << to;
    return args;
}

ULONG MAPILogon(std::uintptr_t, const QString&, const QString&, ULONG, ULONG, LHANDLE* ASession)
{
    if (ASession)
        *ASession = 0;
    TSession s;
    s.Route = FindMailRoute(&s.Program);
    if (s.Route == TMailRoute::None)
        return MAPI_USER_ABORT;
    std::lock_guard guard(g_lock);
    const LHANDLE h = g_nextSession++;
    g_sessions[h] = s;
    if (ASession)
        *ASession = h;
    return SUCCESS_SUCCESS;
}

ULONG MAPISendMail(LHANDLE ASession, std::uintptr_t, const MapiMessage& AMessage, ULONG, ULONG)
{
    t_lastSendError.clear();
    TSession s;
    {
        std::lock_guard guard(g_lock);
        const auto it = g_sessions.find(ASession);
        if (it == g_sessions.end())
            return MAPI_E_INVALID_SESSION;
        s = it->second;
    }
    for (const MapiFileDesc& f : AMessage.lpFiles)
        if (!QFileInfo(f.lpszPathName).isFile()) {
            t_lastSendError = tr_("The mail program could not read the PDF file.");
            return MAPI_E_FAILURE;
        }
    if (s.Route == TMailRoute::Thunderbird) {
        // Thunderbird stays open with its compose window; it has the message once it runs.
        if (shell::StartProgram(s.Program, ThunderbirdComposeArgs(AMessage)))
            return SUCCESS_SUCCESS;
        t_lastSendError = tr_("The mail program could not be started.");
        return MAPI_E_FAILURE;
    }
    QProcess p;
    p.start(s.Program, XdgEmailArgs(AMessage));
    if (!p.waitForStarted(kXdgEmailTimeoutMs)) {
        t_lastSendError = tr_("The mail program could not be started.");
        return MAPI_E_FAILURE;
    }
    if (!p.waitForFinished(kXdgEmailTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        t_lastSendError = tr_("The mail program did not answer.");
        return MAPI_E_FAILURE;
    }
    if (p.exitStatus() != QProcess::NormalExit) {
        t_lastSendError = tr_("The mail program could not be started.");
        return MAPI_E_FAILURE;
    }
    if (p.exitCode() != 0) {
        t_lastSendError = xdgEmailFailure(p.exitCode());
        return MAPI_E_FAILURE;
    }
    return SUCCESS_SUCCESS;
}

QString MAPILastSendError()
{
    return t_lastSendError;
}

ULONG MAPILogoff(LHANDLE ASession, std::uintptr_t, ULONG, ULONG)
{
    std::lock_guard guard(g_lock);
    return g_sessions.erase(ASession) ? SUCCESS_SUCCESS : MAPI_E_INVALID_SESSION;
}

} // namespace mapi
