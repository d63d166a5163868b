#include "Alert.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

Alert::Answerer& answerer() {
    static Alert::Answerer instance;
    return instance;
}

class AlertDialog : public QDialog {
public:
    explicit AlertDialog(const AlertRequest& request) : QDialog(request.parent), request(request) {
        setWindowTitle(request.message);
        setModal(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 18, 20, 16);
        layout->setSpacing(10);
        auto* message = new QLabel(request.message);
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
        message->setWordWrap(true);
        layout->addWidget(message);
        if (!request.informativeText.isEmpty()) {
            auto* informative = new QLabel(request.informativeText);
            informative->setWordWrap(true);
            informative->setMinimumWidth(360);
            layout->addWidget(informative);
        }
        if (request.accessory)
            layout->addWidget(request.accessory);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        for (int index = 0; index < request.buttons.size(); ++index) {
            auto* button = new QPushButton(request.buttons[index]);
            button->setAutoDefault(false);
            button->setDefault(index == request.defaultButton);
            connect(button, &QPushButton::clicked, this, [this, index] { done(index); });
            row->addWidget(button);
        }
        layout->addLayout(row);
        if (request.accessory)
            request.accessory->setFocus();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            if (request.cancelButton)
                done(*request.cancelButton);
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            done(request.defaultButton);
            return;
        }
        QDialog::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override {
        // Closing the window counts as cancelling; without a cancel button the alert must be answered.
        if (request.cancelButton) {
            setResult(*request.cancelButton);
            QDialog::closeEvent(event);
        } else {
            event->ignore();
        }
    }

private:
    AlertRequest request;
};

} // namespace

int Alert::run(const AlertRequest& request) {
    if (answerer())
        return answerer()(request);
    AlertDialog dialog(request);
    const int answer = dialog.exec();
    // A request's accessory belongs to the caller, who reads it after the alert; keep it alive.
    if (request.accessory)
        request.accessory->setParent(nullptr);
    return answer;
}

void Alert::setAnswerer(Answerer answerer) {
    ::answerer() = std::move(answerer);
}
