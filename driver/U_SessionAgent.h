#pragma once
// The session agent: runs in the user's desktop session (XDG autostart), watches the user's
// spool folder and opens each job that the backend finishes there in Tallowick Printer, with
// VPD_TEMP naming the folder, as the printer's side starts the program. A second job while a
// window is open goes through the program's own single-instance hand-over. Jobs that arrived
// while no session ran are in the folder at the next login and open then.
//
// Programs are started one after another: the next job waits until the program started last
// has ended, or, while one is still running, until a window holds the program's instance mutex
// (the next start then only hands its job over). So a thousand job files make one window and
// hand-overs one at a time, never a thousand programs at once.

#include <QFileSystemWatcher>
#include <QList>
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

    /// Looks for finished jobs not opened yet and opens them, oldest first, as far as the rule
    /// above lets it (the rest follow by themselves); returns how many were started.
    int Scan();
    /// Programs started by this agent that are still running.
    int Running();

signals:
    /// A job was handed to the program (`started` false when the program could not start).
    void JobOpened(const QString& jobFile, bool started);

private:
    void watch();
    bool mayStartAnother();

    QString fFolder;
    QString fProgram;
    QFileSystemWatcher fWatcher;
    QTimer fPoll;
    QTimer fNext; // looks again soon while jobs wait for the program started last
    QSet<QString> fOpened;
    QList<qint64> fStarted; // process ids of programs started and not seen ended
};
