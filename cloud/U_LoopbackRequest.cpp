#include "cloud/U_LoopbackRequest.h"

#include <limits>

namespace {

constexpr qsizetype kMaxMethod = 16;

bool IsTokenChar(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool IsToken(QByteArrayView AText)
{
    if (AText.isEmpty())
        return false;
    for (char c : AText)
        if (!IsTokenChar(c))
            return false;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A Content-Length value: decimal digits only, else -1. A number of more digits than fit is
// given as the largest one (any such length is refused anyway).
qint64 ContentLength(QByteArrayView AValue)
{
    if (AValue.isEmpty())
        return -1;
    qint64 n = 0;
    for (char c : AValue) {
        if (c < '0' || c > '9')
            return -1;
        n = n > (std::numeric_limits<qint64>::max() - 9) / 10 ? std::numeric_limits<qint64>::max()
                                                              : n * 10 + (c - '0');
    }
    return n;
}

} // namespace

QString LoopbackDecode(QByteArrayView APiece, bool APlusIsSpace)
{
    QByteArray out;
    out.reserve(APiece.size());
    for (qsizetype i = 0; i < APiece.size(); ++i) {
        const char c = APiece[i];
        if (c == '%' && i + 2 < APiece.size() && HexValue(APiece[i + 1]) >= 0
            && HexValue(APiece[i + 2]) >= 0) {
            out += char(HexValue(APiece[i + 1]) * 16 + HexValue(APiece[i + 2]));
            i += 2;
        } else if (c == '+' && APlusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

TLoopbackParse ParseLoopbackRequest(const QByteArray& AData, TLoopbackRequest& ARequest,
                                    qsizetype& AConsumed, int& AStatus)
{
    AConsumed = 0;
    AStatus = 0;
    const qsizetype headEnd = AData.indexOf("\r\n\r\n");
    if (headEnd < 0 || headEnd + 4 > LOOPBACK_MAX_HEADER_BYTES) {
        if (headEnd >= 0 || AData.size() >= LOOPBACK_MAX_HEADER_BYTES) {
            AStatus = 431;
            return TLoopbackParse::Refused;
        }
        return TLoopbackParse::Incomplete;
    }
    auto refuse = [&](int AWhy) {
        AStatus = AWhy;
        return TLoopbackParse::Refused;
    };
    const QByteArrayView head(AData.constData(), headEnd);
    qsizetype lineEnd = head.indexOf("\r\n");
    const QByteArrayView requestLine = lineEnd < 0 ? head : head.first(lineEnd);

    // METHOD SP request-target SP HTTP-version, one blank each.
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
    if (sp1 <= 0 || sp2 <= sp1 + 1 || requestLine.indexOf(' ', sp2 + 1) >= 0)
        return refuse(400);
    const QByteArrayView method = requestLine.first(sp1);
    const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    if (!IsToken(method) || method.size() > kMaxMethod)
        return refuse(400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return refuse(version.startsWith("HTTP/") ? 501 : 400);
    if (!target.startsWith('/'))
        return refuse(400); // only the origin form names a document of ours
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return refuse(400);

    qint64 length = 0;
    bool haveLength = false;
    while (lineEnd >= 0) {
        const qsizetype start = lineEnd + 2;
        lineEnd = head.indexOf("\r\n", start);
        const QByteArrayView line = lineEnd < 0 ? head.sliced(start) : head.sliced(start, lineEnd - start);
        const qsizetype colon = line.indexOf(':');
        // A folded line or a name with blanks smuggles one header inside another.
        if (colon <= 0 || !IsToken(line.first(colon)))
            return refuse(400);
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            return refuse(501);
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const qint64 n = ContentLength(value);
            if (n < 0 || (haveLength && n != length))
                return refuse(400);
            length = n;
            haveLength = true;
        }
    }
    if (length > LOOPBACK_MAX_BODY_BYTES)
        return refuse(413);
    const qint64 total = headEnd + 4 + length;
    if (AData.size() < total)
        return TLoopbackParse::Incomplete;

    TLoopbackRequest r;
    r.Method = QString::fromLatin1(method);
    qsizetype cut = target.indexOf('#');
    const QByteArrayView address = cut < 0 ? target : target.first(cut);
    cut = address.indexOf('?');
    r.Path = LoopbackDecode(cut < 0 ? address : address.first(cut), false);
    if (cut >= 0) {
        const QByteArrayView query = address.sliced(cut + 1);
        qsizetype from = 0;
        while (from <= query.size()) {
            qsizetype amp = query.indexOf('&', from);
            if (amp < 0)
                amp = query.size();
            const QByteArrayView pair = query.sliced(from, amp - from);
            const qsizetype eq = pair.indexOf('=');
            const QString name = LoopbackDecode(eq < 0 ? pair : pair.first(eq), true);
            if (!name.isEmpty() && !r.Query.contains(name))
                r.Query.insert(name, eq < 0 ? QString() : LoopbackDecode(pair.sliced(eq + 1), true));
            from = amp + 1;
        }
    }
    ARequest = r;
    AConsumed = qsizetype(total);
    return TLoopbackParse::Complete;
}
