/*
 * Turns a drawing function into a QIcon whose engine paints on demand. paint() asks pixmap() for a
 * square sized in device pixels. pixmap() draws through draw() in a 64-unit space and caches each
 * result by side and mode. The style derives the disabled and selected modes from the drawn
 * pixmap. BadgeIcon supplies one such drawing function per BadgeSign.
 */
#include "DrawnIcon.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace {

class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(std::function<void(QPainter &)> draw) : m_draw(std::move(draw)) {}

    QIconEngine *clone() const override { return new DrawnIconEngine(m_draw); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Asking for device pixels keeps the icon sharp on high-DPI screens: a 16 by 16 rect at
        // ratio 2 gets a 32 by 32 pixmap, whose ratio is then set so that it exactly fills the 16
        // by 16 rect.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, pm);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // The result is always square: a 48 by 32 request draws 32 by 32, and an empty size still
        // gives 1 by 1.
        const int side = qMax(1, qMin(size.width(), size.height()));
        // The state is ignored, so the key holds only side and mode: side 32 in Disabled mode (1)
        // gives 32 × 256 + 1 = 8193.
        const quint64 key = (quint64(side) << 8) | quint64(mode);
        auto cached = m_cache.constFind(key);
        if (cached != m_cache.constEnd())
            return *cached;
        QPixmap pm = draw(side);
        // Normal and Active show the drawing as is; other modes are made by the current style with
        // the application palette, and that derived pixmap is what gets cached.
        if (mode != QIcon::Normal && mode != QIcon::Active) {
            QStyleOption option;
            option.palette = QApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        m_cache.insert(key, pm);
        return pm;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(128, 128),
                QSize(256, 256)};
    }

private:
    QPixmap draw(int side) const
    {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Scaling by side / 64 lets drawing functions use fixed 64-unit coordinates: at side 32
        // the badge square at (3, 3, 58, 58) covers pixels 1.5 to 30.5.
        p.scale(side / 64.0, side / 64.0);
        m_draw(p);
        return pm;
    }

    std::function<void(QPainter &)> m_draw;
    QHash<quint64, QPixmap> m_cache;
};

}  // namespace

QIcon DrawnIcon(std::function<void(QPainter &)> draw)
{
    return QIcon(new DrawnIconEngine(std::move(draw)));
}

QIcon BadgeIcon(const QColor &colour, BadgeSign sign)
{
    return DrawnIcon([colour, sign](QPainter &p) {
        p.setPen(QPen(colour.darker(140), 2));
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(3, 3, 58, 58), 12, 12);
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        switch (sign) {
        case BadgeSign::Search:
            p.drawEllipse(QPointF(28, 28), 12, 12);
            p.drawLine(QPointF(37, 37), QPointF(48, 48));
            break;
        case BadgeSign::Document:
            p.drawRect(QRectF(17, 12, 30, 40));
            p.drawLine(QPointF(24, 24), QPointF(40, 24));
            p.drawLine(QPointF(24, 33), QPointF(40, 33));
            p.drawLine(QPointF(24, 42), QPointF(34, 42));
            break;
        case BadgeSign::Person:
            p.drawEllipse(QPointF(32, 23), 8, 8);
            // Angles are in sixteenths of a degree, so 0 to 180 × 16 draws the upper half of the
            // ellipse, the shoulders below the head.
            p.drawArc(QRectF(16, 36, 32, 28), 0, 180 * 16);
            break;
        case BadgeSign::Coin:
            p.drawEllipse(QPointF(32, 32), 17, 17);
            p.drawLine(QPointF(32, 22), QPointF(32, 42));
            p.drawLine(QPointF(25, 30), QPointF(39, 30));
            break;
        case BadgeSign::Empty:
            // Empty alone switches to a thinner dashed pen, outlining a square instead of drawing
            // a sign.
            p.setPen(QPen(Qt::white, 4, Qt::DashLine));
            p.drawRect(QRectF(16, 16, 32, 32));
            break;
        case BadgeSign::Up:
            p.drawLine(QPointF(32, 48), QPointF(32, 16));
            p.drawPolyline(QPolygonF({QPointF(20, 28), QPointF(32, 16), QPointF(44, 28)}));
            break;
        case BadgeSign::Clock:
            p.drawEllipse(QPointF(32, 32), 17, 17);
            p.drawPolyline(QPolygonF({QPointF(32, 21), QPointF(32, 32), QPointF(40, 38)}));
            break;
        case BadgeSign::Bars:
            p.drawLine(QPointF(20, 48), QPointF(20, 34));
            p.drawLine(QPointF(32, 48), QPointF(32, 18));
            p.drawLine(QPointF(44, 48), QPointF(44, 27));
            break;
        case BadgeSign::Down:
            p.drawLine(QPointF(32, 14), QPointF(32, 40));
            p.drawPolyline(QPolygonF({QPointF(21, 30), QPointF(32, 41), QPointF(43, 30)}));
            p.drawLine(QPointF(17, 49), QPointF(47, 49));
            break;
        case BadgeSign::Cross:
            p.drawLine(QPointF(20, 20), QPointF(44, 44));
            p.drawLine(QPointF(44, 20), QPointF(20, 44));
            break;
        }
    });
}
