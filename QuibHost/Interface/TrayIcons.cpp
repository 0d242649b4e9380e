#include "QuibHost/Interface/TrayIcons.hpp"

#include <QPainter>
#include <QPainterPath>

namespace quib {
namespace {

// The application's icon on a grid of 128 units: a monitor on its stand, and a phone in front
// of its lower right corner.
void drawMonitorAndPhone(QPainter& painter) {
    const QColor frame(0x2f, 0x3b, 0x4c);
    const QColor phone(0x1d, 0x25, 0x30);
    const QColor glass(0x8f, 0xb8, 0xe8);
    const QColor yellow(0xf2, 0xc1, 0x4e);
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame);
    painter.drawRoundedRect(QRectF(8, 20, 84, 60), 6, 6);
    painter.drawRect(QRectF(36, 84, 28, 8));
    painter.drawRoundedRect(QRectF(24, 92, 52, 6), 3, 3);
    painter.setBrush(glass);
    painter.drawRoundedRect(QRectF(14, 26, 72, 48), 2, 2);
    painter.setBrush(phone);
    painter.drawRoundedRect(QRectF(80, 44, 40, 72), 7, 7);
    painter.setBrush(yellow);
    painter.drawRoundedRect(QRectF(85, 52, 30, 52), 2, 2);
    painter.drawEllipse(QPointF(100, 110), 3, 3);
    painter.setPen(QPen(phone, 3, Qt::SolidLine, Qt::RoundCap));
    for (const auto& [y, length] : {std::pair{70.0, 16.0}, {78.0, 12.0}, {86.0, 16.0}})
        painter.drawLine(QPointF(92, y), QPointF(92 + length, y));
}

// A clock face in the upper right corner, above the phone, ringed in white so that it stands
// apart from the monitor on any tray.
void drawClock(QPainter& painter) {
    const QPointF centre(106, 22);
    painter.setPen(QPen(Qt::white, 6));
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 20, 20);
    painter.setPen(QPen(Qt::black, 6));
    painter.drawEllipse(centre, 17, 17);
    painter.setPen(QPen(Qt::black, 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + QPointF(0, -11));
    painter.drawLine(centre, centre + QPointF(9, 0));
}

}  // namespace

QPixmap TrayIcons::picture(int size, bool withClock) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 128.0, size / 128.0);
    drawMonitorAndPhone(painter);
    if (withClock) drawClock(painter);
    return pixmap;
}

QIcon TrayIcons::icon(bool withClock) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(picture(size, withClock));
    return icon;
}

}  // namespace quib
