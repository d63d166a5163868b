#pragma once

#include <QString>

#include <optional>

// A failure as the command line reports it: a word a script can test, the description in the one chosen
// language, and what to try next.
struct ExplainedError {
    QString kind;
    QString text;
    std::optional<QString> hint;
};

// `description` is the window's text for a failure: a bilingual "German / English" text of the manager, the
// platform's own English text (Qt's "Connection refused"), a server's "HTTP 500 · …", or several of them
// joined by " · ". Each part is given in `language`; the platform's connection texts are replaced by ours,
// naming `server` (such as "127.0.0.1:43822"), the address that was tried.
ExplainedError explainError(const QString& description, const QString& language, const QString& server);

// The lines kelvanectl writes to standard error for a failure: "kelvanectl: " and the text, then the hint
// on a line of its own. Ends with a line break.
QString failureMessage(const ExplainedError& error, const QString& language);

// The words `kind` may be, in the order the documentation lists them.
QStringList errorKinds();
