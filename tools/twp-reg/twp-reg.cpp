// twp-reg: reads and writes the program's registry from the command line, in the manner of the
// Windows reg tool. Exit code 0 on success, 1 on any failure (with a message on stderr).
#include "platform/registry/Registry.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <optional>

using namespace reg;

namespace {

const char* const kUsage =
    "Usage:\n"
    "  twp-reg query  KEY [/v NAME | /ve] [/s] [/reg:32 | /reg:64]\n"
    "  twp-reg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f] [/reg:32 | /reg:64]\n"
    "  twp-reg delete KEY [/v NAME | /ve | /va] [/f] [/reg:32 | /reg:64]\n"
    "  twp-reg export KEY FILE [/y] [/reg:32 | /reg:64]\n"
    "\n"
    "  KEY    ROOT\\Path, ROOT one of HKCU, HKLM, HKCR (or HKEY_CURRENT_USER, ...)\n"
    "  TYPE   REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY\n"
    "  DATA   REG_DWORD / REG_QWORD: decimal or 0x hexadecimal; REG_BINARY: hex digits;\n"
    "         REG_MULTI_SZ: strings separated by SEP (default \\0)\n"
    "  /f     overwrite or delete without asking; /y overwrite the export file without asking\n";

void out(const QString& s)
{
    const QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

int fail(const QString& message)
{
    const QByteArray b = (QStringLiteral("ERROR: ") + message + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    return 1;
}

int failRc(LONG rc)
{
    if (rc == ERROR_FILE_NOT_FOUND)
        return fail(QStringLiteral("The system was unable to find the specified registry key or "
                                   "value."));
    return fail(ErrorMessage(rc));
}

int syntax(const QString& why)
{
    fail(QStringLiteral("Invalid syntax: ") + why);
    std::fputs(kUsage, stderr);
    return 1;
}

int succeeded()
{
    out(QStringLiteral("The operation completed successfully.\n"));
    return 0;
}

// Asks on a terminal; without one the answer is no, so scripts must say /f.
bool confirm(const QString& question)
{
    if (!::isatty(STDIN_FILENO))
        return false;
    out(question + QStringLiteral(" (Yes/No)? "));
    std::fflush(stdout);
    char line[64] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return false;
    return line[0] == 'y' || line[0] == 'Y';
}

struct KeyName {
    HKEY root = nullptr;
    QString rootName;
    QString path;
    QString full() const { return path.isEmpty() ? rootName : rootName + QLatin1Char('\\') + path; }
};

std::optional<KeyName> parseKey(const QString& text)
{
    const qsizetype sep = text.indexOf(QLatin1Char('\\'));
    const QString root = (sep < 0 ? text : text.left(sep)).toUpper();
    KeyName k;
    if (root == QLatin1String("HKCU") || root == QLatin1String("HKEY_CURRENT_USER"))
        k.root = HKEY_CURRENT_USER;
    else if (root == QLatin1String("HKLM") || root == QLatin1String("HKEY_LOCAL_MACHINE"))
        k.root = HKEY_LOCAL_MACHINE;
    else if (root == QLatin1String("HKCR") || root == QLatin1String("HKEY_CLASSES_ROOT"))
        k.root = HKEY_CLASSES_ROOT;
    else
        return std::nullopt;
    k.rootName = RootName(k.root);
    k.path = sep < 0 ? QString() : text.mid(sep + 1);
    while (k.path.endsWith(QLatin1Char('\\')))
        k.path.chop(1);
    return k;
}

struct Options {
    QStringList positional;
    std::optional<QString> valueName; // /v NAME, or "" for /ve
    bool allValues = false;           // /va
    bool recurse = false;             // query /s
    QString separator = QStringLiteral("\\0");
    QString type = QStringLiteral("REG_SZ");
    std::optional<QString> data;
    bool force = false;
    bool overwriteFile = false;
    REGSAM view = 0;
    QString error;
};

Options parseOptions(const QStringList& args, const QString& command)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Only known option names count as options: an export FILE may well start with '/'.
        static const QStringList known = {"v", "ve", "va", "s", "t", "d", "f", "y", "reg:32", "reg:64"};
        const bool isOption = (a.startsWith(QLatin1Char('/')) || a.startsWith(QLatin1Char('-'))) &&
                              known.contains(a.mid(1).toLower());
        if (!isOption) {
            o.positional << a;
            continue;
        }
        const QString opt = a.mid(1).toLower();
        auto next = [&](QString& target) {
            if (i + 1 >= args.size()) {
                o.error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            target = args[++i];
            return true;
        };
        QString v;
        if (opt == QLatin1String("v")) {
            if (!next(v))
                break;
            o.valueName = v;
        } else if (opt == QLatin1String("ve")) {
            o.valueName = QString();
        } else if (opt == QLatin1String("va") && command == QLatin1String("delete")) {
            o.allValues = true;
        } else if (opt == QLatin1String("s") && command == QLatin1String("query")) {
            o.recurse = true;
        } else if (opt == QLatin1String("s") && command == QLatin1String("add")) {
            if (!next(o.separator))
                break;
        } else if (opt == QLatin1String("t") && command == QLatin1String("add")) {
            if (!next(v))
                break;
            o.type = v.toUpper();
        } else if (opt == QLatin1String("d") && command == QLatin1String("add")) {
            if (!next(v))
                break;
            o.data = v;
        } else if (opt == QLatin1String("f") && command != QLatin1String("export")) {
            o.force = true;
        } else if (opt == QLatin1String("y") && command == QLatin1String("export")) {
            o.overwriteFile = true;
        } else if (opt == QLatin1String("reg:32")) {
            o.view = KEY_WOW64_32KEY;
        } else if (opt == QLatin1String("reg:64")) {
            o.view = KEY_WOW64_64KEY;
        } else {
            o.error = QStringLiteral("unknown option %1").arg(a);
            break;
        }
    }
    return o;
}

QString hexBytes(const QByteArray& data, bool commas)
{
    QString s;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (commas && i)
            s += QLatin1Char(',');
        s += QStringLiteral("%1").arg(uchar(data[i]), 2, 16, QLatin1Char('0'));
    }
    return commas ? s : s.toUpper();
}

quint64 littleEndian(const QByteArray& data)
{
    quint64 v = 0;
    for (qsizetype i = data.size() - 1; i >= 0; --i)
        v = (v << 8) | uchar(data[i]);
    return v;
}

// The data as the query command shows it.
QString shown(DWORD type, const QByteArray& data)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return SzFromBytes(data);
    case REG_MULTI_SZ: return MultiSzFromBytes(data).join(QStringLiteral("\\0"));
    case REG_DWORD:
        if (data.size() == 4)
            return QStringLiteral("0x%1").arg(littleEndian(data), 0, 16);
        break;
    case REG_QWORD:
        if (data.size() == 8)
            return QStringLiteral("0x%1").arg(littleEndian(data), 0, 16);
        break;
    default: break;
    }
    return hexBytes(data, false);
}

