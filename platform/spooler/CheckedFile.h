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
    /// Bytes taken by the writes so far.
    qint64 BytesWritten() const { return written_; }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        const qint64 n = File::writeData(data, len);
        if (n != len)
            failed_ = true;
        else
            written_ += n;
        return n;
    }

private:
    bool failed_ = false;
    qint64 written_ = 0;
};

using CheckedSaveFile = WriteCheckedFile<QSaveFile>;
using CheckedTemporaryFile = WriteCheckedFile<QTemporaryFile>;

/// Whether everything written is on the disk: every write taken, the buffer flushed, the data
/// synced (a full disk may show only then) and the file as long as what was written. `why` tells
/// why not.
template <typename File>
bool CompletelyWritten(WriteCheckedFile<File>& file, QString& why)
{
    if (file.WriteFailed() || !file.flush() || file.error() != QFileDevice::NoError) {
        why = file.errorString();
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
