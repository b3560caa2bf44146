/*
 * Builds the settings window as a tab widget with six scrolling forms, each made by a builder
 * function out of the rows that SettingsTab offers. A row has a reader, kept as a refresher that
 * copies the current state into its control, and often a handler that passes the user's change to
 * a model, to the settings or to a command. SettingsView connects the signals of AppSettings to
 * its refresh(), so a write travels through the settings and comes back as a refresh of all pages.
 * The clipboard model belongs to the window, which applies its pending limit on close or hide. The
 * handlers hold references to the settings, the commands and that model, so the pages must be
 * deleted before these go.
 */
#include "Views/Settings/SettingsView.h"

#include "Services/AppState/AppSettings.h"
#include "Views/Settings/ShortcutRecorder.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace mirvane {

namespace {

const QUrl kAccountPage(QStringLiteral("https://mirvane.example/account"));

// Wheel events over a combo box that has no focus go to the page, so
// scrolling the form never changes a setting.
class WheelGuard final : public QObject {
public:
    using QObject::QObject;
    // Returning true keeps the event from the combo box, and ignore() makes Qt offer it to the
    // parent widgets next, up to the scroll area. Both are needed: an accepted event would end
    // here and the page would not scroll. A focused combo box falls through to false and handles
    // the wheel itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && !widget->hasFocus()) {
                event->ignore();
                return true;
            }
        }
        return false;
    }
};

} // namespace

// One tab: a scrolling grouped form of titled sections. Every control is set
// by a refresher with its signals blocked; only the user's changes reach the
// handlers.
class SettingsTab : public QScrollArea {
public:
    // The page and its layout are created without a parent; setWidget() hands the page to the
    // scroll area, which then deletes it. The wheel guard is a child of the tab, so one guard
    // serves the pickers for the tab's whole life.
    explicit SettingsTab(QWidget *parent = nullptr)
        : QScrollArea(parent)
        , m_page(new QWidget)
        , m_layout(new QVBoxLayout(m_page))
        , m_wheelGuard(new WheelGuard(this))
    {
        m_page->setObjectName(QStringLiteral("settingsPage"));
        // The page follows the width of the viewport, which lets the word-wrapped captions break
        // into lines instead of widening the form.
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        m_layout->setContentsMargins(20, 16, 20, 20);
        m_layout->setSpacing(6);
        setWidget(m_page);
    }

    // The stretch takes the height left over, so a short form stays at the top. Call it once after
    // the last row, because anything added later would land below the stretch.
    void finish() { m_layout->addStretch(1); }

    // Refreshers run in the order they were added. None may register another one while this loop
    // runs, since growing the list would invalidate the iteration.
    void refresh()
    {
        for (const auto &refresher : m_refreshers)
            refresher();
    }

    // Returns the layout inside the new frame, not the frame itself. The frame is the last item of
    // the page layout at that moment, and secretGuardTab relies on this to find it. An empty title
    // gives a frame without a header.
    QVBoxLayout *section(const QString &title)
    {
        if (!title.isEmpty()) {
            auto *header = new QLabel(title);
            header->setFont(Theme::font(13, QFont::DemiBold));
            header->setStyleSheet(QStringLiteral("color: %1; padding-top: 8px;")
                                      .arg(Theme::styleColor(Theme::textSecondary())));
            m_layout->addWidget(header);
        }
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("section"));
        // The rule names the frame by its object name because a style sheet also reaches child
        // widgets, and QLabel is a QFrame: a plain QFrame rule would draw a border around each
        // label in the section.
        box->setStyleSheet(
            QStringLiteral("QFrame#section { background: %1; border: 1px solid %2; border-radius: 10px; }")
                .arg(Theme::styleColor(Theme::surface()), Theme::styleColor(Theme::surfaceStroke())));
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(14, 10, 14, 10);
        inner->setSpacing(6);
        m_layout->addWidget(box);
        return inner;
    }

    // `read` is called on each refresh and `write` only when the box changes by the user's hand.
    // The box keeps no state of its own that matters: the next refresh overwrites it with what
    // `read` returns.
    QCheckBox *toggle(QVBoxLayout *section, const QString &text, std::function<bool()> read,
        std::function<void(bool)> write)
    {
        auto *box = new QCheckBox(text);
        section->addWidget(box);
        m_refreshers << [box, read] {
            // setChecked() emits toggled when the state changes. Without the blocker a refresh
            // would call `write`, and a write that changes a setting would start another refresh.
            const QSignalBlocker block(box);
            box->setChecked(read());
        };
        connect(box, &QCheckBox::toggled, this, [write](bool on) { write(on); });
        return box;
    }

    QLabel *caption(QVBoxLayout *section, const QString &text)
    {
        auto *label = new QLabel(text);
        label->setWordWrap(true);
        label->setFont(Theme::captionFont());
        label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::textSecondary())));
        section->addWidget(label);
        return label;
    }

    // Takes any QLayout, so a button can stand in a section or in a horizontal row. `action` is
    // called unchecked, and calling an empty std::function throws, so callers wrap commands that
    // may be empty.
    QPushButton *button(QLayout *section, const QString &text, std::function<void()> action)
    {
        auto *b = new QPushButton(text);
        b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        section->addWidget(b);
        connect(b, &QPushButton::clicked, this, [action] { action(); });
        return b;
    }

    // A stepper: its title with the value, and − and + buttons.
    void stepper(QVBoxLayout *section, std::function<QString()> title, std::function<void(bool up)> step)
    {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel;
        row->addWidget(label, 1);
        // False comes first, which puts the minus button to the left of the plus button; the same
        // flag then tells `step` the direction.
        for (bool up : { false, true }) {
            auto *b = new QToolButton;
            b->setText(up ? QStringLiteral("+") : QStringLiteral("−"));
            b->setAccessibleName(up ? QStringLiteral("Increment") : QStringLiteral("Decrement"));
            b->setFixedSize(26, 22);
            // Holding the button down repeats clicked, so `step` runs once for each repeat and
            // must cope with being called again at the end of its range.
            b->setAutoRepeat(true);
            row->addWidget(b);
            connect(b, &QToolButton::clicked, this, [step, up] { step(up); });
        }
        section->addLayout(row);
        // Only a refresh updates the title. After a step the label changes because the caller
        // refreshes the tab or because a signal of the settings does.
        m_refreshers << [label, title] { label->setText(title()); };
    }

    // A label on the left and a read-only value on the right.
    QLabel *valueRow(QVBoxLayout *section, const QString &title, std::function<QString()> value = {})
    {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(title), 1);
        auto *v = new QLabel;
        // Values such as a team name come from outside the program; plain text shows any markup in
        // them literally instead of rendering it.
        v->setTextFormat(Qt::PlainText);
        v->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::textSecondary())));
        row->addWidget(v);
        section->addLayout(row);
        // Without a reader no refresher is added, so the caller owns the text of the returned
        // label: a fixed value stays as set, and a value that needs more logic gets a refresher of
        // its own.
        if (value)
            m_refreshers << [v, value] { v->setText(value()); };
        return v;
    }

    // Items stand in the order of pastemode::allCases(), so handlers turn an index back into a
    // mode with allCases().value(index); changing one order without the other would store the
    // wrong mode. No refresher is registered here, because the rule list calls this from inside a
    // refresher and later deletes the picker.
    QComboBox *modePicker(PasteMode mode)
    {
        auto *picker = new QComboBox;
        for (PasteMode m : pastemode::allCases())
            picker->addItem(pastemode::title(m), QVariant::fromValue(int(m)));
        picker->setCurrentIndex(int(pastemode::allCases().indexOf(mode)));
        // A combo box takes focus from the wheel by default. Strong focus leaves only click and
        // Tab, and without it the first wheel turn would focus the picker and so get past the
        // wheel guard.
        picker->setFocusPolicy(Qt::StrongFocus);
        picker->installEventFilter(m_wheelGuard);
        return picker;
    }

    void addRefresher(std::function<void()> f) { m_refreshers << std::move(f); }
    QVBoxLayout *pageLayout() const { return m_layout; }

