/*
 * Runs one blocking HTTP GET through Qt Network inside a local event loop, and resolves a host
 * name the same way. get connects the reply's readyRead, downloadProgress and finished signals and
 * two single-shot timers (stall and deadline) to lambdas that share local flags. Each way of
 * aborting sets its own flag, and once the loop ends those flags are checked in a fixed order to
 * choose a single status. cancel reaches in from outside through m_reply and m_canceled; the flag
 * is never reset, so every later get returns Canceled at once. resolveHost races a lookup against
 * a timer in the same way.
 */
#include "HttpFetcher.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace update {

HttpFetcher::HttpFetcher(int stallMs, int deadlineMs, qint64 minBytesPerSecond)
    : m_manager(std::make_unique<QNetworkAccessManager>()),
      m_stallMs(stallMs),
      m_deadlineMs(deadlineMs),
      m_minBytesPerSecond(qMax<qint64>(1, minBytesPerSecond))
{
}

HttpFetcher::~HttpFetcher() = default;

void HttpFetcher::cancel()
{
    // m_reply is a QPointer that get clears when its request ends, so abort only reaches a request
    // still under way. The flag makes that aborted request, and every later one, report Canceled.
    m_canceled = true;
    if (m_reply)
        m_reply->abort();
}

FetchResult HttpFetcher::get(const QUrl &url, qint64 maxBytes, const Progress &progress, QIODevice *sink)
{
    FetchResult result;
    if (m_canceled) {
        result.status = FetchResult::Canceled;
        return result;
    }
    QNetworkRequest request(url);
    // With this policy an https-to-http redirect fails with InsecureRedirectError, which gets its
    // own status below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    // Always goes to the network, so a cached copy of a list or file is never returned.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    QNetworkReply *reply = m_manager->get(request);
    m_reply = reply;
    // Caps Qt's internal read buffer, so bytes are handed to take in bounded pieces instead of
    // piling up.
    reply->setReadBufferSize(256 * 1024);
    QEventLoop loop;
    QTimer stall, deadline;
    stall.setSingleShot(true);
    deadline.setSingleShot(true);
    // The deadline grows with the size bound. With the defaults (30000 ms, 16384 B/s), maxBytes =
    // 1638400 gives 30000 + 1638400*1000/16384 = 130000 ms.
    const qint64 deadlineMs = m_deadlineMs + maxBytes * 1000 / m_minBytesPerSecond;
    bool stalled = false, late = false, tooLarge = false;
    QString writeError;
    qint64 received = 0;
    // Only a 2xx status counts as success; the body of any other reply is neither counted nor
    // kept.
    const auto success = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    };
    const auto take = [&] {
        const QByteArray chunk = reply->readAll();
        // take runs once more after the loop, so it must do nothing on an empty read, after an
        // abort, or after a failed write.
        if (chunk.isEmpty() || !success() || tooLarge || !writeError.isEmpty())
            return;
        received += chunk.size();
        // The running total is checked on every chunk, because the check in downloadProgress only
        // works when the server announces a size.
        if (received > maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        // Without a sink the body collects in memory; with one, each chunk is written at once and
        // a short write stops the download.
        if (!sink)
            result.body += chunk;
        else if (sink->write(chunk) != chunk.size())
            writeError = sink->errorString();
        if (!writeError.isEmpty())
            reply->abort();
    };
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        stalled = true;
        reply->abort();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        late = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 got, qint64 total) {
        // Each progress signal restarts the stall timer, so it fires only after m_stallMs pass
        // with no new data.
        stall.start(m_stallMs);
        // A 2xx reply whose announced total is above the bound is aborted before its body is read.
        // total is -1 when unknown, so this never triggers then.
        if (total > maxBytes && success()) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (progress)
            progress(got, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    stall.start(m_stallMs);
    // QTimer takes an int, so a large scaled deadline is clamped to INT_MAX milliseconds.
    deadline.start(int(qMin<qint64>(deadlineMs, INT_MAX)));
    // If the reply is already finished, its finished signal cannot quit the loop, and exec would
    // only return when a timer fired.
    if (!reply->isFinished())
        loop.exec();
    stall.stop();
    deadline.stop();
    // Drains any bytes that arrived after the last readyRead.
    take();
    // Cleared so that a later cancel cannot abort a reply that belongs to no request.
    m_reply = nullptr;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Order matters. Aborting for any reason also leaves an error on the reply, so cancel, the two
    // timers, the size bound and a write failure are each checked before the reply's own error.
    if (m_canceled) {
        result.status = FetchResult::Canceled;
    } else if (stalled) {
        result.status = FetchResult::TimedOut;
        result.reason = QStringLiteral("%1 秒内没有收到数据").arg(m_stallMs / 1000.0);
    } else if (late) {
        result.status = FetchResult::TimedOut;
        result.reason = QStringLiteral("%1 秒内没有下载完成").arg(deadlineMs / 1000.0);
    } else if (tooLarge) {
        result.status = FetchResult::TooLarge;
        result.reason = QStringLiteral("超过 %1 字节").arg(maxBytes);
    } else if (!writeError.isEmpty()) {
        result.status = FetchResult::WriteFailed;
        result.reason = writeError;
    } else if (reply->error() == QNetworkReply::NoError && success()) {
        result.status = FetchResult::Ok;
    } else if (reply->error() == QNetworkReply::InsecureRedirectError) {
        result.status = FetchResult::InsecureRedirect;
        result.reason = QStringLiteral("服务器把https地址转向了http地址，已拒绝");
    } else if (status >= 300) {
        result.status = FetchResult::HttpError;
        result.reason = QStringLiteral("HTTP %1").arg(status);
    } else {
        result.status = FetchResult::NetworkError;
        result.reason = reply->errorString();
    }
    // On any failure the body is dropped, so callers never see a partial body.
    if (!result.ok())
        result.body.clear();
    reply->deleteLater();
    return result;
}

bool resolveHost(const QString &host, int timeoutMs)
{
    if (host.isEmpty())
        return false;
    // A literal IP address needs no lookup.
    if (!QHostAddress(host).isNull())
        return true;
    QEventLoop loop;
    bool resolved = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const int id = QHostInfo::lookupHost(host, &loop, [&](const QHostInfo &info) {
        resolved = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
        loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    // A timer that is still active means the lookup callback quit the loop first. Otherwise the
    // timer ended the wait, and the pending lookup is aborted so its callback, which captures
    // locals of this frame, cannot run later.
    if (timer.isActive())
        return resolved;
    QHostInfo::abortHostLookup(id);
    return false;
}

}  // namespace update
