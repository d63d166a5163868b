#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QByteArray version; // "HTTP/1.1" or "HTTP/1.0"
    QByteArray target;  // path with query, exactly as sent
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    QByteArray path() const;
    QByteArray query() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    HttpHeaders headers;
    QByteArray body;
    // Runs once the reply has left the process (handed to the kernel), e.g. to end the process after
    // /api/stop.
    std::function<void()> afterWritten;
};

// How the answer to one request comes about: produced after a delay, or never.
struct PendingResponse {
    int delayMs = 0;
    bool noAnswer = false;
    // Sends the answer's head at once and its body one byte at a time, this far apart; 0: all at once.
    int trickleMs = 0;
    std::function<HttpResponse()> produce;
};

using HttpHandler = std::function<PendingResponse(const HttpRequest&)>;

// One HTTP/1.1 connection with keep-alive over a plain or TLS socket. Requests are answered strictly in
// order, so a delayed or withheld answer also holds back the later requests on the same connection, as in
// HTTP/1.1.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpHandler handler, QObject* parent = nullptr);

    static QByteArray reasonPhrase(int status);

private:
    void readIncoming();
    struct ParseFailure {
        int status = 0; // 0 = no failure
        QByteArray message;
    };
    bool takeRequest(HttpRequest& request, ParseFailure& failure);
    void answer(const HttpRequest& request);
    void write(const HttpResponse& response, bool keepAlive, int trickleMs);
    void trickleNext();
    void answered();
    void checkWritten();
    void fail(int status, const QByteArray& message);

    QPointer<QTcpSocket> socket;
    HttpHandler handler;
    QByteArray buffer;
    bool waiting = false; // an answer is due and later requests wait for it
    bool closing = false;
    bool wholeReplyPending = false;
    std::function<void()> afterWritten;
    QByteArray trickling; // what is still to go out byte by byte
    QTimer* trickleTimer = nullptr;
};