private:
    QWidget *m_page;
    QVBoxLayout *m_layout;
    WheelGuard *m_wheelGuard;
    // The closures hold bare pointers to controls of this tab, so a control captured here must
    // live as long as the tab. Rows that are rebuilt, like the ignored apps and the paste rules,
    // are therefore reached through their containing layout.
    QList<std::function<void()>> m_refreshers;
};

namespace {

// Removes and deletes (later) every item of a layout.
// An application's icon: the one its desktop entry names (a theme name or a
// file), else the theme's icon named like its id, else a dashed placeholder.
QPixmap applicationIcon(const std::optional<QString> &entryIcon, const QString &applicationID, int size, qreal ratio)
{
    QIcon icon;
    // An absolute path such as /usr/share/pixmaps/editor.png is read as a file, while anything
    // else, such as "editor", is looked up in the icon theme. A path that is not a regular file
    // leaves the icon null, so the lookups below take over.
    if (entryIcon && QDir::isAbsolutePath(*entryIcon)) {
        // Only a regular file: reading anything else could stall.
        if (QFileInfo(*entryIcon).isFile())
            icon = QIcon(*entryIcon);
    } else if (entryIcon) {
        icon = QIcon::fromTheme(*entryIcon);
    }
    if (icon.isNull() && !applicationID.isEmpty())
        icon = QIcon::fromTheme(applicationID);
    if (icon.isNull())
        return symbols::pixmap(QStringLiteral("app.dashed"), Theme::textSecondary(), size, ratio);
    // The size is in logical pixels: 18 at a ratio of 2 asks for 36 by 36 device pixels, which
    // keeps the icon sharp on a scaled screen.
    return icon.pixmap(QSize(size, size), ratio);
}

// Taking item 0 until none is left empties the layout but keeps the layout itself for new rows.
// Nested layouts are emptied first, because deleting a layout does not delete the widgets it
// arranged.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Deletion waits for the event loop because this can run inside a click of the very button
        // being removed: the click changes a setting, its signal refreshes the tab, and the
        // refresh clears the list. Deleting the button at once would destroy it while it is still
        // emitting.
        if (QWidget *w = item->widget())
            w->deleteLater();
        if (QLayout *l = item->layout())
            clearLayout(l), l->deleteLater();
        delete item;
    }
}

