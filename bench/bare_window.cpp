// The yardstick for the manager's start-up and memory: a bare Qt window of the manager's size that draws as
// much text as the manager's window, built and shown the same way: 40 plain-text labels in the sizes and
// weights the manager uses (a 21 pt title, five 15 pt headings, two 14 pt status lines, 32 lines in the
// default font), and a status item with a menu of as many entries. Prints key=value lines for
// bench/manager_figures.sh; each run is one fresh process, since only a cold start says anything.
// bare_window_tls is the same window that then also speaks HTTPS to the Bridge Server stand-in.
#include "BareWindow.h"

#include <cstdio>

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    bare::FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);

    QElapsedTimer sinceConstruction;
    sinceConstruction.start();
    const bare::Window window;
    QApplication::exec();
    const double startupMs = double(sinceConstruction.nsecsElapsed()) / 1e6;
    const double mainMs = double(sinceMain.nsecsElapsed()) / 1e6;

    std::printf("platform=%s\nstartup_ms=%.3f\nmain_ms=%.3f\npeak_rss_kib=%ld\n",
                qPrintable(QGuiApplication::platformName()), startupMs, mainMs, bare::peakResidentKiB());
    return 0;
}
