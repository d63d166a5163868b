#pragma once

#include "SetupAlerts.h"

#include <QDialog>
#include <QList>

#include <functional>

class QPlainTextEdit;
class QPushButton;

// An alert shown as a window-modal sheet. Buttons keep the order they are given in; only the button marked
// for Return answers Return and only the one marked for Escape answers Escape.
class AlertDialog : public QDialog {
    Q_OBJECT

public:
    AlertDialog(const AlertDescription& description, QWidget* parent);

    const QList<QPushButton*>& buttons() const { return buttonList; }
    QPlainTextEdit* accessory() const { return accessoryBox; }
    // The index of the pressed button, or -1 while none was pressed.
    int answer() const { return answered; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<QPushButton*> buttonList;
    QPlainTextEdit* accessoryBox = nullptr;
    int escapeIndex = -1;
    int answered = -1;
};

// How the setup asks: tests answer without a window, the program shows sheets.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual void present(QWidget* window, const AlertDescription& description,
                         std::function<void(int)> answered) = 0;
};

class SheetPresenter : public AlertPresenter {
public:
    void present(QWidget* window, const AlertDescription& description,
                 std::function<void(int)> answered) override;
};