// The handlers share the model through a shared_ptr, so it lives until the tab's connections and
// refreshers are gone. The model itself only refers to `s` and `c`, so both must outlive the tab.
SettingsTab *generalTab(AppSettings &s, const SettingsCommands &c)
{
    auto *tab = new SettingsTab;
    auto model = std::make_shared<GeneralSettingsModel>(s, c);
    // Turns a command that may be empty into one that can always be called. The command is copied
    // while the tab is being built, so a later change of `c` would not reach the button.
    const auto run = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };

    auto *panel = tab->section(QStringLiteral("Panel"));
    tab->toggle(
        panel, QStringLiteral("Keep the panel above other windows"), [&s] { return s.keepPanelOnTop(); },
        [model](bool on) { model->setKeepPanelOnTop(on); });
    tab->caption(panel,
        QStringLiteral("The panel stays open until you close it with Esc, the close button or the "
                       "shortcut. Closing only hides it."));
    tab->toggle(
        panel, QStringLiteral("Paste automatically after choosing an item"), [&s] { return s.autoPaste(); },
        [model](bool on) { model->setAutoPaste(on); });

    auto *switcher = tab->section(QStringLiteral("Switcher"));
    tab->toggle(
        switcher, QStringLiteral("Hold Ctrl and tap V to browse recent items"),
        [&s] { return s.replaceCommandV(); }, [model](bool on) { model->setReplaceCommandV(on); });
    tab->caption(switcher,
        QStringLiteral("Hold Ctrl, tap V to move forward, Shift+V or ← to go back, release Ctrl "
                       "to paste, Esc to cancel. A quick Ctrl+V still pastes normally."));
    // The doubled ampersand shows as a single one; alone it would mark the next character as a
    // keyboard mnemonic.
    tab->button(switcher, QStringLiteral("Setup && Permissions…"), run(c.showOnboarding));

    auto *appearance = tab->section(QStringLiteral("Appearance"));
    tab->toggle(
        appearance, QStringLiteral("Show splash screen at launch"), [&s] { return s.showSplash(); },
        [model](bool on) { model->setShowSplash(on); });
    tab->toggle(
        appearance, QStringLiteral("Reduce motion (static background, saves battery)"),
        [&s] { return s.reduceMotion(); }, [model](bool on) { model->setReduceMotion(on); });

    auto *startup = tab->section(QStringLiteral("Startup"));
    QCheckBox *login = nullptr;
    login = tab->toggle(
        startup, QStringLiteral("Launch at login"), [model] { return model->launchAtLogin(); },
        [model, tab](bool on) {
            // The box shows the model's launchAtLogin() and not a setting, so the tab refreshes
            // itself after the write. If on was requested but the login item reads back as off,
            // the box returns to off.
            model->setLaunchAtLogin(on);
            tab->refresh();
        });
    Q_UNUSED(login);
    tab->toggle(
        startup, QStringLiteral("Check for updates automatically"),
        [&s] { return s.checkUpdatesAutomatically(); },
        [model](bool on) { model->setCheckUpdatesAutomatically(on); });
    tab->button(startup, QStringLiteral("Check for Updates Now…"), run(c.checkForUpdates));
    tab->finish();
    return tab;
}

SettingsTab *shortcutsTab(AppSettings &s, const SettingsCommands &c)
{
    auto *tab = new SettingsTab;
    auto model = std::make_shared<ShortcutSettingsModel>(s, c);
    using Slot = ShortcutSettingsModel::Slot;

    auto *global = tab->section(QStringLiteral("Global shortcuts"));
    QList<ShortcutRecorder *> recorders;
    // Each pair gives one row, and the slot is captured by value, so both recorders share one
    // model but read and store their own shortcut.
    for (auto [title, slot] : { std::pair(QStringLiteral("Open / close panel"), Slot::panel),
             std::pair(QStringLiteral("Capture & mark up"), Slot::capture) }) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(title), 1);
        // The recorder reads the stored shortcut through the first callback and hands each
        // recorded key press to the second. The last two commands suspend the global shortcuts
        // during recording and resume them afterwards; otherwise pressing a current shortcut would
        // trigger it instead of recording it.
        auto *recorder = new ShortcutRecorder([model, slot] { return model->shortcut(slot); },
            [model, slot, unshifted = c.unshiftedKeyLabel](const QKeyEvent &event) {
                // The key event first becomes a shortcut labelled with the unshifted symbol, then
                // record() decides whether to store it. The outcome is translated into the
                // recorder's own result type: whether to go on recording, and the warning to show.
                const auto outcome = model->record(slot, ShortcutSettingsModel::shortcutOf(event, unshifted));
                return ShortcutRecorder::Result { outcome.keepRecording, outcome.warning };
            },
            c.suspendHotKeys, c.resumeHotKeys);
        recorder->setObjectName(
            slot == Slot::panel ? QStringLiteral("panelRecorder") : QStringLiteral("captureRecorder"));
        row->addWidget(recorder);
        global->addLayout(row);
        recorders << recorder;
        tab->addRefresher([recorder] { recorder->refresh(); });
    }
    tab->button(global, QStringLiteral("Restore Defaults"), [model, recorders] {
        model->restoreDefaults();
        for (auto *r : recorders)
            r->refresh();
    });

    auto *fixed = tab->section(QStringLiteral("Fixed"));
    // These rows pass no reader, so their text is set once here and refreshes leave it alone.
    tab->valueRow(fixed, QStringLiteral("Quick switcher"))->setText(QStringLiteral("Hold Ctrl + tap V"));
    tab->valueRow(fixed, QStringLiteral("In the panel"))->setText(QStringLiteral("↑ ↓ ← →  ⏎  Esc"));
    auto *tip
        = new QLabel(QStringLiteral("Tip: pick something easy such as Ctrl+G or Alt+Space. Ctrl+Shift+V is "
                                    "the paste key of most terminals, so you may prefer a different panel "
                                    "shortcut."));
    tip->setWordWrap(true);
    tip->setFont(Theme::captionFont());
    tip->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::textSecondary())));
    tab->pageLayout()->addWidget(tip);
    tab->finish();
    return tab;
}

