/*
 * Grabs the window's contents and paints them below a caption bar, inside a one-pixel grey border.
 */
#include "ui/FramedWindowShot.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace zqm {

QImage FramedWindowShot(QWidget& window) {
    const QPixmap client = window.grab();
    QFont captionFont = window.font();
    captionFont.setBold(true);
    const int bar = QFontMetrics(captionFont).height() + 10;
    // The top border is part of bar: a 200 x 100 client with bar 26 gives 202 x 127.
    QImage image(client.width() + 2, client.height() + bar + 1, QImage::Format_RGB32);
    image.fill(QColor(0x60, 0x60, 0x60));
    QPainter painter(&image);
    painter.fillRect(1, 1, client.width(), bar - 1, QColor(0x2b, 0x57, 0x9a));
    painter.setPen(Qt::white);
    painter.setFont(captionFont);
    const QRect captionRect(8, 1, client.width() - 16, bar - 1);
    // Elided with the same bold font that draws it, so the measured width holds.
    painter.drawText(captionRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(captionFont)
                         .elidedText(window.windowTitle(), Qt::ElideRight, captionRect.width()));
    painter.drawPixmap(1, bar, client);
    painter.end();
    return image;
}

}  // namespace zqm
