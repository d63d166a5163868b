// Build tool: writes kelvanectl's shell completions and its man pages into the manager bundle's resources.
#include "Completion.h"
#include "JsonContract.h"
#include "ManPage.h"

#include "BuildSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

// QSaveFile replaces the target only at commit, so a failed write leaves an existing file as it
// was.
bool writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The chain stops at the first failure, so commit runs only after a successful open and write;
    // write returns -1 on error, while 0 bytes for empty text still passes.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        std::fprintf(stderr, "kelvanectl-furniture: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // argc counts the program name, so 3 means two arguments. Wrong usage exits with 2, later
    // failures with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelvanectl-furniture JSON-DOCUMENTATION RESOURCES-FOLDER\n");
        return 2;
    }
    QFile documentation(QString::fromLocal8Bit(argv[1]));
    if (!documentation.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kelvanectl-furniture: cannot read %s\n", argv[1]);
        return 1;
    }
    const QList<ContractSection> contract = readJsonContract(QString::fromUtf8(documentation.readAll()));
    // An empty list counts as failure, and stopping here leaves earlier output untouched because
    // nothing has been written yet.
    if (contract.isEmpty()) {
        std::fprintf(stderr, "kelvanectl-furniture: %s has a field table row it cannot read\n", argv[1]);
        return 1;
    }
    const QString resources = QString::fromLocal8Bit(argv[2]);
    // && stops at the first file that fails; those committed before it stay in place, so a failed
    // run can leave new completions beside old man pages.
    const bool written = writeFile(resources + QStringLiteral("/completion/kelvanectl.bash"),
                                   completionScript(QStringLiteral("bash"))) &&
                         writeFile(resources + QStringLiteral("/completion/_kelvanectl"),
                                   completionScript(QStringLiteral("zsh"))) &&
                         writeFile(resources + QStringLiteral("/man/man1/kelvanectl.1"),
                                   manPage(QStringLiteral("en"), contract, BuildSettings::ProductVersion)) &&
                         writeFile(resources + QStringLiteral("/man/de/man1/kelvanectl.1"),
                                   manPage(QStringLiteral("de"), contract, BuildSettings::ProductVersion));
    return written ? 0 : 1;
}