// Unlike the other tabs, this one borrows its model from the window, which must reach it to apply
// a pending history limit on close. The handlers keep a bare pointer, which stays valid because
// the window deletes its pages before the model.
SettingsTab *clipboardTab(AppSettings &s, const SettingsCommands &c, ClipboardSettingsModel &model)
{
    auto *tab = new SettingsTab;
    ClipboardSettingsModel *m = &model;

    auto *history = tab->section(QStringLiteral("History"));
    tab->stepper(
        history, [m] { return m->activeTitle(); },
        [m, tab](bool up) {
            m->stepActive(up);
            tab->refresh();
        });
    tab->caption(history,
        QStringLiteral("The hold-Ctrl+V switcher and the Active section show this many recent items."));
    tab->stepper(
        history, [m] { return m->historyTitle(); },
        [m, tab](bool up) {
            // The step may leave the limit pending in the model's timer, but the refresh shows the
            // new title at once.
            m->stepHistory(up);
            tab->refresh();
        });
    tab->caption(history, QStringLiteral("Pinned items are never removed automatically."));

    auto *links = tab->section(QStringLiteral("Links"));
    tab->toggle(
        links, QStringLiteral("Capture a page preview for copied links"),
        [&s] { return s.captureLinkPreviews(); }, [&s](bool on) { s.setCaptureLinkPreviews(on); });
    tab->toggle(
        links, QStringLiteral("Save links found inside copied text"),
        [&s] { return s.extractEmbeddedLinks(); }, [&s](bool on) { s.setExtractEmbeddedLinks(on); });
    tab->toggle(
        links, QStringLiteral("Expand short links"), [&s] { return s.expandShortLinks(); },
        [&s](bool on) { s.setExpandShortLinks(on); });
    tab->toggle(
        links, QStringLiteral("Remove tracking (utm_, fbclid …) when pasting links"),
        [&s] { return s.cleanLinksOnPaste(); }, [&s](bool on) { s.setCleanLinksOnPaste(on); });
    tab->button(links, QStringLiteral("Delete All Link Previews"), [f = c.clearLinkPreviews] {
        if (f)
            f();
    });

    auto *capture = tab->section(QStringLiteral("Capture"));
    tab->toggle(
        capture, QStringLiteral("Skip copies apps mark as temporary"),
        [&s] { return s.respectTransientMarkers(); }, [&s](bool on) { s.setRespectTransientMarkers(on); });
    tab->caption(capture,
        QStringLiteral("Off by default, so copies from web “Copy” buttons are always kept. "
                       "Password-manager copies are never recorded."));

    auto *ignored = tab->section(QStringLiteral("Ignored apps"));
    auto *list = new QVBoxLayout;
    ignored->addLayout(list);
    auto *addRow = new QHBoxLayout;
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Application id, e.g. org.keepassxc.KeePassXC"));
    auto *add = new QPushButton(QStringLiteral("Add"));
    // The field starts empty and textChanged has not fired yet, so the button must be disabled by
    // hand; from then on each edit decides through canAdd().
    add->setEnabled(false);
    addRow->addWidget(field, 1);
    addRow->addWidget(add);
    ignored->addLayout(addRow);
    QObject::connect(field, &QLineEdit::textChanged, add,
        [add](const QString &t) { add->setEnabled(ClipboardSettingsModel::canAdd(t)); });
    QObject::connect(add, &QPushButton::clicked, tab, [m, field] {
        QString typed = field->text();
        // addIgnored() takes the text by reference and empties it, also when the id is already
        // listed. Writing the result back clears the field, which emits textChanged and so checks
        // the Add button again.
        m->addIgnored(typed);
        field->setText(typed);
    });
    // The rows are rebuilt from the settings on each refresh instead of being patched, so the list
    // cannot drift from what is stored. The typed text survives because the field lies outside
    // `list`.
    tab->addRefresher([&s, m, list, tab] {
        clearLayout(list);
        for (const QString &id : s.ignoredBundleIDs()) {
            auto *row = new QWidget;
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            auto *label = new QLabel(id);
            label->setTextFormat(Qt::PlainText);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            h->addWidget(label, 1);
            auto *remove = new QToolButton;
            remove->setAutoRaise(true);
            remove->setIcon(symbols::icon(QStringLiteral("minus.circle"), Theme::textSecondary()));
            remove->setAccessibleName(QStringLiteral("Remove ") + id);
            h->addWidget(remove);
            // The id is captured by value, since the loop's reference is gone by the time of the
            // click. The connection ends with the button, so rebuilding the list leaves no old
            // handlers behind.
            QObject::connect(remove, &QToolButton::clicked, tab, [m, id] { m->removeIgnored(id); });
            list->addWidget(row);
        }
    });
    tab->finish();
    return tab;
}

