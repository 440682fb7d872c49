#include "cloud/U_MailHandoff.h"

#include "foundation/U_Text.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/mapi/Mapi.h"
#include "platform/shell/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {

QString programName(const QString& AProgram)
{
    return QFileInfo(AProgram).fileName().toLower();
}

bool isOutlook(const QString& AProgram)
{
    const QString n = programName(AProgram);
    return n == QLatin1String("outlook.exe") || n == QLatin1String("outlook");
}

bool isThunderbird(const QString& AProgram)
{
    const QString n = programName(AProgram);
    return n == QLatin1String("thunderbird.exe") || n == QLatin1String("thunderbird");
}

// The word list of a command: blanks separate, double quotes group (and are removed).
QStringList splitWords(const QString& ACommand)
{
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (const QChar c : ACommand) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

} // namespace

void SplitMailCommand(const QString& ACommand, QString& AProgram, QStringList& AArgs)
{
    AProgram.clear();
    AArgs.clear();
    QStringList words = splitWords(ACommand.trimmed());
    if (words.isEmpty())
        return;
    AProgram = words.takeFirst();
    static const QRegularExpression fieldCode(QStringLiteral("^%[a-zA-Z%]$"));
    for (const QString& w : words) {
        // The registration's own placeholder for the address, and desktop-entry field codes.
        if (fieldCode.match(w).hasMatch() || w == QLatin1String("%1"))
            continue;
        if (w.compare(QLatin1String("/mailto"), Qt::CaseInsensitive) == 0)
            continue;
        AArgs << w;
    }
}

QStringList OutlookComposeArgs(const QStringList& ARegisteredArgs, const QString& APdf)
{
    return ARegisteredArgs + QStringList{QStringLiteral("/a"), APdf};
}

QStringList ThunderbirdCommandArgs(const QString& ASubject, const QString& APdf)
{
    mapi::MapiMessage m;
    m.lpszSubject = ASubject;
    mapi::MapiFileDesc f;
    f.lpszPathName = APdf;
    m.lpFiles.push_back(f);
    return mapi::ThunderbirdComposeArgs(m);
}

TMailHandoff::TMailHandoff(TMailHandoffHost& AHost) : fHost(AHost) {}

QString TMailHandoff::TempFolder()
{
    return GetSendTempFolder();
}

void TMailHandoff::lbSendEmailClick()
{
    if (fBusy)
        return;
    fHost.CloseEditors();
    if (!fHost.CheckActivePages())
        return;
    if (TempFolder().isEmpty()) {
        fHost.ShowMessageBox(_("Unable to create temporary folder."), QString(), TMailMsgIcon::Warning);
        return;
    }
    // The desktop offers no store apps to share with: the mail program comes from the
    // registered mail client or the handler of mailto: links.
    QString command;
    if (!GetDefaultMailClientCommand(command)) {
        fHost.ShowMessageBox(_("Unable to detect default email client. Please make "
                                            "sure a default email app is set in your desktop "
                                            "settings."),
                             QString(), TMailMsgIcon::Error);
        return;
    }
    WriteDebugLog(QStringLiteral("Mail client: ") + command);
    QString program;
    QStringList args;
    SplitMailCommand(command, program, args);
    const bool forceMapi = RegReadBool(reg::HKEY_CURRENT_USER, TWPRINTER_KEY,
                                       QStringLiteral("ForceMAPI"), false);
    fBusy = true;
    if (!forceMapi && (isOutlook(program) || isThunderbird(program)))
        tryCommandLine(program, args, isOutlook(program));
    else
        tryMapi();
}

void TMailHandoff::tryCommandLine(const QString& AProgram, const QStringList& AArgs, bool AOutlook)
{
    const QString pdf = fHost.MakePdfFileName(TempFolder(), true);
    const QString subject = fHost.DocumentTitle();
    fHost.SavePDF(pdf, [this, AProgram, AArgs, AOutlook, pdf, subject](bool ASaved) {
        const bool ok = ASaved
                        && OpenMailClient(AProgram, AOutlook ? OutlookComposeArgs(AArgs, pdf)
                                                             : ThunderbirdCommandArgs(subject, pdf));
        if (ok)
            sent(true);
        else
            tryMapi();
    });
}

void TMailHandoff::tryMapi()
{
    // The name survives any 8-bit code page a mail program may still use for attachments.
    const QString pdf = fHost.MakePdfFileName(TempFolder(), false);
    fHost.SavePDF(pdf, [this, pdf](bool ASaved) {
        sent(ASaved && SendMapiMail(0, {QStringLiteral("attachment0=") + pdf}) == 0);
    });
}

