#pragma once
// The session agent: runs in the user's desktop session (XDG autostart), watches the user's
// spool folder and opens each job that the backend finishes there in Tallowick Printer, with
// VPD_TEMP naming the folder, as the printer's side starts the program. A second job while a
// window is open goes through the program's own single-instance hand-over. Jobs that arrived
// while no session ran are in the folder at the next login and open then.

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class TSessionAgent : public QObject {
    Q_OBJECT
public:
    /// Watches `folder` (it may not exist yet: the backend makes it with the first job) and
    /// starts `program` with each new job file. Main thread only.
    TSessionAgent(const QString& folder, const QString& program, QObject* parent = nullptr);

    /// Looks for finished jobs not opened yet and opens them, oldest first; returns how many
    /// were started.
    int Scan();

signals:
    /// A job was handed to the program (`started` false when the program could not start).
    void JobOpened(const QString& jobFile, bool started);

private:
    void watch();

    QString fFolder;
    QString fProgram;
    QFileSystemWatcher fWatcher;
    QTimer fPoll;
    QSet<QString> fOpened;
};
