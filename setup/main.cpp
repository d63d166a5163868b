/*
 * Runs either the quit mode or the graphical setup, as the arguments decide. For the setup it
 * gathers a SetupEnvironment and hands it to Setup before entering the event loop.
 */
#include "Bundle.h"
#include "Colours.h"
#include "PreferredLanguages.h"
#include "QuitMode.h"
#include "Setup.h"
#include "SetupPresentation.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QStyleFactory>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    // Decided before a QApplication is created here, so runQuitMode receives argc and argv
    // untouched.
    if (isQuitMode(arguments))
        return runQuitMode(argc, argv);

    QApplication application(argc, argv);
    // Fusion draws the dark palette faithfully on every desktop.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(darkPalette());
    SetupEnvironment environment;
    environment.arguments = arguments;
    environment.preferredLanguages = preferredLanguages();
    environment.bundle = mainBundlePath().value_or(QString());
    Setup setup(std::move(environment));
    // Queued, because a quit called during start(), before exec() runs, would have no effect; the
    // queued call waits for the loop.
    QObject::connect(&setup, &Setup::terminateRequested, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    setup.start();
    return application.exec();
}
