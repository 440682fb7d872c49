#include "foundation/U_TWPrinterCommon.h"

#include "platform/crash/Crash.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWFolders.h"
#include "platform/shell/Shell.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <typeinfo>

std::mutex LogLock;
std::unique_ptr<QStringList> DebugLogList;
QString DebugLogFileName;
bool DebugLogEnabled = false;
int LogSaveFailures = 0;

QString UserAgent;
QStringList TempFiles;
QStringList JobTempFiles;
QStringList LoadedFonts;

namespace {

constexpr int kMaxSaveFailures = 5;

// What the log file is known to hold: the first SavedCount entries of DebugLogList, SavedBytes
// bytes long. -1: unknown, the next save writes the whole list. Guarded by LogLock.
qsizetype SavedCount = -1;
qint64 SavedBytes = 0;

bool DebuggerOutputOn()
{
    static const bool on = [] {
        const QByteArray v = qgetenv("TALLOWICK_DEBUG_STDERR");
        return !v.isEmpty() && v != "0";
    }();
    return on;
}

void OutputDebugString(const QString& Msg)
{
    if (!DebuggerOutputOn())
        return;
    const QByteArray utf8 = Msg.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fputc('\n', stderr);
}

QByteArray Encoded(const QStringList& List, qsizetype From)
{
    QByteArray out;
    for (qsizetype i = From; i < List.size(); ++i) {
        out += List.at(i).toUtf8();
        out += "\r\n";
    }
    return out;
}

// Brings the file in step with the list. False when the file could not be written.
bool SaveLog(const QStringList& List)
{
    QFile F(DebugLogFileName);
    const bool append = SavedCount >= 0 && SavedCount <= List.size() &&
                        QFileInfo(DebugLogFileName).size() == SavedBytes &&
                        QFileInfo::exists(DebugLogFileName);
    const QByteArray Bytes = Encoded(List, append ? SavedCount : 0);
    SavedCount = -1;
    if (!F.open(append ? (QIODevice::WriteOnly | QIODevice::Append)
                       : (QIODevice::WriteOnly | QIODevice::Truncate)))
        return false;
    if (F.write(Bytes) != Bytes.size() || !F.flush())
        return false;
    SavedCount = List.size();
    SavedBytes = F.size();
    return true;
}

// The lines of a text as a string list reads them: a line ends at CR, LF or CR LF; a last line
// without an ending counts when it is not empty.
QStringList SplitLines(const QString& Text)
{
    QStringList Lines;
    qsizetype Start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        Lines << Text.mid(Start, i - Start);
        if (c == QLatin1Char('\r') && i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        Start = i + 1;
    }
    if (Start < Text.size())
        Lines << Text.mid(Start);
    return Lines;
}

QString ChangeFileExt(const QString& FileName, const QString& Ext)
{
    const qsizetype Dot = FileName.lastIndexOf(QLatin1Char('.'));
    return (Dot > 0 ? FileName.left(Dot) : FileName) + Ext;
}

} // namespace

void WriteDebugLog(const QString& Msg, bool Force)
{
    try {
        std::lock_guard<std::mutex> Guard(LogLock);
        if (!Force && !DebugLogEnabled)
            return;
        if (DebugLogList) {
            DebugLogList->append(QDateTime::currentDateTime().toString(
                                     QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) +
                                 QStringLiteral("\t\t") + Msg);
            // A crash report cannot read the list from its signal handler: it keeps a copy.
            if (crash::Installed())
                crash::AppendLogLine(DebugLogList->constLast().toUtf8());
            if (DebugLogEnabled && LogSaveFailures < kMaxSaveFailures && !SaveLog(*DebugLogList))
                ++LogSaveFailures;
        }
        OutputDebugString(Msg);
    } catch (...) {
        // The log must never take down the thread that logs (a worker thread above all).
    }
}

