// A helper process for the tests: does one thing with the shell layer or the common routines
// and prints the outcome, so tests can watch what other processes see.
//   tw-shell-probe mutex NAME          prints "created" or "exists", holds it until stdin closes
//   tw-shell-probe atom-add NAME       prints the atom's number
//   tw-shell-probe atom-delete NAME    prints "ok" or "fail"
//   tw-shell-probe unique DIR PREFIX EXT DIGITS COUNT   prints every name it got, or "fail"
#include "foundation/U_CommonFuncs.h"
#include "platform/shell/Shell.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string cmd = argv[1];
    const QString name = QString::fromLocal8Bit(argv[2]);
    if (cmd == "mutex") {
        const shell::HANDLE h = shell::CreateMutex(name);
        if (h == shell::INVALID_HANDLE_VALUE) {
            std::puts("failed");
            return 1;
        }
        std::puts(shell::GetLastError() == shell::ERROR_ALREADY_EXISTS ? "exists" : "created");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        shell::CloseHandle(h);
        return 0;
    }
    if (cmd == "atom-add") {
        std::printf("%u\n", unsigned(shell::GlobalAddAtom(name)));
        return 0;
    }
    if (cmd == "atom-delete") {
        const shell::ATOM a = shell::GlobalFindAtom(name);
        std::puts(a != 0 && shell::GlobalDeleteAtom(a) == 0 ? "ok" : "fail");
        return 0;
    }
    if (cmd == "unique" && argc == 7) {
        const int count = std::atoi(argv[6]);
        for (int i = 0; i < count; ++i) {
            QString fn;
            if (!GetUniqueFileName(name, QString::fromLocal8Bit(argv[3]),
                                   QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]), fn)) {
                std::puts("fail");
                continue;
            }
            std::puts(fn.toLocal8Bit().constData());
        }
        return 0;
    }
    return 2;
}
