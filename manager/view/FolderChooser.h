#pragma once

#include <QString>

#include <functional>

class QWidget;

// The folder chooser: parent, message, confirm button; an empty answer means cancelled.
using FolderChooser = std::function<QString(QWidget*, const QString&, const QString&)>;
QString chooseFolderWithDialog(QWidget* parent, const QString& message, const QString& confirm);
