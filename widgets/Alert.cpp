#include "Alert.h"

#include "AlertDialog.h"

namespace {

AlertDescription describe(const AlertRequest& request) {
    AlertDescription description;
    description.style = AlertDescription::Style::plain;
    description.message = request.message;
    description.informativeText = request.informativeText;
    for (const QString& title : request.buttons)
        description.buttons.append(AlertButton{title});
    description.returnButton = request.defaultButton;
    description.escapeButton = request.cancelButton;
    description.escapeCloses = true;
    return description;
}

} // namespace

static_assert(Alert::closed == AlertDialog::closed);

int Alert::run(const AlertRequest& request) {
    AlertDialog dialog(describe(request), request.parent, request.accessory);
    // Modal to the whole application, not only to its window.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
    // A dialog whose event loop simply ended (the application quitting) was closed without a button.
    const int answer =
        dialog.answer() == AlertDialog::closed ? request.cancelButton.value_or(closed) : dialog.answer();
    // A request's accessory belongs to the caller, who reads it after the alert; keep it alive.
    if (request.accessory)
        request.accessory->setParent(nullptr);
    return answer;
}
