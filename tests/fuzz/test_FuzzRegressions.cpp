// The inputs the fuzz targets found (a crash, a sanitizer report, a hang or a runaway
// allocation each, before it was mended), replayed one by one: each must now go through the
// page engine or the job readers and come back. The folder's README says where they came from.
#include "fuzz/FuzzTargets.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

namespace {

void ReplayFolder(const QString& ASub, const std::function<void(const std::uint8_t*, std::size_t)>& ARun)
{
    const QDir dir(tw::test::sourceDir() + QStringLiteral("/tests/fuzz/") + ASub);
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no inputs in " << qPrintable(dir.path());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ARun(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    }
}

} // namespace

TEST(FuzzRegressions, PagesFoundByTheFuzzer)
{
    ReplayFolder(QStringLiteral("emf"), twfuzz::RunEmfPage);
}

TEST(FuzzRegressions, JobFilesFoundByTheFuzzer)
{
    ReplayFolder(QStringLiteral("job"), twfuzz::RunJobFile);
}
