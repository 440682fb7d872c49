#include "update/U_Installer.h"

#include "foundation/U_CommonFuncs.h"
#include "platform/shell/Shell.h"
#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_Text.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <utility>

void ParseDownloadAnswer(const QByteArray& ABody, QString& AUrl, QString& ASha256)
{
    AUrl.clear();
    ASha256.clear();
    const QStringList words = QString::fromUtf8(ABody).split(QRegularExpression(QStringLiteral("\\s+")),
                                                            Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    AUrl = words.first();
    static const QRegularExpression hash(QStringLiteral("^sha256=([0-9a-fA-F]{64})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (qsizetype i = 1; i < words.size(); ++i) {
        const auto m = hash.match(words[i]);
        if (m.hasMatch()) {
            ASha256 = m.captured(1).toLower();
            return;
        }
    }
}

QString InstallerFileName(const QString& AUrl)
{
    QString name = QUrl(AUrl).fileName();
    if (name.isEmpty()) {
        // Not a parsable address: the text after its last "/", up to a query or fragment.
        name = AUrl.mid(AUrl.lastIndexOf(QLatin1Char('/')) + 1);
        name = name.left(name.indexOf(QRegularExpression(QStringLiteral("[?#]"))));
    }
    name = CleanFileName(name);
    for (QChar& c : name)
        if (c.unicode() < 32)
            c = QLatin1Char('_');
    // No hidden names, no "." or "..", nothing a program would read as an option.
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("twprinter-update");
    return name.left(200);
}

QString Sha256OfFile(const QString& AFileName)
{
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    QByteArray buf(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buf.data(), buf.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buf.constData(), size_t(n)) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(len)).toHex());
}

QString InstallerRefusal(const QString& AUrl, const QString& ASha256)
{
    const QUrl url(AUrl);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty())
        return FormatText(_("The installer is not offered over a secure (HTTPS) address: %s"), {AUrl});
    if (ASha256.isEmpty())
        return _("The update site gives no SHA-256 checksum for the installer.");
    return {};
}

bool IsDebianPackage(const QString& AFileName)
{
    return AFileName.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive);
}

bool StartInstaller(const QString& AFileName, const QStringList& AArgs, qint64* APid)
{
    if (APid)
        *APid = 0;
    if (AFileName.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive))
        return shell::OpenDocument(AFileName);
    QFile f(AFileName);
    if (!f.setPermissions(f.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                          | QFileDevice::ExeOwner))
        return false;
    return shell::StartProgram(QFileInfo(AFileName).absoluteFilePath(), AArgs, QString(), APid);
}

bool InstallerRunning(const QString& AFileName, qint64 APid)
{
    if (APid > 0) {
        // A process that has ended but was not yet reaped is not running any more.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray s = stat.readAll();
            const qsizetype close = s.lastIndexOf(')');
            if (close < 0 || s.mid(close + 2, 1) != "Z")
                return true;
        }
    }
    return IsProcessRunning(QFileInfo(AFileName).fileName());
}

namespace {

// What an installer prints is kept for the message, as much as a box can show.
constexpr qsizetype kMaxInstallerOutput = 4096;

// pkexec's own codes: the password prompt was dismissed, or refused.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

} // namespace

TPackageInstall::TPackageInstall(QObject* AParent) : QObject(AParent) {}

TPackageInstall::~TPackageInstall()
{
    // The package manager is not stopped half-way: it is let go and ends on its own.
    if (fProcess) {
        fProcess->disconnect(this);
        fProcess->setParent(nullptr);
        QObject::connect(fProcess, &QProcess::finished, fProcess, &QObject::deleteLater);
    }
}

QStringList TPackageInstall::Command(const QString& APackage)
{
    const QString path = QFileInfo(APackage).absoluteFilePath();
    if (const QString pkcon = QStandardPaths::findExecutable(QStringLiteral("pkcon")); !pkcon.isEmpty())
        return {pkcon, QStringLiteral("install-local"), QStringLiteral("--noninteractive"), path};
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    const QString apt = QStandardPaths::findExecutable(QStringLiteral("apt-get"));
    if (!pkexec.isEmpty() && !apt.isEmpty())
        // A path (not a name) makes apt take the file rather than look the name up.
        return {pkexec, apt, QStringLiteral("install"), QStringLiteral("--yes"), path};
    return {};
}

bool TPackageInstall::Start(const QString& APackage, TDone ADone)
{
    if (fProcess)
        return false;
    fDone = std::move(ADone);
    fOutput.clear();
    QStringList command = Command(APackage);
    if (command.isEmpty()) {
        QMetaObject::invokeMethod(this, [this, APackage] {
            finish(false, FormatText(_("No package installer was found (PackageKit or pkexec with apt). "
                                       "Install the update yourself with:\n\nsudo apt install %s"),
                                     {QFileInfo(APackage).absoluteFilePath()}));
        }, Qt::QueuedConnection);
        return true;
    }
    WriteDebugLog(QStringLiteral("Installing package: ") + command.join(QLatin1Char(' ')));
    fProcess = new QProcess(this);
    fProcess->setProcessChannelMode(QProcess::MergedChannels);
    connect(fProcess, &QProcess::readyRead, this, [this] {
        const QByteArray more = fProcess->readAll();
        fOutput += more.left(std::max<qsizetype>(0, kMaxInstallerOutput - fOutput.size()));
    });
    connect(fProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError AError) {
        if (AError == QProcess::FailedToStart)
            finish(false, _("The package installer could not be started."));
    });
    connect(fProcess, &QProcess::finished, this, [this](int ACode, QProcess::ExitStatus AStatus) {
        const QString said = QString::fromLocal8Bit(fOutput).trimmed();
        WriteDebugLog(QStringLiteral("Package installer ended: %1 %2").arg(ACode).arg(said));
        if (AStatus == QProcess::NormalExit && ACode == 0)
            finish(true, {});
        else if (AStatus == QProcess::NormalExit && ACode == kPkexecDismissed)
            finish(false, {});
        else if (AStatus == QProcess::NormalExit && ACode == kPkexecNotAuthorized)
            finish(false, _("The update was not installed: the installation was not authorized."));
        else
            finish(false, said.isEmpty()
                              ? FormatText(_("The update was not installed (the package installer "
                                             "ended with code %d)."),
                                           {QString::number(ACode)})
                              : FormatText(_("The update was not installed:\n\n%s"), {said}));
    });
    const QString program = command.takeFirst();
    fProcess->start(program, command);
    return true;
}

void TPackageInstall::finish(bool AOk, const QString& AError)
{
    if (fProcess) {
        fProcess->disconnect(this);
        fProcess->deleteLater();
        fProcess = nullptr;
    }
    if (TDone done = std::exchange(fDone, {}))
        done(AOk, AError);
}
