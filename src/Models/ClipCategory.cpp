/*
 * Ties each clip category to its stored string, its title and its symbol name. One table holds all
 * three and the lookups go through it, so a new category needs a row there; the sidebar order is a
 * separate list and needs the new case as well.
 */
#include "Models/ClipCategory.h"

#include "Support/EnumTable.h"

namespace mirvane::clipcategory {

namespace {
struct Row {
    ClipCategory value;
    const char16_t *raw;
    const char16_t *title;
    const char16_t *symbol;
};

// ClipItem::toJson() saves the raw strings, so a changed one no longer matches clips saved before;
// titles and symbols are not saved there. For image the three are "image", "Images" and "photo".
constexpr Row kRows[] = {
    {ClipCategory::link, u"link", u"Links", u"link"},
    {ClipCategory::email, u"email", u"Emails", u"envelope"},
    {ClipCategory::phone, u"phone", u"Phone", u"phone"},
    {ClipCategory::code, u"code", u"Code", u"chevron.left.forwardslash.chevron.right"},
    {ClipCategory::color, u"color", u"Colors", u"paintpalette"},
    {ClipCategory::address, u"address", u"Addresses", u"mappin.and.ellipse"},
    {ClipCategory::date, u"date", u"Dates", u"calendar"},
    {ClipCategory::number, u"number", u"Numbers", u"number"},
    {ClipCategory::text, u"text", u"Text", u"text.alignleft"},
    {ClipCategory::image, u"image", u"Images", u"photo"},
    {ClipCategory::file, u"file", u"Files", u"folder"},
};

const Row &row(ClipCategory c)
{
    return enumtable::row(kRows, c);
}
} // namespace

const QList<ClipCategory> &allCases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good.
    static const QList<ClipCategory> cases = enumtable::allCases(kRows);
    return cases;
}

const QList<ClipCategory> &sidebarOrder()
{
    static const QList<ClipCategory> order{
        ClipCategory::link, ClipCategory::image, ClipCategory::file,  ClipCategory::code,
        ClipCategory::text, ClipCategory::color, ClipCategory::email, ClipCategory::phone,
        ClipCategory::address, ClipCategory::date, ClipCategory::number,
    };
    return order;
}

QString rawValue(ClipCategory c)
{
    return QString::fromUtf16(row(c).raw);
}

std::optional<ClipCategory> fromRawValue(const QString &value)
{
    return enumtable::fromRaw(kRows, value);
}

QString title(ClipCategory c)
{
    return QString::fromUtf16(row(c).title);
}

QString symbol(ClipCategory c)
{
    return QString::fromUtf16(row(c).symbol);
}

} // namespace mirvane::clipcategory
