/*
 * Builds the window for sharing clips with devices on the local network, and the controller that
 * opens it and brings it forward. The panel's controls write straight to NearbyService; its
 * changed signal runs refresh(), which reads the service back into the controls, rebuilds the
 * device lists and swaps the prompt card. The panel itself remembers little more than which device
 * is being paired and which prompt is showing. The controller creates the panel at the first show
 * and, through onPromptsChanged, keeps it above other windows while a prompt waits. Its destructor
 * still writes to the service, so the service must outlive it.
 */
#include "Views/Nearby/NearbyWindow.h"

#include "Support/Graphemes.h"
#include "Views/Detail/DetailPaneParts.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

namespace mirvane {

namespace {

// The Nearby window's widget styles; the background is the shared glass.
const char *const panelStyle = R"(
QLabel { color: #f4f2ff; }
QLabel[role="secondary"] { color: #b8b2d9; }
QLabel[role="tertiary"] { color: #7d77a3; }
QLabel[role="title"] { font-size: 19px; font-weight: 800; }
QLabel[role="section"] { color: #7d77a3; font-size: 10px; font-weight: bold; letter-spacing: 0.8px; }
QLabel[role="error"] { color: #fca5a5; }
QWidget[role="errorRow"] { background: rgba(127, 29, 29, 89); border-radius: 10px; }
QWidget[role="row"] { background: rgba(255, 255, 255, 14); border: 1px solid rgba(139, 92, 246, 90); border-radius: 14px; }
QWidget[role="row"][paired="true"] { border-color: rgba(34, 211, 238, 110); }
QWidget[role="pairedRow"] { background: rgba(255, 255, 255, 10); border-radius: 10px; }
QWidget[role="empty"] { background: rgba(255, 255, 255, 10); border: 1px dashed rgba(255, 255, 255, 40); border-radius: 16px; }
QLineEdit { background: rgba(255, 255, 255, 13); color: #f4f2ff; border: 1px solid rgba(255, 255, 255, 40);
            border-radius: 12px; padding: 8px 12px; font-size: 13px; }
QCheckBox { color: #b8b2d9; }
QPushButton { color: #f4f2ff; background: rgba(255, 255, 255, 24); border: 1px solid rgba(255, 255, 255, 40);
              border-radius: 13px; padding: 5px 14px; font-weight: 600; }
QPushButton[prominent="true"] { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #8b5cf6, stop:1 #22d3ee);
                                border: none; }
QPushButton[destructive="true"] { color: #fca5a5; border-color: rgba(252, 165, 165, 90); }
QPushButton[flat="true"] { background: transparent; border: none; padding: 0; }
#dim { background: rgba(0, 0, 0, 140); }
#card { background: rgba(20, 13, 56, 245); border: 1px solid rgba(139, 92, 246, 178); border-radius: 22px; }
QLabel#code { color: #a78bfa; font-size: 40px; font-weight: 900; font-family: monospace; letter-spacing: 4px; }
QLabel#preview { background: rgba(0, 0, 0, 77); border-radius: 10px; padding: 12px; font-size: 12.5px; }
)";

// Makes a label holding a symbol drawn for the application's device pixel ratio. Its own style
// sheet turns background and border off; a caller that wants a circle or a badge behind the symbol
// replaces that sheet as a whole.
QLabel *symbol(const QString &name, const QColor &color, qreal size)
{
    auto *l = new QLabel;
    l->setPixmap(symbols::pixmap(name, color, size, qApp->devicePixelRatio()));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return l;
}

QLabel *label(const QString &text, const char *role = nullptr, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    // Names, hosts and clip texts come from other devices: never rich text.
    l->setTextFormat(Qt::PlainText);
    // The role picks the matching QLabel[role=...] rule in panelStyle; without one the label keeps
    // the plain text colour.
    if (role)
        l->setProperty("role", QString::fromLatin1(role));
    return l;
}

QPushButton *button(const QString &text, const char *flag = nullptr)
{
    auto *b = new QPushButton(text);
    // The flag names a property that panelStyle selects on, such as prominent or destructive. flat
    // is also a built-in property of QPushButton.
    if (flag)
        b->setProperty(flag, true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A device's symbol on a circle, in the row's colour.
QLabel *deviceIcon(const NearbyPeer &peer, const QColor &color, int side, int symbolSize)
{
    QLabel *icon = symbol(platformSymbol(peer), color, symbolSize);
    // The name and the property keep the choice of symbol readable on the widget, which the pixmap
    // alone would not.
    icon->setObjectName(QStringLiteral("platformSymbol"));
    icon->setProperty("symbol", platformSymbol(peer));
    icon->setFixedSize(side, side);
    return icon;
}

QString platformWord(const NearbyPeer &peer)
{
    // Copies of this program say "linux"; other words name their own platform.
    if (peer.platform == QLatin1String("windows"))
        return QStringLiteral("Windows");
    if (peer.platform == QLatin1String("mac"))
        return QStringLiteral("Mac");
    // Also the answer for a platform word that is empty or not known here.
    return QStringLiteral("Linux");
}

void clearLayout(QLayout *layout)
{
    // takeAt() hands the item over, so it is deleted here. Deleting an item does not delete its
    // widget, and deleting an inner layout would leave that layout's widgets behind, hence the two
    // branches; a spacer matches neither and just goes.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

} // namespace

// Builds the parts that stay for the panel's whole life. The device lists, the error text and the
// prompt card are filled in by refresh(), which also sets the two switches and the name.
NearbyPanel::NearbyPanel(NearbyService &service, std::function<void(const NearbyPeer &)> onSend, QWidget *parent)
    : QWidget(parent), m_service(service), m_onSend(std::move(onSend))
{
    setObjectName(QStringLiteral("nearbyPanel"));
    setStyle(Theme::widgetStyle());
    setStyleSheet(QString::fromLatin1(panelStyle));
    setWindowTitle(QStringLiteral("Nearby"));
    setFixedSize(460, 600);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(16);

    // 1. Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *badge = symbol(QStringLiteral("dot.radiowaves.left.and.right"), Qt::white, 18);
    badge->setFixedSize(38, 38);
    // Replaces the transparent style that symbol() gave the label.
    badge->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #8b5cf6, "
                                        "stop:1 #22d3ee); border-radius: 11px; font-weight: bold;"));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(QStringLiteral("Nearby"), "title"));
    titles->addWidget(label(QStringLiteral("Share with devices on this network"), "secondary"));
    m_enabled = new QCheckBox;
    // The box has no text of its own, so a screen reader needs this name.
    m_enabled->setAccessibleName(QStringLiteral("Allow nearby sharing on this network"));
    // toggled also fires when code changes the box, which is why refresh() blocks its signals.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_service.setEnabled(on); });
    header->addWidget(badge);
    header->addLayout(titles);
    header->addStretch();
    header->addWidget(m_enabled);
    root->addLayout(header);

    // 2. Device name, written at every keystroke.
    m_name = new QLineEdit;
    m_name->setPlaceholderText(QStringLiteral("This device's name"));
    // textEdited reports the user's typing but not setText(), so refresh() can fill the field
    // without writing back to the service.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) { m_service.setDeviceName(text); });
    root->addWidget(m_name);

    // 3. Error row.
    m_errorRow = new QWidget;
    m_errorRow->setProperty("role", QStringLiteral("errorRow"));
    // Has this plain widget paint the background that its role's rule in panelStyle gives it.
    m_errorRow->setAttribute(Qt::WA_StyledBackground);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(10, 10, 10, 10);
    errorLayout->setSpacing(8);
    auto *warn = symbol(QStringLiteral("exclamationmark.triangle.fill"), Theme::color(0xFCA5A5), 13);
    m_errorText = label(QString(), "error");
    m_errorText->setWordWrap(true);
    auto *dismiss = button(QStringLiteral("✕"), "flat");
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    // This just clears the error in the service; hiding the row is left to refresh().
    connect(dismiss, &QPushButton::clicked, this, [this] { m_service.setLastError(std::nullopt); });
    errorLayout->addWidget(warn, 0, Qt::AlignTop);
    errorLayout->addWidget(m_errorText, 1);
    errorLayout->addWidget(dismiss, 0, Qt::AlignTop);
    root->addWidget(m_errorRow);

    // 4.-6. Devices on the network and paired devices.
    m_lists = new QVBoxLayout;
    m_lists->setSpacing(10);
    root->addLayout(m_lists);
    root->addStretch();

    // 8.-9. Auto-accept switch and footnote.
    m_autoAccept = new QCheckBox(QStringLiteral("Accept clips from paired devices automatically"));
    connect(m_autoAccept, &QCheckBox::toggled, this, [this](bool on) { m_service.setAutoAcceptFromPaired(on); });
    root->addWidget(m_autoAccept);
    auto *foot = label(
        QStringLiteral("Clips travel directly over your local network, end-to-end encrypted. No account or cloud."),
        "tertiary");
    foot->setWordWrap(true);
    root->addWidget(foot);

    // Connected once the controls exist, because refresh() uses them. The direct call after it
    // shows the state the service already has.
    connect(&m_service, &NearbyService::changed, this, &NearbyPanel::refresh);
    refresh();
}

void NearbyPanel::refresh()
{
    {
        // Without the blocker setChecked() would emit toggled and write the value straight back to
        // the service.
        const QSignalBlocker block(m_enabled);
        m_enabled->setChecked(m_service.isEnabled());
    }
    // While the user types, the service already has the same text. Skipping an equal text keeps
    // the cursor where it is, since setText() would move it to the end.
    if (m_name->text() != m_service.deviceName())
        m_name->setText(m_service.deviceName());
    {
        const QSignalBlocker block(m_autoAccept);
        m_autoAccept->setChecked(m_service.autoAcceptFromPaired());
    }
    m_errorRow->setVisible(m_service.lastError().has_value());
    m_errorText->setText(m_service.lastError().value_or(QString()));
    // The lists are made anew at each refresh, while rebuildPrompt() keeps a card whose prompt has
    // not changed.
    rebuildLists();
    rebuildPrompt();
    // Rows made just now must stay under the dimmed prompt.
    if (m_overlay)
        m_overlay->raise();
}

void NearbyPanel::rebuildLists()
{
    clearLayout(m_lists);
    auto *section = label(QStringLiteral("On this network").toUpper(), "section");
    m_lists->addWidget(section);
    // Three cases: sharing is off, it is on with nobody found, or there are devices to list. Just
    // the last one needs a scroll area.
    if (!m_service.isEnabled()) {
        m_lists->addWidget(emptyState(QStringLiteral("Nearby sharing is off. Turn it on to see other devices.")));
    } else if (m_service.peers().isEmpty()) {
        m_lists->addWidget(emptyState(QStringLiteral("Open Mirvane on another computer on this network.")));
    } else {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->verticalScrollBar()->setStyleSheet(Theme::thinScrollBarStyle());
        scroll->setWidgetResizable(true);
        // Makes the content widget inside the viewport transparent, so the panel's glass shows
        // between the rows.
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto *content = new QWidget;
        auto *rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        for (const NearbyPeer &peer : m_service.peers())
            rows->addWidget(peerRow(peer));
        scroll->setWidget(content);
        scroll->setMaximumHeight(260);
        // The list is as high as its rows up to 260 pixels and scrolls beyond that. If rows were
        // 64 pixels high, one would ask for 64, while eight with their gaps would need 582 and get
        // 260.
        scroll->setMinimumHeight(std::min(260, content->sizeHint().height()));
        m_lists->addWidget(scroll);
    }
    // Does not depend on the switch: paired devices are listed, and can be unpaired, while sharing
    // is off too.
    if (!m_service.pairedPeers().isEmpty()) {
        m_lists->addSpacing(6);
        m_lists->addWidget(label(QStringLiteral("Paired devices").toUpper(), "section"));
        for (const NearbyPeer &peer : m_service.pairedPeers())
            m_lists->addWidget(pairedRow(peer));
    }
}

// Makes the dashed box that stands in for the device list, with a centred message that wraps.
QWidget *NearbyPanel::emptyState(const QString &text)
{
    auto *box = new QWidget;
    box->setProperty("role", QStringLiteral("empty"));
    box->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 26, 16, 26);
    auto *l = label(text, "secondary");
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    layout->addWidget(l);
    return box;
}

QWidget *NearbyPanel::peerRow(const NearbyPeer &peer)
{
    auto *row = new QWidget;
    row->setProperty("role", QStringLiteral("row"));
    // Selects the rule in panelStyle that gives a paired device's row its own border colour.
    row->setProperty("paired", peer.isPaired);
    row->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    QLabel *icon = deviceIcon(peer, peer.isPaired ? Theme::accentEnd() : Theme::textSecondary(), 36, 18);
    icon->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 18); border: none; border-radius: 18px;"));
    layout->addWidget(icon);
    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    auto *name = label(peer.name);
    name->setStyleSheet(QStringLiteral("font-size: 13.5px; font-weight: 600; border: none; background: transparent;"));
    // Reads "✓ Paired" or the platform's name, followed by the host.
    auto *detail = label((peer.isPaired ? QStringLiteral("✓ Paired") : platformWord(peer)) + QStringLiteral("  ")
                             + peer.host,
                         "secondary");
    detail->setStyleSheet(peer.isPaired ? QStringLiteral("color: #4ADE80; border: none; background: transparent;")
                                        : QStringLiteral("border: none; background: transparent;"));
    text->addWidget(name);
    text->addWidget(detail);
    layout->addLayout(text, 1);
    // m_busyPeerID is empty when no pairing runs and then equals no id. The row being paired shows
    // a spinner in place of its button, so it cannot be started a second time from there.
    if (m_busyPeerID == peer.id) {
        auto *spinner = new Spinner(18);
        spinner->setObjectName(QStringLiteral("pairingSpinner"));
        layout->addWidget(spinner);
    } else if (peer.isPaired) {
        auto *send = button(QStringLiteral("Send"));
        // The peer is copied into the lambda, because the reference is not guaranteed to last
        // until the click. m_onSend is called without a check, so the panel must be given a
        // callable function.
        connect(send, &QPushButton::clicked, this, [this, peer] { m_onSend(peer); });
        layout->addWidget(send);
    } else {
        auto *pairButton = button(QStringLiteral("Pair"));
        connect(pairButton, &QPushButton::clicked, this, [this, peer] { pair(peer); });
        layout->addWidget(pairButton);
    }
    return row;
}

QWidget *NearbyPanel::pairedRow(const NearbyPeer &peer)
{
    auto *row = new QWidget;
    row->setProperty("role", QStringLiteral("pairedRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);
    layout->addWidget(deviceIcon(peer, Theme::textSecondary(), 18, 14));
    layout->addWidget(label(peer.name));
    auto *dot = new QLabel;
    dot->setFixedSize(6, 6);
    // Green when the device has a host, grey when its host is empty.
    dot->setStyleSheet(QStringLiteral("border-radius: 3px; background: %1;")
                           .arg(peer.host.isEmpty() ? QStringLiteral("#7d77a3") : QStringLiteral("#4ADE80")));
    layout->addWidget(dot);
    layout->addStretch();
    auto *unpair = button(QStringLiteral("Unpair"), "flat");
    unpair->setStyleSheet(QStringLiteral("color: #FCA5A5; font-weight: 600;"));
    // The id is all that unpairing needs, so it alone is copied into the lambda.
    connect(unpair, &QPushButton::clicked, this, [this, id = peer.id] { m_service.unpair(id); });
    layout->addWidget(unpair);
    return row;
}

void NearbyPanel::pair(const NearbyPeer &peer)
{
    // Set before the service is called, so that a callback arriving at once clears it and is not
    // overwritten afterwards.
    m_busyPeerID = peer.id;
    // This replaces the row whose button was just clicked. peer refers to the copy inside that
    // button's lambda and is still needed below, so clearLayout() must go on using deleteLater().
    rebuildLists();
    // The answer can come after the panel is gone; the callback then does nothing.
    QPointer<NearbyPanel> self(this);
    m_service.pair(peer, [self](std::optional<NearbyFailure> failure) {
        if (!self)
            return;
        // A rejected pairing is an ordinary answer and shows no error; other failures go to the
        // error row.
        if (failure && !failure->is(NearbyError::pairingRejected()))
            self->m_service.setLastError(failure->description());
        // Cleared before the refresh, so the rebuilt row gets its button back in place of the
        // spinner.
        self->m_busyPeerID.reset();
        self->refresh();
    });
}

// --- prompt cards ---------------------------------------------------------------

void NearbyPanel::rebuildPrompt()
{
    const auto &pairing = m_service.pairingPrompt();
    const auto &incoming = m_service.incomingPrompt();
    // The key stands for what the card shows, and a pairing goes before an incoming clip. With id
    // 7 it is "7", then "7w" once confirmed here, which rebuilds the card with its waiting text,
    // and an empty key means no prompt.
    const QString key = pairing ? pairing->id + (pairing->waiting ? u"w" : u"")
                                : (incoming ? incoming->id : QString());
    // Changes that do not concern the prompt leave the card alone, along with its buttons and
    // their focus.
    if (key == m_shownPromptKey)
        return;
    m_shownPromptKey = key;
    delete m_overlay;
    m_overlay = nullptr;
    if (key.isEmpty())
        return;
    // Covers the whole panel, so the controls beneath cannot be clicked while a prompt waits. It
    // is not part of the root layout, so its geometry is set by hand here and in resizeEvent().
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("dim"));
    m_overlay->setAttribute(Qt::WA_StyledBackground);
    m_overlay->setGeometry(rect());
    auto *layout = new QVBoxLayout(m_overlay);
    // A non-empty key without a pairing can only have come from the incoming prompt, so that one
    // is set here.
    layout->addWidget(pairing ? pairingCard(*pairing) : incomingCard(*incoming), 0, Qt::AlignCenter);
    // A child added to a window that is already visible stays hidden until it is shown.
    m_overlay->show();
    m_overlay->raise();
}

void NearbyPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    GlassStyle style;
    style.composited = false;
    paintGlassBackground(painter, rect(), style);
}

void NearbyPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

namespace {

// Makes the empty card that both prompts share and sets content to its layout for the caller to
// fill. The card owns the layout and the shadow, and its fixed width less the margins leaves 340 -
// 48 = 292 pixels for the content.
QWidget *cardFrame(QVBoxLayout *&content)
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(340);
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(139, 92, 246, 115));
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 10);
    card->setGraphicsEffect(shadow);
    content = new QVBoxLayout(card);
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(12);
    return card;
}

QLabel *centred(QLabel *l)
{
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    // Appended to what the label already has. setStyleSheet() replaces the whole sheet, so callers
    // that add a font afterwards must append in the same way or lose the transparent background.
    l->setStyleSheet(l->styleSheet() + QStringLiteral("background: transparent; border: none;"));
    return l;
}

} // namespace

QWidget *NearbyPanel::pairingCard(const NearbyPairingPrompt &prompt)
{
    QVBoxLayout *content = nullptr;
    QWidget *card = cardFrame(content);
    auto *icon = symbol(QStringLiteral("lock.shield.fill"), Theme::accentStart(), 30);
    content->addWidget(icon);
    auto *title = centred(label(QStringLiteral("Pair with %1?").arg(prompt.peerName)));
    title->setStyleSheet(title->styleSheet() + QStringLiteral("font-size: 17px; font-weight: bold;"));
    content->addWidget(title);
    auto *code = centred(label(prompt.code));
    // Selects the large monospace rule for the pairing code in panelStyle.
    code->setObjectName(QStringLiteral("code"));
    content->addWidget(code);
    content->addWidget(centred(label(QStringLiteral("Check that the same code is showing on the other device."),
                                     "secondary")));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    if (prompt.waiting) {
        // Confirmed here; the code stays until the other device answers.
        buttons->addWidget(centred(label(QStringLiteral("Waiting…"), "secondary")));
    } else {
        auto *cancel = button(QStringLiteral("Cancel"));
        auto *match = button(QStringLiteral("Codes Match"), "prominent");
        // Escape refuses and Return confirms. The shortcuts belong to the buttons, so they are
        // absent once the card shows its waiting text.
        cancel->setShortcut(Qt::Key_Escape);
        match->setDefault(true);
        match->setShortcut(Qt::Key_Return);
        // The click just passes the answer on. The card changes or goes when the service's prompt
        // does and refresh() runs.
        connect(cancel, &QPushButton::clicked, this, [this] { m_service.respondToPairing(false); });
        connect(match, &QPushButton::clicked, this, [this] { m_service.respondToPairing(true); });
        buttons->addWidget(cancel);
        buttons->addWidget(match);
    }
    content->addSpacing(4);
    content->addLayout(buttons);
    return card;
}

QWidget *NearbyPanel::incomingCard(const NearbyIncomingPrompt &prompt)
{
    QVBoxLayout *content = nullptr;
    QWidget *card = cardFrame(content);
    auto *icon = symbol(QStringLiteral("tray.and.arrow.down.fill"), Theme::accentStart(), 28);
    content->addWidget(icon);
    auto *title = centred(label(QStringLiteral("%1 sent you a clip").arg(prompt.peerName)));
    title->setStyleSheet(title->styleSheet() + QStringLiteral("font-size: 16px; font-weight: bold;"));
    content->addWidget(title);

    // Stays null unless the payload is marked as an image and its bytes load as PNG; otherwise the
    // text preview below is used.
    QImage image;
    if (prompt.payload.kind == NearbyPayload::Kind::image && prompt.payload.imagePNG)
        image.loadFromData(*prompt.payload.imagePNG, "PNG");
    if (!image.isNull()) {
        auto *preview = new QLabel;
        // Fitted into the card's 292-pixel content width and 140 pixels of height: 1600 x 800
        // becomes 280 x 140. Smaller images are enlarged to fit as well.
        const QPixmap pixmap = QPixmap::fromImage(image.scaled(292, 140, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        preview->setPixmap(pixmap);
        preview->setAlignment(Qt::AlignCenter);
        preview->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        content->addWidget(preview);
    } else {
        // A payload without text gives an empty preview. The limit of 280 keeps a long clip from
        // being laid out in full.
        auto *preview = label(graphemes::prefix(prompt.payload.text.value_or(QString()), 280));
        // Picks the preview rule in panelStyle. Its 12 pixels of padding above and below are the
        // 24 added to the six lines of text further down.
        preview->setObjectName(QStringLiteral("preview"));
        preview->setWordWrap(true);
        preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // At most six lines.
        preview->setMaximumHeight(preview->fontMetrics().lineSpacing() * 6 + 24);
        content->addWidget(preview);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *decline = button(QStringLiteral("Decline"), "destructive");
    auto *accept = button(QStringLiteral("Accept"), "prominent");
    // The same keys as on the pairing card: Escape declines, Return accepts.
    decline->setShortcut(Qt::Key_Escape);
    accept->setDefault(true);
    accept->setShortcut(Qt::Key_Return);
    connect(decline, &QPushButton::clicked, this, [this] { m_service.respondToIncoming(false); });
    connect(accept, &QPushButton::clicked, this, [this] { m_service.respondToIncoming(true); });
    buttons->addWidget(decline);
    buttons->addWidget(accept);
    content->addSpacing(4);
    content->addLayout(buttons);
    return card;
}

QString platformSymbol(const NearbyPeer &peer)
{
    if (peer.platform == QLatin1String("mac"))
        return QStringLiteral("laptopcomputer");
    if (peer.platform == QLatin1String("windows"))
        return QStringLiteral("pc");
    // The fallback for other platform words, matching the one in platformWord().
    return QStringLiteral("desktopcomputer");
}

// --- window controller ---------------------------------------------------------------

NearbyWindowController::NearbyWindowController(NearbyService &service, std::function<void(const NearbyPeer &)> onSend)
    : m_service(service), m_onSend(std::move(onSend))
{
    // The callback lives in the service, so it carries a weak reference to m_alive and does
    // nothing once this controller is gone.
    std::weak_ptr<bool> alive = m_alive;
    // The service holds a single function here, so a second controller on the same service would
    // take the notifications away from the first.
    m_service.onPromptsChanged = [this, alive] {
        if (alive.lock())
            presentPromptsIfNeeded();
    };
}

NearbyWindowController::~NearbyWindowController()
{
    // Cleared before the window is deleted, so no notification can reach a controller that is half
    // torn down.
    m_service.onPromptsChanged = nullptr;
    delete m_window;
}

void NearbyWindowController::show()
{
    if (!m_window) {
        // An ordinary window; it is kept above the others only while a
        // prompt waits (presentPromptsIfNeeded). Closing only hides it.
        m_window = new NearbyPanel(m_service, m_onSend);
        m_window->setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
        // The panel survives being closed and is used again at the next show, so m_window stays
        // valid.
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        closeOnEscape(m_window);
    }
    presentWindow(m_window);
}

bool NearbyWindowController::isKeptAbove() const
{
    if (!m_window)
        return false;
    // Once there is a native window its flags are the ones to read: setKeptAbove() changes them
    // there and leaves the widget's own flags as they were. Before that, the widget's flags are
    // all there is.
    const QWindow *native = m_window->windowHandle();
    return native ? native->flags().testFlag(Qt::WindowStaysOnTopHint)
                  : m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void NearbyWindowController::setKeptAbove(bool above)
{
    // Does nothing without a window or when the state already matches, so repeated notifications
    // do not set the flag again.
    if (!m_window || isKeptAbove() == above)
        return;
    // On the native window: the window manager moves it to or from the
    // "above" layer (_NET_WM_STATE_ABOVE) without unmapping it.
    if (QWindow *native = m_window->windowHandle())
        native->setFlag(Qt::WindowStaysOnTopHint, above);
    else
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, above);
}

void NearbyWindowController::presentPromptsIfNeeded()
{
    // Only a question for the user brings the window forward, above every
    // other window until it is answered or times out; hellos and other
    // changes only redraw it where it is.
    if (m_service.pairingPrompt() || m_service.incomingPrompt()) {
        // The window must be both visible and active to count as shown. One that is open behind
        // others goes through show() to be brought forward, and one not yet created is made there.
        const bool shown = m_window && m_window->isVisible() && m_window->isActiveWindow();
        if (!shown)
            show();
        else
            m_window->raise();
        // After show(), so that there is a window to set the flag on.
        setKeptAbove(true);
    } else {
        // The window stays open and merely gives up its place above the others; if it was never
        // created, this does nothing.
        setKeptAbove(false);
    }
}

} // namespace mirvane
