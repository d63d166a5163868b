/*
 * Gives marked buttons an accessible interface whose press and toggle actions call click().
 * clickOnAssistiveActions() sets the mark as a dynamic property and makes sure the factory is
 * installed. Qt later offers objects to that factory, which wraps marked buttons in a
 * ClickingButton and returns null for others, leaving them to Qt's other factories.
 */
#include "AssistiveButtons.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QPushButton>

namespace {

const char* const clicksProperty = "clickOnAssistiveActions";

// Role, state and name as Qt's own accessible button gives them; only the actions differ.
class ClickingButton : public QAccessibleWidget {
public:
    explicit ClickingButton(QAbstractButton* button) : QAccessibleWidget(button, roleOf(button)) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        const QString name = widget()->accessibleName();
        // An explicit accessible name wins; otherwise the title is read without its mnemonic mark,
        // "&Save" as "Save".
        return name.isEmpty() ? QString(button()->text()).remove(QLatin1Char('&')) : name;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = button()->isCheckable();
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        if (const auto* push = qobject_cast<const QPushButton*>(button()))
            state.defaultButton = push->isDefault();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    // Either name clicks, whichever one actionNames() offered. Enabled is checked again because
    // the button may have changed since the names were read.
    void doAction(const QString& name) override {
        if (name != pressAction() && name != toggleAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (widget()->isEnabled())
            button()->click();
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if ((name == pressAction() || name == toggleAction()) && !button()->shortcut().isEmpty())
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    // The constructor accepts only a QAbstractButton, so the cast always fits.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    // Read once, when the interface is made: a button that becomes checkable or joins an exclusive
    // group afterwards keeps its earlier role.
    static QAccessible::Role roleOf(const QAbstractButton* button) {
        if (!button->isCheckable())
            return QAccessible::Button;
        const QButtonGroup* group = button->group();
        return (group && group->exclusive()) || button->autoExclusive() ? QAccessible::RadioButton
                                                                        : QAccessible::CheckBox;
    }
};

QAccessibleInterface* clickingButtons(const QString&, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button && button->property(clicksProperty).toBool())
        return new ClickingButton(button);
    return nullptr;
}

} // namespace

void clickOnAssistiveActions(QAbstractButton* button) {
    // A static local is initialised once, so marking more buttons does not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(clickingButtons);
        return true;
    }();
    Q_UNUSED(installed);
    button->setProperty(clicksProperty, true);
}
