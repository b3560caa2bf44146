#pragma once

#include "Models/ClipCategory.h"
#include "Support/Timestamp.h"
#include "Support/UserCalendar.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirvane {

// The parsed form of a history search text: free words plus the filters the
// small query language recognises ("links from safari yesterday #invoice
// secrets"), and one display chip per recognised term.
struct SmartQuery {
    // Free words as typed, joined with single spaces.
    QString text;
    std::optional<ClipCategory> category;
    // Created at or after.
    std::optional<Timestamp> since;
    // Created before (exclusive).
    std::optional<Timestamp> until;
    // Lower-cased source term.
    std::optional<QString> source;
    // Lower-cased tags without "#", in input order, duplicates kept.
    QStringList tags;
    bool secretsOnly = false;
    // Display captions of the recognised terms; never parsed back.
    QStringList chips;

    bool operator==(const SmartQuery &) const = default;

    // The free words: `text` split at white space, empty pieces dropped.
    QStringList words() const;

    // Every clip this query finds, `wider` finds too: the same filters, and
    // each of its free words inside one of this query's (letter case aside),
    // as when a character is typed at the end of a word. Results of `wider`
    // can then be searched instead of the whole history.
    bool narrows(const SmartQuery &wider) const;
    // Never fails: words the language does not know become free words.
    static SmartQuery parse(const QString &text, Timestamp now, const UserCalendar &calendar);

    // The 33 lower-case category words ("links", "images", "code" …).
    static const QHash<QString, ClipCategory> &categoryWords();
};

} // namespace mirvane
