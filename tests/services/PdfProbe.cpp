#include "services/PdfProbe.h"

#include <QProcess>
#include <QRegularExpression>

namespace tw::test {

namespace {

QString runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

int pdfPageCount(const QString& path)
{
    const QString info = runTool("pdfinfo", {path});
    const QRegularExpressionMatch m = QRegularExpression("^Pages:\\s+(\\d+)",
                                                         QRegularExpression::MultilineOption)
                                          .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QSizeF pdfPageSize(const QString& path, int page)
{
    const QString info =
        runTool("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), path});
    const QRegularExpressionMatch m =
        QRegularExpression("^Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts",
                           QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

QImage pdfRenderPage(const QString& path, int page, int dpi)
{
    QProcess p;
    p.start("pdftoppm", {"-f", QString::number(page), "-l", QString::number(page), "-r",
                         QString::number(dpi), "-png", "-singlefile", path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

QStringList pdfPageTexts(const QString& path)
{
    const QString text = runTool("pdftotext", {"-layout", path, "-"});
    QStringList pages = text.split('\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString& p : pages)
        p = p.trimmed();
    return pages;
}

QString pdfPageTextIn(const QString& path, int page, const QRectF& area)
{
    // pdftotext crops in pixels at its resolution; at 72 dpi a pixel is a point.
    const QString p = QString::number(page);
    return runTool("pdftotext", {"-f", p, "-l", p, "-r", "72",
                                 "-x", QString::number(int(area.x())),
                                 "-y", QString::number(int(area.y())),
                                 "-W", QString::number(int(area.width())),
                                 "-H", QString::number(int(area.height())), path, "-"})
        .trimmed();
}

} // namespace tw::test
