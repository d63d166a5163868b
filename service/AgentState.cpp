#include "AgentState.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

QString trimBlanksAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.sliced(begin, end - begin);
}

// An optional sign, then ASCII digits only; anything that does not fit 64 bits is not a number.
bool isPositiveDecimal(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    quint64 magnitude = 0;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const quint64 digit = c - u'0';
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    return !negative && magnitude > 0;
}

bool marksRunningProcess(const QString& line) {
    const qsizetype equals = line.indexOf(u'=');
    QStringList pieces;
    if (equals < 0) {
        pieces << line;
    } else {
        for (const QString& piece : {line.first(equals), line.sliced(equals + 1)})
            if (!piece.isEmpty())
                pieces << piece;
    }
    return pieces.size() == 2 && trimBlanksAndTabs(pieces[0]) == u"pid" &&
           isPositiveDecimal(trimBlanksAndTabs(pieces[1]));
}

qsizetype indentOf(const QString& line) {
    qsizetype indent = 0;
    while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t'))
        ++indent;
    return indent;
}

} // namespace

BridgeService::State agentStateFrom(int exitStatus, const QString& output) {
    using State = BridgeService::State;
    if (exitStatus == 0) {
        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        // launchctl prints the service as one unindented block ("gui/501/label = {") with indented, nested
        // blocks for its arguments, environment and more. A "pid" line counts only at the service's own
        // level: lines of a nested block come from the agent's definition. The nesting is read from the
        // indentation, never from what a line ends with: an argument "--match={" or a variable's value
        // ending in "{" opens nothing, and an argument "}" closes nothing.
        std::vector<qsizetype> open; // indentation of each block's opening line, outermost first
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            const qsizetype indent = indentOf(line);
            const QString text = line.trimmed();
            if (text == u"}") {
                // The closing line stands where its block's opening line stands.
                const auto block = std::find(open.begin(), open.end(), indent);
                if (block != open.end()) {
                    open.erase(block, open.end());
                    continue;
                }
            }
            const bool ownLevel = open.empty() || (open.size() == 1 && open.front() == 0 && indent > 0);
            if (ownLevel && marksRunningProcess(line))
                return State::running;
            // A block's lines are indented deeper than its opening line.
            if (text.endsWith(u'{') && i + 1 < lines.size() && indentOf(lines[i + 1]) > indent &&
                (open.empty() || indent > open.back()))
                open.push_back(indent);
        }
        return State::stopped;
    }
    if (exitStatus == 3 || exitStatus == 113)
        return State::unloaded;
    return output.contains(QStringLiteral("Could not find service")) ? State::unloaded : State::unknown;
}

QString agentStateName(BridgeService::State state) {
    switch (state) {
    case BridgeService::State::unloaded:
        return QStringLiteral("unloaded");
    case BridgeService::State::stopped:
        return QStringLiteral("stopped");
    case BridgeService::State::running:
        return QStringLiteral("running");
    case BridgeService::State::unknown:
        break;
    }
    return QStringLiteral("unknown");
}
