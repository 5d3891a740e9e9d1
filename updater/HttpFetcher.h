// Fetching one file from the update server, with a bound on its size, a time-out when
// the server stops sending, an overall deadline scaled to the size bound, and a way for
// the user to cancel.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace update {

struct FetchResult {
    enum Status { Ok, HttpError, NetworkError, TimedOut, TooLarge, Canceled, InsecureRedirect, WriteFailed };
    Status status = NetworkError;
    QByteArray body;   // empty when the bytes went to a sink
    QString reason;    // technical detail for the second line of a message
    bool ok() const { return status == Ok; }
};

// (bytes received, bytes expected or -1)
using Progress = std::function<void(qint64, qint64)>;

class Fetcher {
public:
    virtual ~Fetcher() = default;
    // A GET of at most maxBytes. With a sink the body is written there as it arrives
    // (never held whole in memory); without one it comes back in the result.
    virtual FetchResult get(const QUrl &url, qint64 maxBytes, const Progress &progress, QIODevice *sink = nullptr) = 0;
    // Ends the request under way, and every later one, with Canceled.
    virtual void cancel() {}
};

// HTTP GET through Qt Network. Redirects are followed unless they lead from https to
// http. While it waits, window messages keep being processed.
class HttpFetcher : public Fetcher {
public:
    // stallMs: the request fails when no byte arrives for this long (also while
    // connecting). The whole request must end within deadlineMs plus the time that
    // maxBytes takes at minBytesPerSecond.
    explicit HttpFetcher(int stallMs = 30000, int deadlineMs = 30000, qint64 minBytesPerSecond = 16 * 1024);
    ~HttpFetcher() override;
    FetchResult get(const QUrl &url, qint64 maxBytes, const Progress &progress, QIODevice *sink = nullptr) override;
    void cancel() override;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    int m_stallMs;
    int m_deadlineMs;
    qint64 m_minBytesPerSecond;
    bool m_canceled = false;
    QPointer<QNetworkReply> m_reply;
};

// True when the host name resolves (an address resolves at once). Gives up after
// timeoutMs and answers false.
bool resolveHost(const QString &host, int timeoutMs = 15000);

}  // namespace update