void showValue(const QString& name, DWORD type, const QByteArray& data)
{
    out(QStringLiteral("    %1    %2    %3\n")
            .arg(name.isEmpty() ? QStringLiteral("(Default)") : name, TypeName(type),
                 shown(type, data)));
}

LONG queryKey(const KeyName& k, REGSAM view, bool recurse, bool first)
{
    Key key;
    LONG rc = key.open(k.root, k.path, KEY_READ | view);
    if (rc != ERROR_SUCCESS)
        return rc;
    out((first ? QStringLiteral("\n") : QString()) + k.full() + QLatin1Char('\n'));
    for (const QString& name : key.valueNames(&rc)) {
        DWORD type = 0;
        QByteArray data;
        if (key.queryValue(name, type, data) == ERROR_SUCCESS)
            showValue(name, type, data);
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    out(QStringLiteral("\n"));
    const QStringList subs = key.subKeyNames(&rc);
    for (const QString& sub : subs) {
        KeyName child = k;
        child.path = k.path.isEmpty() ? sub : k.path + QLatin1Char('\\') + sub;
        if (recurse) {
            const LONG r = queryKey(child, view, true, false);
            if (r != ERROR_SUCCESS)
                return r;
        } else {
            out(child.full() + QLatin1Char('\n'));
        }
    }
    return rc;
}

int cmdQuery(const KeyName& k, const Options& o)
{
    if (o.valueName) {
        Key key;
        LONG rc = key.open(k.root, k.path, KEY_READ | o.view);
        if (rc != ERROR_SUCCESS)
            return failRc(rc);
        DWORD type = 0;
        QByteArray data;
        rc = key.queryValue(*o.valueName, type, data);
        if (rc != ERROR_SUCCESS)
            return failRc(rc);
        // Show the name as stored, not as typed.
        QString stored = *o.valueName;
        for (const QString& n : key.valueNames())
            if (n.toCaseFolded() == stored.toCaseFolded())
                stored = n;
        out(QStringLiteral("\n") + k.full() + QLatin1Char('\n'));
        showValue(stored, type, data);
        out(QStringLiteral("\n"));
        return 0;
    }
    const LONG rc = queryKey(k, o.view, o.recurse, true);
    return rc == ERROR_SUCCESS ? 0 : failRc(rc);
}

std::optional<quint64> parseNumber(const QString& text, quint64 max)
{
    bool ok = false;
    const QString t = text.trimmed();
    quint64 v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toULongLong(&ok, 16);
    else if (!t.startsWith(QLatin1Char('-')) && !t.startsWith(QLatin1Char('+')))
        v = t.toULongLong(&ok, 10);
    if (!ok || v > max)
        return std::nullopt;
    return v;
}

int cmdAdd(const KeyName& k, const Options& o)
{
    static const QStringList types = {QStringLiteral("REG_SZ"), QStringLiteral("REG_EXPAND_SZ"),
                                      QStringLiteral("REG_MULTI_SZ"), QStringLiteral("REG_DWORD"),
                                      QStringLiteral("REG_QWORD"), QStringLiteral("REG_BINARY")};
    if (!types.contains(o.type))
        return syntax(QStringLiteral("unknown type %1").arg(o.type));
    const QString text = o.data.value_or(QString());
    DWORD type = REG_SZ;
    QByteArray bytes;
    if (o.type == QLatin1String("REG_SZ") || o.type == QLatin1String("REG_EXPAND_SZ")) {
        type = o.type == QLatin1String("REG_SZ") ? REG_SZ : REG_EXPAND_SZ;
        bytes = SzBytes(text);
    } else if (o.type == QLatin1String("REG_MULTI_SZ")) {
        type = REG_MULTI_SZ;
        const QStringList parts = text.isEmpty() ? QStringList() : text.split(o.separator);
        if (parts.contains(QString()))
            return syntax(QStringLiteral("REG_MULTI_SZ cannot hold an empty string"));
        bytes = MultiSzBytes(parts);
    } else if (o.type == QLatin1String("REG_DWORD")) {
        type = REG_DWORD;
        const auto v = parseNumber(text.isEmpty() ? QStringLiteral("0") : text, 0xFFFFFFFFull);
        if (!v)
            return syntax(QStringLiteral("REG_DWORD data must be a number from 0 to 0xffffffff"));
        bytes = DwordBytes(DWORD(*v));
    } else if (o.type == QLatin1String("REG_QWORD")) {
        type = REG_QWORD;
        const auto v = parseNumber(text.isEmpty() ? QStringLiteral("0") : text, ~0ull);
        if (!v)
            return syntax(QStringLiteral("REG_QWORD data must be a 64-bit number"));
        bytes = QwordBytes(*v);
    } else {
        type = REG_BINARY;
        const QByteArray hex = text.toLatin1();
        bool ok = hex.size() % 2 == 0;
        for (char c : hex)
            ok = ok && std::isxdigit(uchar(c));
        if (!ok)
            return syntax(QStringLiteral("REG_BINARY data must be an even number of hex digits"));
        bytes = QByteArray::fromHex(hex);
    }

    Key key;
    LONG rc = key.create(k.root, k.path, KEY_READ | KEY_WRITE | o.view);
    if (rc != ERROR_SUCCESS)
        return failRc(rc);
    const QString name = o.valueName.value_or(QString());
    if (!o.force && key.valueExists(name) &&
        !confirm(QStringLiteral("Value %1 exists, overwrite")
                     .arg(name.isEmpty() ? QStringLiteral("(Default)") : name)))
        return fail(QStringLiteral("The value exists; nothing was changed (use /f to overwrite)."));
    rc = key.setValue(name, type, bytes);
    return rc == ERROR_SUCCESS ? succeeded() : failRc(rc);
}

int cmdDelete(const KeyName& k, const Options& o)
{
    if (o.valueName || o.allValues) {
        Key key;
        LONG rc = key.open(k.root, k.path, KEY_READ | KEY_SET_VALUE | o.view);
        if (rc != ERROR_SUCCESS)
            return failRc(rc);
        if (o.valueName && !key.valueExists(*o.valueName))
            return failRc(ERROR_FILE_NOT_FOUND);
        const QString what = o.allValues ? QStringLiteral("all values under the registry key %1")
                                                .arg(k.full())
                                          : QStringLiteral("the registry value %1")
                                                .arg(o.valueName->isEmpty()
                                                         ? QStringLiteral("(Default)")
                                                         : *o.valueName);
        if (!o.force && !confirm(QStringLiteral("Delete ") + what))
            return fail(QStringLiteral("Nothing was deleted (use /f to delete without asking)."));
        if (o.valueName) {
            rc = key.deleteValue(*o.valueName);
        } else {
            for (const QString& name : key.valueNames(&rc)) {
                rc = key.deleteValue(name);
                if (rc != ERROR_SUCCESS)
                    break;
            }
        }
        return rc == ERROR_SUCCESS ? succeeded() : failRc(rc);
    }
    if (k.path.isEmpty())
        return fail(QStringLiteral("A root key cannot be deleted."));
    {
        Key key;
        const LONG rc = key.open(k.root, k.path, KEY_READ | o.view);
        if (rc != ERROR_SUCCESS)
            return failRc(rc);
    }
    if (!o.force && !confirm(QStringLiteral("Permanently delete the registry key %1").arg(k.full())))
        return fail(QStringLiteral("Nothing was deleted (use /f to delete without asking)."));
    // The view matters for the parent; the tree below it is reached through that key.
    const qsizetype sep = k.path.lastIndexOf(QLatin1Char('\\'));
    Key parent;
    LONG rc = parent.open(k.root, sep < 0 ? QString() : k.path.left(sep),
                          KEY_READ | KEY_WRITE | o.view);
    if (rc == ERROR_SUCCESS) {
        const QString leaf = sep < 0 ? k.path : k.path.mid(sep + 1);
        rc = RegDeleteTreeW(parent.get(), reinterpret_cast<LPCWSTR>(leaf.utf16()));
    }
    return rc == ERROR_SUCCESS ? succeeded() : failRc(rc);
}

QString quoted(const QString& s)
{
    QString r = s;
    r.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    r.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

QString exportedData(DWORD type, const QByteArray& data)
{
    if (type == REG_SZ) {
        const QString text = SzFromBytes(data);
        // Only texts that come back byte for byte go in quotes.
        if (SzBytes(text) == data && !text.contains(QLatin1Char('\n')) &&
            !text.contains(QLatin1Char('\r')))
            return quoted(text);
        return QStringLiteral("hex(1):") + hexBytes(data, true);
    }
    if (type == REG_DWORD && data.size() == 4)
        return QStringLiteral("dword:%1").arg(littleEndian(data), 8, 16, QLatin1Char('0'));
    if (type == REG_BINARY)
        return QStringLiteral("hex:") + hexBytes(data, true);
    return QStringLiteral("hex(%1):").arg(type, 0, 16) + hexBytes(data, true);
}

LONG exportKey(const KeyName& k, REGSAM view, QString& text)
{
    Key key;
    LONG rc = key.open(k.root, k.path, KEY_READ | view);
    if (rc != ERROR_SUCCESS)
        return rc;
    text += QStringLiteral("\n[") + k.full() + QStringLiteral("]\n");
    for (const QString& name : key.valueNames(&rc)) {
        DWORD type = 0;
        QByteArray data;
        const LONG r = key.queryValue(name, type, data);
        if (r != ERROR_SUCCESS)
            return r;
        text += (name.isEmpty() ? QStringLiteral("@") : quoted(name)) + QLatin1Char('=') +
                exportedData(type, data) + QLatin1Char('\n');
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    for (const QString& sub : key.subKeyNames(&rc)) {
        KeyName child = k;
        child.path = k.path.isEmpty() ? sub : k.path + QLatin1Char('\\') + sub;
        const LONG r = exportKey(child, view, text);
        if (r != ERROR_SUCCESS)
            return r;
    }
    return rc;
}

int cmdExport(const KeyName& k, const QString& file, const Options& o)
{
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\n");
    const LONG rc = exportKey(k, o.view, text);
    if (rc != ERROR_SUCCESS)
        return failRc(rc);
    if (QFile::exists(file) && !o.overwriteFile &&
        !confirm(QStringLiteral("File %1 already exists. Overwrite").arg(file)))
        return fail(QStringLiteral("%1 exists; nothing was written (use /y to overwrite).").arg(file));
    QSaveFile f(file);
    // The key may hold the stored cloud tokens: the export is the user's alone.
    if (!f.open(QIODevice::WriteOnly) ||
        !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        f.write(text.toUtf8()) < 0 || !f.commit())
        return fail(QStringLiteral("Cannot write %1: %2").arg(file, f.errorString()));
    return succeeded();
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty() || args[0] == QLatin1String("/?") || args[0] == QLatin1String("-h") ||
        args[0] == QLatin1String("--help")) {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 1 : 0;
    }
    const QString command = args.takeFirst().toLower();
    if (command != QLatin1String("query") && command != QLatin1String("add") &&
        command != QLatin1String("delete") && command != QLatin1String("export"))
        return syntax(QStringLiteral("unknown command %1").arg(command));
    const Options o = parseOptions(args, command);
    if (!o.error.isEmpty())
        return syntax(o.error);
    const qsizetype wanted = command == QLatin1String("export") ? 2 : 1;
    if (o.positional.size() != wanted)
        return syntax(command == QLatin1String("export") ? QStringLiteral("export needs KEY and FILE")
                                                         : QStringLiteral("one KEY expected"));
    if (o.valueName && o.allValues)
        return syntax(QStringLiteral("/v and /va exclude each other"));
    const auto key = parseKey(o.positional[0]);
    if (!key)
        return syntax(QStringLiteral("%1 does not start with HKCU, HKLM or HKCR").arg(o.positional[0]));
    if (command == QLatin1String("query"))
        return cmdQuery(*key, o);
    if (command == QLatin1String("add"))
        return cmdAdd(*key, o);
    if (command == QLatin1String("delete"))
        return cmdDelete(*key, o);
    return cmdExport(*key, o.positional[1], o);
}
