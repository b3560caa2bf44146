/*
 * Lists the stored clips as one-line previews under a search field and pastes the chosen one. A
 * change of the search text or of the store runs the same full rebuild, which reads the history
 * again and selects the first row. Rows keep only the clip's id, so pasting looks the clip up in
 * the store at that moment.
 */
#include "App/HistoryListStandIn.h"

#include "App/AppController.h"
#include "Models/SecretDetector.h"
#include "Services/HistoryStore.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>


namespace mirvane {

namespace {
QString previewOf(const ClipItem &item, bool mask)
{
    if (item.kind == ClipItem::Kind::image)
        return item.note.value_or(QStringLiteral("Image"));
    const QString text = item.text.value_or(QString());
    if (item.secretKind && mask)
        return secretdetector::mask(text, *item.secretKind);
    // Cutting before simplified() bounds the work on a huge clip: of 5000 characters only the
    // first 300 are looked at, and line breaks among them become spaces.
    return text.left(300).simplified();
}
} // namespace

HistoryListStandIn::HistoryListStandIn(AppController &app, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_onClose(std::move(onClose))
{
    auto *layout = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_list = new QListWidget(this);
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_search);
    layout->addWidget(m_list);
    setFocusProxy(m_search);

    connect(m_search, &QLineEdit::textChanged, this, &HistoryListStandIn::reload);
    connect(m_search, &QLineEdit::returnPressed, this, &HistoryListStandIn::pasteCurrent);
    connect(m_list, &QListWidget::itemActivated, this, &HistoryListStandIn::pasteCurrent);
    connect(&m_app.store(), &HistoryStore::itemsChanged, this, &HistoryListStandIn::reload);
    reload();
}

void HistoryListStandIn::reload()
{
    const QList<ClipItem> items = m_app.store().recent();
    const QString needle = m_search->text().trimmed();
    const bool mask = m_app.maskSecrets();
    m_list->clear();
    for (const ClipItem &item : items) {
        const QString preview = previewOf(item, mask);
        // With a search text, a detected secret is left out even when masking is off. Other clips
        // match on their preview alone, so a word after character 300 is not found.
        if (!needle.isEmpty() && (item.secretKind || !preview.contains(needle, Qt::CaseInsensitive)))
            continue;
        auto *row = new QListWidgetItem(preview.isEmpty() ? QStringLiteral(" ") : preview, m_list);
        row->setData(Qt::UserRole, item.id);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

void HistoryListStandIn::pasteCurrent()
{
    QListWidgetItem *row = m_list->currentItem();
    if (!row)
        return;
    // The clip may have left the store since the row was made; then nothing is pasted.
    if (const auto item = m_app.store().item(row->data(Qt::UserRole).toUuid()))
        m_app.paste(*item, PasteOrigin::panel);
}

void HistoryListStandIn::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_onClose)
            m_onClose();
        return;
    case Qt::Key_Down:
    case Qt::Key_Up:
        // The search field holds the focus and leaves Up and Down unhandled, so they arrive here
        // and are passed on to move the list's current row.
        QCoreApplication::sendEvent(m_list, event);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace mirvane
