#include "foundation/U_CommonFuncs.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "platform/gdi/Gdi.h"
#include "platform/shell/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QVariant>
#include <QWidget>

#include <openssl/evp.h>
#include <zlib.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString& languageOverride()
{
    static QString code;
    return code;
}

const char* const kToolTipsProperty = "twToolTips";

} // namespace

bool GetFileVersion(const QString& FileName, QString& Version)
{
    return shell::GetFileVersion(FileName, Version);
}

QString MD5Hex(const QString& S)
{
    const QByteArray data = S.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &len, EVP_md5(),
                   nullptr) != 1)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(len)).toHex().toUpper());
}

QString GetComputerNameStr()
{
    QString name;
    return shell::GetComputerName(name) ? name : QString();
}

bool GetDefaultMailClientCommand(QString& Command)
{
    Command.clear();
    const QString clientsKey = QStringLiteral("Software\\Clients\\Mail");
    QString name = RegReadString(reg::HKEY_CURRENT_USER, clientsKey, QString(), QString());
    if (name.isEmpty())
        name = RegReadString(reg::HKEY_LOCAL_MACHINE, clientsKey, QString(), QString());
    if (name.isEmpty() && RunningOnWow64)
        name = RegReadString(reg::HKEY_LOCAL_MACHINE, clientsKey, QString(), QString(), true);
    if (!name.isEmpty()) {
        const QString commandKey = clientsKey + '\\' + name + QStringLiteral("\\shell\\open\\command");
        Command = RegReadString(reg::HKEY_LOCAL_MACHINE, commandKey, QString(), QString());
        if (Command.isEmpty() && RunningOnWow64)
            Command = RegReadString(reg::HKEY_LOCAL_MACHINE, commandKey, QString(), QString(), true);
        return !Command.isEmpty();
    }
    // No registration: the desktop's own choice of mail program, then its generic mailer.
    const QString handler = shell::DefaultMailHandler();
    if (!handler.isEmpty())
        Command = shell::DesktopEntryExec(handler);
    if (Command.isEmpty()) {
        const QString xdgEmail = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        if (!xdgEmail.isEmpty())
            Command = '"' + xdgEmail + '"';
    }
    return !Command.isEmpty();
}

QString ShortenForMessage(const QString& S, int MaxChars)
{
    const QLatin1String dots("...");
    if (S.size() <= MaxChars || MaxChars <= 3)
        return S.size() <= MaxChars ? S : S.left(MaxChars);
    const int keep = MaxChars - 3;
    int head = keep / 3;
    int tail = keep - head;
    // Never split a surrogate pair: a half character would show as a box.
    if (head > 0 && S.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && S.at(S.size() - tail).isLowSurrogate())
        --tail;
    return S.left(head) + dots + S.right(tail);
}

QString ShortenLongLines(const QString& Text, int MaxLine)
{
    QStringList lines = Text.split(QLatin1Char('\n'));
    bool changed = false;
    for (QString& line : lines)
        if (line.size() > MaxLine) {
            line = ShortenForMessage(line, MaxLine);
            changed = true;
        }
    return changed ? lines.join(QLatin1Char('\n')) : Text;
}

QString CleanFileName(const QString& S)
{
    QString r = S;
    for (QChar& c : r) {
        switch (c.unicode()) {
        case u'"': case u'*': case u'/': case u':': case u'<':
        case u'>': case u'?': case u'\\': case u'|':
            c = u'_';
            break;
        default:
            break;
        }
    }
    return r;
}

void AddControlToolTip(QWidget* Form, QWidget* Control, const QString& Text)
{
    Q_UNUSED(Form); // Qt tooltips belong to the control and follow it when it moves
    if (!Control)
        return;
    QStringList texts = Control->property(kToolTipsProperty).toStringList();
    texts.append(Text);
    Control->setProperty(kToolTipsProperty, texts);
    Control->setToolTip(texts.first());
}

void RemoveControlToolTip(QWidget* Control)
{
    if (!Control || !Control->property(kToolTipsProperty).isValid())
        return;
    Control->setProperty(kToolTipsProperty, QVariant());
    Control->setToolTip(QString());
}

bool DeleteFileOrFolder(const QString& Path, bool ToRecycleBin)
{
    return shell::DeleteFileOperation(Path, ToRecycleBin) == shell::ERROR_SUCCESS;
}

QString GetCurrentLanguage()
{
    if (!languageOverride().isEmpty())
        return languageOverride();
    // The order in which gettext itself picks the message language.
    QString code = QString::fromLocal8Bit(qgetenv("LANGUAGE")).section(':', 0, 0);
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!code.isEmpty())
            break;
        code = QString::fromLocal8Bit(qgetenv(var));
    }
    code = code.section('.', 0, 0).section('@', 0, 0);
    if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX"))
        code = QStringLiteral("en");
    return code;
}

