/*
 * Keeps two bounded lists, feedback lines and refresh errors, and turns both into one report. Both
 * recorders add through append, which trims at the front, and a flag tells an error that persists
 * from one that returns after a success.
 */
#include "ManagerHistory.h"

#include "TextPair.h"

void ManagerHistory::append(std::deque<Entry>& list, const QDateTime& time, const QString& text) {
    list.push_back(Entry{time, text});
    // With 200 entries held, the 201st pushes out the oldest.
    while (qsizetype(list.size()) > capacity)
        list.pop_front();
}

void ManagerHistory::recordFeedback(const QDateTime& time, const QString& text) {
    if (!text.isEmpty())
        append(feedbackLines, time, text);
}

void ManagerHistory::recordRefreshError(const QDateTime& time, const QString& text) {
    // Only the newest entry is compared: errors A, A, B, A in a row leave three entries, A, B, A.
    if (lastErrorOpen && !errors.empty() && errors.back().text == text)
        return;
    append(errors, time, text);
    lastErrorOpen = true;
}

QString ManagerHistory::text(const QString& language) const {
    const auto block = [&](const TextPair& heading, const std::deque<Entry>& list) {
        QString out = heading.in(language) + u'\n';
        if (list.empty())
            out += QStringLiteral("–\n");
        for (const Entry& entry : list)
            out += entry.time.toUTC().toString(Qt::ISODateWithMs) + QStringLiteral("  ") + entry.text + u'\n';
        return out;
    };
    return block({"Meldungen des Server Managers", "Server Manager messages"}, feedbackLines) + u'\n' +
           block({"Fehler beim Aktualisieren", "Refresh errors"}, errors);
}
