// The data module: the program's one database connection, the parameter row and
// the two forgiving look-ups that the windows use for single values and lists.
#pragma once

#include "Db.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QWidget;

class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject *parent = nullptr);
    ~TDM() override;

    // Sets AppPath (unless already set), opens AppPath/DB/ZYDB.dat with the key and
    // reads the parameter row. On failure shows the start-up message once and leaves
    // the connection closed. A database of an earlier schema is brought up to date; one
    // that cannot be, or that a later release made, is read as it is, with a message.
    void DataModuleCreate();
    // DataModuleCreate in two halves, so that the slow part of the open (the key
    // derivation and the upgrade of an older database) runs in a thread of its own while
    // the program builds its windows. Until FinishOpening, opening() is true; ADOLocal()
    // and DatabaseReady() wait for it. While the database is being brought up to date,
    // FinishOpening keeps the windows live behind a progress box over parent (else the
    // active window).
    void StartOpening();
    void FinishOpening(QWidget *parent = nullptr);   // nothing when no opening is under way
    bool opening() const { return m_opening.joinable(); }

    // False while an open is under way: the main window is built and painted meanwhile,
    // and its first-show steps finish the open.
    bool connected() const { return m_db != nullptr; }
    // The shared connection. Throws db::DbError when the database is not open.
    db::Database &ADOLocal();
    void closeConnection();

    // The first row of TPara, as read at start-up or by reopenPara().
    bool paraEmpty() const { return m_para.isEmpty(); }
    QVariant paraValue(const QString &field) const;
    const db::Rows &dsPara() const { return m_para; }
    void reopenPara();   // errors leave the row empty

    // First column of the first row as text; empty text on no row, null or any error.
    QString GetDataBySQL(const QString &sql, const db::Params &params = {});
    // Appends the non-empty texts of the first column of every row. With clearFirst the
    // list is emptied once the statement has run; a failing statement leaves it as it was.
    void GetDataBySQLToItems(const QString &sql, QStringList &items, bool clearFirst = true,
                             const db::Params &params = {});

    // Checked forms for callers whose correctness depends on the answer: they throw
    // db::DbError instead of reading an error as an empty result.
    QVariant valueChecked(const QString &sql, const db::Params &params = {});
    QStringList listChecked(const QString &sql, const db::Params &params = {});

    // Text of a value as GetDataBySQL gives it.
    static QString valueText(const QVariant &value);

private:
    struct Opened {
        std::unique_ptr<db::Database> db;
        db::Rows para;
        QString notice;         // for the user once the open is finished: the database
        QString noticeReason;   // was not brought up to date, and the technical reason
    };
    // The file steps and the open, on any thread; null db when the open failed. progress
    // hears how far an upgrade has come.
    static Opened open(const QString &dataDir, const QString &backupDir, const QString &file, const QString &key,
                       const std::function<void(double)> &progress);
    void waitForOpen(QWidget *parent);

    std::unique_ptr<db::Database> m_db;
    db::Rows m_para;
    std::thread m_opening;
    Opened m_opened;
    std::atomic<bool> m_openDone{true};
    std::atomic<int> m_upgradePermille{-1};   // -1: no upgrade under way
    bool m_waiting = false;
};

extern TDM *DM;

// True when the database is open. Otherwise says that data cannot be read and returns
// false: the openers ask this before they make a window that reads the database at
// creation, so that such a window is never made without one.
bool DatabaseReady(QWidget *parent = nullptr);

// A further connection to the database file, for work on another thread: opened with
// the key and given what the data module's connection gets at open besides the file
// (the stand-in for the bookings of a read-only older database). Throws db::DbError.
std::unique_ptr<db::Database> OpenWorkerConnection(const QString &file, const QString &key);

inline constexpr const char *kDbOpenFailedMessage =
    "请确认您的程序是否安装正确，或者没有安装MDAC数据访问组件！";
inline constexpr const char *kDbUpgradingMessage = "正在将数据库升级到本版本软件的格式，请稍候……";
// After schema::unknownVersionRefusal: what the program does with such a database.
inline constexpr const char *kDbNewerVersionReadOnly = "数据只能查看，所做的修改不能保存，请安装最新版本的软件。";
inline constexpr const char *kDbUnknownVersionReadOnly = "数据只能查看，所做的修改不能保存。";
// Followed by the reason and a last sentence.
inline constexpr const char *kDbNotUpgradedMessage = "数据库未能升级到本版本软件的格式：";
inline constexpr const char *kDbNotUpgradedEnd = "数据将按原样读取，请排除上述问题后重新启动本软件。";
