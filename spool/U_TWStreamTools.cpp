#include "spool/U_TWStreamTools.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

TDataMemStream::TDataMemStream(QObject* parent) : QIODevice(parent) {}

void TDataMemStream::SetData(const void* AData, int64_t ASize)
{
    fData = static_cast<const uint8_t*>(AData);
    fSize = fData ? int64_t(uint32_t(ASize)) : 0;
    // Unbuffered, so that a new block is seen at once and pos() is the stream's own position.
    if (!isOpen())
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TDataMemStream::readData(char* data, qint64 maxSize)
{
    const qint64 at = pos();
    if (!fData || at >= fSize || maxSize <= 0)
        return 0;
    const qint64 n = std::min(maxSize, fSize - at);
    std::memcpy(data, fData + at, size_t(n));
    return n;
}

qint64 TDataMemStream::writeData(const char*, qint64)
{
    return -1; // the block belongs to somebody else
}

QString WidenText(const QString& S)
{
    QString r;
    r.reserve(S.size() * 2);
    for (const QChar c : S) {
        r.append(c);
        r.append(QChar(u'\0'));
    }
    return r;
}

namespace {

constexpr qint64 kChunk = 131072;

void asciiLower(QByteArray& b)
{
    for (char& c : b)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

QString asciiLower(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    return r;
}

void seekOrThrow(QIODevice* s, qint64 to)
{
    if (!s->seek(to))
        throw EStreamError("stream seek failed: " + s->errorString().toStdString());
}

} // namespace

bool StreamReplace(QIODevice* Stream, const QString& Find, const QString& Replace,
                   TReplaceFlags Flags, bool Unicode)
{
    bool result = false;
    if (!Stream || Find.isEmpty() || Find.size() != Replace.size())
        return result;
    const bool ignoreCase = (Flags & rfIgnoreCase) != 0;
    const QString find = ignoreCase ? asciiLower(Find) : Find;

    const QByteArray pattern = Unicode ? WidenText(find).toLatin1() : find.toLatin1();
    QByteArray replacement;
    if (Unicode) {
        replacement.resize(Replace.size() * 2);
        for (qsizetype i = 0; i < Replace.size(); ++i) {
            const char16_t u = Replace.at(i).unicode();
            replacement[2 * i] = char(u & 0xFF);
            replacement[2 * i + 1] = char(u >> 8);
        }
    } else {
        replacement = Replace.toLatin1();
    }
    const qint64 len = pattern.size();

    seekOrThrow(Stream, 0);
    // A chunk always holds more than the pattern, so every step back still moves forward.
    const qint64 chunk = std::max(kChunk, 2 * len);
    QByteArray buf;
    for (;;) {
        const qint64 start = Stream->pos();
        buf.resize(chunk);
        const qint64 n = Stream->read(buf.data(), chunk);
        if (n < 0)
            throw EStreamError("stream read failed: " + Stream->errorString().toStdString());
        // A chunk exactly as long as the pattern can still hold it: an occurrence that ends at
        // the very end of the stream is found.
        if (n < len)
            break;
        buf.resize(n);
        if (ignoreCase)
            asciiLower(buf);
        const qsizetype p = buf.indexOf(pattern);
        if (p >= 0) {
            result = true;
            seekOrThrow(Stream, start + p);
            if (Stream->write(replacement) != replacement.size())
                throw EStreamError("stream write failed: " + Stream->errorString().toStdString());
            if (!(Flags & rfReplaceAll))
                break;
            continue;
        }
        if (n < chunk || start + n >= Stream->size())
            break; // the last chunk held no occurrence
        // Step back so that an occurrence across the chunk border is found in the next read.
        seekOrThrow(Stream, start + n - (len - 1));
    }
    return result;
}
