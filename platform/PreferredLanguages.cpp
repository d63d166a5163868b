#include "PreferredLanguages.h"

#include <QLocale>

QStringList preferredLanguages() {
    return QLocale::system().uiLanguages();
}
