#include "foundation/U_IEProxy.h"

#include "platform/inet/Inet.h"

int ProxyTypeOfUrl(const QString& Url)
{
    static const char* const Prefixes[] = {"https://", "ftp://", "gopher://", "socks://"};
    for (int i = 0; i < 4; ++i)
        if (Url.startsWith(QLatin1String(Prefixes[i]), Qt::CaseInsensitive))
            return i + 1;
    return 0;
}

QString ProxyTypeToScheme(int ProxyType)
{
    static const char* const Schemes[] = {"http", "https", "ftp", "gopher", "socks"};
    if (ProxyType < 0 || ProxyType > 4)
        return QString();
    return QLatin1String(Schemes[ProxyType]);
}

bool ParseIEProxyList(const QString& ProxyList, int ProxyType, QString& Host, quint16& Port)
{
    Host.clear();
    Port = 0;
    QString List = ProxyList.toLower();
    if (List.isEmpty())
        return false;
    bool Result = false;
    const QString Key = ProxyTypeToScheme(ProxyType) + QLatin1Char('=');
    const qsizetype At = List.indexOf(Key);
    if (At >= 0) {
        const QString Rest = List.mid(At + Key.size());
        qsizetype End = Rest.indexOf(QLatin1Char(';'));
        if (End < 0)
            End = Rest.indexOf(QLatin1Char(' '));
        List = End < 0 ? Rest : Rest.left(End);
        Result = true;
    }
    if (!List.contains(QLatin1Char('=')) && List.contains(QLatin1Char(':'))) {
        const qsizetype Colon = List.indexOf(QLatin1Char(':'));
        const QString PortText = List.mid(Colon + 1).trimmed();
        bool IsNumber = false;
        const qlonglong Number = PortText.toLongLong(&IsNumber, 10);
        if (IsNumber && (Number < 0 || Number > 65535)) {
            // A port that does not fit is no proxy at all, never some other port.
            return false;
        }
        Host = List.left(Colon);
        Port = IsNumber ? quint16(Number) : 0;
        Result = true;
    }
    return Result;
}

QString GetIEProxyString()
{
    inet::INTERNET_PROXY_INFO Info;
    if (!inet::InternetQueryProxyInfo(Info) || Info.dwAccessType != inet::INTERNET_OPEN_TYPE_PROXY)
        return QString();
    return Info.lpszProxy;
}

bool GetIEProxy(int ProxyType, QString& Host, quint16& Port)
{
    return ParseIEProxyList(GetIEProxyString(), ProxyType, Host, Port);
}

bool GetIEProxyForUrl(const QString& Url, QString& Host, quint16& Port)
{
    return GetIEProxy(ProxyTypeOfUrl(Url), Host, Port);
}

void SetIEProxy(const QString& Url, TProxyParams* Http)
{
    if (!Http)
        return;
    QString Host;
    quint16 Port = 0;
    if (GetIEProxyForUrl(Url, Host, Port)) {
        Http->ProxyServer = Host;
        Http->ProxyPort = Port;
    } else {
        Http->ProxyServer.clear();
        Http->ProxyPort = 0;
    }
}
