/*
 * Passes the command-line arguments as raw bytes, without the program name, to a launcher, then
 * runs Qt's event loop.
 */
#include "ControlLauncher.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    ControlLauncher::occupyStandardDescriptors();
    QCoreApplication application(argc, argv);
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    ControlLauncher launcher;
    launcher.start(arguments);
    return QCoreApplication::exec();
}
