#pragma once
// Test environment shared by every test program.

#include <QString>
#include <QTemporaryDir>

namespace tw::test {

/// A private home for one test run: HOME, the XDG folders, TMPDIR and the registry folder all
/// point into a fresh temporary folder, so no test touches the user's real settings or files.
/// Created by the test main before anything else; removed when the run ends.
class TestHome {
public:
    TestHome();
    ~TestHome();
    static QString root();

private:
    QTemporaryDir dir_;
};

/// Path of a program built into build/bin (tools and the program itself).
QString binPath(const QString& name);

/// Folder of the EMF corpus (read-only input).
QString corpusDir();

/// Folder of the source tree.
QString sourceDir();

} // namespace tw::test