void TMailHandoff::sent(bool ASent)
{
    fBusy = false;
    WriteDebugLog(QStringLiteral("Email sent: ") + (ASent ? QStringLiteral("True") : QStringLiteral("False")));
    if (!ASent)
        return;
    const int count = fHost.PrintCount();
    if (fHost.CountPdfAsSaving())
        fHost.AddDailyStats(0, count);
    fHost.TrackEvent(QStringLiteral("OutputKind"), QStringLiteral("Email"), count);
    fHost.TrackEvent(QStringLiteral("UsageStats"), QStringLiteral("EmailPages"), count);
    fHost.FlushStats();
}

QString ResolveMailProgram(const QString& AProgram)
{
    // Desktop entries name their program as a shell would find it ("Exec=thunderbird %u").
    if (AProgram.isEmpty() || AProgram.contains(QLatin1Char('/')))
        return AProgram;
    const QString found = QStandardPaths::findExecutable(AProgram);
    return found.isEmpty() ? AProgram : found;
}

bool TMailHandoff::OpenMailClient(const QString& AProgramName, const QStringList& AArgs)
{
    const QString AProgram = ResolveMailProgram(AProgramName);
    if (AProgram.isEmpty() || !QFileInfo(AProgram).isFile()) {
        fHost.ShowMessageBox(_("Unable to open email client.") + QStringLiteral("\r\n")
                                 + FormatText(_("File not found: \"%s\""), {AProgram}),
                             QString(), TMailMsgIcon::Error);
        return false;
    }
    WriteDebugLog(QStringLiteral("OpenMailClient: ") + AProgram);
    return shell::StartProgram(AProgram, AArgs);
}

int TMailHandoff::SendMapiMail(std::uintptr_t AUIParam, const QStringList& AFields)
{
    auto field = [&](const QString& AName) {
        for (const QString& line : AFields) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && line.left(eq).compare(AName, Qt::CaseInsensitive) == 0)
                return line.mid(eq + 1);
        }
        return QString();
    };
    int result = int(mapi::MAPI_E_FAILURE);
    try {
        mapi::LHANDLE session = 0;
        const mapi::ULONG logon = mapi::MAPILogon(AUIParam, QString(), QString(),
                                                  mapi::MAPI_LOGON_UI | mapi::MAPI_NEW_SESSION, 0,
                                                  &session);
        if (logon != mapi::SUCCESS_SUCCESS) {
            fHost.ShowMessageBox(_("Error while trying to send email (%1)").arg(logon),
                                 _("Error"), TMailMsgIcon::Error);
            return int(mapi::MAPI_E_FAILURE);
        }
        mapi::MapiMessage message;
        if (const QString to = field(QStringLiteral("to")); !to.isEmpty()) {
            mapi::MapiRecipDesc r;
            r.ulRecipClass = mapi::MAPI_TO;
            r.lpszName = to;
            r.lpszAddress = QStringLiteral("SMTP:") + to;
            message.lpRecips.push_back(r);
        }
        for (int i = 0;; ++i) {
            const QString path = field(QStringLiteral("attachment%1").arg(i));
            if (path.isEmpty())
                break;
            mapi::MapiFileDesc f;
            f.lpszPathName = path;
            f.lpszFileName = QFileInfo(path).fileName();
            message.lpFiles.push_back(f);
        }
        message.lpszSubject = field(QStringLiteral("subject"));
        message.lpszNoteText = field(QStringLiteral("body"));

        fHost.SetWindowsEnabled(false);
        // The windows come back however the send ends.
        const std::unique_ptr<TMailHandoffHost, void (*)(TMailHandoffHost*)> enable(
            &fHost, [](TMailHandoffHost* h) { h->SetWindowsEnabled(true); });
        result = int(mapi::MAPISendMail(session, AUIParam, message, mapi::MAPI_DIALOG, 0));
        const QString why = mapi::MAPILastSendError();
        mapi::MAPILogoff(session, AUIParam, 0, 0);
        // A cancelled compose window is the user's choice; a mailer that failed is said, or
        // the click would end in silence.
        if (result != int(mapi::SUCCESS_SUCCESS) && result != int(mapi::MAPI_USER_ABORT)
            && !why.isEmpty())
            fHost.ShowMessageBox(_("Unable to open email client.") + QStringLiteral("\r\n") + why,
                                 QString(), TMailMsgIcon::Error);
    } catch (...) {
        // A failure of the mail program's hand-off is its result; nothing else is reported.
    }
    WriteDebugLog(QStringLiteral("SendMapiMail: %1").arg(result));
    return result;
}
