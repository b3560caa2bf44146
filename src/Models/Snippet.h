#pragma once

#include "Support/LocaleDates.h"
#include "Support/Timestamp.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace mirvane {

// A reusable text of a board. Its body may hold placeholders such as
// "{customer_name}", filled in when the snippet is pasted.
struct Snippet {
    QUuid id;
    QString title;
    QString body;

    bool operator==(const Snippet &) const = default;

    // A snippet with a new random id.
    static Snippet make(const QString &title, const QString &body);

    // The placeholder names of a text in the order they first appear, each
    // once: "{name}" where name is [a-z_][a-z0-9_]*.
    static QStringList variables(const QString &text);
    // Filled by the program itself: "date", "time" and "weekday".
    static const QSet<QString> &automaticVariables();

    QStringList variables() const { return variables(body); }
    // The placeholders the user is asked for: variables() less the automatic ones.
    QStringList promptVariables() const;

    // The body with each placeholder that has a value replaced, in the order
    // of variables(): a non-empty value from `values` wins, else the automatic
    // value for date, time and weekday; a placeholder without a value stays.
    QString filled(const QHash<QString, QString> &values, Timestamp now,
                   const localedates::Context &context = localedates::Context::current()) const;

    QJsonObject toJson() const;
    static std::optional<Snippet> fromJson(const QJsonValue &value);
};

// A named group of snippets. A board with a teamBoardID comes from the team
// and is shown read-only; boards made on this computer never carry one.
struct Board {
    QUuid id;
    QString name;
    QString icon;
    QList<Snippet> snippets;
    std::optional<qint64> teamBoardID;

    bool operator==(const Board &) const = default;

    bool isTeamBoard() const { return teamBoardID.has_value(); }

    QJsonObject toJson() const;
    static std::optional<Board> fromJson(const QJsonValue &value);

    // The boards file: a compact JSON array of boards ("\/" escaped), and its
    // strict reader (any malformed board spoils the whole file).
    static QByteArray encodeList(const QList<Board> &boards);
    static std::optional<QList<Board>> decodeList(const QByteArray &bytes);
};

size_t qHash(const Snippet &snippet, size_t seed = 0);
size_t qHash(const Board &board, size_t seed = 0);

// The starter boards offered by the sidebar's template menu: built once per
// process with random ids, never stored themselves.
namespace BoardTemplates {
const Board &support();
const Board &dev();
const Board &sales();
// support, dev, sales.
const QList<Board> &all();
} // namespace BoardTemplates

} // namespace mirvane