SettingsTab *pasteRulesTab(AppSettings &s, const SettingsCommands &c)
{
    auto *tab = new SettingsTab;
    auto model = std::make_shared<PasteRuleSettingsModel>(s, c);

    auto *top = tab->section(QString());
    tab->toggle(
        top, QStringLiteral("Shape pastes for each app"), [&s] { return s.pasteRulesEnabled(); },
        [&s](bool on) { s.setPasteRulesEnabled(on); });
    tab->caption(top,
        QStringLiteral("The same clip pastes as plain text in a terminal, Markdown in Slack and rich "
                       "text in Mail. Apps not listed get the original."));

    auto *rules = tab->section(QStringLiteral("Rules"));
    auto *list = new QVBoxLayout;
    rules->addLayout(list);
    // Rebuilds one row for each rule in stored order. Without an icon command the lookup starts
    // from the rule's application id and ends at the dashed placeholder.
    tab->addRefresher([&s, model, list, tab, iconOf = c.applicationIcon] {
        clearLayout(list);
        for (const PasteRule &rule : s.pasteRules()) {
            auto *row = new QWidget;
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 2, 0, 2);
            auto *icon = new QLabel;
            icon->setObjectName(QStringLiteral("ruleIcon"));
            icon->setPixmap(applicationIcon(iconOf ? iconOf(rule.bundleID) : std::nullopt, rule.bundleID, 18,
                                            row->devicePixelRatioF()));
            h->addWidget(icon);
            auto *names = new QVBoxLayout;
            names->setSpacing(0);
            auto *name = new QLabel(rule.appName);
            name->setTextFormat(Qt::PlainText);
            auto *id = new QLabel(rule.bundleID);
            id->setTextFormat(Qt::PlainText);
            id->setFont(Theme::smallCaptionFont());
            id->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::textSecondary())));
            names->addWidget(name);
            names->addWidget(id);
            h->addLayout(names, 1);
            QComboBox *picker = tab->modePicker(rule.mode);
            picker->setFixedWidth(180);
            h->addWidget(picker);
            const QUuid ruleID = rule.id;
            // activated fires only when the user picks an entry, not when modePicker() sets the
            // current index, so building the rows writes nothing. The rule is addressed by its id
            // and not by its position, which stays right when other rules come or go.
            QObject::connect(picker, &QComboBox::activated, tab,
                [model, ruleID](int index) { model->setMode(ruleID, pastemode::allCases().value(index)); });
            auto *remove = new QToolButton;
            remove->setAutoRaise(true);
            remove->setIcon(symbols::icon(QStringLiteral("minus.circle"), Theme::textSecondary()));
            remove->setAccessibleName(QStringLiteral("Remove ") + rule.appName);
            h->addWidget(remove);
            QObject::connect(
                remove, &QToolButton::clicked, tab, [model, ruleID] { model->removeRule(ruleID); });
            list->addWidget(row);
        }
    });

    auto *addRow = new QHBoxLayout;
    auto *menuButton = new QPushButton(QStringLiteral("Add Running App"));
    auto *menu = new QMenu(menuButton);
    Theme::applyMenuLook(menu);
    menuButton->setMenu(menu);
    // The menu is filled each time it opens, so it lists the applications running at that moment.
    // clear() also deletes the actions that the menu owns, together with their handlers.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, model] {
        menu->clear();
        for (const RunningApplication &app : model->runningApps()) {
            const QString id = app.bundleID.value_or(QString());
            // An application without a name still gets a readable rule, stored under the name
            // "App".
            const QString name = app.name.isEmpty() ? QStringLiteral("App") : app.name;
            QAction *action = menu->addAction(PasteRuleSettingsModel::menuTitle(app));
            QObject::connect(
                action, &QAction::triggered, menu, [model, id, name] { model->addRule(id, name); });
        }
    });
    addRow->addWidget(menuButton);
    addRow->addStretch(1);
    addRow->addWidget(new QLabel(QStringLiteral("Mode")));
    QComboBox *newMode = tab->modePicker(model->newMode());
    newMode->setFixedWidth(220 - 50);
    // This choice goes to the model and not to the settings: it is the mode for rules added later.
    // No refresher touches the picker, so the choice lasts as long as the tab and starts from the
    // model's default in a new window.
    QObject::connect(newMode, &QComboBox::activated, tab,
        [model](int index) { model->setNewMode(pastemode::allCases().value(index)); });
    addRow->addWidget(newMode);
    rules->addLayout(addRow);
    tab->button(rules, QStringLiteral("Restore Default Rules"), [model] { model->restoreDefaults(); });
    tab->finish();
    return tab;
}

