/*
 * Draws the program's billboard icon once, on a 64-unit grid of posts, a gradient board and a
 * poster of sun and hills, and hands out that one icon.
 */
#include "ProgramIcon.h"

#include "DrawnIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// Coordinates are in a 64 by 64 space; the posts are drawn first so the board covers their tops.
static void drawBillboard(QPainter &p)
{
    // two posts
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x55, 0x5B, 0x66));
    p.drawRect(QRectF(18, 36, 6, 26));
    p.drawRect(QRectF(40, 36, 6, 26));

    // the board
    QLinearGradient board(0, 4, 0, 40);
    board.setColorAt(0, QColor(0x2F, 0x8C, 0xE8));
    board.setColorAt(1, QColor(0x14, 0x4F, 0xA8));
    p.setBrush(board);
    p.setPen(QPen(QColor(0x0D, 0x33, 0x70), 2));
    p.drawRoundedRect(QRectF(3, 5, 58, 34), 4, 4);

    // a poster on it: sun and hills
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xC8, 0x3D));
    p.drawEllipse(QPointF(46, 15), 5, 5);
    QPainterPath hills;
    hills.moveTo(7, 35);
    hills.lineTo(22, 18);
    hills.lineTo(32, 28);
    hills.lineTo(38, 22);
    hills.lineTo(57, 35);
    hills.closeSubpath();
    p.setBrush(QColor(0xE8, 0xF2, 0xFF));
    p.drawPath(hills);
}

QIcon ProgramIcon()
{
    // Built on the first call only; every later call returns a copy of the same icon.
    static const QIcon icon = DrawnIcon(drawBillboard);
    return icon;
}
