/*
 * Answers the bridge's HTTP requests from a BridgeSimulation and serves a small player page. For
 * the bridge, handle first looks for a configured fault and returns a PendingResponse whose
 * produce function yields either a prepared reply or the result of answer. That method goes by
 * path: reads are served first, then posts have their JSON body checked, change the simulation
 * and, where settings are affected, pass through a save step. The produce functions may hold a
 * pointer to the BridgeApi, so it must outlive them, and the simulation pointer must be set before
 * a request is answered.
 */
#include "BridgeApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The content type is not set here, so JSON replies rely on the default in HttpResponse.
HttpResponse json(int status, const QJsonObject& object) {
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

HttpResponse error(int status, const QString& message) {
    return json(status, QJsonObject{{QStringLiteral("error"), message}});
}

HttpResponse text(const QString& content) {
    return json(200, QJsonObject{{QStringLiteral("text"), content}});
}

// HTTP requires a 405 reply to name the permitted methods in an Allow header.
HttpResponse methodNotAllowed(const QByteArray& allowed) {
    HttpResponse response =
        error(405, QStringLiteral("Method not allowed; use %1").arg(QString::fromLatin1(allowed)));
    response.headers.append({"Allow", allowed});
    return response;
}

// A POST body as a JSON object, or the 400 answer explaining what is wrong with it.
struct Body {
    QJsonObject object;
    std::optional<HttpResponse> failure;

    // Strict about the type: a missing key, 1 or "true" all fail. On failure value keeps its old
    // content and failure holds the finished 400 reply, which the caller returns.
    bool boolean(const QString& key, bool& value) {
        const QJsonValue field = object.value(key);
        if (!field.isBool()) {
            failure = error(400, QStringLiteral("\"%1\" must be true or false").arg(key));
            return false;
        }
        value = field.toBool();
        return true;
    }

    // Works like boolean, but an empty text passes, so callers that need content must check for it
    // themselves.
    bool string(const QString& key, QString& value) {
        const QJsonValue field = object.value(key);
        if (!field.isString()) {
            failure = error(400, QStringLiteral("\"%1\" must be a text").arg(key));
            return false;
        }
        value = field.toString();
        return true;
    }
};

// Either failure is set or object holds the parsed body, so callers must test failure first. An
// empty body is a parse error, while [] parses and is then turned down for not being an object.
Body parseBody(const HttpRequest& request) {
    Body body;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        body.failure =
            error(400, QStringLiteral("Request body is not JSON: %1").arg(parseError.errorString()));
    else if (!document.isObject())
        body.failure = error(400, QStringLiteral("Request body must be a JSON object"));
    else
        body.object = document.object();
    return body;
}

// Qt's JSON objects are values, so each nested object is taken out as a copy, changed and put back
// at every level. Without the write-backs the returned document would be unchanged.
QJsonObject breakManagerView(QJsonObject document, ManagerViewFault fault) {
    QJsonObject manager = document.value(QStringLiteral("manager")).toObject();
    if (fault == ManagerViewFault::invalid) {
        // Wrong type of a required field deep inside: the whole document must fail to decode.
        QJsonObject runtime = manager.value(QStringLiteral("runtime")).toObject();
        // Keeps the digits but changes the type: a port of 8080 becomes the text "8080".
        runtime[QStringLiteral("port")] = QString::number(runtime.value(QStringLiteral("port")).toInt());
        manager[QStringLiteral("runtime")] = runtime;
    } else if (fault == ManagerViewFault::rejected) {
        // Only state is replaced; the other entries of power stay as the snapshot gave them.
        QJsonObject power = manager.value(QStringLiteral("power")).toObject();
        power[QStringLiteral("state")] = QStringLiteral("sleeping");
        manager[QStringLiteral("power")] = power;
    }
    document[QStringLiteral("manager")] = manager;
    return document;
}

} // namespace

BridgeApi::BridgeApi(Context context) : context(std::move(context)) {}

PendingResponse BridgeApi::handle(const HttpRequest& request) {
    PendingResponse pending;
    // Faults are looked up by request.target, whereas answer compares only request.path().
    const auto fault = context.faults.routes.constFind(request.target);
    if (fault == context.faults.routes.cend()) {
        // The request is captured by value because produce can run after handle has returned and
        // the caller's request is gone.
        pending.produce = [this, request] { return answer(request); };
        return pending;
    }
    pending.delayMs = fault->delayMs;
    pending.noAnswer = fault->noAnswer;
    pending.trickleMs = fault->trickleMs;
    // The isEmpty test also keeps the modulo below from dividing by zero.
    if (fault->replacement && !fault->bodiesInTurn.isEmpty()) {
        HttpResponse response = *fault->replacement;
        // A route's counter starts at 0 when first used, so three bodies are sent in the order 0,
        // 1, 2, 0. It advances here and not in produce, so bodies are dealt out in the order
        // requests arrive, whatever their delays. Status and headers still come from the
        // replacement.
        response.body = fault->bodiesInTurn.at(turns[request.target]++ % fault->bodiesInTurn.size());
        pending.produce = [response = std::move(response)] { return response; };
    } else if (fault->replacement)
        pending.produce = [response = *fault->replacement] { return response; };
    else
        pending.produce = [this, request] { return answer(request); };
    return pending;
}

