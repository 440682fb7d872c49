// Counts pages like a second instance of the program: tw-stats-counter TIMES PRINTED SAVED AT
// (AT an ISO local date-time). Writes "ready" and waits for a line on stdin before counting,
// so a test can start several of these and let them count at the same moment.
#include "stats/U_DailyStats.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: tw-stats-counter TIMES PRINTED SAVED AT\n");
        return 2;
    }
    const int times = std::atoi(argv[1]);
    const int printed = std::atoi(argv[2]);
    const int saved = std::atoi(argv[3]);
    const QDateTime at = QDateTime::fromString(QString::fromLocal8Bit(argv[4]), Qt::ISODate);
    if (!at.isValid())
        return 2;
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    TDailyStats stats([at] { return at; });
    for (int i = 0; i < times; ++i)
        stats.AddDailyStats(printed, saved);
    return 0;
}
