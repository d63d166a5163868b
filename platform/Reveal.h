#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Shows files selected in the desktop's file manager, the first one in front. Where no file manager
// offers that, the folder of the first file is opened through `openFolder` instead. Answers whether
// either way was accepted.
bool revealFiles(const QStringList& paths, const std::function<bool(const QUrl&)>& openFolder = {});
