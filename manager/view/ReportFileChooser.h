#pragma once

#include <QString>

#include <functional>

class QWidget;

// The save dialog for a support report: parent, title, confirm button, the suggested path; an empty
// answer means cancelled.
using ReportFileChooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
QString chooseReportFileWithDialog(QWidget* parent, const QString& title, const QString& confirm,
                                   const QString& suggested);
