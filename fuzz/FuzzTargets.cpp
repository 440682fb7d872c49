#include "fuzz/FuzzTargets.h"

#include "app/U_JobReader.h"
#include "cloud/U_LoopbackRequest.h"
#include "foundation/U_TWPrinterCommon.h"
#include "output/U_ConverterJob.h"
#include "platform/gdi/Emf.h"

#include <QFile>

namespace twfuzz {

void RunEmfPage(const std::uint8_t* data, std::size_t size)
{
    if (size > 4 * 1024 * 1024)
        return;
    gdi::HENHMETAFILE emf = gdi::SetEnhMetaFileBits(gdi::UINT(size), data);
    if (!emf)
        return;
    // The window's thumbnails are 100 to 300 pixels wide; one width per input keeps a run fast,
    // and the input's size varies it.
    const int width = 100 + int(size % 3) * 100;
    gdi::RenderEmfToImage(emf, width);

    gdi::HDC ref = gdi::CreateInfoDC(4960, 7016, 600, 600);
    gdi::HDC rec = gdi::CreateEnhMetaFileW(ref, QString(), nullptr, QString());
    if (rec) {
        const gdi::RECT dest{0, 0, 4960, 7016};
        gdi::PlayEnhMetaFile(rec, emf, &dest);
        if (gdi::HENHMETAFILE again = gdi::CloseEnhMetaFile(rec)) {
            gdi::RenderEmfToImage(again, 120);
            gdi::DeleteEnhMetaFile(again);
        }
    }
    gdi::DeleteDC(ref);
    gdi::DeleteEnhMetaFile(emf);
}

namespace {

struct AnsweringHost : TJobReaderHost {
    TMsgResult ShowMessageBox(const QString&, TMsgIcon, TMsgButtons) override
    {
        return TMsgResult::Cancel;
    }
};

} // namespace

void RunJobFile(const std::uint8_t* data, std::size_t size)
{
    if (size > 1024 * 1024)
        return;
    const QString jobFile = qEnvironmentVariable("TMPDIR") + QStringLiteral("/fuzz-job.ini");
    {
        QFile f(jobFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    {
        TLumePageList pages;
        TJobRunState state;
        AnsweringHost host;
        TJobReader reader(pages, state, host);
        reader.ReadJobFile(jobFile, false);
        reader.ReadJobFile(jobFile, false);
    }
    TempFiles.clear();
    JobTempFiles.clear();

    TConverterJob job;
    QString error;
    ReadConverterJob(jobFile, job, &error);
    QFile::remove(jobFile);
}

void RunLoopbackRequest(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& part : {bytes, bytes.left(bytes.size() / 2)}) {
        TLoopbackRequest request;
        qsizetype consumed = 0;
        int status = 0;
        if (ParseLoopbackRequest(part, request, consumed, status) == TLoopbackParse::Complete
            && (consumed <= 0 || consumed > part.size()))
            __builtin_trap(); // a request cannot take more than was read
    }
}

} // namespace twfuzz
