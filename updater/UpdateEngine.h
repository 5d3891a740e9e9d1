// One unattended update run, without a window: the database check, the online or
// offline source, the selection of entries, the download, the verification and the
// applying. Everything it reaches outside (database, network, files, processes,
// messages) is passed in, so tests drive a whole run.
#pragma once

#include "HttpFetcher.h"
#include "UpdateList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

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
};

// What the run shows: the two labels, the caption, the progress bar and the boxes.
struct UpdateView {
    std::function<void(const QString &)> databaseStatus;   // first page's label
    std::function<void(const QString &)> status;           // second page's label
    std::function<void(const QString &)> caption;
    std::function<void(qint64 position, qint64 maximum)> progress;   // units of 100 bytes
    std::function<void(const QString &)> message;                     // a box with OK
    std::function<bool(const QString &)> confirm;                     // Yes / No
    std::function<QString()> pickList;                                // the package's list, or empty
};

struct UpdateServices {
    std::function<std::unique_ptr<db::Database>(const QString &path)> openDatabase;
    std::function<bool(const QString &host)> resolveHost;
    Fetcher *fetcher = nullptr;   // not owned
    // Writes bytes to a new file (the caller renames it into place); an error text on failure.
    std::function<QString(const QString &path, const QByteArray &bytes)> writeFile;
    // Stops the running main program (exact executable); how many were running.
    std::function<int(const QString &executable)> stopProgram;
    std::function<void(const QString &executable)> startProgram;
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

    QString installedVersion() const;
    QString newestVersion() const;
    const QStringList &selectedEntries() const { return m_selectedTexts; }

private:
    struct Item;
    enum class Step { Go, Stop, Retry };

    Outcome runOnline();
    Outcome runOffline();
    // Parses and selects the verified list; Stop when nothing is to be done.
    Step takeList(const QByteArray &list);
    Step checkNames();
    bool download(const QString &remotePath, const QString &localPath, const QString &remoteName);
    FetchResult fetch(const QString &path, qint64 maxBytes);
    bool saveStaged(const QString &path, const QByteArray &bytes);
    // Verifies everything, then stops the main program (online), runs the scripts and
    // replaces the files in one step that either completes or leaves all as it was.
    void apply(const QString &sourceFolder, bool online);
    bool loadItems(const QString &sourceFolder, std::vector<Item> &items);
    QString lookUp(const QString &folder, const QString &sub, const QString &name) const;
    void show(const QString &text) const;
    void setStatus(const QString &text) const;

    UpdateConfig m_config;
    UpdateServices m_services;
    UpdateView m_view;
    std::unique_ptr<db::Database> m_db;
    QByteArray m_installed;
    QVector<ListLine> m_lines;
    Selection m_selection;
    QStringList m_selectedTexts;
};

}  // namespace update
