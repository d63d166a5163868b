#include "OpenUrl.h"

#include <QDesktopServices>

bool openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}
