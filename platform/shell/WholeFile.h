#pragma once
// Writing a file whole, in place of QSaveFile: on a full disk QSaveFile takes a short write or a
// failed flush without an error and commits the cut-off file over the earlier one, reporting
// "Unknown error" at best. Here the new content goes into a file beside the target and replaces
// it only once every byte is written and synced; the reason of a failure is the system's own
// ("No space left on device").
//
// Header only (the page engine uses it too); any thread.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

/// Makes ABytes the whole content of AFileName. A new file gets the mode a program's new file
/// gets (0666 less the umask), an existing one keeps its mode. False, with *AWhy (the system's
/// reason, without the file name), when any step fails; the earlier file is then as it was and
/// nothing is left beside it.
inline bool WriteWholeFile(const QString& AFileName, const QByteArray& ABytes, QString* AWhy)
{
    auto fail = [&](int ACode) {
        if (AWhy)
            *AWhy = QString::fromLocal8Bit(std::strerror(ACode));
        return false;
    };
    const QByteArray target = QFile::encodeName(AFileName);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        unsigned char noise[6];
        if (::getrandom(noise, sizeof noise, 0) != ssize_t(sizeof noise))
            return fail(errno);
        temp = target + '.' + QByteArray(reinterpret_cast<const char*>(noise), sizeof noise).toHex();
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);
    auto abandon = [&](int ACode) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(ACode);
    };
    struct stat earlier {};
    if (::stat(target.constData(), &earlier) == 0 && S_ISREG(earlier.st_mode)
        && ::fchmod(fd, earlier.st_mode & 07777) != 0)
        return abandon(errno);
    const char* p = ABytes.constData();
    qint64 left = ABytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(n < 0 ? errno : ENOSPC);
        p += n;
        left -= n;
    }
    // A full disk may show only when the data is synced.
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(code);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(code);
    }
    return true;
}

} // namespace shell
