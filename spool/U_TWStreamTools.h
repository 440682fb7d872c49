#pragma once
// Stream tools of the page engine: a read-only stream over memory that somebody else owns, and
// an in-place search-and-replace over any seekable stream.

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <stdexcept>

/// A read-only, random-access stream over a caller's block. Nothing is copied: the caller keeps
/// ownership and must keep the block alive while the stream is used; destroying the stream does
/// not free it. Memory() and Size() give the block itself, for parsers that read in place.
/// Not thread-safe; one thread at a time.
class TDataMemStream : public QIODevice {
    Q_OBJECT
public:
    explicit TDataMemStream(QObject* parent = nullptr);

    /// The stream now covers the ASize bytes at AData (of ASize only the low 32 bits count).
    /// The position is not changed; a new stream stands at 0.
    void SetData(const void* AData, int64_t ASize);

    const uint8_t* Memory() const { return fData; }
    int64_t Size() const { return fSize; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return fSize; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    const uint8_t* fData = nullptr;
    int64_t fSize = 0;
};

/// Thrown by StreamReplace when the stream fails to read, seek or write.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Flags of StreamReplace.
enum TReplaceFlag : unsigned { rfReplaceAll = 1u << 0, rfIgnoreCase = 1u << 1 };
using TReplaceFlags = unsigned;

/// S with a NUL after every character: for plain ASCII S, the UTF-16LE byte image as text.
QString WidenText(const QString& S);

/// Replaces Find with Replace inside Stream, in place, a 128 KB chunk at a time. Find and Replace
/// must have the same length in characters (else nothing happens), so the stream's size never
/// changes. Unicode: Find is sought as its UTF-16LE image (of ASCII text) and Replace written as
/// UTF-16LE; otherwise both are 8-bit (Latin-1). IgnoreCase folds ASCII letters only.
/// True when at least one occurrence was replaced. Throws EStreamError when the stream fails.
bool StreamReplace(QIODevice* Stream, const QString& Find, const QString& Replace,
                   TReplaceFlags Flags, bool Unicode);
