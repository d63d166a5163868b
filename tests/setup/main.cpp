// One program for the setup's tests; each group runs in turn and all must pass.
#include <QApplication>

int runPresentationTests(int argc, char** argv);
int runInstalledManagerTests(int argc, char** argv);
int runInstallationTests(int argc, char** argv);
int runSetupFlowTests(int argc, char** argv);
int runSetupWindowTests(int argc, char** argv);
int runInstallScriptTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    int failures = 0;
    for (auto run : {runPresentationTests, runInstalledManagerTests, runInstallationTests, runSetupFlowTests,
                     runSetupWindowTests, runInstallScriptTests})
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}
