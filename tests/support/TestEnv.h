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

    /// Points the settings store at a fresh, empty folder. The test main calls it before every
    /// test, so no test sees what an earlier one stored, whatever order they run in.
    static void freshRegistry();

    /// The settings store's folder of the running test.
    static QString registryDir();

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
