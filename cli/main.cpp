#include "ControlLauncher.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ControlLauncher launcher;
    launcher.start(QCoreApplication::arguments().mid(1));
    return QCoreApplication::exec();
}
