/*
 * Names what the panel shows: a kind and, for some kinds, one payload value such as a tag or a
 * board id. The factory functions set the kind together with the one field that belongs to it and
 * leave the others at their defaults, and equality compares just that field. Code that reads a
 * payload therefore has to look at the kind first.
 */
#pragma once

#include "Models/ClipCategory.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <optional>

namespace mirvane {

// The slice of the history the panel shows. Values live only in memory.
struct SidebarSection {
    enum class Case { all, active, pinned, shared, category, tag, board, teamBoard };

    Case kind = Case::all;
    // Empty stands for the shared section without a particular role, which is not equal to one
    // with a role.
    std::optional<qint64> roleID; // shared
    ClipCategory categoryValue = ClipCategory::text; // category
    QString tag; // tag
    QUuid boardID; // board
    qint64 teamBoardID = 0; // teamBoard

    static SidebarSection of(Case kind)
    {
        SidebarSection s;
        s.kind = kind;
        return s;
    }
    static SidebarSection all() { return {}; }
    static SidebarSection active() { return of(Case::active); }
    static SidebarSection pinned() { return of(Case::pinned); }
    static SidebarSection shared(std::optional<qint64> role = std::nullopt)
    {
        SidebarSection s = of(Case::shared);
        s.roleID = role;
        return s;
    }
    static SidebarSection ofCategory(ClipCategory c)
    {
        SidebarSection s = of(Case::category);
        s.categoryValue = c;
        return s;
    }
    static SidebarSection ofTag(const QString &t)
    {
        SidebarSection s = of(Case::tag);
        s.tag = t;
        return s;
    }
    static SidebarSection board(const QUuid &id)
    {
        SidebarSection s = of(Case::board);
        s.boardID = id;
        return s;
    }
    static SidebarSection teamBoard(qint64 id)
    {
        SidebarSection s = of(Case::teamBoard);
        s.teamBoardID = id;
        return s;
    }

    bool isBoard() const { return kind == Case::board || kind == Case::teamBoard; }
    std::optional<ClipCategory> category() const
    {
        // For other kinds the field still holds its default, text, so this gives nothing instead
        // of a misleading value.
        return kind == Case::category ? std::optional(categoryValue) : std::nullopt;
    }

    // Same case and equal payload; the unused payload fields do not count.
    friend bool operator==(const SidebarSection &a, const SidebarSection &b)
    {
        if (a.kind != b.kind)
            return false;
        switch (a.kind) {
        case Case::shared:
            return a.roleID == b.roleID;
        case Case::category:
            return a.categoryValue == b.categoryValue;
        case Case::tag:
            return a.tag == b.tag;
        case Case::board:
            return a.boardID == b.boardID;
        case Case::teamBoard:
            return a.teamBoardID == b.teamBoardID;
        // The kinds all, active and pinned carry no payload. A new kind with one needs its own
        // case above, or two different values would compare equal.
        default:
            return true;
        }
    }
};

} // namespace mirvane