HttpResponse BridgeApi::managerView() {
    // The snapshot is a separate document, so breaking it below leaves the simulation itself
    // intact.
    QJsonObject document = context.simulation->snapshot(true);
    if (context.faults.managerView != ManagerViewFault::none)
        document = breakManagerView(document, context.faults.managerView);
    return json(200, document);
}

// The order of checks decides the error: an unknown path gives 404 whatever the method, a known
// path with the wrong method 405, and only then can a bad body give 400.
HttpResponse BridgeApi::answer(const HttpRequest& request) {
    BridgeSimulation& simulation = *context.simulation;
    const QByteArray path = request.path();
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    if (path == "/api/connection-inspector") {
        if (!get)
            return methodNotAllowed("GET");
        // Compares whole parameters: "x=2&manager=1" selects the manager view, "manager=10" does
        // not.
        const QList<QByteArray> query = request.query().split('&');
        if (query.contains("manager=1"))
            return managerView();
        return json(200, simulation.snapshot(false));
    }
    if (path == "/api/bridge-status") {
        if (!get)
            return methodNotAllowed("GET");
        // A missing address is sent as null, so the key is present in every successful reply.
        return json(200, QJsonObject{{QStringLiteral("advertisedAddress"),
                                      context.advertisedAddress ? QJsonValue(*context.advertisedAddress)
                                                                : QJsonValue(QJsonValue::Null)}});
    }

    using TextSource = QString (BridgeSimulation::*)() const;
    // Pairs each log path with the member function that supplies its text, so one loop serves them
    // all. The comparison with path is by content, not by pointer.
    const std::pair<const char*, TextSource> documents[] = {
        {"/api/diagnostic-log", &BridgeSimulation::diagnosticLogText},
        {"/api/ranking/log", &BridgeSimulation::rankingLogText},
        {"/api/roon/log", &BridgeSimulation::roonLogText},
    };
    for (const auto& [documentPath, source] : documents) {
        if (path != documentPath)
            continue;
        if (!get)
            return methodNotAllowed("GET");
        return text((simulation.*source)());
    }
    if (path == "/api/admin/raw-data") {
        if (!get)
            return methodNotAllowed("GET");
        QJsonObject raw{
            {QStringLiteral("inspector"), simulation.snapshot(true)},
            {QStringLiteral("settings"), simulation.settings().toJson()},
            {QStringLiteral("advertisedAddress"), context.advertisedAddress
                                                      ? QJsonValue(*context.advertisedAddress)
                                                      : QJsonValue(QJsonValue::Null)},
        };
        // The indented JSON travels as a string inside the "text" field, so a client has to parse
        // twice to reach the values.
        return text(QString::fromUtf8(QJsonDocument(raw).toJson(QJsonDocument::Indented)));
    }

    using Toggle = void (BridgeSimulation::*)(bool);
    const std::pair<const char*, Toggle> toggles[] = {
        {"/api/diagnostic-log/enabled", &BridgeSimulation::setDiagnosticLog},
        {"/api/ranking/log/enabled", &BridgeSimulation::setRankingLog},
        {"/api/roon/settings", &BridgeSimulation::setRoonDesiredEnabled},
        {"/api/roon/log/enabled", &BridgeSimulation::setRoonLog},
    };
    // Must agree with the branches below. A path handled there but not listed here ends in 404,
    // and one listed here without its own branch would fall through to the host handling at the
    // end.
    const bool knownPost = path == "/api/ui-language" || path == "/api/stop" ||
                           path == "/api/hqplayers/discover" || path == "/api/hqplayer/select" ||
                           path == "/api/config/hqplayer" || path == "/api/connection-inspector/settings" ||
                           std::any_of(std::begin(toggles), std::end(toggles),
                                       [&path](const auto& toggle) { return path == toggle.first; });
    if (!knownPost)
        return error(404, QStringLiteral("No such endpoint: %1").arg(QString::fromUtf8(path)));
    if (!post)
        return methodNotAllowed("POST");
    // Parsed for every post, even those that read no field: /api/stop accepts {} but answers 400
    // to an empty body.
    Body body = parseBody(request);
    if (body.failure)
        return *body.failure;

    // Wraps the reply to a successful change. It must be called after the simulation has been
    // changed, since it passes on the settings as they are at that point. Saving is optional:
    // without a callback the reply is simply returned.
    const auto saved = [this, &simulation](HttpResponse response) {
        if (context.saveSettings)
            context.saveSettings(simulation.settings());
        return response;
    };
    for (const auto& [togglePath, toggle] : toggles) {
        if (path != togglePath)
            continue;
        bool enabled = false;
        if (!body.boolean(QStringLiteral("enabled"), enabled))
            return *body.failure;
        (simulation.*toggle)(enabled);
        return saved(json(200, {}));
    }
    if (path == "/api/connection-inspector/settings") {
        bool enabled = false;
        bool logEnabled = false;
        // Both fields are read before anything is applied, so a bad logEnabled leaves the
        // inspector as it was. If both are wrong, only "enabled" is reported.
        if (!body.boolean(QStringLiteral("enabled"), enabled) ||
            !body.boolean(QStringLiteral("logEnabled"), logEnabled))
            return *body.failure;
        simulation.setInspector(enabled, logEnabled);
        return saved(json(200, {}));
    }
    if (path == "/api/ui-language") {
        QString locale;
        if (!body.string(QStringLiteral("locale"), locale))
            return *body.failure;
        // An exact match: "DE" and "de-AT" are refused, and the simulation keeps its previous
        // locale.
        if (locale != QStringLiteral("de") && locale != QStringLiteral("en"))
            return error(400, QStringLiteral("Unsupported locale \"%1\"; use \"de\" or \"en\"").arg(locale));
        simulation.setLocale(locale);
        return saved(
            json(200, QJsonObject{{QStringLiteral("localePreference"), simulation.localePreference()}}));
    }
    if (path == "/api/stop") {
        HttpResponse response = json(200, {});
        // Handed on with the reply instead of being called here, where stopping could cut off the
        // reply before it is sent.
        response.afterWritten = context.stopRequested;
        return response;
    }
    // The reply carries no results, and nothing is saved for this request.
    if (path == "/api/hqplayers/discover") {
        simulation.startDiscovery();
        return json(200, {});
    }
    if (path == "/api/hqplayer/select") {
        QString id;
        if (!body.string(QStringLiteral("id"), id))
            return *body.failure;
        // An unknown id returns before saved is reached, so a failed selection writes no settings.
        if (!simulation.select(id))
            return error(404, QStringLiteral("Unknown HQPlayer \"%1\"").arg(id));
        return saved(json(200, {}));
    }
    // "/api/config/hqplayer"
    QString host;
    // Reached by elimination: every other path let through by knownPost has returned by now.
    if (!body.string(QStringLiteral("host"), host))
        return *body.failure;
    // Trimmed before the checks, so surrounding blanks are forgiven and a host made only of blanks
    // is reported as empty.
    host = host.trimmed();
    if (host.isEmpty())
        return error(400, QStringLiteral("\"host\" must not be empty"));
    if (host.size() > 253 || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char(' ')))
        return error(400, QStringLiteral("\"%1\" is not a host name or address").arg(host));
    simulation.addManualHqPlayer(host);
    return saved(json(200, {}));
}

// Uses no shared state and copies path and method into produce, so the request need not outlive
// this call. The path is checked before the method: a POST to an unknown path gives 404, a POST to
// "/" gives 405.
PendingResponse handlePlayerPage(const HttpRequest& request) {
    PendingResponse pending;
    const QByteArray path = request.path();
    const QByteArray method = request.method;
    pending.produce = [path, method] {
        HttpResponse response;
        if (path != "/" && path != "/index.html") {
            response.status = 404;
            response.contentType = "text/plain; charset=utf-8";
            response.body = "Not found\n";
        } else if (method != "GET") {
            response.status = 405;
            response.contentType = "text/plain; charset=utf-8";
            response.headers.append({QByteArray("Allow"), QByteArray("GET")});
            response.body = "Method not allowed\n";
        } else {
            response.contentType = "text/html; charset=utf-8";
            response.body = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
                            "<title>Tolva Audio Lumaro Player</title></head>\n"
                            "<body>\n<h1>Tolva Audio Lumaro Player</h1>\n"
                            "<p>Play through the Bridge from this browser.</p>\n"
                            "<audio controls preload=\"none\"></audio>\n</body>\n</html>\n";
        }
        return response;
    };
    return pending;
}
