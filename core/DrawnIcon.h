// Icons drawn with QPainter when a size is first asked for, rather than read from
// pictures: nothing is decoded or scaled while the program starts, and they are sharp
// at every size.
#pragma once

#include <QIcon>
#include <functional>

class QPainter;

// draw paints the icon into a 64 by 64 square; the painter is scaled to the size asked
// for. Disabled and selected forms are made by the style from the drawn one.
QIcon DrawnIcon(std::function<void(QPainter &)> draw);

// A tool-bar badge: a rounded square of the colour with a white sign on it.
enum class BadgeSign { Search, Document, Person, Coin, Empty, Up, Clock, Bars, Down, Cross };
QIcon BadgeIcon(const QColor &colour, BadgeSign sign);
