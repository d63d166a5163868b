/*
 * Serves HTTP/1.x requests from one socket, one at a time. readIncoming collects bytes in buffer
 * and takeRequest cuts complete requests off its front; answer asks the handler for a
 * PendingResponse and, at once or after a delay, write sends what it produces, whole or byte by
 * byte. While waiting is set, parsing is held back until answered() clears it and resumes with
 * what was buffered meanwhile. closing is final: no further input is parsed, and checkWritten
 * disconnects once the reply has drained.
 */
#include "HttpConnection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTimer>

namespace {

// Bounds how much is buffered while the blank line that ends the headers is still missing.
constexpr qsizetype maximumHeaderBytes = 64 * 1024;
// Compared with the declared length, so an oversized body is refused before it has arrived.
constexpr qsizetype maximumBodyBytes = 1024 * 1024;

// Goes through QJsonDocument so that quotes in a message are escaped.
QByteArray errorBody(const QByteArray& message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), QString::fromUtf8(message)}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// The first match wins when a name is repeated. A missing header and an empty one look alike to
// callers that test isEmpty.
QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// For the target "/a?x=1" this gives "/a", and query() gives "x=1".
QByteArray HttpRequest::path() const {
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray HttpRequest::query() const {
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

HttpConnection::HttpConnection(QTcpSocket* socket, HttpHandler handler, QObject* parent)
    : QObject(parent), socket(socket), handler(std::move(handler)) {
    // The connection owns the socket and ends with it: disconnected schedules deleteLater, which
    // destroys the socket as a child.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readIncoming);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::checkWritten);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        // Over TLS, data leaves in two stages, so progress on the encrypted side must also trigger
        // the check.
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::checkWritten);
        // A refused handshake (the client does not trust us) ends the connection; nothing to answer.
        connect(ssl, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (this->socket && this->socket->state() != QAbstractSocket::ConnectedState)
                deleteLater();
        });
    }
    // Bytes that arrived before readyRead was connected raise no new signal. The zero timer reads
    // them from the event loop, after the constructor has returned.
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &HttpConnection::readIncoming);
}

QByteArray HttpConnection::reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // A faults file may set any status from 100 to 599, so 418, for instance, goes out as "418
    // Status".
    default:
        return "Status";
    }
}

void HttpConnection::readIncoming() {
    if (!socket || closing)
        return;
    // Bytes are collected even while an answer is due; they stay in buffer until answered() calls
    // this method again.
    buffer += socket->readAll();
    while (!waiting && !closing) {
        HttpRequest request;
        ParseFailure failure;
        if (!takeRequest(request, failure)) {
            if (failure.status != 0)
                fail(failure.status, failure.message);
            return;
        }
        answer(request);
    }
}

// Returns false when no complete request is buffered yet; `failure` is then set if the bytes can never form
// one.
bool HttpConnection::takeRequest(HttpRequest& request, ParseFailure& failure) {
    // Nothing is removed from buffer until the whole request is there, so each call parses again
    // from the start.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > maximumHeaderBytes)
            failure = {431, "Request header too large"};
        return false;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // Exactly three parts are needed, as in "GET /a HTTP/1.1".
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !requestLine[1].startsWith('/')) {
        failure = {400, "Malformed request line"};
        return false;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Catches both a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0) {
            failure = {400, "Malformed header line"};
            return false;
        }
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // The end of a body is found by Content-Length alone; chunked data would be taken for the next
    // request.
    if (!request.header("Transfer-Encoding").isEmpty()) {
        failure = {501, "Chunked request bodies are not supported"};
        return false;
    }
    // Two lengths that disagree leave the end of the body, and with it the start of the next request, open
    // to either reading, so the request is refused and the connection closed.
    QByteArray declaredLength;
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        // The texts are compared, not the numbers: "5" twice is accepted, "5" and "05" are
        // refused.
        if (!declaredLength.isNull() && value != declaredLength) {
            failure = {400, "Conflicting Content-Length headers"};
            return false;
        }
        declaredLength = value;
    }
    qsizetype length = 0;
    if (const QByteArray value = declaredLength; !value.isEmpty()) {
        bool ok = false;
        length = value.toLongLong(&ok);
        if (!ok || length < 0) {
            failure = {400, "Invalid Content-Length"};
            return false;
        }
        if (length > maximumBodyBytes) {
            failure = {413, "Request body too large"};
            return false;
        }
    }
    // The 4 skips the blank line's "\r\n\r\n". With headerEnd 35 and length 5 the body starts at
    // 39 and the request is complete at 44 bytes; bytes beyond that stay for the next request.
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < length)
        return false;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return true;
}

