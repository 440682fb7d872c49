#include "update/U_Installer.h"

#include "foundation/U_CommonFuncs.h"
#include "platform/shell/Shell.h"
#include "foundation/U_Text.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <openssl/evp.h>

#include <memory>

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
