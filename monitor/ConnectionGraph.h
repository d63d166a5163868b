#pragma once

#include "ConnectionHistory.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

// The Connection Monitor's graph of the last ten minutes: open connections and new connections per 60 s,
// the peak of the open ones marked, in the monitor's language. Its accessible name says the same in words.
class ConnectionGraph : public QWidget {
    Q_OBJECT

public:
    ConnectionGraph(std::shared_ptr<const ConnectionHistory> history, QString language,
                    QWidget* parent = nullptr);

    // Takes the history's points of the ten minutes up to now; the monitor calls it after every poll.
    void refresh();

    const QList<ConnectionHistory::Point>& shownPoints() const { return shown; }
    QString text() const { return accessibleName(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::shared_ptr<const ConnectionHistory> history;
    QString language;
    QList<ConnectionHistory::Point> shown;
    ConnectionHistory::Clock::time_point shownAt;
};
