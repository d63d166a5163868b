/*
 * Drives the window's language buttons and acceptance box through Qt's accessibility interfaces
 * and checks that the window's own signals and the checked states of the widgets follow. Controls
 * are found by object name, so a renamed one fails the first QVERIFY before an action is tried.
 * The function at the end wraps the class so that a main running several test groups can call it.
 */
#include "SetupWindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The setup window's controls as a screen reader drives them: its actions must be the clicks the flow hears.
class SetupWindowTest : public QObject {
    Q_OBJECT

private slots:
    void assistiveActionsClick_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("toggle") << QAccessibleActionInterface::toggleAction();
        QTest::newRow("press") << QAccessibleActionInterface::pressAction();
    }
    void assistiveActionsClick() {
        QFETCH(QString, action);
        SetupWindow window;
        auto* german = window.findChild<QPushButton*>(QStringLiteral("DE"));
        auto* englishButton = window.findChild<QPushButton*>(QStringLiteral("EN"));
        auto* acceptanceBox = window.findChild<QCheckBox*>(QStringLiteral("acceptance"));
        QVERIFY(german && englishButton && acceptanceBox);
        // German is checked before the spies exist, so that choosing English is a real change and
        // this preparation is not counted as a pick.
        german->setChecked(true);
        QSignalSpy picked(&window, &SetupWindow::languageChosen);
        QSignalSpy accepted(&window, &SetupWindow::acceptanceToggled);

        QAccessibleInterface* english = QAccessible::queryAccessibleInterface(englishButton);
        QVERIFY(english && english->actionInterface());
        english->actionInterface()->doAction(action);
        // Runs the event loop until the signal arrives, so an action that takes effect after
        // doAction has returned passes too.
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(picked.first().first().value<SetupLanguage>(), SetupLanguage::en);
        QVERIFY(englishButton->isChecked());

        QAccessibleInterface* acceptance = QAccessible::queryAccessibleInterface(acceptanceBox);
        acceptance->actionInterface()->doAction(action);
        QTRY_COMPARE(accepted.size(), 1);
        QVERIFY(accepted.first().first().toBool());
        QVERIFY(acceptanceBox->isChecked());
        QVERIFY(acceptance->state().checked);
    }

    // A disabled box must drop the action: no signal and no change of state.
    void disabledControlsIgnoreAssistiveActions() {
        SetupWindow window;
        auto* acceptanceBox = window.findChild<QCheckBox*>(QStringLiteral("acceptance"));
        QVERIFY(acceptanceBox);
        acceptanceBox->setEnabled(false);
        QSignalSpy accepted(&window, &SetupWindow::acceptanceToggled);
        QAccessible::queryAccessibleInterface(acceptanceBox)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(accepted.size(), 0);
        QVERIFY(!acceptanceBox->isChecked());
    }
};

int runSetupWindowTests(int argc, char** argv) {
    SetupWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SetupWindowTest.moc"