void InitDebugLog()
{
    // Read before taking the lock: the reader may itself log a wrongly typed value.
    const bool Enabled = RegReadBool(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY),
                                     QStringLiteral("DebugLog"), false, false);
    try {
        std::lock_guard<std::mutex> Guard(LogLock);
        DebugLogEnabled = Enabled;
        SavedCount = -1;
        if (!DebugLogEnabled || !DebugLogList || !QFileInfo::exists(DebugLogFileName))
            return;
        QFile F(DebugLogFileName);
        if (F.open(QIODevice::ReadOnly))
            *DebugLogList = SplitLines(QString::fromUtf8(F.readAll()));
        if (!DebugLogList->isEmpty())
            *DebugLogList << QString() << QString();
        // Kept lines and the two separators above 1000: start afresh; the next line then
        // replaces the file.
        if (DebugLogList->size() > 1000)
            DebugLogList->clear();
    } catch (...) {
    }
}

QStringList CopyDebugLogList()
{
    std::lock_guard<std::mutex> Guard(LogLock);
    return DebugLogList ? *DebugLogList : QStringList();
}

namespace {

std::mutex NoticeLock;
QString SetAsideSettingsFile;

// The settings store's troubles go to the log (written even when the log is off, so that the
// reason for lost or default settings can be found); a damaged store is also told to the user
// once, by the window.
void SettingsStoreNotice(reg::StoreNotice Notice, const QString& Detail)
{
    QString Line;
    switch (Notice) {
    case reg::StoreNotice::Busy:
        Line = QStringLiteral("Settings store locked by another process, running with default "
                              "settings: ") + Detail;
        break;
    case reg::StoreNotice::Available:
        Line = QStringLiteral("Settings store available again: ") + Detail;
        break;
    case reg::StoreNotice::SetAside:
        Line = QStringLiteral("Settings store damaged, set aside as \"%1\"; starting with a fresh "
                              "one").arg(Detail);
        {
            std::lock_guard<std::mutex> Guard(NoticeLock);
            SetAsideSettingsFile = Detail;
        }
        break;
    }
    WriteDebugLog(Line, true);
}

} // namespace

QString TakeSetAsideSettingsFile()
{
    std::lock_guard<std::mutex> Guard(NoticeLock);
    QString File;
    File.swap(SetAsideSettingsFile);
    return File;
}

void U_TWPrinterCommon_Initialize()
{
    reg::SetStoreNoticeHandler(&SettingsStoreNotice);
    QString Version;
    if (!GetFileVersion(QString(), Version))
        Version.clear();
    UserAgent = QStringLiteral("TWPrinter/") + Version;

    std::lock_guard<std::mutex> Guard(LogLock);
    DebugLogList = std::make_unique<QStringList>();
    SavedCount = -1;
    LogSaveFailures = 0;
    QString Program = QFileInfo(shell::GetModuleFileName()).fileName();
    if (Program.isEmpty())
        Program = QStringLiteral("twprinter");
    DebugLogFileName = GetAppDataFolder() + QLatin1Char('/') +
                       ChangeFileExt(Program, QStringLiteral(".log"));
    QDir().mkpath(QFileInfo(DebugLogFileName).path());
    LoadedFonts.clear();
    TempFiles.clear();
    JobTempFiles.clear();
}

void U_TWPrinterCommon_Finalize()
{
    try {
        std::lock_guard<std::mutex> Guard(LogLock);
        DebugLogList.reset();
        LoadedFonts.clear();
        TempFiles.clear();
        JobTempFiles.clear();
    JobTempFiles.clear();
    } catch (const std::exception& E) {
        OutputDebugString(QStringLiteral("%1: %2 in unit %3")
                              .arg(QString::fromLatin1(typeid(E).name()),
                                   QString::fromLocal8Bit(E.what()),
                                   QStringLiteral("U_TWPrinterCommon")));
    }
    UserAgent.clear();
    DebugLogFileName.clear();
}
