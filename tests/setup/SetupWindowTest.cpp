#include "SetupWindow.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

// The setup window's controls as a screen reader drives them: its actions must be the clicks Setup hears.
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
        window.languageControl->button(0)->setChecked(true);
        QSignalSpy picked(window.languageControl, &QButtonGroup::idClicked);
        QSignalSpy accepted(window.acceptance, &QCheckBox::clicked);

        QAccessibleInterface* english =
            QAccessible::queryAccessibleInterface(window.languageControl->button(1));
        QVERIFY(english && english->actionInterface());
        english->actionInterface()->doAction(action);
        QTRY_COMPARE(picked.size(), 1);
        QCOMPARE(picked.first().first().toInt(), 1);
        QVERIFY(window.languageControl->button(1)->isChecked());

        QAccessibleInterface* acceptance = QAccessible::queryAccessibleInterface(window.acceptance);
        acceptance->actionInterface()->doAction(action);
        QTRY_COMPARE(accepted.size(), 1);
        QVERIFY(window.acceptance->isChecked());
        QVERIFY(acceptance->state().checked);
    }

    void disabledControlsIgnoreAssistiveActions() {
        SetupWindow window;
        window.acceptance->setEnabled(false);
        QSignalSpy accepted(window.acceptance, &QCheckBox::clicked);
        QAccessible::queryAccessibleInterface(window.acceptance)
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(accepted.size(), 0);
        QVERIFY(!window.acceptance->isChecked());
    }
};

int runSetupWindowTests(int argc, char** argv) {
    SetupWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SetupWindowTest.moc"
