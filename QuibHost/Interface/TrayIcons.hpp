#pragma once

#include <QIcon>
#include <QPixmap>

namespace quib {

// The host's own pictures, drawn here so that they never depend on an icon theme: the
// application's icon (a monitor and a phone), and the same with a small clock as its badge.
class TrayIcons {
public:
    static QPixmap picture(int size, bool withClock);
    // Both pictures at the sizes trays and menus ask for.
    static QIcon icon(bool withClock);
};

}  // namespace quib
