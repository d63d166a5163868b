#pragma once

#include <QStringList>

// The user's preferred user-interface languages, most preferred first (BCP 47 tags such as "en-GB").
QStringList preferredLanguages();
