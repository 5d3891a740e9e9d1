// Fetching one file from the update server: the whole response into memory, with a
// bound on its size and a time-out when the server stops sending.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace update {

struct FetchResult {
    enum Status { Ok, HttpError, NetworkError, TimedOut, TooLarge };
    Status status = NetworkError;
    QByteArray body;
    QString reason;   // technical detail for the second line of a message
    bool ok() const { return status == Ok; }
};

// (bytes received, bytes expected or -1)
using Progress = std::function<void(qint64, qint64)>;

class Fetcher {
public:
    virtual ~Fetcher() = default;
    virtual FetchResult get(const QUrl &url, qint64 maxBytes, const Progress &progress) = 0;
};

// HTTP GET through Qt Network. Redirects are followed unless they lead from https to
// http. While it waits, window messages keep being processed.
class HttpFetcher : public Fetcher {
public:
    // stallMs: the request fails when no byte arrives for this long (also while
    // connecting).
    explicit HttpFetcher(int stallMs = 30000);
    ~HttpFetcher() override;
    FetchResult get(const QUrl &url, qint64 maxBytes, const Progress &progress) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    int m_stallMs;
};

// True when the host name resolves (an address resolves at once). Gives up after
// timeoutMs and answers false.
bool resolveHost(const QString &host, int timeoutMs = 15000);

}  // namespace update
