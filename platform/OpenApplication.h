#pragma once

#include "RunningApplications.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// Opens the application bundle at `bundlePath` with `arguments`, activating it, as the desktop does:
// when an instance with the bundle's identifier already runs, the answer is that instance (it is
// activated and handed the arguments); otherwise the bundle's executable is started and the answer is
// the new process once it runs. Throws PlatformError(launch) when the bundle cannot be started. `home`
// empty: the current session; another: the application runs in the session of that home (on Linux its HOME).
QCoro::Task<RunningApplication> openApplication(QString bundlePath, QStringList arguments,
                                                QString home = QString());
