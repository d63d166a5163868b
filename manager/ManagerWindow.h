#pragma once

#include "Action.h"
#include "Bindings.h"
#include "WrappingLabel.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QVBoxLayout;

// The main window: every status line and every control. It only holds and lays out the elements; what they
// show comes from the ServerManager, and every control reports back through `actionTriggered`.
class ManagerWindow : public QMainWindow {
    Q_OBJECT

public:
    ManagerWindow(Bindings& bindings, const QString& version, const QString& logoPath);

    // Every line that shows what the server or the network reports is a label for outside text.
    QLabel* bridgeStatus = nullptr;
    SelectableLabel* bridgeEndpoint = nullptr;
    SelectableLabel* bridgeContact = nullptr;
    SelectableLabel* addressText = nullptr;
    QLabel* hqpName = nullptr;
    QLabel* hqpStatus = nullptr;
    SelectableLabel* hqpEndpoint = nullptr;
    SelectableLabel* hqpContact = nullptr;
    QLabel* roonStatus = nullptr;
    QLabel* discovery = nullptr;
    QLabel* inspectorSummary = nullptr;
    QLabel* feedback = nullptr;
    QProgressBar* progress = nullptr;
    QComboBox* hqpList = nullptr;
    QAbstractButton* languageDe = nullptr;
    QAbstractButton* languageEn = nullptr;
    QHash<Action, QAbstractButton*> controls;

    // Asked before the window closes; answering false keeps it open.
    std::function<bool()> shouldClose;

    void selectLanguageSegment(const QString& language);
    void startSpinner(bool running);
    // Where the menu bar is part of the window, the window grows by its height so that the content keeps
    // the size it was given; call once the menus are in place.
    void makeRoomForMenuBar();

signals:
    void actionTriggered(QObject* sender);
    void languagePicked(int segment);
    void hqPlayerChosen(int index);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* label(const TextPair& pair);
    WrappingLabel* wrappingLabel();
    QWidget* section(const TextPair& title, const QList<QWidget*>& rows);
    QAbstractButton* button(Action action, const TextPair& title, bool toggle);
    QWidget* row(const QList<QWidget*>& items);
    QWidget* header(const QString& version, const QString& logoPath);
    void rememberFrame();

    Bindings& bindings;
    QButtonGroup* languageGroup = nullptr;
    bool frameRestored = false;
};
