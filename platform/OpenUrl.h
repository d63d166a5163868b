#pragma once

#include <QUrl>

// Hands a URL or a local file to the desktop's default application for it. Answers false when the
// desktop refuses, for example when no application is registered for that kind of file.
bool openUrl(const QUrl& url);
