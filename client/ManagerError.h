#pragma once

#include "Failure.h"

#include <QString>

#include <chrono>

// The manager's one error enumeration. Its fixed descriptions carry both languages, German first.
class ManagerError : public Failure {
public:
    enum class Case {
        requestFailed,
        commandFailed,
        missingFile,
        openFailed,
        invalidResponse,
        invalidIPv4,
        serviceStillRunning,
        badCertificate,
    };

    static ManagerError requestFailed(int status, const QString& message) {
        return ManagerError(Case::requestFailed, status, message);
    }
    static ManagerError commandFailed(const QString& text) {
        return ManagerError(Case::commandFailed, 0, text);
    }
    static ManagerError missingFile(const QString& path) { return ManagerError(Case::missingFile, 0, path); }
    static ManagerError openFailed(const QString& pathOrUrl) {
        return ManagerError(Case::openFailed, 0, pathOrUrl);
    }
    static ManagerError invalidResponse() { return ManagerError(Case::invalidResponse, 0, {}); }
    static ManagerError invalidIPv4() { return ManagerError(Case::invalidIPv4, 0, {}); }
    static ManagerError serviceStillRunning() { return ManagerError(Case::serviceStillRunning, 0, {}); }
    static ManagerError badCertificate() { return ManagerError(Case::badCertificate, 0, {}); }

    // A start or stop of the Bridge Server that has not ended within its deadline. It is a failed command:
    // what kept it from ending is launchctl not answering.
    enum class AgentOperation { start, stop };
    static ManagerError agentTimedOut(AgentOperation operation, std::chrono::milliseconds deadline);

    Case which() const { return errorCase; }
    // requestFailed only.
    int status() const { return statusCode; }
    // The message of requestFailed, the text of commandFailed, the path or URL of missingFile and openFailed.
    const QString& payload() const { return text; }

    QString description() const override;

    friend bool operator==(const ManagerError& a, const ManagerError& b) {
        return a.errorCase == b.errorCase && a.statusCode == b.statusCode && a.text == b.text;
    }

private:
    ManagerError(Case c, int status, QString payload)
        : errorCase(c), statusCode(status), text(std::move(payload)) {}

    Case errorCase;
    int statusCode;
    QString text;
};
