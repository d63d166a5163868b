#include "Bundle.h"
#include "PreferredLanguages.h"
#include "QuitMode.h"
#include "Setup.h"
#include "SetupPresentation.h"
#include "SetupWindow.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QStyleFactory>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    if (isQuitMode(arguments))
        return runQuitMode(argc, argv);

    QApplication application(argc, argv);
    // Fusion draws the dark palette faithfully on every desktop.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(darkPalette());
    Setup setup({arguments, preferredLanguages(), QDir::homePath(), mainBundlePath().value_or(QString())});
    QObject::connect(&setup, &Setup::terminateRequested, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    setup.start();
    return application.exec();
}
