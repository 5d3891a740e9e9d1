// One unattended update run, without a window: the database check, the online or
// offline source, the selection of entries, the download, the verification and the
// applying. Everything it reaches outside (database, network, files, processes,
// messages) is passed in, so tests drive a whole run.
#pragma once

#include "HttpFetcher.h"
#include "UpdateJournal.h"
#include "UpdateList.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QIODevice;
class QWidget;

namespace db {
class Database;
}

namespace update {

struct UpdateConfig {
    QString programFolder;   // with a trailing slash
    QString baseAddress;     // the server's root; empty: only the offline path
    QByteArray publicKey;    // the publisher's key; empty: nothing can be verified
    int stopGraceMs = 10000; // how long the main program may take to close
    // How long the scripts of one update may run together before they are stopped and
    // undone (a script that never ends must not keep the main program stopped).
    int scriptDeadlineMs = 30 * 60 * 1000;
};

// What the run shows: the two labels, the caption, the progress bar and the boxes.
struct UpdateView {
    std::function<void(const QString &)> databaseStatus;   // first page's label
    std::function<void(const QString &)> status;           // second page's label
    std::function<void(const QString &)> caption;
    std::function<void(qint64 position, qint64 maximum)> progress;   // units of 100 bytes
    std::function<void(const QString &)> message;                     // a box with OK
    std::function<void(const QString &)> error;                       // the same with the error icon
    std::function<void(bool)> canCancel;                              // while downloads or scripts may be cancelled
    std::function<void()> keepAlive;   // optional: handles the window's events (a click on 取消) during scripts
    std::function<bool(const QString &)> confirm;                     // Yes / No
    std::function<QString()> pickList;                                // the package's list, or empty
};

// The steps of applying, for tests that stop the program at each of them.
enum class ApplyStep {
    NewFilesWritten,   // every new program file beside its target
    ScriptsRun,        // scripts and version stamp in the open transaction
    JournalWritten,
    FileSwapped,       // after each rename into place
    Committed,         // the point of no return
    BackupsRemoved,    // the journal is still there
};

struct UpdateServices {
    std::function<std::unique_ptr<db::Database>(const QString &path)> openDatabase;
    std::function<bool(const QString &host)> resolveHost;
    Fetcher *fetcher = nullptr;   // not owned
    // Stops the running main program (exact executable); how many were running.
    std::function<int(const QString &executable)> stopProgram;
    std::function<void(const QString &executable)> startProgram;
    std::function<void(ApplyStep)> stepReached;   // optional
};

// The services of the real program: the database with the configured key, name
// resolution, Qt Network, files on disk, process control and the desktop.
UpdateServices defaultServices(Fetcher *fetcher, int stopGraceMs);
// Boxes through the dialog layer; the labels and the caption are left to the window.
UpdateView dialogView(QWidget *parent);

class UpdateEngine {
public:
    enum class Outcome {
        Finished,   // the run ended (with its message); the program ends
        Retry,      // an unexpected error: the window starts again at the database check
    };

    UpdateEngine(UpdateConfig config, UpdateServices services, UpdateView view);
    ~UpdateEngine();

    // Opens the database and reads the installed version. False (after its message)
    // when the program must end.
    bool checkDatabase();
    // The update run: online when the server's host resolves, else offline.
    Outcome run();
    // Ends the download or the scripts under way (the user's choice); nothing is changed.
    void cancel();

    QString installedVersion() const;
    QString newestVersion() const;
    const QStringList &selectedEntries() const { return m_selectedTexts; }

private:
    struct Item;
    enum class Step { Go, Stop, Retry };
    enum class ScriptStop { None, Canceled, Deadline };

    static QString unknownSchemaRefusal(db::Database &database);
    Outcome runSource();
    Outcome runOnline();
    Outcome runOffline();
    // Parses and selects the verified list; Stop when nothing is to be done.
    Step takeList(const QByteArray &list);
    Step checkNames();
    bool download(const ListLine &line, const QString &remotePath, const QString &localPath, const QString &remoteName);
    FetchResult fetch(const QString &path, qint64 maxBytes, QIODevice *sink = nullptr);
    // Shows the message of a failed fetch; plainFailure for a plain network or HTTP error.
    void fetchFailed(const FetchResult &r, const QString &plainFailure);
    bool stagingFolderReady(const QString &folder);
    bool saveStaged(const QString &path, const QByteArray &bytes);
    // Verifies everything, then stops the main program (online), runs the scripts and
    // replaces the files in one step that either completes or leaves all as it was.
    void apply(const QString &sourceFolder, bool online);
    // Asked while scripts run: keeps the window live; true once they must stop.
    bool scriptsMustStop();
    bool loadItems(const QString &sourceFolder, bool online, std::vector<Item> &items, QVector<PlannedFile> &files);
    QString lookUp(const QString &folder, const QString &sub, const QString &name) const;
    void show(const QString &text) const;
    void showError(const QString &text) const;
    void setStatus(const QString &text) const;
    void reach(ApplyStep step) const;

    UpdateConfig m_config;
    UpdateServices m_services;
    UpdateView m_view;
    std::unique_ptr<db::Database> m_db;
    QByteArray m_installed;
    QVector<ListLine> m_lines;
    Selection m_selection;
    QStringList m_selectedTexts;
    UpdateLock m_lock;   // from the database check to the end of the run
    bool m_cancelRequested = false;
    ScriptStop m_scriptStop = ScriptStop::None;
    QElapsedTimer m_scriptClock;
    qint64 m_lastKeepAlive = 0;
};

}  // namespace update
