#include "ManagerApplication.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    nameManagerApplication();
    // The status item keeps the manager alive when its window is closed, as the Dock does on a Mac.
    QApplication::setQuitOnLastWindowClosed(false);
    ManagerApplication delegate(QCoreApplication::arguments());
    if (!delegate.start())
        return 0;
    return QApplication::exec();
}
