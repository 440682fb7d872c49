#include "platform/inet/Inet.h"

#include <QStringList>

namespace inet {

namespace {

QString Value(const QProcessEnvironment& Env, const QString& Lower, bool UpperToo)
{
    QString v = Env.value(Lower);
    if (v.isEmpty() && UpperToo)
        v = Env.value(Lower.toUpper());
    return v.trimmed();
}

// "scheme://user:password@host:port/path" as "host:port"; Scheme receives the scheme.
QString Entry(const QString& Text, QString& Scheme)
{
    QString v = Text;
    Scheme.clear();
    const qsizetype Sep = v.indexOf(QStringLiteral("://"));
    if (Sep >= 0) {
        Scheme = v.left(Sep).toLower();
        v = v.mid(Sep + 3);
    }
    const qsizetype Slash = v.indexOf(QLatin1Char('/'));
    if (Slash >= 0)
        v = v.left(Slash);
    const qsizetype At = v.lastIndexOf(QLatin1Char('@'));
    if (At >= 0)
        v = v.mid(At + 1);
    if (v.isEmpty() || v.startsWith(QLatin1Char('[')) || v.contains(QLatin1Char(' ')) ||
        v.contains(QLatin1Char(';')) || v.contains(QLatin1Char('=')))
        return QString();
    if (!v.contains(QLatin1Char(':')))
        v += Scheme == QLatin1String("https") ? QStringLiteral(":443") : QStringLiteral(":1080");
    return v;
}

} // namespace

INTERNET_PROXY_INFO ProxyInfoFromEnvironment(const QProcessEnvironment& Env)
{
    QString Scheme;
    const QString Http = Entry(Value(Env, QStringLiteral("http_proxy"), false), Scheme);
    const QString Https = Entry(Value(Env, QStringLiteral("https_proxy"), true), Scheme);
    const QString Ftp = Entry(Value(Env, QStringLiteral("ftp_proxy"), true), Scheme);
    QString All = Entry(Value(Env, QStringLiteral("all_proxy"), true), Scheme);
    QString Socks;
    if (Scheme.startsWith(QLatin1String("socks"))) {
        Socks = All;
        All.clear();
    }

    INTERNET_PROXY_INFO Info;
    if (Http.isEmpty() && Https.isEmpty() && Ftp.isEmpty() && Socks.isEmpty()) {
        Info.lpszProxy = All;
    } else {
        QStringList Parts;
        auto Add = [&Parts](const char* Name, const QString& Own, const QString& Fallback) {
            const QString& Use = Own.isEmpty() ? Fallback : Own;
            if (!Use.isEmpty())
                Parts << QLatin1String(Name) + QLatin1Char('=') + Use;
        };
        Add("http", Http, All);
        Add("https", Https, All);
        Add("ftp", Ftp, All);
        Add("socks", Socks, QString());
        Info.lpszProxy = Parts.join(QLatin1Char(';'));
    }
    Info.dwAccessType =
        Info.lpszProxy.isEmpty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY;

    QStringList Bypass;
    const QStringList Hosts =
        Value(Env, QStringLiteral("no_proxy"), true).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& H : Hosts)
        if (!H.trimmed().isEmpty())
            Bypass << H.trimmed();
    Info.lpszProxyBypass = Bypass.join(QLatin1Char(';'));
    return Info;
}

bool InternetQueryProxyInfo(INTERNET_PROXY_INFO& Info)
{
    Info = ProxyInfoFromEnvironment(QProcessEnvironment::systemEnvironment());
    return true;
}

} // namespace inet
