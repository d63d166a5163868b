#pragma once

#include "Action.h"
#include "Bindings.h"
#include "ElidedLabel.h"
#include "ManagerSettings.h"
#include "Presentation.h"
#include "WrappingLabel.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>

#include <functional>

class QAbstractButton;
class SegmentedControl;
class QVBoxLayout;

// The logo at `size` points for a screen of `ratio` pixels per point: the picture drawn at build time for
// exactly that many pixels when it lies beside the one at `path` ("-128x110" before the extension), else
// the one at `path` scaled smoothly. Null when neither can be read.
QPixmap logoPixmap(const QString& path, QSize size, qreal ratio);

// Where a window of `wanted` size (its content, without the frame the window system adds, estimated as
// `frame`) opens on a screen whose free area is `available`: centred, and never larger than that area or
// beyond its edges, so the title bar and the actions stay on the screen at any scale.
QRect openingGeometry(QSize wanted, const QRect& available, const QMargins& frame);

// The main window: every status line and every control. It lays out the elements and applies what the
// manager state presents; every control reports back through a typed signal. The elements carry object
// names (the status lines by their Presentation field, the language segments, the pop-up and the spinner).
class ManagerWindow : public QMainWindow {
    Q_OBJECT

public:
    ManagerWindow(Bindings& bindings, const QString& version, const QString& logoPath,
                  ManagerSettings settings);

    // Applies what the state presents. The status lines, the checkboxes and the pop-up follow only a `fresh`
    // one (worked out anew since the last call), so that what a user just clicked stays until then; the
    // enabled states, the feedback line, the spinner and the language segments follow every call.
    void apply(const Presentation& shown, bool fresh);
    // Where the menu bar is part of the window, the window grows by its height so that the content keeps
    // the size it was given; call once the menus are in place.
    void makeRoomForMenuBar();

    QAbstractButton* control(Action action) const { return controls.value(action); }
    // Asked before the window closes; answering false keeps it open.
    void setCloseGuard(std::function<bool()> mayClose) { shouldClose = std::move(mayClose); }

signals:
    void actionTriggered(Action action);
    void settingToggled(Action action, bool on);
    void languagePicked(const QString& language);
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
    void selectLanguageSegment(const QString& language);
    void applyChoices(const Presentation& shown);
    void applyControls(const ControlStates& states);
    // Sizes and places the window for the screen it opens on.
    void fitToScreen(QSize wanted);

    Bindings& bindings;
    ManagerSettings storedChoices;
    std::function<bool()> shouldClose;
    // Every line that shows what the server or the network reports is a label for outside text.
    QLabel* bridgeStatus = nullptr;
    SelectableLabel* bridgeEndpoint = nullptr;
    SelectableLabel* bridgeContact = nullptr;
    SelectableLabel* addressText = nullptr;
    ElidedLabel* hqpName = nullptr;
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
    // The list the pop-up was last built from.
    QList<HqPlayerChoice> choices;
    // The control that had the focus when an operation disabled it; it gets it back when enabled again.
    QPointer<QWidget> parkedFocus;
    SegmentedControl* languageSegments = nullptr;
    bool frameRestored = false;
};
