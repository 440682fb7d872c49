// tw_test_reg_writer KEY PREFIX COUNT: under HKEY_CURRENT_USER\KEY, opens the key afresh and
// writes the REG_SZ value PREFIX<i> = "job-PREFIX<i>" COUNT times, as handing-over processes do.
// Exit code 0 when every write succeeded.
#include "platform/registry/Registry.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        reg::Key k;
        reg::LONG rc = k.create(reg::HKEY_CURRENT_USER, key, reg::KEY_WRITE);
        if (rc == reg::ERROR_SUCCESS) {
            const QString name = prefix + QString::number(i);
            rc = k.setValue(name, reg::REG_SZ, reg::SzBytes(QStringLiteral("job-") + name));
        }
        if (rc != reg::ERROR_SUCCESS) {
            std::fprintf(stderr, "write %d failed: %d\n", i, int(rc));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
