#pragma once

#include "Models/ClipItem.h"

#include <QList>
#include <QObject>

#include <optional>

namespace mirvane {

// The clips of an open hold-to-switch session and the selected one, read by
// the overlay. Empty, with the selection at 0, outside a session.
class SwitcherModel final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<ClipItem> &items() const { return m_items; }
    int selectedIndex() const { return m_selectedIndex; }
    std::optional<ClipItem> selectedItem() const;

    // Shows the clips (newest first) with the newest selected.
    void open(QList<ClipItem> items);
    // Moves the selection by steps, wrapping around at either end.
    void move(int steps);
    void close();

Q_SIGNALS:
    void changed();

private:
    QList<ClipItem> m_items;
    int m_selectedIndex = 0;
};

} // namespace mirvane
