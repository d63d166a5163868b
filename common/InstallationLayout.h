#pragma once

#include <QString>

// Where an installation puts everything below one home directory: the manager bundle, the setup folder with
// the setup bundle and the agent template, the Bridge Server's data, the launchd agent's property list and
// the login keychain. A plain value: every path is computed from the home it was made for.
class InstallationLayout {
public:
    static inline const QString managerBundleName = QStringLiteral("Tolva Audio Lumaro Bridge Manager.app");
    static inline const QString setupBundleName = QStringLiteral("Tolva Audio Lumaro Bridge Setup.app");
    // The manager's executable inside its bundle.
    static inline const QString managerExecutable = QStringLiteral("Contents/MacOS/Kelvane");

    explicit InstallationLayout(QString home);
    // The layout below the current user's home directory as it is now.
    static InstallationLayout currentUser();

    const QString& home() const { return homeDirectory; }

    QString applicationsDirectory() const;
    QString managerBundle() const;
    QString dataDirectory() const;
    QString caCertificate() const;
    QString configurationFile() const;
    QString setupDirectory() const;
    QString setupBundle() const;
    QString agentTemplate() const;
    QString autostartPropertyList() const;
    QString loginKeychain() const;
    // The lock that lets one operation of the manager or kelvanectl run at a time for this user.
    QString operationLock() const;

private:
    QString underHome(const QString& relative) const;

    QString homeDirectory;
};
