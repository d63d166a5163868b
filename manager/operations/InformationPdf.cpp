/*
 * Draws the CA information page into a PDF held in memory. QPdfWriter sends its output through a
 * QBuffer into the byte array that is returned; title and body each get a fixed frame.
 */
#include "InformationPdf.h"

#include "BridgeCA.h"

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

QByteArray informationPdf(const QString& body) {
    QByteArray pdf;
    QBuffer output(&pdf);
    output.open(QIODevice::WriteOnly);
    {
        // The inner scope ends painter and writer before pdf is returned, because the document is
        // complete only once painting has ended.
        QPdfWriter writer(&output);
        // One PDF unit per point, so the page's frames read as points from the top left.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setCreator(QStringLiteral("Tolva Audio Lumaro Bridge Manager"));
        writer.setTitle(informationTitle);
        QPainter painter(&writer);
        painter.fillRect(QRectF(0, 0, 595, 842), Qt::white);
        painter.setPen(Qt::black);

        QFont title = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        title.setPointSizeF(19);
        title.setWeight(QFont::DemiBold);
        painter.setFont(title);
        // The frame's lower edge is measured from the bottom of the page and turned round for Qt:
        // 842 - 748 - 45 = 49, so the title takes 49 to 94.
        painter.drawText(QRectF(48, 842 - 748 - 45, 499, 45), Qt::AlignLeft | Qt::AlignTop, informationTitle);

        QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        monospaced.setPointSizeF(10);
        monospaced.setWeight(QFont::Normal);
        painter.setFont(monospaced);
        // By the same sum, 842 - 567 - 174 = 101, so the body runs from 101 to 275. A left edge of
        // 48 and a width of 499 leave 48 free on the right of 595.
        painter.drawText(QRectF(48, 842 - 567 - 174, 499, 174),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body);
    }
    return pdf;
}