void SetCurrentLanguage(const QString& Code) { languageOverride() = Code; }

void GetWebLanguageCode(QString& Code)
{
    Code = GetCurrentLanguage();
    if (Code.isEmpty())
        return;
    Code = Code.toLower().left(2);
    if (Code == QLatin1String("en"))
        Code.clear();
}

bool GetUniqueFileName(const QString& Dir, const QString& Prefix, const QString& Ext,
                       int HexDigits, QString& FileName)
{
    FileName.clear();
    QString base = Dir;
    if (!base.isEmpty() && !base.endsWith('/'))
        base += '/';
    base += Prefix;
    // Numbers drawn stay below all F (1..7 digits) or 2^32 - 1: that name is never handed out.
    const quint64 space = (HexDigits >= 1 && HexDigits <= 7) ? (quint64(1) << (4 * HexDigits)) - 1
                                                             : quint64(0xFFFFFFFFu);
    const int width = HexDigits > 0 ? HexDigits : 0;
    auto nameOf = [&](quint64 r) {
        return base + QString::number(r, 16).toUpper().rightJustified(width, '0') + Ext;
    };
    // Creating the file is the test: a name nobody else can be handed, in any process.
    auto tryCreate = [&](quint64 r, bool& fatal) {
        const QString candidate = nameOf(r);
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            FileName = candidate;
            return true;
        }
        fatal = errno != EEXIST;
        return false;
    };
    QRandomGenerator rng(QRandomGenerator::system()->generate());
    bool fatal = false;
    // Random draws find a free name at once while the folder is far from full ...
    for (int i = 0; i < 64; ++i) {
        if (tryCreate(rng.bounded(space), fatal))
            return true;
        if (fatal)
            return false;
    }
    // ... and a walk from a random start finds the last free ones, or ends when there are none.
    const quint64 start = rng.bounded(space);
    const quint64 limit = qMin<quint64>(space, quint64(1) << 20);
    for (quint64 i = 0; i < limit; ++i) {
        if (tryCreate((start + i) % space, fatal))
            return true;
        if (fatal)
            return false;
    }
    return false;
}

bool LoadPrivateFont(const QString& FileName)
{
    // Through the gdi layer, whose font lookup of the metafile player must see the new face at
    // once (it keeps its own list of the faces there are).
    if (gdi::AddFontResourceExW(FileName, gdi::FR_PRIVATE | gdi::FR_NOT_ENUM) <= 0) {
        gdi::RemoveFontResourceExW(FileName, gdi::FR_PRIVATE | gdi::FR_NOT_ENUM);
        return false;
    }
    LoadedFonts.append(FileName);
    return true;
}

bool UnloadPrivateFont(const QString& FileName)
{
    return gdi::RemoveFontResourceExW(FileName, gdi::FR_PRIVATE | gdi::FR_NOT_ENUM) != 0;
}

void LoadImageFromResource(QImage& Image, const QString& ResName)
{
    const QString path = QStringLiteral(":/rcdata/") + ResName;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        WriteDebugLog(QStringLiteral("LoadImageFromResource: resource %1 not found").arg(ResName));
        return;
    }
    QImage img;
    if (!img.loadFromData(f.readAll())) {
        WriteDebugLog(QStringLiteral("LoadImageFromResource: resource %1 is no image").arg(ResName));
        return;
    }
    Image = img;
}

void LoadImageFromResource(QLabel* Image, const QString& ResName)
{
    if (!Image)
        return;
    QImage img;
    LoadImageFromResource(img, ResName);
    if (!img.isNull())
        Image->setPixmap(QPixmap::fromImage(img));
}

bool GetFileCRC32(const QString& FileName, quint32& CRC)
{
    CRC = 0;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    uLong crc = crc32(0L, Z_NULL, 0);
    QByteArray block(65521, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), static_cast<uInt>(n));
    }
    CRC = static_cast<quint32>(crc);
    return true;
}

bool IsProcessRunning(const QString& ExeName)
{
    auto same = [&](const QString& s) {
        if (s.size() != ExeName.size())
            return false;
        for (qsizetype i = 0; i < s.size(); ++i) {
            QChar a = s[i], b = ExeName[i];
            if (a.unicode() < 128) a = a.toLower();
            if (b.unicode() < 128) b = b.toLower();
            if (a != b)
                return false;
        }
        return true;
    };
    const QList<shell::ProcessEntry> procs = shell::EnumProcesses();
    for (const shell::ProcessEntry& p : procs)
        if (same(p.ExeFile) || same(p.ExePath))
            return true;
    return false;
}
