#pragma once

#include "mendrel/workunit.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// What a DownloadTask sends: head, then the bytes of the file at filePath (none
// when it is empty), then tail. Nothing is sent (a GET) when all three are empty.
struct PostData {
    QByteArray head;
    QString filePath;
    QByteArray tail;
};

// One HTTP(S) transfer on the worker thread: posts the data to the URL and writes
// the response, in chunks of at most 8 KiB, to the response device, which the task
// does not own and which nobody else may touch while it runs. The network objects
// are made on the worker thread and live only while run() runs; the body is read
// from the file while it is sent.
//
// Progress: phase 0 when the request starts, 2 while sending (bytes sent, total),
// 1 while receiving. Notifications: 3 with the HTTP status code, 4 with the
// response headers as text. Certificates are checked as the system's trust store
// says; only an "http" URL goes out in the clear.
//
// The transfer is aborted when the callback asks to stop (polled every 50 ms) and
// when nothing moved for the stall time-out (60 s).
class DownloadTask final : public WorkUnit
{
public:
    enum Result {
        Succeeded = 0,
        InvalidUrl = 1, // also a scheme other than http and https; nothing is sent
        NoResponseDevice = 2,
        OutOfMemory = 3,
        NotFound = 4, // host not found, or HTTP 404
        ReadFailed = 5,
        WriteFailed = 6, // the response device took fewer bytes than given
        Cancelled = 7,
        OtherFailure = 8, // other HTTP statuses outside 2xx included
    };

    static constexpr int DefaultStallTimeoutMs = 60 * 1000;

    DownloadTask(const QString &url, const QByteArray &extraHeaders, const PostData &postData,
        QIODevice *response);

    void setStallTimeout(int milliseconds) { m_stallTimeoutMs = milliseconds; }

    void run(WorkUnitCallback &callback) override;

private:
    int transfer(WorkUnitCallback &callback);

    QString m_url;
    QByteArray m_extraHeaders;
    PostData m_postData;
    QIODevice *m_response;
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
};

RefPtr<DownloadTask> createDownloadTask(const QString &url, const QByteArray &extraHeaders,
    const PostData &postData, QIODevice *response);
