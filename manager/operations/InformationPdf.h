#pragma once

#include <QByteArray>
#include <QString>

// The one-page A4 PDF of the Bridge CA's information page with `body` (informationBody). It draws with the
// desktop's fonts, so it needs a QGuiApplication.
QByteArray informationPdf(const QString& body);
