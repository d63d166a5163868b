#pragma once

#include "AlertDescription.h"
#include "AlertPresenter.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class QPlainTextEdit;
class QPushButton;

// The one alert window of both programs, shown as a window-modal sheet over its parent. Closed other than by
// a button (Escape, its close button, the window manager, the application ending) it answers with its
// escape button, or with `closed`.
class AlertDialog : public QDialog {
    Q_OBJECT

public:
    // Answer of an alert without an escape button that was closed other than by a button.
    static constexpr int closed = -1;

    // `accessory` (optional) goes below the texts and has the focus; it stays the caller's (see release).
    AlertDialog(const AlertDescription& description, QWidget* parent, QWidget* accessory = nullptr);

    const QList<QPushButton*>& buttons() const { return buttonList; }
    QPlainTextEdit* accessory() const { return accessoryBox; }
    // The index of the pressed button, the escape button's once closed otherwise, or `closed`.
    int answer() const { return answered; }

    // Hands the accessory back to its caller, out of the dialog.
    void releaseAccessory();

    // Escape, the close button and the window manager all end here.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(int index);

    QList<QPushButton*> buttonList;
    QPlainTextEdit* accessoryBox = nullptr;
    std::optional<int> returnIndex;
    std::optional<int> escapeIndex;
    bool escapeCloses = false;
    int answered = closed;
    QPointer<QWidget> callerWidget;
};

// Alerts as dialogs over `window`: window-modal sheets, or for a program whose window may be hidden when it
// asks, modal to the whole application. The application's event loop ending closes them without a button.
class SheetPresenter : public AlertPresenter {
public:
    explicit SheetPresenter(Qt::WindowModality modality = Qt::WindowModal) : modality(modality) {}
    void present(QWidget* window, const AlertDescription& description,
                 std::function<void(int)> answered) override;

private:
    Qt::WindowModality modality;
};