void HttpConnection::answer(const HttpRequest& request) {
    const bool http10 = request.version == "HTTP/1.0";
    const QByteArray connectionHeader = request.header("Connection").toLower();
    // HTTP/1.1 keeps the connection unless told "close"; HTTP/1.0 closes it unless told
    // "keep-alive".
    const bool keepAlive = http10 ? connectionHeader == "keep-alive" : connectionHeader != "close";

    PendingResponse pending = handler(request);
    // Must be set before deliver runs, because deliver can call answered(), which clears it,
    // before this method returns.
    waiting = true;
    if (pending.noAnswer)
        return; // the connection stays open and silent until the client gives up
    // produce runs at delivery, so a delayed answer is built when the delay ends. If a trickled
    // body is still going out, trickleNext calls answered() after the last byte instead.
    auto deliver = [this, produce = std::move(pending.produce), keepAlive, trickleMs = pending.trickleMs] {
        write(produce(), keepAlive, trickleMs);
        if (trickling.isEmpty())
            answered();
    };
    // With this as the context object, the timer does nothing if the connection is destroyed
    // first.
    if (pending.delayMs > 0)
        QTimer::singleShot(pending.delayMs, Qt::PreciseTimer, this, deliver);
    else
        deliver();
}

void HttpConnection::answered() {
    waiting = false;
    if (!closing)
        readIncoming();
}

void HttpConnection::write(const HttpResponse& response, bool keepAlive, int trickleMs) {
    if (!socket)
        return;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    // Set before the bytes are written, so that checkWritten knows to disconnect once they are
    // gone.
    if (!keepAlive)
        closing = true;
    afterWritten = response.afterWritten;
    if (trickleMs > 0 && !response.body.isEmpty()) {
        socket->write(head);
        trickling = response.body;
        // The timer is created and connected once and reused for later replies; a second
        // connection would send two bytes per tick.
        if (!trickleTimer) {
            trickleTimer = new QTimer(this);
            connect(trickleTimer, &QTimer::timeout, this, &HttpConnection::trickleNext);
        }
        // The first byte follows the head at once and the rest at the interval: 10 bytes at 100 ms
        // take about 900 ms.
        trickleTimer->start(trickleMs);
        trickleNext();
        return;
    }
    socket->write(head + response.body);
    wholeReplyPending = true;
    checkWritten();
}

// The last byte ends the answer as a whole write would; later requests on the connection wait for it.
void HttpConnection::trickleNext() {
    if (!socket) {
        trickleTimer->stop();
        return;
    }
    socket->write(trickling.left(1));
    trickling.remove(0, 1);
    if (!trickling.isEmpty())
        return;
    trickleTimer->stop();
    wholeReplyPending = true;
    checkWritten();
    answered();
}

// Runs after each progress signal and acts only when a whole reply was queued and both the plain
// and the encrypted queue are empty.
void HttpConnection::checkWritten() {
    if (!socket || !wholeReplyPending)
        return;
    qint64 pending = socket->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(socket.data()))
        pending += ssl->encryptedBytesToWrite();
    if (pending > 0)
        return;
    // Cleared before disconnecting, and the callback is moved out before it is called, so a nested
    // call cannot finish the same reply twice.
    wholeReplyPending = false;
    if (closing)
        socket->disconnectFromHost();
    if (auto callback = std::exchange(afterWritten, nullptr))
        callback();
}

void HttpConnection::fail(int status, const QByteArray& message) {
    HttpResponse response;
    response.status = status;
    response.body = errorBody(message);
    // After malformed input the start of the next request is unknown, so the rest is dropped and
    // the connection closes after this reply.
    buffer.clear();
    write(response, false, 0);
}
