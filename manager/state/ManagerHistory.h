#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <deque>

// The manager's own recent past for a support report: the feedback lines it showed and the refresh errors
// it met, each with its time, the newest `capacity` of each kind. It lives in memory only.
class ManagerHistory {
public:
    static constexpr qsizetype capacity = 200;

    struct Entry {
        QDateTime time;
        QString text;
        bool operator==(const Entry&) const = default;
    };

    void recordFeedback(const QDateTime& time, const QString& text);
    // A refresh error is recorded when it appears or changes; the same error pass after pass is one entry.
    void recordRefreshError(const QDateTime& time, const QString& text);
    // The error went away, so the same text coming back counts as new.
    void refreshSucceeded() { lastErrorOpen = false; }

    const std::deque<Entry>& feedback() const { return feedbackLines; }
    const std::deque<Entry>& refreshErrors() const { return errors; }

    // Both lists as text, oldest first, one "time  text" line each, under headings in `language`.
    QString text(const QString& language) const;

private:
    static void append(std::deque<Entry>& list, const QDateTime& time, const QString& text);

    std::deque<Entry> feedbackLines;
    std::deque<Entry> errors;
    bool lastErrorOpen = false;
};
