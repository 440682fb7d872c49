#pragma once
// Shared by the benchmark programs: the corpus pages, generated jobs and the program's main.

#include "JobMaker.h"

#include <QDir>
#include <QGuiApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace bench {

#ifdef TW_CORPUS_DIR
/// The EMF and EMF+ pages of the corpus; TW_CORPUS_DIR in the environment points elsewhere than
/// the built-in corpus folder.
inline QStringList corpusFiles()
{
    const QByteArray env = qgetenv("TW_CORPUS_DIR");
    const QString root = env.isEmpty() ? QStringLiteral(TW_CORPUS_DIR) : QString::fromLocal8Bit(env);
    QStringList files;
    for (const char* sub : {"emf", "emf-plus"}) {
        QDir d(root + u'/' + QString::fromLatin1(sub));
        for (const QString& f : d.entryList({"*.emf", "*.EMF"}, QDir::Files, QDir::Name))
            files << d.absoluteFilePath(f);
    }
    return files;
}
#endif

/// A generated job; a benchmark without its job cannot run, so a failure ends the program.
inline twp::JobResult makeJob(const twp::JobOptions& AOptions)
{
    twp::JobResult r = twp::MakeJob(AOptions);
    if (!r.Ok)
        qFatal("cannot make the benchmark job: %s", qPrintable(r.Error));
    return r;
}

/// Runs the benchmarks named on the command line; with ARejectUnknown, an argument the benchmark
/// library does not know ends the program with 1.
inline int runBenchmarks(int argc, char** argv, bool ARejectUnknown)
{
    // Text needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (ARejectUnknown && benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
