/*
 * Performs one HTTP GET or POST synchronously on the calling thread and boils its outcome down to
 * a single result code. run() turns away requests that cannot start, then transfer() builds the
 * body, issues the request and spins a local event loop in which the reply's signals and two
 * timers do the work. The handlers share the local flags failure, cancelled and stalled. Setting
 * one of them goes with aborting the reply, which finishes it and so ends the loop; the flags are
 * then read in a fixed order to choose the result.
 */
#include "mendrel/downloadtask.h"

#include "mendrel/multipartdevice.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <new>

namespace
{

constexpr int CancelPollMs = 50;
constexpr qint64 ResponseChunk = 8192;

enum Notification { StatusCodeNotification = 3, ResponseHeadersNotification = 4 };
enum Phase { StartPhase = 0, ReceivePhase = 1, SendPhase = 2 };

bool isAcceptableUrl(const QUrl &url)
{
    // Validity alone is not enough: a relative URL such as "a/b" is valid to QUrl but has no host.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // QUrl lower-cases the scheme, so "HTTPS" passes the comparison too.
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// "Name: value" lines, each ended by CR LF; lines without a colon are skipped.
void addHeaders(QNetworkRequest &request, const QByteArray &headers)
{
    for (const QByteArray &line : headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Covers -1 (no colon, as in the empty piece after the last line end) and 0 (an empty
        // name).
        if (colon <= 0)
            continue;
        // Splitting at LF leaves the CR on the value, and trimmed() removes it: "A: b\r" gives "A"
        // and "b". A repeated name overrides the earlier value.
        request.setRawHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
}

QString headerText(const QNetworkReply *reply)
{
    QByteArray text;
    for (const auto &[name, value] : reply->rawHeaderPairs())
        text += name + ": " + value + "\r\n";
    return QString::fromLatin1(text);
}

} // namespace

DownloadTask::DownloadTask(const QString &url, const QByteArray &extraHeaders,
    const PostData &postData, QIODevice *response)
    : m_url(url)
    , m_extraHeaders(extraHeaders)
    , m_postData(postData)
    , m_response(response)
{
}

void DownloadTask::run(WorkUnitCallback &callback)
{
    // Checked before the arguments, so a task cancelled while it waited reports Cancelled even if
    // its URL is bad.
    if (callback.isCancelled()) {
        callback.setResult(Cancelled);
        return;
    }
    if (!isAcceptableUrl(QUrl(m_url, QUrl::StrictMode))) {
        callback.setResult(InvalidUrl);
        return;
    }
    if (!m_response) {
        callback.setResult(NoResponseDevice);
        return;
    }
    int result;
    try {
        result = transfer(callback);
    } catch (const std::bad_alloc &) {
        result = OutOfMemory;
    }
    callback.setResult(result);
}

int DownloadTask::transfer(WorkUnitCallback &callback)
{
    // Declared before the manager and the reply so that it is destroyed after them: the reply
    // reads from it while sending.
    std::unique_ptr<QIODevice> body;
    if (!m_postData.filePath.isEmpty()) {
        auto file = std::make_unique<QFile>(m_postData.filePath);
        // Must be open before it is handed over, since MultipartDevice reads through the file but
        // does not open it.
        if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return OtherFailure;
        body = std::make_unique<MultipartDevice>(m_postData.head, std::move(file), m_postData.tail);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(m_postData.head + m_postData.tail);
        body = std::move(buffer);
    }
    if (!body->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return OtherFailure;

    QNetworkAccessManager manager;
    QNetworkRequest request { QUrl(m_url, QUrl::StrictMode) };
    addHeaders(request, m_extraHeaders);
    // Without a length the manager would read a sequential body whole first.
    if (body->size() > 0)
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());

    callback.progress(StartPhase, 0, 0);
    QNetworkReply *reply
        = body->size() > 0 ? manager.post(request, body.get()) : manager.get(request);
    // Declared after the manager, so the reply is deleted first and the manager no longer has it
    // as a child.
    std::unique_ptr<QNetworkReply> replyOwner(reply);

    int failure = Succeeded;
    bool cancelled = false;
    bool stalled = false;
    bool statusSeen = false;
    QEventLoop loop;
    QTimer stall;
    // Each start() on a running timer begins the interval again, so it fires only after a whole
    // interval without progress.
    stall.setSingleShot(true);
    stall.setInterval(m_stallTimeoutMs);
    QTimer cancelPoll;
    cancelPoll.setInterval(CancelPollMs);

    // Records only the first cause, so that a later error that merely follows from an abort does
    // not replace it.
    const auto fail = [&](int code) {
        if (failure == Succeeded && !cancelled && !stalled)
            failure = code;
        reply->abort();
    };
    // Moves whatever has arrived to the response device. Once a failure is recorded it writes
    // nothing more, and what was written before stays in the device.
    const auto drain = [&] {
        char chunk[ResponseChunk];
        while (failure == Succeeded && reply->bytesAvailable() > 0) {
            const qint64 got = reply->read(chunk, sizeof chunk);
            if (got < 0)
                return fail(ReadFailed);
            // Nothing to read right now; without this return the loop could spin.
            if (got == 0)
                return;
            if (m_response->write(chunk, got) != got)
                return fail(WriteFailed);
        }
    };

    // The loop is the context object of these connections. It is destroyed before the reply, so
    // signals sent while the reply is torn down no longer reach the lambdas.
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 sent, qint64 total) {
        stall.start();
        callback.progress(SendPhase, sent, total);
    });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
            stall.start();
            callback.progress(ReceivePhase, received, total);
        });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The signal can come more than once, or before a status is known; the flag lets both
        // notifications go out once, the status code first.
        if (statusSeen || !status.isValid())
            return;
        statusSeen = true;
        callback.notification(StatusCodeNotification, status.toInt());
        callback.notification(ResponseHeadersNotification, headerText(reply));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        stall.start();
        drain();
    });
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        stalled = true;
        reply->abort();
    });
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (callback.isCancelled()) {
            cancelled = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // A reply that is already finished will not emit finished again, so entering the loop would
    // wait for a quit that never comes.
    if (!reply->isFinished()) {
        stall.start();
        cancelPoll.start();
        loop.exec();
    }
    // Picks up bytes still unread when the reply finished; a write failure here still counts in
    // the result.
    drain();

    // The flags come before the reply's own error because abort() leaves an error there too, which
    // would turn a cancellation or a write failure into OtherFailure.
    if (cancelled)
        return Cancelled;
    if (failure != Succeeded)
        return failure;
    if (stalled)
        return OtherFailure;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply->error()) {
    case QNetworkReply::NoError:
        // No network error is not yet success: a status such as 304 ends up as OtherFailure.
        if (status >= 200 && status < 300)
            return Succeeded;
        return status == 404 ? NotFound : OtherFailure;
    case QNetworkReply::HostNotFoundError:
    // This is how Qt reports HTTP 404.
    case QNetworkReply::ContentNotFoundError:
        return NotFound;
    default:
        return OtherFailure;
    }
}

RefPtr<DownloadTask> createDownloadTask(const QString &url, const QByteArray &extraHeaders,
    const PostData &postData, QIODevice *response)
{
    return RefPtr<DownloadTask>(new DownloadTask(url, extraHeaders, postData, response));
}
