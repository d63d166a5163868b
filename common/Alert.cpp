/*
 * Asks the user a question and returns the index of the chosen button. An installed answerer gets
 * the request first and its result is returned without any dialog. Otherwise a modal dialog is
 * built from the request, run in its own event loop, and asked for its choice before it is
 * destroyed.
 */
#include "Alert.h"

#include "WrappingLabel.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Held in a function-local static, so it exists from the first call, whichever of run and
// setAnswerer comes first.
Alert::Answerer& answerer() {
    static Alert::Answerer instance;
    return instance;
}

class AlertDialog : public QDialog {
public:
    explicit AlertDialog(const AlertRequest& request)
        : QDialog(request.parent), request(request),
          closedAnswer(request.cancelButton ? *request.cancelButton : Alert::closed) {
        setWindowTitle(request.message);
        setModal(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 18, 20, 16);
        layout->setSpacing(10);
        auto* message = new WrappingLabel(request.message);
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        layout->addWidget(message);
        if (!request.informativeText.isEmpty()) {
            auto* informative = new WrappingLabel(request.informativeText);
            informative->setMinimumWidth(360);
            layout->addWidget(informative);
        }
        if (request.accessory)
            layout->addWidget(request.accessory);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        for (int index = 0; index < request.buttons.size(); ++index) {
            auto* button = new QPushButton(request.buttons[index]);
            // With auto-default on, a focused button would take over as the default; off, the
            // marking stays on defaultButton.
            button->setAutoDefault(false);
            button->setDefault(index == request.defaultButton);
            connect(button, &QPushButton::clicked, this, [this, index] { answer(index); });
            row->addWidget(button);
        }
        layout->addLayout(row);
        if (request.accessory)
            request.accessory->setFocus();
    }

    // Only a button sets it: exec() answers 0, the first button, when its event loop simply ends.
    int chosen() const { return choice; }

    // Escape, the close button and the window manager all end here.
    void reject() override { done(closedAnswer); }

protected:
    // Return and Enter that reach the dialog, for example passed on by a text field in the
    // accessory, give the default button's answer. With defaultButton 1 the result is 1. Other
    // keys, Escape among them, go to QDialog.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            answer(request.defaultButton);
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    // The choice is stored before done() ends the event loop, since run() reads it as soon as
    // exec() returns.
    void answer(int index) {
        choice = index;
        done(index);
    }

    AlertRequest request;
    int closedAnswer;
    // Must stay declared after closedAnswer, as members are initialised in declaration order. With
    // cancelButton 2, a dialog closed without a click yields 2; with none set, Alert::closed.
    int choice = closedAnswer;
};

} // namespace

int Alert::run(const AlertRequest& request) {
    if (answerer())
        return answerer()(request);
    AlertDialog dialog(request);
    dialog.exec();
    const int answer = dialog.chosen();
    // A request's accessory belongs to the caller, who reads it after the alert; keep it alive.
    if (request.accessory)
        request.accessory->setParent(nullptr);
    return answer;
}

// The parameter hides the accessor of the same name, hence the leading colons. Setting one that
// tests false brings the dialog back.
void Alert::setAnswerer(Answerer answerer) {
    ::answerer() = std::move(answerer);
}
