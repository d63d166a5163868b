#pragma once

#include <QString>
#include <QTest>

#include <functional>
#include <utility>

#include "InstallationLayout.h"

// What a failing process-level test prints so that it explains itself: the agents the launchctl stand-in
// keeps for the layout's home with their state and log, what `launchctl print` says about the Bridge Server
// agent there, and the files of the Bridge data directory.
QString agentReport(const QString& launchctl, const InstallationLayout& layout);

// Prints `report()` when the running test function has failed by the time this goes out of scope, which is
// also when a QVERIFY or QTRY_* returns early.
class ExplainOnFailure {
public:
    explicit ExplainOnFailure(std::function<QString()> report) : report(std::move(report)) {}
    ~ExplainOnFailure() {
        if (QTest::currentTestFailed())
            qInfo().noquote() << "---- what the programs said ----\n" + report() + "\n---- end ----";
    }
    ExplainOnFailure(const ExplainOnFailure&) = delete;
    ExplainOnFailure& operator=(const ExplainOnFailure&) = delete;

private:
    std::function<QString()> report;
};
