#include "HttpFetcher.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace update {

HttpFetcher::HttpFetcher(int stallMs) : m_manager(std::make_unique<QNetworkAccessManager>()), m_stallMs(stallMs)
{
}

HttpFetcher::~HttpFetcher() = default;

FetchResult HttpFetcher::get(const QUrl &url, qint64 maxBytes, const Progress &progress)
{
    FetchResult result;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    QNetworkReply *reply = m_manager->get(request);
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    bool timedOut = false, tooLarge = false;
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        stall.start(m_stallMs);
        if (received > maxBytes || total > maxBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (progress)
            progress(received, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    stall.start(m_stallMs);
    if (!reply->isFinished())
        loop.exec();
    stall.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (timedOut) {
        result.status = FetchResult::TimedOut;
        result.reason = QStringLiteral("%1 秒内没有收到数据").arg(m_stallMs / 1000.0);
    } else if (tooLarge) {
        result.status = FetchResult::TooLarge;
        result.reason = QStringLiteral("超过 %1 字节").arg(maxBytes);
    } else if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        result.body = reply->readAll();
        if (result.body.size() > maxBytes) {
            result.status = FetchResult::TooLarge;
            result.body.clear();
        } else {
            result.status = FetchResult::Ok;
        }
    } else if (status >= 300) {
        result.status = FetchResult::HttpError;
        result.reason = QStringLiteral("HTTP %1").arg(status);
    } else {
        result.status = FetchResult::NetworkError;
        result.reason = reply->errorString();
    }
    reply->deleteLater();
    return result;
}

bool resolveHost(const QString &host, int timeoutMs)
{
    if (host.isEmpty())
        return false;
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
    if (timer.isActive())
        return resolved;
    QHostInfo::abortHostLookup(id);
    return false;
}

}  // namespace update
