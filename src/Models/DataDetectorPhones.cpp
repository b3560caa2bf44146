// Phone numbers through libphonenumber's matcher.
//
// The matcher accepts a number when it is valid for its country: written with
// an international prefix ("+44 20 7946 0958", "+1 (415) 555-0132") for any
// country, or written nationally ("(650) 253-0000") for the default region.
// The default region is the territory of the user's locale, "US" when the
// locale names none. Offsets come back from the library in UTF-8 bytes and are
// turned into UTF-16 units here.

#include "Models/DataDetector.h"

#include <QByteArray>
#include <QLocale>

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <climits>

namespace mirvane::datadetector {
namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

// Maps UTF-8 byte offsets of a text, visited in increasing order, to UTF-16 offsets.
class Utf8ToUtf16 {
public:
    explicit Utf8ToUtf16(const QByteArray &utf8) : m_utf8(utf8) {}

    qsizetype map(qsizetype byteOffset)
    {
        byteOffset = qBound(qsizetype(0), byteOffset, m_utf8.size());
        while (m_byte < byteOffset) {
            const auto lead = static_cast<unsigned char>(m_utf8.at(m_byte));
            const int width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            m_byte += width;
            m_utf16 += width == 4 ? 2 : 1; // four-byte sequences are surrogate pairs
        }
        return m_utf16;
    }

private:
    const QByteArray &m_utf8;
    qsizetype m_byte = 0;
    qsizetype m_utf16 = 0;
};

} // namespace

QString defaultPhoneRegion()
{
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return QStringLiteral("US");
    const QString code = QLocale::territoryToCode(territory);
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    if (code.size() != 2 || util.GetCountryCodeForRegion(code.toStdString()) == 0)
        return QStringLiteral("US");
    return code;
}

QList<Match> phoneNumbers(const QString &text, const QString &regionCode)
{
    QList<Match> out;
    if (text.isEmpty())
        return out;
    // QString::toUtf8 writes every lone surrogate as one replacement
    // character, so UTF-16 offsets stay aligned with the bytes.
    const QByteArray utf8 = text.toUtf8();
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    PhoneNumberMatcher matcher(util, std::string(utf8.constData(), size_t(utf8.size())), regionCode.toStdString(),
                               PhoneNumberMatcher::VALID, INT_MAX);
    Utf8ToUtf16 offsets(utf8);
    while (matcher.HasNext()) {
        PhoneNumberMatch found;
        if (!matcher.Next(&found))
            break;
        Match m;
        m.start = offsets.map(found.start());
        m.length = offsets.map(qsizetype(found.start()) + found.length()) - m.start;
        out.append(m);
    }
    return out;
}

QList<Match> phoneNumbers(const QString &text)
{
    static const QString region = defaultPhoneRegion();
    return phoneNumbers(text, region);
}

} // namespace mirvane::datadetector