SettingsTab *secretGuardTab(AppSettings &s, const SettingsCommands &c)
{
    auto *tab = new SettingsTab;
    auto *guard = tab->section(QStringLiteral("Secret guard"));
    tab->toggle(
        guard, QStringLiteral("Detect API keys, tokens, card numbers and one-time codes"),
        [&s] { return s.secretGuardEnabled(); }, [&s](bool on) { s.setSecretGuardEnabled(on); });
    tab->toggle(
        guard, QStringLiteral("Mask secrets in previews"), [&s] { return s.maskSecrets(); },
        [&s](bool on) { s.setMaskSecrets(on); });
    tab->stepper(
        guard, [&s] { return settingstext::expiryTitle(s.secretExpiryMinutes()); },
        [&s](bool up) {
            // The range clamps the result: from 240, up() computes 241 and returns 240, and from
            // 1, down() returns 1. Such a step writes the same value again. The title follows
            // through the change signal of the settings.
            const int v = s.secretExpiryMinutes();
            s.setSecretExpiryMinutes(up ? kExpiryRange.up(v) : kExpiryRange.down(v));
        });
    // A missing command counts as true, so the caption then says that pinned secrets are kept. The
    // caption is worked out again on each refresh, since the answer can change while the window is
    // open.
    const auto keepsPinned = [c] { return !c.keepsPinnedSecrets || c.keepsPinnedSecrets(); };
    QLabel *pinCaption = tab->caption(guard, settingstext::secretGuardCaption(keepsPinned()));
    tab->addRefresher(
        [pinCaption, keepsPinned] { pinCaption->setText(settingstext::secretGuardCaption(keepsPinned())); });

    // The team policy section appears while a team is loaded.
    auto *policyHeader = new QLabel(QStringLiteral("Team policy (set by your admin)"));
    // The header is built by hand because section() does not return its header label, and this one
    // must be hidden together with its frame.
    policyHeader->setFont(Theme::font(13, QFont::DemiBold));
    policyHeader->setStyleSheet(
        QStringLiteral("color: %1; padding-top: 8px;").arg(Theme::styleColor(Theme::textSecondary())));
    tab->pageLayout()->addWidget(policyHeader);
    QVBoxLayout *policy = tab->section(QString());
    // section() returns only the inner layout, so the frame is fetched as the item just added to
    // the page. Nothing may be added to the page between these two lines.
    QWidget *policyBox = tab->pageLayout()->itemAt(tab->pageLayout()->count() - 1)->widget();
    QList<QLabel *> values;
    // The default policy is used only for its labels; the values arrive with the refresher. This
    // expects policyRows() to give the same rows in the same order for any policy, because values
    // are later matched by index.
    for (const auto &[label, value] : settingstext::policyRows(TeamSecretPolicy {}))
        values << tab->valueRow(policy, label);
    tab->caption(policy,
        QStringLiteral("Team policy overrides your own settings while you are signed in to the team."));
    tab->addRefresher([c, policyHeader, policyBox, values] {
        const std::optional<TeamSecretPolicy> p = c.team ? c.team().secretPolicy : std::nullopt;
        policyHeader->setVisible(p.has_value());
        policyBox->setVisible(p.has_value());
        // Without a policy the labels keep their old values, which does not show because header
        // and frame are hidden.
        if (!p)
            return;
        const auto rows = settingstext::policyRows(*p);
        // value(i) gives an empty pair past the end, so a shorter list blanks the remaining labels
        // instead of reading out of range.
        for (int i = 0; i < values.size(); ++i)
            values[i]->setText(rows.value(i).second);
    });

    auto *encryption = tab->section(QStringLiteral("Encryption"));
    tab->caption(encryption,
        QStringLiteral("Shared clips are end-to-end encrypted with AES-256-GCM. The team key is "
                       "stored in your keyring and is wrapped separately for each device; the "
                       "server only ever stores ciphertext."));
    tab->finish();
    return tab;
}

