/*
 * Asks for the path of a ZIP file to save to and returns the choice; nothing is written here.
 */
#include "ReportFileChooser.h"

#include <QFileDialog>

QString chooseReportFileWithDialog(QWidget* parent, const QString& title, const QString& confirm,
                                   const QString& suggested) {
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("ZIP (*.zip)"));
    // Added when the typed name has no suffix: "report" comes back as "report.zip".
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    dialog.setLabelText(QFileDialog::Accept, confirm);
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}
