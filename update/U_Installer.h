#pragma once
// The installer the update site offers: the answer that names it, its local file name, its
// checksum, and how it is started on Linux.
//
// The address script answers with the installer's address, followed (after blanks, a TAB or a
// line break) by its SHA-256 as "sha256=" and 64 hexadecimal digits:
//     https://download.tallowick.example/files/twprinter_1.2.0_amd64.deb sha256=9f86d08...
// Downloaded code only runs when it came over HTTPS and its bytes have that checksum.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

/// Reads the address script's answer. AUrl is the first word (empty for an empty answer),
/// ASha256 the lower-case digits of the "sha256=" word (empty when there is none or it is not
/// 64 hexadecimal digits).
void ParseDownloadAnswer(const QByteArray& ABody, QString& AUrl, QString& ASha256);

/// The local name for the installer at AUrl: the last piece of its path, without any query,
/// with characters a file name cannot hold replaced; a fixed name when nothing usable is left.
QString InstallerFileName(const QString& AUrl);

/// Lower-case hexadecimal SHA-256 of a file's bytes; empty when it cannot be read.
QString Sha256OfFile(const QString& AFileName);

/// Why AUrl and ASha256 cannot be used to fetch code; empty when they can.
QString InstallerRefusal(const QString& AUrl, const QString& ASha256);

/// The file is a Debian package (installed with TPackageInstall, not run).
bool IsDebianPackage(const QString& AFileName);

/// Starts the downloaded installer: a Debian package is handed to the desktop's handler (the
/// update window installs it with TPackageInstall instead); any other file is made executable
/// for its owner and run with AArgs (an argument list, never a shell line). APid receives the
/// started process when known (0 otherwise).
bool StartInstaller(const QString& AFileName, const QStringList& AArgs, qint64* APid);

/// The started installer (by its process, or by its file name) still runs.
bool InstallerRunning(const QString& AFileName, qint64 APid);

/// Installs a downloaded Debian package the Debian way and waits for the end: PackageKit's
/// pkcon when it is there, else apt through pkexec (both ask for the administrator's password
/// through the desktop). Main thread; the end is reported from the event loop.
class TPackageInstall : public QObject {
    Q_OBJECT
public:
    /// The outcome: AOk when the package was installed; otherwise AError says why (translated,
    /// with what the installer said), empty when the user cancelled the password prompt.
    using TDone = std::function<void(bool AOk, const QString& AError)>;

    explicit TPackageInstall(QObject* AParent = nullptr);
    ~TPackageInstall() override;

    /// The program and arguments that install APackage (an absolute path); empty when neither
    /// way is installed.
    static QStringList Command(const QString& APackage);

    /// Starts the installation; ADone runs exactly once. False (ADone not run) when one is
    /// already running.
    bool Start(const QString& APackage, TDone ADone);
    bool Running() const { return fProcess != nullptr; }

private:
    void finish(bool AOk, const QString& AError);

    QProcess* fProcess = nullptr;
    QByteArray fOutput;
    TDone fDone;
};