SettingsTab *sharingTab(AppSettings &s, const SettingsCommands &c)
{
    auto *tab = new SettingsTab;
    // Each call asks for the team's state anew, so a refresh shows the current state and not one
    // captured when the tab was built. Without the command the default state stands in: no team,
    // no key and no storage.
    const auto team = [c] { return c.team ? c.team() : TeamState {}; };
    const auto restart = [f = c.restartTeamSync] {
        if (f)
            f();
    };

    auto *teamSection = tab->section(QStringLiteral("Team & family"));
    tab->valueRow(teamSection, QStringLiteral("Team"), [team] { return settingstext::teamName(team()); });
    tab->valueRow(
        teamSection, QStringLiteral("Encryption key"), [team] { return settingstext::keyState(team()); });
    QLabel *storageValue = tab->valueRow(teamSection, QStringLiteral("Cloud storage"));
    // valueRow() returns only the value label, so the title is reached through the row just added,
    // where it is the first item. This depends on the order in which valueRow() fills the row, and
    // on nothing being added to the section in between.
    QLayout *storageRow = teamSection->itemAt(teamSection->count() - 1)->layout();
    QWidget *storageTitle = storageRow->itemAt(0)->widget();
    // Title and value are hidden together when the team has no storage; hiding only the value
    // would leave a lone "Cloud storage" label.
    tab->addRefresher([team, storageValue, storageTitle] {
        const auto text = settingstext::storage(team());
        storageValue->setText(text.value_or(QString()));
        storageValue->setVisible(text.has_value());
        storageTitle->setVisible(text.has_value());
    });
    tab->toggle(
        teamSection, QStringLiteral("Sync automatically"), [&s] { return s.autoSync(); },
        [&s, restart](bool on) {
            // The setting is written before the restart, so that a sync reading it on start finds
            // the new value.
            s.setAutoSync(on);
            restart();
        });
    tab->stepper(
        teamSection, [&s] { return settingstext::intervalTitle(s.syncIntervalSeconds()); },
        [&s, restart, tab](bool up) {
            const int v = s.syncIntervalSeconds();
            const int next = up ? kSyncIntervalRange.up(v) : kSyncIntervalRange.down(v);
            // At the end of the range nothing is written and the sync is not restarted: from 600,
            // up() computes 610 and returns 600. A value off the grid still moves to the limit, so
            // 595 goes to 600 and does restart.
            if (next == v)
                return;
            s.setSyncIntervalSeconds(next);
            restart();
            tab->refresh();
        });
    auto *syncRow = new QHBoxLayout;
    tab->button(syncRow, QStringLiteral("Sync Now"), [f = c.syncTeamNow] {
        if (f)
            f();
    });
    auto *lastSync = new QLabel;
    lastSync->setFont(Theme::captionFont());
    lastSync->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::textSecondary())));
    syncRow->addWidget(lastSync);
    syncRow->addStretch(1);
    teamSection->addLayout(syncRow);
    auto *error = new QLabel;
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setFont(Theme::captionFont());
    error->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::systemOrange())));
    teamSection->addWidget(error);
    tab->addRefresher([team, lastSync, error] {
        const TeamState t = team();
        lastSync->setVisible(t.lastSync.has_value());
        // The time is converted to local time and written in the short format of the user's
        // locale, without a date: a sync at 14:05 UTC reads as 16:05 in a zone two hours ahead.
        if (t.lastSync)
            lastSync->setText(QStringLiteral("Last sync ")
                + QLocale().toString(t.lastSync->toLocalTime().time(), QLocale::ShortFormat));
        error->setVisible(t.lastError.has_value());
        error->setText(t.lastError.value_or(QString()));
    });
    auto *manage = new QLabel(QStringLiteral(
        "<a style=\"color: %1; text-decoration: none;\" href=\"%2\">Manage roles and members on the web</a>")
                                  .arg(Theme::styleColor(Theme::accentEnd()), kAccountPage.toString()));
    // Rich text is fine for this label because its markup is fixed and only a theme colour and a
    // constant address are filled in. Qt opens the link in the desktop's browser.
    manage->setTextFormat(Qt::RichText);
    manage->setOpenExternalLinks(true);
    teamSection->addWidget(manage);
    auto *joinHint = tab->caption(teamSection, settingstext::joinText());
    tab->addRefresher([team, joinHint, manage] {
        // inTeam is optional, and an empty optional does not equal false. Before the first sync
        // the device therefore counts as possibly in a team: the hint stays hidden and the link
        // shows. Writing !inTeam would instead test whether a value is present.
        const bool outside = team().inTeam == false;
        joinHint->setVisible(outside);
        manage->setVisible(!outside);
    });

    // What the team's service must know of this computer, and its token.
    auto *device = tab->section(QStringLiteral("This computer"));
    // Adds one row with a selectable value and a Copy button, and registers its refresher. The
    // name becomes the label's object name, and with "Copy" appended that of the button, so
    // "deviceID" gives "deviceIDCopy".
    const auto copyRow = [tab, device, copy = c.copyText](
                             const QString &title, const QString &name, std::function<QString()> value) {
        auto *row = new QHBoxLayout;
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(new QLabel(title));
        auto *text = new QLabel;
        text->setObjectName(name);
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::textSecondary())));
        column->addWidget(text);
        row->addLayout(column, 1);
        auto *button = new QPushButton(QStringLiteral("Copy"));
        button->setObjectName(name + QStringLiteral("Copy"));
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        row->addWidget(button, 0, Qt::AlignBottom);
        // The handler copies what the label shows. That is the real value and not the waiting
        // text, because the refresher below disables the button while the value is empty.
        QObject::connect(button, &QPushButton::clicked, text, [copy, text] {
            if (copy && !text->text().isEmpty())
                copy(text->text());
        });
        device->addLayout(row);
        tab->addRefresher([text, button, value] {
            const QString v = value();
            text->setText(v.isEmpty() ? QStringLiteral("Reading the keyring…") : v);
            button->setEnabled(!v.isEmpty());
        });
    };
    copyRow(QStringLiteral("Device id"), QStringLiteral("deviceID"), [team] { return team().deviceID; });
    copyRow(QStringLiteral("Public key (X25519)"), QStringLiteral("devicePublicKey"),
        [team] { return team().devicePublicKey.value_or(QString()); });

    auto *tokenRow = new QHBoxLayout;
    auto *token = new QLineEdit;
    token->setObjectName(QStringLiteral("teamToken"));
    token->setEchoMode(QLineEdit::Password);
    token->setPlaceholderText(QStringLiteral("Team token"));
    tokenRow->addWidget(token, 1);
    auto *status = new QLabel;
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setFont(Theme::captionFont());
    status->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::systemOrange())));
    status->hide();
    // Joining and leaving report back through a callback that may arrive after the tab is deleted.
    // The QPointer is null by then and the report is dropped, where a bare pointer would dangle.
    // No failure hides the label and clears an earlier message.
    const auto report = [status = QPointer<QLabel>(status)](std::optional<QString> failure) {
        if (!status)
            return;
        status->setVisible(failure.has_value());
        status->setText(failure.value_or(QString()));
    };
    // The field is cleared right after the call, without waiting for the result, so the token does
    // not stay in the window. After a failure it has to be pasted again.
    auto *join = tab->button(tokenRow, QStringLiteral("Join Team"), [f = c.joinTeam, token, report] {
        if (f)
            f(token->text(), report);
        token->clear();
    });
    join->setObjectName(QStringLiteral("joinTeam"));
    // Enter in the field goes through the button's click, so both ways run the same handler.
    QObject::connect(token, &QLineEdit::returnPressed, join, &QPushButton::click);
    device->addLayout(tokenRow);
    auto *leave = tab->button(device, QStringLiteral("Leave Team"), [f = c.leaveTeam, report] {
        if (f)
            f(report);
    });
    leave->setObjectName(QStringLiteral("leaveTeam"));
    device->addWidget(status);
    tab->caption(device,
        QStringLiteral(
            "The token is kept in your keyring. Leaving removes it; nothing more is sent to the team."));
    // Exactly one side shows: the token field with Join Team when the device is known to be
    // outside a team, otherwise Leave Team. An unknown state counts as inside, as for the hint
    // above.
    tab->addRefresher([team, token, join, leave] {
        const TeamState t = team();
        // A token is there while the device is (or may be) in a team.
        const bool outside = t.inTeam == false;
        token->setVisible(outside);
        join->setVisible(outside);
        leave->setVisible(!outside);
    });

    auto *nearby = tab->section(QStringLiteral("Nearby (no cloud, no account)"));
    // The nearby switches are read from and written to commands and not AppSettings. A missing
    // reader shows the switch as off, and a missing writer makes the click do nothing.
    tab->toggle(
        nearby, QStringLiteral("Allow nearby sharing on this network"),
        [c] { return c.isNearbyEnabled ? c.isNearbyEnabled() : false; },
        [c](bool on) {
            if (c.setNearbyEnabled)
                c.setNearbyEnabled(on);
        });
    tab->toggle(
        nearby, QStringLiteral("Accept clips from paired devices automatically"),
        [c] { return c.isNearbyAutoAccept ? c.isNearbyAutoAccept() : false; },
        [c](bool on) {
            if (c.setNearbyAutoAccept)
                c.setNearbyAutoAccept(on);
        });
    tab->button(nearby, QStringLiteral("Open Nearby Devices…"), [f = c.showNearby] {
        if (f)
            f();
    });
    tab->caption(nearby,
        QStringLiteral("Works between computers running Mirvane on the same network. Devices pair "
                       "once with a 6-digit code."));
    tab->finish();
    return tab;
}

} // namespace

