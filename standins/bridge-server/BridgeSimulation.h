#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Settings the stand-in keeps across restarts, as the real server keeps its preferences.
struct StoredSettings {
    std::optional<QString> locale;
    qint64 localeRevision = 0;
    bool diagnosticLog = false;
    bool rankingLog = false;
    bool roonLog = false;
    bool roonDesiredEnabled = false;
    bool inspectorEnabled = true;
    bool inspectorLogEnabled = false;
    QString selectedHqPlayerId;
    QStringList manualHosts;

    QJsonObject toJson() const;
    static StoredSettings fromJson(const QJsonObject& object);
};

// The simulated bridge: everything it reports follows from the settings, the actions taken and the time
// elapsed since the process started, so a given sequence of requests always yields the same documents.
// `pace` makes simulated time run that many times as fast as real time (searches, phases, connections and
// the time stamps alike).
class BridgeSimulation {
public:
    BridgeSimulation(StoredSettings settings, QString version, double pace = 1);

    const StoredSettings& settings() const { return stored; }

    QJsonObject snapshot(bool withManager) const;
    QJsonObject localePreference() const;

    void setLocale(const QString& locale);
    void startDiscovery();
    bool select(const QString& id); // false: no HQPlayer with that id is known
    void addManualHqPlayer(const QString& host);
    void setDiagnosticLog(bool enabled);
    void setRankingLog(bool enabled);
    void setRoonLog(bool enabled);
    void setRoonDesiredEnabled(bool enabled);
    void setInspector(bool enabled, bool logEnabled);

    QString diagnosticLogText() const;
    QString rankingLogText() const;
    QString roonLogText() const;

    static constexpr int hqPlayerPort = 4321;
    static constexpr qint64 searchDurationMs = 3000;

private:
    struct HqPlayer {
        QString id;
        QString name;
        QString address;
        int port = hqPlayerPort;
        bool local = false;
        bool reachable = true;
        qint64 foundAfterMs = 0; // offset into a search; manual entries are known at once
    };
    struct LogLine {
        qint64 atMs;
        QString text;
    };

    qint64 now() const { return static_cast<qint64>(static_cast<double>(clock.elapsed()) * pace); }
    QString utc(qint64 atMs) const;
    QList<HqPlayer> knownPlayers(qint64 at) const;
    std::optional<HqPlayer> selectedPlayer(qint64 at) const;
    std::optional<qint64> connectStart(qint64 at) const;
    bool searchActive(qint64 at) const;
    std::optional<qint64> firstFound(const HqPlayer& player) const;

    QJsonObject runtimeStatus(qint64 at) const;
    QJsonObject roonStatus(qint64 at) const;
    QJsonObject managerBlock(qint64 at) const;
    QJsonArray hqPlayerChoices(qint64 at) const;
    QJsonArray hqPlayerTargets(qint64 at) const;
    void addInspectorTraffic(QJsonObject& document, qint64 at) const;

    void log(QList<LogLine>& lines, QString text);
    QString logText(const QList<LogLine>& lines) const;

    StoredSettings stored;
    QString version;
    QString instanceId;
    QDateTime startedUtc;
    QElapsedTimer clock;
    double pace = 1;
    QList<qint64> searchStarts;
    qint64 selectedAtMs = 0;
    qint64 roonEnabledAtMs = 0;
    QList<HqPlayer> manualPlayers;
    QList<LogLine> diagnosticLines;
    QList<LogLine> rankingLines;
    QList<LogLine> roonLines;
};
