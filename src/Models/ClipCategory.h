#pragma once

#include <QList>
#include <QtGlobal>
#include <QString>

#include <optional>

namespace mirvane {

// The content category of a clip. Declaration order is the order of allCases.
enum class ClipCategory : quint8 { link, email, phone, code, color, address, date, number, text, image, file };

namespace clipcategory {

// Every case in declaration order.
const QList<ClipCategory> &allCases();
// The order of the category sections in the sidebar.
const QList<ClipCategory> &sidebarOrder();

// The stored string value (the case name); also the identity.
QString rawValue(ClipCategory c);
std::optional<ClipCategory> fromRawValue(const QString &value);
// Section and badge title ("Links", "Emails", …).
QString title(ClipCategory c);
// Name of the symbol shown with it.
QString symbol(ClipCategory c);

} // namespace clipcategory
} // namespace mirvane
