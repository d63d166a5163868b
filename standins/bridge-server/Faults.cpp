/*
 * Turns a JSON faults file into a table of misbehaving routes. readFaults parses the file and
 * checks its top level, then hands each entry under routes to readRoute, which checks the fields
 * and builds one RouteFault; managerView is read last. The first problem ends the reading through
 * reject, so a caller gets either a complete Faults or an exception, not a partly filled table.
 * Keys with other names are ignored.
 */
#include "Faults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

// Applies to one file named in bodyFiles, not to the list as a whole. Each file is held in memory
// in full, and one of exactly 268435456 bytes still passes.
constexpr qint64 bodyFileLimit = 256 * 1024 * 1024;

// Never returns, so the code after a failed check can rely on the value being good.
[[noreturn]] void reject(const QString& path, const QString& problem) {
    throw std::runtime_error((path + QStringLiteral(": ") + problem).toStdString());
}

// The file argument serves both as the prefix of each message and as the base folder for
// bodyFiles. The timing fields and noAnswer are kept even when nothing in the entry replaces the
// answer.
RouteFault readRoute(const QString& file, const QString& route, const QJsonObject& entry) {
    const QString where = QStringLiteral("routes.\"%1\"").arg(route);
    RouteFault fault;
    if (entry.contains(QStringLiteral("delayMs"))) {
        const QJsonValue delay = entry.value(QStringLiteral("delayMs"));
        // JSON numbers are doubles in Qt, so isDouble is the type test; a text such as "500" is
        // refused, not converted.
        if (!delay.isDouble() || delay.toDouble() < 0 || delay.toDouble() > 600000)
            reject(file,
                   where + QStringLiteral(".delayMs must be a number of milliseconds from 0 to 600000"));
        fault.delayMs = delay.toInt();
    }
    if (entry.contains(QStringLiteral("trickleMs"))) {
        const QJsonValue trickle = entry.value(QStringLiteral("trickleMs"));
        // Zero is refused although it is the field's default: leaving the key out already means no
        // trickling. The last comparison refuses fractions: for 1.5 toInt falls back to 0, which
        // differs from 1.5.
        if (!trickle.isDouble() || trickle.toDouble() < 1 || trickle.toDouble() > 60000 ||
            trickle.toDouble() != trickle.toInt())
            reject(file,
                   where + QStringLiteral(".trickleMs must be a number of milliseconds from 1 to 60000"));
        fault.trickleMs = trickle.toInt();
    }
    if (entry.contains(QStringLiteral("noAnswer"))) {
        if (!entry.value(QStringLiteral("noAnswer")).isBool())
            reject(file, where + QStringLiteral(".noAnswer must be true or false"));
        fault.noAnswer = entry.value(QStringLiteral("noAnswer")).toBool();
    }
    if (entry.contains(QStringLiteral("bodyFiles"))) {
        // The two would compete for the same reply: body is one fixed text, bodyFiles supplies a
        // list to go through.
        if (entry.contains(QStringLiteral("body")))
            reject(file, where + QStringLiteral(" has both body and bodyFiles"));
        const QJsonValue files = entry.value(QStringLiteral("bodyFiles"));
        if (!files.isArray() || files.toArray().isEmpty())
            reject(file, where + QStringLiteral(".bodyFiles must be a list of file names"));
        for (const QJsonValue& name : files.toArray()) {
            if (!name.isString())
                reject(file, where + QStringLiteral(".bodyFiles must be a list of file names"));
            // Relative names are read beside the faults file.
            QFile body(QFileInfo(file).dir().filePath(name.toString()));
            // The file is opened first, so isOpen tells the two failures apart in the message: an
            // open file was too large, a closed one has its own error text.
            if (!body.open(QIODevice::ReadOnly) || body.size() > bodyFileLimit)
                reject(file,
                       where + QStringLiteral(".bodyFiles: %1: %2")
                                   .arg(body.fileName(), body.isOpen() ? QStringLiteral("larger than 256 MiB")
                                                                       : body.errorString()));
            // The contents are taken now, in the order of the names, so later changes on disk have
            // no effect.
            fault.bodiesInTurn.append(body.readAll());
        }
    }
    // One of these keys is enough to build a replacement, and parts not given keep their
    // HttpResponse defaults, such as status 200 when only body is present. Without them the normal
    // answer stays, even if repeat is set.
    const bool replaces = entry.contains(QStringLiteral("status")) ||
                          entry.contains(QStringLiteral("body")) ||
                          entry.contains(QStringLiteral("headers")) ||
                          entry.contains(QStringLiteral("contentType")) || !fault.bodiesInTurn.isEmpty();
    if (!replaces)
        return fault;

    HttpResponse response;
    if (entry.contains(QStringLiteral("status"))) {
        const QJsonValue status = entry.value(QStringLiteral("status"));
        // A fraction such as 404.5 already fails the lower bound, because toInt gives 0 for it.
        if (!status.isDouble() || status.toInt() < 100 || status.toInt() > 599 ||
            status.toDouble() != status.toInt())
            reject(file, where + QStringLiteral(".status must be an HTTP status code (100 to 599)"));
        response.status = status.toInt();
    }
    // The body is a text, or a JSON value that is sent compact, so an ErrorResponse needs no escaping.
    const QJsonValue body = entry.value(QStringLiteral("body"));
    // Set for objects and arrays, so that the content type is not guessed below and stays at the
    // default application/json.
    bool jsonBody = false;
    if (body.isString()) {
        response.body = body.toString().toUtf8();
    } else if (body.isObject()) {
        response.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        jsonBody = true;
    } else if (body.isArray()) {
        response.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
        jsonBody = true;
    } else if (!body.isUndefined() && !body.isNull()) {
        // A missing or null body is allowed and leaves the reply empty, which suits an entry that
        // sets just a status. Numbers and booleans are refused.
        reject(file, where + QStringLiteral(".body must be a text, an object or an array"));
    }
    if (entry.contains(QStringLiteral("repeat"))) {
        const QJsonValue repeat = entry.value(QStringLiteral("repeat"));
        if (!repeat.isDouble() || repeat.toInt() < 1 || repeat.toInt() > 100000)
            reject(file, where + QStringLiteral(".repeat must be a count from 1 to 100000"));
        // Works on the encoded bytes, so "ab" with repeat 3 becomes "ababab". Bodies from
        // bodyFiles are not multiplied.
        response.body = response.body.repeated(repeat.toInt());
    }
    // An explicit type wins over the guesses below. An empty one makes HttpConnection::write leave
    // the header out.
    if (entry.contains(QStringLiteral("contentType"))) {
        if (!entry.value(QStringLiteral("contentType")).isString())
            reject(file, where + QStringLiteral(".contentType must be a text"));
        response.contentType = entry.value(QStringLiteral("contentType")).toString().toUtf8();
    } else if (!fault.bodiesInTurn.isEmpty()) {
        response.contentType = "application/json";
    } else if (!jsonBody && !body.isString()) {
        response.contentType = "application/json";
    } else if (!jsonBody) {
        // Goes by the first byte that is not white space: " <html>" gives text/html, "[1]" gives
        // application/json, and "hello" or an empty text gives text/plain.
        const QByteArray start = response.body.trimmed().left(1);
        response.contentType = (start == "{" || start == "[") ? QByteArray("application/json")
                               : start == "<"                 ? QByteArray("text/html; charset=utf-8")
                                                              : QByteArray("text/plain; charset=utf-8");
    }
    if (entry.contains(QStringLiteral("headers"))) {
        const QJsonValue headers = entry.value(QStringLiteral("headers"));
        if (!headers.isObject())
            reject(file, where + QStringLiteral(".headers must be an object of texts"));
        const QJsonObject map = headers.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QByteArray name = it.key().toUtf8();
            // toString yields an empty text for a value that is not a string, so isString has to
            // be tested separately below.
            const QByteArray value = it.value().toString().toUtf8();
            // Header injection would break the framing of every later reply on the connection.
            if (!it.value().isString() || name.isEmpty() || name.contains('\r') || name.contains('\n') ||
                name.contains(':') || value.contains('\r') || value.contains('\n'))
                reject(file,
                       where + QStringLiteral(".headers.\"%1\" must be a single-line text").arg(it.key()));
            response.headers.append({name, value});
        }
    }
    fault.replacement = response;
    return fault;
}

} // namespace

