#pragma once

#include "SetupLanguage.h"

#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class Spinner;
struct SetupView;

// The setup's one window: it shows a SetupView and reports what the user does, nothing more. Its controls
// carry object names for the view's own tests.
class SetupWindow : public QWidget {
    Q_OBJECT

public:
    explicit SetupWindow(QWidget* parent = nullptr);

    // Asked before the window closes; a no keeps it open.
    std::function<bool()> mayClose;

    void render(const SetupView& view);

signals:
    void languageChosen(SetupLanguage language);
    void acceptanceToggled(bool accepted);
    void noticesClicked();
    void installClicked();
    void cancelClicked();
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void rebuildMenu(const SetupView& view);

    QLabel* logo = nullptr;
    QLabel* versionLabel = nullptr;
    QButtonGroup* languageControl = nullptr;
    QWidget* languageBox = nullptr;
    QLabel* licenseTitle = nullptr;
    QPlainTextEdit* eula = nullptr;
    QCheckBox* acceptance = nullptr;
    QPushButton* noticesButton = nullptr;
    QLabel* status = nullptr;
    Spinner* progress = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* installButton = nullptr;
    QMenuBar* menuBar = nullptr;
    QString shownLicense;
    std::optional<QString> shownLogo;
    QString shownQuitTitle;
};
