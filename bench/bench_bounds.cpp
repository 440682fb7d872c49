// What hostile or unlucky input costs where it comes in from outside: peak resident memory and
// bytes written of the printer's side converting PDFs made to be expensive (twp-pdf2job, the
// backend's conversion, in a process of its own), of the HTTP client taking a flood of an error
// page, and of the login listener taking a flood of header lines and a huge body. Each case
// runs in a process of its own, so its peak memory is its own (counters: peak_mb, written_mb).
//
//   build/bin/bench_bounds [--benchmark_filter=...]

#include "cloud/U_LoopbackListener.h"
#include "foundation/U_HttpClient.h"
#include "stats/RawHttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

// Runs AWork in a child process; its peak resident memory in MB (0 when it failed).
double peakOfChild(const std::function<int()>& AWork)
{
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(AWork());
    int status = 0;
    rusage use {};
    if (child < 0 || ::wait4(child, &status, 0, &use) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return use.ru_maxrss / 1024.0;
}

qint64 bytesUnder(const QString& ADir)
{
    qint64 n = 0;
    QDirIterator it(ADir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += QFileInfo(it.next()).size();
    return n;
}

// A PDF of APages pages of AMm millimetres square, each filled by one image of AImage pixels
// square (a smooth picture, which the PDF keeps small), or by one linear gradient.
QByteArray costlyPdf(int APages, int AImage, double AMm, bool AShading)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(AMm, AMm), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QImage image;
    if (!AShading) {
        image = QImage(AImage, AImage, QImage::Format_RGB32);
        for (int y = 0; y < AImage; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < AImage; ++x)
                line[x] = qRgb(x * 255 / AImage, y * 255 / AImage, 128);
        }
    }
    QPainter painter(&writer);
    for (int i = 0; i < APages; ++i) {
        if (i > 0)
            writer.newPage();
        const QRect page(0, 0, writer.width(), writer.height());
        if (AShading) {
            QLinearGradient g(page.topLeft(), page.bottomRight());
            g.setColorAt(0, Qt::red);
            g.setColorAt(1, Qt::blue);
            painter.fillRect(page, g);
        } else {
            painter.drawImage(page, image);
        }
    }
    painter.end();
    return bytes;
}

void convertCostly(benchmark::State& state, int APages, int AImage, double AMm, bool AShading)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("in.pdf");
    {
        QFile f(pdf);
        f.open(QIODevice::WriteOnly);
        f.write(costlyPdf(APages, AImage, AMm, AShading));
    }
    const QByteArray tool = QFile::encodeName(binDir() + QStringLiteral("/twp-pdf2job"));
    const QByteArray in = QFile::encodeName(pdf), out = QFile::encodeName(dir.filePath("out"));
    double peak = 0;
    qint64 written = 0;
    for (auto _ : state) {
        QDir(dir.filePath("out")).removeRecursively();
        peak = peakOfChild([&] {
            ::execl(tool.constData(), "twp-pdf2job", in.constData(), out.constData(), nullptr);
            return 127;
        });
        written = bytesUnder(dir.filePath("out"));
    }
    state.counters["pdf_kb"] = double(QFileInfo(pdf).size()) / 1024;
    state.counters["peak_mb"] = peak;
    state.counters["written_mb"] = double(written) / (1 << 20);
}

// One 12000 x 12000 picture on an A4-sized page (the 30000-pixel case of the reports, scaled to
// what the benchmark's own PDF writer can hold).
void BM_OneHugeImage(benchmark::State& s) { convertCostly(s, 1, 12000, 210, false); }
// 200 pages, each one 3000 x 3000 picture.
void BM_TwoHundredImagePages(benchmark::State& s) { convertCostly(s, 200, 3000, 210, false); }
// One page of 1 x 1 m with one gradient.
void BM_OneShadingOnALargePage(benchmark::State& s) { convertCostly(s, 1, 0, 1000, true); }

// A 404 whose body never ends (3 GB announced and sent until the client hangs up).
void BM_HttpErrorPageFlood(benchmark::State& state)
{
    tw::test::RawHttpServer srv;
    double peak = 0;
    for (auto _ : state) {
        srv.Script({{404, "", 3ull << 30, {}}});
        const QString url = QStringLiteral("http://") + srv.HostPort() + "/x";
        peak = peakOfChild([&] {
            THttpClient http;
            const THttpResponse r = http.Get(url);
            return r.StatusCode == 404 ? 0 : 1;
        });
    }
    state.counters["peak_mb"] = peak;
    state.counters["taken_mb"] = double(srv.Flooded()) / (1 << 20);
}

// Header lines without end (1 GB offered) and a body of 2.8 GB announced, sent to the login
// listener; the peak is the listener's process.
void BM_ListenerFlood(benchmark::State& state)
{
    double peak = 0;
    qint64 sentBytes = 0; // what the client got to send before the listener hung up
    for (auto _ : state) {
        int ports[2];
        int go[2];
        if (::pipe(ports) != 0 || ::pipe(go) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            TLoopbackListener l;
            l.SetHandler([](const TLoopbackRequest&) { return TLoopbackAnswer{200, "ok"}; });
            QList<int> range;
            for (int p = 30000; p < 30400; ++p)
                range << p;
            const int port = l.Bind(range) ? l.Port() : 0;
            (void)!::write(ports[1], &port, sizeof port);
            char c;
            (void)!::read(go[0], &c, 1); // until the floods are over
            l.Close();
            std::_Exit(0);
        }
        int port = 0;
        (void)!::read(ports[0], &port, sizeof port);
        sentBytes = 0;
        for (const std::string& start : {std::string("GET / HTTP/1.1\r\n"),
                                         std::string("POST / HTTP/1.1\r\nContent-Length: 2800000000\r\n\r\n")}) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
                const std::string line = "X-Junk: " + std::string(1000, 'j') + "\r\n";
                for (qint64 sent = 0; sent < (qint64(1) << 30); sent += qint64(line.size())) {
                    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) <= 0)
                        break;
                    sentBytes += qint64(line.size());
                }
            }
            ::close(fd);
        }
        (void)!::write(go[1], "x", 1);
        int status = 0;
        rusage use {};
        ::wait4(child, &status, 0, &use);
        peak = use.ru_maxrss / 1024.0;
        for (int fd : {ports[0], ports[1], go[0], go[1]})
            ::close(fd);
    }
    state.counters["peak_mb"] = peak;
    state.counters["sent_mb"] = double(sentBytes) / (1 << 20);
}

} // namespace

BENCHMARK(BM_OneHugeImage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TwoHundredImagePages)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneShadingOnALargePage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HttpErrorPageFlood)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ListenerFlood)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
