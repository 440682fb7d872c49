#pragma once
// Files a PDF is written into. QPdfWriter drops the result of every write it makes, and a write
// error met in the middle of a QFileDevice is forgotten again by a later flush that succeeds, so
// neither QPainter::end nor QSaveFile::commit learns of a full disk: the result would be a cut-off
// PDF in place of the earlier one, or one handed to the printer. These files remember every write
// that did not go through, and CompletelyWritten checks the whole file before it is used.
//
// One thread at a time, as the file itself.

#include <QFileDevice>
#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace spooler {

template <typename File>
class WriteCheckedFile : public File {
public:
    using File::File;
    /// A write was refused or cut short.
    bool WriteFailed() const { return failed_; }
    /// Why the first refused write failed ("No space left on device"), taken at that write:
    /// the file's own error text is reset by the next write that goes through.
    QString WriteError() const { return writeError_; }
    /// Bytes taken by the writes so far.
    qint64 BytesWritten() const { return written_; }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        errno = 0;
        const qint64 n = File::writeData(data, len);
        if (n != len) {
            const int code = errno;
            // The file's own text is often "Unknown error" here; the system's reason is errno.
            if (!failed_ && code != 0)
                writeError_ = QString::fromLocal8Bit(std::strerror(code));
            failed_ = true;
        } else
            written_ += n;
        return n;
    }

private:
    bool failed_ = false;
    qint64 written_ = 0;
    QString writeError_;
};

using CheckedSaveFile = WriteCheckedFile<QSaveFile>;
using CheckedTemporaryFile = WriteCheckedFile<QTemporaryFile>;

/// Whether everything written is on the disk: every write taken, the buffer flushed, the data
/// synced (a full disk may show only then) and the file as long as what was written. `why` tells
/// why not.
template <typename File>
bool CompletelyWritten(WriteCheckedFile<File>& file, QString& why)
{
    // The file's own error text is "Unknown error" after a failed flush: the reason is errno's.
    errno = 0;
    const bool flushed = !file.WriteFailed() && file.flush();
    const int flushCode = errno;
    if (!flushed || file.error() != QFileDevice::NoError) {
        if (file.WriteFailed())
            why = file.WriteError();
        else if (flushCode != 0)
            why = QString::fromLocal8Bit(std::strerror(flushCode));
        if (why.isEmpty())
            why = QStringLiteral("a write did not go through");
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (file.size() != file.BytesWritten()) {
        why = QStringLiteral("%1 of %2 bytes written").arg(file.size()).arg(file.BytesWritten());
        return false;
    }
    return true;
}

} // namespace spooler
