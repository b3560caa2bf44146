/*
 * Shows the switcher session as a plain text list in a window that takes no input. Each change of
 * the model, even a mere move of the selection, makes reload() rebuild all rows through rowText()
 * and select the model's current one, so the panel keeps no session state of its own.
 */
#include "Views/SwitcherPanel.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace mirvane {

namespace {

// Counted in QString units, before the ellipsis is added: a text of 250 becomes 200 plus one.
constexpr int kMaxRowLength = 200;

} // namespace

SwitcherPanel::SwitcherPanel(SwitcherModel &model, QWidget *parent)
    : GlassWindow(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                          | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
    , m_model(model)
    , m_list(new QListWidget(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(contentWidth, contentHeight);
    setWindowTitle(QStringLiteral("Mirvane"));
    setAnimated(true);
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; color: rgba(255,255,255,240);"
                                 " font-size: 15px; }"
                                 "QListWidget::item { padding: 8px 14px; border-radius: 8px; }"
                                 "QListWidget::item:selected { background: rgba(255,255,255,46); }"));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(m_list);
    connect(&m_model, &SwitcherModel::changed, this, &SwitcherPanel::reload);
    // Fills the list from the model's present state, as the connection only brings later changes.
    reload();
}

// Makes one line for a clip by its kind. Files are listed by name only, so /tmp/a.png and
// /tmp/b.txt give "a.png, b.txt".
QString SwitcherPanel::rowText(const ClipItem &item)
{
    switch (item.kind) {
    case ClipItem::Kind::image:
        return QStringLiteral("Image");
    case ClipItem::Kind::file: {
        QStringList names;
        for (const QString &path : item.filePaths.value_or(QStringList{}))
            names << QFileInfo(path).fileName();
        return names.isEmpty() ? QStringLiteral("Files") : names.join(QStringLiteral(", "));
    }
    case ClipItem::Kind::text:
        break;
    }
    // Checked before the text is read. The mask has a fixed length, so it does not show how long
    // the secret is.
    if (item.secretKind)
        return QStringLiteral("••••••••");
    // simplified() turns line breaks and runs of spaces into single spaces, which keeps the clip
    // on one row.
    QString text = item.text.value_or(QString()).simplified();
    if (text.size() > kMaxRowLength)
        text = text.left(kMaxRowLength) + QStringLiteral("…");
    return text;
}

void SwitcherPanel::reload()
{
    m_list->clear();
    for (const ClipItem &item : m_model.items()) {
        // The item adds itself to the list, which owns it; clear() deletes it at the next reload.
        // Rows follow the model's order, so the selected index is also the row number.
        new QListWidgetItem(rowText(item), m_list);
    }
    if (m_model.selectedItem()) {
        m_list->setCurrentRow(m_model.selectedIndex());
        m_list->scrollToItem(m_list->currentItem());
    }
}

void SwitcherPanel::positionCentered()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        const auto screens = QGuiApplication::screens();
        // With no screen at all the window keeps its position, and showCentered() still shows it.
        if (screens.isEmpty())
            return;
        screen = screens.first();
    }
    const QRect area = screen->availableGeometry();
    move(area.center().x() - width() / 2, area.center().y() - height() / 2);
}

void SwitcherPanel::showCentered()
{
    positionCentered();
    show();
    raise();
}

} // namespace mirvane