// The commands are moved into the member first, and the builders below get that member: the models
// keep references to it, and the parameter is empty after the move and gone after the constructor.
SettingsView::SettingsView(AppSettings &settings, SettingsCommands commands, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_settings(settings)
    , m_commands(std::move(commands))
    , m_tabs(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("Mirvane Settings"));
    setObjectName(QStringLiteral("settingsWindow"));
    setFixedSize(640, 600);
    Theme::applyDarkLook(this);
    closeOnEscape(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(true);
    m_tabs->setIconSize(QSize(14, 14));
    m_tabs->tabBar()->setUsesScrollButtons(false);
    m_tabs->tabBar()->setDrawBase(false); // no light base line across the dark window

    // The model must exist before the tab list is built, because clipboardTab() stores its address
    // in the handlers.
    m_clipboard = std::make_unique<ClipboardSettingsModel>(m_settings, m_commands);
    const QList<std::tuple<QString, QString, SettingsTab *>> tabs = {
        { QStringLiteral("General"), QStringLiteral("gearshape"), generalTab(m_settings, m_commands) },
        { QStringLiteral("Shortcuts"), QStringLiteral("keyboard"), shortcutsTab(m_settings, m_commands) },
        { QStringLiteral("Clipboard"), QStringLiteral("doc.on.clipboard"),
            clipboardTab(m_settings, m_commands, *m_clipboard) },
        { QStringLiteral("Paste Rules"), QStringLiteral("arrow.triangle.branch"),
            pasteRulesTab(m_settings, m_commands) },
        { QStringLiteral("Secret Guard"), QStringLiteral("lock.shield"),
            secretGuardTab(m_settings, m_commands) },
        { QStringLiteral("Sharing"), QStringLiteral("person.2"), sharingTab(m_settings, m_commands) },
    };
    for (const auto &[title, symbol, page] : tabs) {
        // addTab() makes the tab widget the parent of the page, which had none until now. m_pages
        // keeps the same pointers with their own type, so refresh() needs no casts.
        m_tabs->addTab(page, symbols::icon(symbol, Theme::textPrimary()), title);
        m_pages << page;
    }

    // Every change of a setting, from here or elsewhere, shows at once.
    const QMetaMethod refreshSlot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
    // Walks the methods that AppSettings itself declares and connects each signal to refresh().
    // Starting at methodOffset() skips those inherited from QObject, such as destroyed. A signal
    // added to AppSettings later is picked up without a change here, and its arguments are dropped
    // because refresh() takes none.
    const QMetaObject &meta = AppSettings::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            connect(&m_settings, meta.method(i), this, refreshSlot);
    }
    // Building the tabs only registers the refreshers; this first run gives the controls their
    // values.
    refresh();
}

// The pages would otherwise go in the QWidget destructor, which runs after the members are
// destroyed, and their handlers would then refer to models and commands that no longer exist.
// Deleting a page also removes it from the tab widget.
SettingsView::~SettingsView()
{
    // Tabs capture the models; the clipboard model applies a pending limit
    // when it goes.
    qDeleteAll(m_pages);
    m_pages.clear();
}

// Matches the full, case-sensitive tab title, such as "Paste Rules", and returns null when no tab
// has it.
QWidget *SettingsView::tab(const QString &title) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->tabText(i) == title)
            return m_tabs->widget(i);
    }
    return nullptr;
}

// Refreshes all pages and not just the visible one, so switching tabs needs no refresh of its own.
void SettingsView::refresh()
{
    for (SettingsTab *page : m_pages)
        page->refresh();
}

// A lowered history limit may still be waiting for its timer; closing applies it now instead of
// leaving it to fire after the window is gone from view.
void SettingsView::closeEvent(QCloseEvent *event)
{
    m_clipboard->flushLimit();
    QWidget::closeEvent(event);
}

// Covers the ways the window disappears without a close event, such as a direct hide() or
// minimizing. A normal close passes through both handlers, and the second flush then finds nothing
// pending.
void SettingsView::hideEvent(QHideEvent *event)
{
    m_clipboard->flushLimit();
    QWidget::hideEvent(event);
}

} // namespace mirvane
