#pragma once

#include "Colours.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class Spinner;

// The setup's one window. It only holds and lays out the controls; Setup sets every text and state.
class SetupWindow : public QWidget {
    Q_OBJECT

public:
    explicit SetupWindow(QWidget* parent = nullptr);

    // Asked before the window closes; a no keeps it open.
    std::function<bool()> mayClose;

    QLabel* logo = nullptr;
    QLabel* title = nullptr;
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

    // Shows `text` from its beginning.
    void setLicenseText(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
};