Faults readFaults(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        reject(path, file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        reject(path, error.errorString() + QStringLiteral(" at offset %1").arg(error.offset));
    if (!document.isObject())
        reject(path, QStringLiteral("the top level must be an object"));
    const QJsonObject top = document.object();

    Faults faults;
    const QJsonValue routes = top.value(QStringLiteral("routes"));
    if (!routes.isUndefined() && !routes.isObject())
        reject(path, QStringLiteral("routes must be an object"));
    // A missing routes value converts to an empty object, so a file without routes is valid and
    // gives an empty table.
    const QJsonObject routeMap = routes.toObject();
    for (auto it = routeMap.begin(); it != routeMap.end(); ++it) {
        // takeRequest accepts only targets that begin with a slash, so a key without one could
        // never match a request.
        if (!it.key().startsWith(QLatin1Char('/')))
            reject(path, QStringLiteral("route \"%1\" must start with /").arg(it.key()));
        if (!it.value().isObject())
            reject(path, QStringLiteral("routes.\"%1\" must be an object").arg(it.key()));
        faults.routes.insert(it.key().toUtf8(), readRoute(path, it.key(), it.value().toObject()));
    }

    const QJsonValue view = top.value(QStringLiteral("managerView"));
    // Absent and null both mean no fault. The text "none" is refused, as it matches neither name
    // below.
    if (view.isUndefined() || view.isNull())
        faults.managerView = ManagerViewFault::none;
    else if (view == QJsonValue(QStringLiteral("invalid")))
        faults.managerView = ManagerViewFault::invalid;
    else if (view == QJsonValue(QStringLiteral("rejected")))
        faults.managerView = ManagerViewFault::rejected;
    else
        reject(path, QStringLiteral("managerView must be \"invalid\" or \"rejected\""));
    return faults;
}
