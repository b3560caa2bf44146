#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QUrl>

// Finds links, phone numbers, postal addresses and dates inside free text.
// Each finder returns its matches in text order with UTF-16 offsets.
namespace mirvane::datadetector {

struct Match {
    qsizetype start = 0;   // UTF-16 offset of the first unit
    qsizetype length = 0;  // in UTF-16 units
    QUrl url;              // links only: the address the match stands for
                           // (a bare host gets "http://", an e-mail "mailto:")
};

QList<Match> links(const QString &text);
// The same links in order, handed to visit until it returns false; the text
// is read no further than the last one visited.
void forEachLink(const QString &text, const std::function<bool(const Match &)> &visit);
QList<Match> phoneNumbers(const QString &text);
// Phone numbers written nationally are read as numbers of regionCode (ISO
// 3166 two-letter code); numbers with an international prefix are found for any
// country.
QList<Match> phoneNumbers(const QString &text, const QString &regionCode);
// The region phoneNumbers(text) uses: the territory of the user's locale,
// "US" when the locale names none.
QString defaultPhoneRegion();
QList<Match> addresses(const QString &text);
QList<Match> dates(const QString &text);

} // namespace mirvane::datadetector
