/*
 * Checks how settings live in an INI file: the defaults, the limits and conversions applied on
 * reading, what the setters store and announce, and which paste mode an application gets. A test
 * either writes raw lines with fileWith and opens them, or sets values through open and reads them
 * again from a copy made by asNextStart. Values must have reached the disk before that copy is
 * taken, so the writing often sits in an inner scope that closes the store first. The two tables
 * at the top let tests choose a setting by its stored key.
 */
#include "Services/AppState/AppSettings.h"
#include "Support/Uuid.h"
#include "TestSupport/SmallDisk.h"
#include "TestSupport/TestMain.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace mirvane;


namespace {

using IntGetter = std::function<int(const AppSettings &)>;

// Maps a stored key to its getter, so that one test body can serve the rows of several settings.
const QHash<QString, IntGetter> &intSettings()
{
    static const QHash<QString, IntGetter> getters = {
        {QStringLiteral("historyLimit"), &AppSettings::historyLimit},
        {QStringLiteral("activeCount"), &AppSettings::activeCount},
        {QStringLiteral("secretExpiryMinutes"), &AppSettings::secretExpiryMinutes},
        {QStringLiteral("syncIntervalSeconds"), &AppSettings::syncIntervalSeconds},
    };
    return getters;
}

// Getter and setter as member pointers, so a loop can read a flag and write back its opposite
// without knowing which one it is.
struct BoolSetting {
    bool (AppSettings::*get)() const;
    void (AppSettings::*set)(bool);
};

// The default and round-trip tests walk this whole table. A flag added here is expected to be on
// by default unless those tests name it as an exception, as they do for respectTransientMarkers
// and reduceMotion.
const QHash<QString, BoolSetting> &boolSettingTable()
{
    static const QHash<QString, BoolSetting> table = {
        {QStringLiteral("respectTransientMarkers"),
         {&AppSettings::respectTransientMarkers, &AppSettings::setRespectTransientMarkers}},
        {QStringLiteral("autoPaste"), {&AppSettings::autoPaste, &AppSettings::setAutoPaste}},
        {QStringLiteral("replaceCommandV"), {&AppSettings::replaceCommandV, &AppSettings::setReplaceCommandV}},
        {QStringLiteral("keepPanelOnTop"), {&AppSettings::keepPanelOnTop, &AppSettings::setKeepPanelOnTop}},
        {QStringLiteral("showSplash"), {&AppSettings::showSplash, &AppSettings::setShowSplash}},
        {QStringLiteral("reduceMotion"), {&AppSettings::reduceMotion, &AppSettings::setReduceMotion}},
        {QStringLiteral("captureLinkPreviews"),
         {&AppSettings::captureLinkPreviews, &AppSettings::setCaptureLinkPreviews}},
        {QStringLiteral("extractEmbeddedLinks"),
         {&AppSettings::extractEmbeddedLinks, &AppSettings::setExtractEmbeddedLinks}},
        {QStringLiteral("expandShortLinks"), {&AppSettings::expandShortLinks, &AppSettings::setExpandShortLinks}},
        {QStringLiteral("cleanLinksOnPaste"), {&AppSettings::cleanLinksOnPaste, &AppSettings::setCleanLinksOnPaste}},
        {QStringLiteral("secretGuardEnabled"),
         {&AppSettings::secretGuardEnabled, &AppSettings::setSecretGuardEnabled}},
        {QStringLiteral("maskSecrets"), {&AppSettings::maskSecrets, &AppSettings::setMaskSecrets}},
        {QStringLiteral("pasteRulesEnabled"), {&AppSettings::pasteRulesEnabled, &AppSettings::setPasteRulesEnabled}},
        {QStringLiteral("autoSync"), {&AppSettings::autoSync, &AppSettings::setAutoSync}},
        {QStringLiteral("checkUpdatesAutomatically"),
         {&AppSettings::checkUpdatesAutomatically, &AppSettings::setCheckUpdatesAutomatically}},
    };
    return table;
}

bool readFlag(const AppSettings &s, const QString &key)
{
    // The key must be in the table: for an unknown one QHash returns an empty entry, and calling
    // through its null member pointer is undefined.
    return (s.*boolSettingTable().value(key).get)();
}

PasteRule rule(const QString &bundleID, PasteMode mode)
{
    // Each call draws a new id, so a test that compares rules later keeps the list it stored
    // instead of building it again.
    return PasteRule{uuid::create(), bundleID, bundleID + QStringLiteral(" app"), mode};
}

} // namespace

class AppSettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    // Only makes up a name, such as settings-1.conf and then settings-2.conf, and creates no file.
    // Fresh names keep tests from sharing a path and, with it, the values QSettings holds for that
    // path.
    QString newPath() { return m_dir.filePath(QStringLiteral("settings-%1.conf").arg(++m_files)); }

    // A settings file with the given lines, as another process left it.
    QString fileWith(const QByteArray &lines)
    {
        const QString path = newPath();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the settings file");
        // QSettings keeps keys without a group under [General] in an INI file, so the lines are
        // found by their bare names.
        file.write("[General]\n" + lines + "\n");
        // The file is closed on return, which flushes it, so the caller can open the path at once.
        return path;
    }

    // QSettings keeps the parsed values of a file for the whole process,
    // types included; a copy under a new name is parsed from its text, the
    // way the next start of the program reads it.
    QString asNextStart(const QString &path)
    {
        const QString copy = newPath();
        // QFile::copy refuses to overwrite, which is why the target needs a name not yet used. It
        // copies what is on disk at this moment; values a store has not yet written would be
        // missing.
        if (!QFile::copy(path, copy))
            qFatal("cannot copy the settings file");
        return copy;
    }

    // The settings are built on the store. Members are destroyed in reverse order, so the store
    // has to stay declared first to outlive them.
    struct Opened {
        std::unique_ptr<QSettings> store;
        std::unique_ptr<AppSettings> settings;
    };
    static Opened open(const QString &path)
    {
        Opened o;
        o.store = std::make_unique<QSettings>(path, QSettings::IniFormat);
        // Both objects are on the heap, so moving the struct out of the function leaves the store
        // at the address the settings were given.
        o.settings = std::make_unique<AppSettings>(*o.store);
        return o;
    }

private Q_SLOTS:
    // A full disk: a later save fails, and the settings saved before (the
    // pairings among them) stay whole.
    void fullDiskKeepsTheSavedSettings()
    {
        testsupport::SmallDisk disk;
        if (!disk.isTmpfs())
            QSKIP("a full disk needs a tmpfs of its own (run as root)");
        const QString path = disk.path() + QStringLiteral("/Mirvane.conf");
        QByteArray saved;
        {
            QSettings store(path, QSettings::IniFormat);
            store.setValue(QStringLiteral("nearby.paired"), QStringLiteral("[one pairing]"));
            store.sync();
            QCOMPARE(store.status(), QSettings::NoError);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The exact bytes of the first save, against which the file is compared at the end.
            saved = file.readAll();
            QVERIFY(saved.contains("one pairing"));
            // The disk is filled only after the first save has succeeded, so the failure can only
            // hit the second one.
            disk.fill();
            store.setValue(QStringLiteral("showSplash"), false);
            store.sync();
            QCOMPARE(store.status(), QSettings::AccessError);
        }
        // Room is made only after the store is gone. Its destructor tries once more to write what
        // is pending; with space available, showSplash could still reach the file and the
        // comparison below would fail.
        disk.restore();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
    }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Nothing here may reach the user's own settings.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    }

    void defaultsWhenNothingIsStored()
    {
        const QString path = newPath();
        const Opened o = open(path);
        const AppSettings &s = *o.settings;
        QCOMPARE(s.historyLimit(), 500);
        QCOMPARE(s.activeCount(), 20);
        QCOMPARE(s.ignoredBundleIDs(), AppSettings::defaultIgnoredBundleIDs());
        // The password managers of a Linux desktop.
        for (const char *id : {"org.keepassxc.KeePassXC", "1password", "bitwarden", "com.bitwarden.desktop",
                 "org.gnome.World.Secrets"})
            QVERIFY2(s.ignoredBundleIDs().contains(QString::fromLatin1(id)), id);
        // Identifiers from another platform have no place among the defaults here.
        for (const QString &id : s.ignoredBundleIDs())
            QVERIFY2(!id.startsWith(QStringLiteral("com.apple.")), qPrintable(id));
        QCOMPARE(s.respectTransientMarkers(), false);
        QCOMPARE(s.reduceMotion(), false);
        // Every flag but these two starts switched on. The key is passed as the message, since a
        // failure inside a loop would not tell which flag it was.
        for (const QString &key : boolSettingTable().keys()) {
            if (key != u"respectTransientMarkers" && key != u"reduceMotion")
                QVERIFY2(readFlag(s, key), qPrintable(key));
        }
        QCOMPARE(s.panelShortcut(), KeyShortcut::defaultPanel());
        QCOMPARE(s.captureShortcut(), KeyShortcut::defaultCapture());
        QCOMPARE(s.secretExpiryMinutes(), 10);
        QCOMPARE(s.pasteRules(), PasteRuleDefaults::rules());
        QCOMPARE(s.syncIntervalSeconds(), 30);
        QCOMPARE(s.skippedVersion(), std::nullopt);
        // Reading writes nothing.
        QVERIFY(o.store->allKeys().isEmpty());
        // The store was never given a value, so even the file must not have come into being.
        QVERIFY(!QFile::exists(path));
    }

    void integers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored"); // INI value; empty = key absent
        QTest::addColumn<int>("expected");
        // Values outside 20 to 5000 are moved to the nearer end: 10 becomes 20 and 9000 becomes
        // 5000.
        QTest::newRow("historyLimit below range") << QStringLiteral("historyLimit") << QByteArray("10") << 20;
        QTest::newRow("historyLimit above range") << QStringLiteral("historyLimit") << QByteArray("9000") << 5000;
        // Zero counts as not set and gives the default 500; it is not raised to the lower end of
        // 20.
        QTest::newRow("historyLimit 0") << QStringLiteral("historyLimit") << QByteArray("0") << 500;
        QTest::newRow("historyLimit absent") << QStringLiteral("historyLimit") << QByteArray() << 500;
        QTest::newRow("historyLimit quoted text") << QStringLiteral("historyLimit") << QByteArray("\"250\"") << 250;
        QTest::newRow("historyLimit not a number") << QStringLiteral("historyLimit") << QByteArray("plenty") << 500;
        // Reading stops at the first character that is not a digit, so "300.9" gives 300, while
        // "plenty" has no digits to start with and gives the default.
        QTest::newRow("historyLimit leading digits") << QStringLiteral("historyLimit") << QByteArray("300.9") << 300;
        // Unlike 0, a negative number counts as a real value and is raised to 20.
        QTest::newRow("historyLimit negative") << QStringLiteral("historyLimit") << QByteArray("-5") << 20;
        // Twenty nines do not fit in 64 bits. The value must still end at the upper limit of 5000
        // and not wrap round or fall back to the default.
        QTest::newRow("historyLimit huge") << QStringLiteral("historyLimit") << QByteArray("99999999999999999999")
                                           << 5000;
        QTest::newRow("historyLimit Boolean") << QStringLiteral("historyLimit") << QByteArray("true") << 500;
        // Byte data is the wrong kind of value, so the default applies even though the bytes spell
        // a number.
        QTest::newRow("historyLimit data") << QStringLiteral("historyLimit") << QByteArray("@ByteArray(250)") << 500;
        // The range here is 5 to 60, so 61 becomes 60 and 4 becomes 5.
        QTest::newRow("activeCount above range") << QStringLiteral("activeCount") << QByteArray("61") << 60;
        QTest::newRow("activeCount below range") << QStringLiteral("activeCount") << QByteArray("4") << 5;
        QTest::newRow("activeCount 0") << QStringLiteral("activeCount") << QByteArray("0") << 20;
        QTest::newRow("secretExpiryMinutes 0") << QStringLiteral("secretExpiryMinutes") << QByteArray("0") << 10;
        // No range applies to this setting: 500 and even -3 come back unchanged, and only 0 is
        // replaced by the default 10.
        QTest::newRow("secretExpiryMinutes unlimited") << QStringLiteral("secretExpiryMinutes") << QByteArray("500")
                                                       << 500;
        QTest::newRow("secretExpiryMinutes negative kept") << QStringLiteral("secretExpiryMinutes")
                                                           << QByteArray("-3") << -3;
        QTest::newRow("syncIntervalSeconds 0") << QStringLiteral("syncIntervalSeconds") << QByteArray("0") << 30;
        QTest::newRow("syncIntervalSeconds 5") << QStringLiteral("syncIntervalSeconds") << QByteArray("5") << 5;
    }
    void integers()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        // With an empty value the line is left out altogether, so the file holds just its section
        // header and the key is absent.
        const QString path = fileWith(stored.isEmpty() ? QByteArray() : key.toUtf8() + '=' + stored);
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        {
            // The scope closes the store before the file is read again, so a write made on
            // destruction would be noticed too.
            const Opened o = open(path);
            QCOMPARE(intSettings().value(key)(*o.settings), expected);
        }
        // The value read is not written back.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void booleans_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("respectTransientMarkers absent") << QStringLiteral("respectTransientMarkers") << QByteArray()
                                                        << false;
        // autoPaste is on by default, so the rows expecting false show that the stored value was
        // understood. The reduceMotion rows do the same the other way round, since that flag is
        // off by default.
        QTest::newRow("autoPaste absent") << QStringLiteral("autoPaste") << QByteArray() << true;
        QTest::newRow("autoPaste false") << QStringLiteral("autoPaste") << QByteArray("false") << false;
        QTest::newRow("autoPaste 0") << QStringLiteral("autoPaste") << QByteArray("0") << false;
        QTest::newRow("autoPaste NO") << QStringLiteral("autoPaste") << QByteArray("NO") << false;
        // The value is two quote characters, so the key is present with an empty text. That reads
        // as false, unlike the absent key, which gives true.
        QTest::newRow("autoPaste empty text") << QStringLiteral("autoPaste") << QByteArray("\"\"") << false;
        // Byte data reads as false and not as the default true; the integer settings fall back to
        // their default in the same case.
        QTest::newRow("autoPaste data") << QStringLiteral("autoPaste") << QByteArray("@ByteArray(true)") << false;
        QTest::newRow("reduceMotion true") << QStringLiteral("reduceMotion") << QByteArray("true") << true;
        QTest::newRow("reduceMotion YES") << QStringLiteral("reduceMotion") << QByteArray("YES") << true;
        QTest::newRow("reduceMotion 1") << QStringLiteral("reduceMotion") << QByteArray("1") << true;
        QTest::newRow("reduceMotion 7") << QStringLiteral("reduceMotion") << QByteArray("7") << true;
        // "on" is not among the accepted words and reads as false.
        QTest::newRow("reduceMotion other text") << QStringLiteral("reduceMotion") << QByteArray("on") << false;
    }
    void booleans()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(bool, expected);
        const Opened o = open(fileWith(stored.isEmpty() ? QByteArray() : key.toUtf8() + '=' + stored));
        QCOMPARE(readFlag(*o.settings, key), expected);
    }

    void everySettingReadBackAtNextStart()
    {
        const QString path = newPath();
        // Key code 0 belongs to a real key, A, so it must come back as stored and not be taken for
        // a missing value.
        const KeyShortcut panel{0, 0x1100, QStringLiteral("A")};
        const KeyShortcut capture{96, 0x1000, QStringLiteral("F5")};
        const QList<PasteRule> rules{rule(QStringLiteral("org.gnome.Terminal"), PasteMode::cleanLink),
                                     rule(QStringLiteral("code"), PasteMode::markdown)};
        {
            const Opened o = open(path);
            AppSettings &s = *o.settings;
            s.setHistoryLimit(1234);
            s.setActiveCount(33);
            // Commas separate the entries of a list in an INI file, so an id with a comma of its
            // own shows that the entries are quoted properly.
            s.setIgnoredBundleIDs({QStringLiteral("a.b"), QStringLiteral("with, comma")});
            // Flips each flag away from its default. A flag that was not saved would come back
            // with the default and be caught below.
            for (auto it = boolSettingTable().begin(); it != boolSettingTable().end(); ++it)
                (s.*it->set)(!(s.*it->get)());
            s.setPanelShortcut(panel);
            s.setCaptureShortcut(capture);
            s.setSecretExpiryMinutes(45);
            s.setPasteRules(rules);
            s.setSyncIntervalSeconds(120);
            s.setSkippedVersion(QStringLiteral("2.1.0"));
        }
        const Opened next = open(asNextStart(path));
        const AppSettings &s = *next.settings;
        QCOMPARE(s.historyLimit(), 1234);
        QCOMPARE(s.activeCount(), 33);
        QCOMPARE(s.ignoredBundleIDs(), (QStringList{QStringLiteral("a.b"), QStringLiteral("with, comma")}));
        // The two flags that start off are now on, and the loop below expects the others to be
        // off.
        QCOMPARE(s.respectTransientMarkers(), true);
        QCOMPARE(s.reduceMotion(), true);
        for (const QString &key : boolSettingTable().keys()) {
            if (key != u"respectTransientMarkers" && key != u"reduceMotion")
                QVERIFY2(!readFlag(s, key), qPrintable(key));
        }
        QCOMPARE(s.panelShortcut(), panel);
        QCOMPARE(s.captureShortcut(), capture);
        QCOMPARE(s.secretExpiryMinutes(), 45);
        QCOMPARE(s.pasteRules(), rules);
        QCOMPARE(s.syncIntervalSeconds(), 120);
        QCOMPARE(s.skippedVersion(), std::optional(QStringLiteral("2.1.0")));
    }

    void ignoredListsReadBack_data()
    {
        QTest::addColumn<QStringList>("list");
        // An empty list is a choice of its own and must not be replaced by the default list.
        QTest::newRow("empty") << QStringList();
        // A list with one entry looks like a plain text in an INI file, so reading must turn that
        // text back into a list.
        QTest::newRow("one") << QStringList{QStringLiteral("org.keepassxc.KeePassXC")};
        QTest::newRow("two") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // One empty id has to stay apart from an empty list, although both have next to nothing to
        // write down.
        QTest::newRow("one empty id") << QStringList{QString()};
    }
    void ignoredListsReadBack()
    {
        QFETCH(QStringList, list);
        const QString path = newPath();
        {
            const Opened o = open(path);
            o.settings->setIgnoredBundleIDs(list);
            QCOMPARE(o.settings->ignoredBundleIDs(), list);
        }
        // The check above ran on values that still had their types; this one reads the list from
        // its text form.
        QCOMPARE(open(asNextStart(path)).settings->ignoredBundleIDs(), list);
    }

    void ignoredListOfWrongKind()
    {
        const Opened o = open(fileWith("ignoredBundleIDs=@ByteArray(x)"));
        // A value that is not a list counts as missing, so the defaults apply and not an empty
        // list.
        QCOMPARE(o.settings->ignoredBundleIDs(), AppSettings::defaultIgnoredBundleIDs());
        // In the same process QSettings keeps types: a list holding a number
        // is not a list of strings.
        QSettings store(newPath(), QSettings::IniFormat);
        store.setValue(QStringLiteral("ignoredBundleIDs"), QVariantList{QStringLiteral("a"), 5});
        // The list is refused as a whole: the valid "a" is not kept beside the number.
        QCOMPARE(AppSettings(store).ignoredBundleIDs(), AppSettings::defaultIgnoredBundleIDs());
    }

    void emptyRuleListMeansNoRules()
    {
        const QString path = newPath();
        {
            const Opened o = open(path);
            o.settings->setPasteRules({});
        }
        // The key is present with an empty list, which has to be told apart from a file without
        // the key, where the default rules would apply.
        const Opened next = open(asNextStart(path));
        QVERIFY(next.settings->pasteRules().isEmpty());
        QCOMPARE(next.settings->pasteMode(QStringLiteral("com.apple.Terminal")), PasteMode::original);
        // The default rules give this application plain text, so original shows that they did not
        // return.
        QCOMPARE(next.settings->pasteMode(QStringLiteral("org.gnome.Terminal")), PasteMode::original);
    }

    void undecodableValuesGiveDefaults_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("rules not JSON") << QByteArray("pasteRules=@ByteArray(garbage)\npanelShortcut=@ByteArray({)");
        // "rich" is not a known mode, and one such rule discards the stored list. The shortcut is
        // well-formed JSON but has no keyLabel, which is enough to refuse it.
        QTest::newRow("unknown mode")
            << QByteArray("pasteRules=\"@ByteArray([{\\\"id\\\":\\\"6F1C2A7E-0B3D-4E5F-8A9B-0C1D2E3F4A5B\\\",\\\"bundleID\\\":\\\"x\\\",\\\"appName\\\":\\\"X\\\",\\\"mode\\\":\\\"rich\\\"}])\""
                          "\n"
                          "panelShortcut=\"@ByteArray({\\\"keyCode\\\":9,\\\"modifiers\\\":768})\"");
        // A bare number is valid JSON, yet neither a list of rules nor a shortcut.
        QTest::newRow("numbers") << QByteArray("pasteRules=5\npanelShortcut=9");
    }
    void undecodableValuesGiveDefaults()
    {
        QFETCH(QByteArray, lines);
        const Opened o = open(fileWith(lines));
        QCOMPARE(o.settings->pasteRules(), PasteRuleDefaults::rules());
        QCOMPARE(o.settings->panelShortcut(), KeyShortcut::defaultPanel());
        // No row stores this key, so a broken panel shortcut must leave the capture shortcut at
        // its default.
        QCOMPARE(o.settings->captureShortcut(), KeyShortcut::defaultCapture());
    }

    void shortcutEditedByHand()
    {
        // Without the @ByteArray tag the JSON is a quoted text; it still reads.
        const Opened o = open(fileWith("captureShortcut=\"{\\\"keyCode\\\":96,\\\"modifiers\\\":4096,\\\"keyLabel\\\":\\\"F5\\\"}\""));
        // The file gives the modifiers in decimal: 4096 is 0x1000.
        QCOMPARE(o.settings->captureShortcut(), (KeyShortcut{96, 0x1000, QStringLiteral("F5")}));
    }

    void settersApplyNoLimits()
    {
        const QString path = newPath();
        {
            const Opened o = open(path);
            o.settings->setHistoryLimit(10000);
            o.settings->setActiveCount(1);
            // The setter's value is returned and stored as given, although it lies above the limit
            // of 5000.
            QCOMPARE(o.settings->historyLimit(), 10000);
            QCOMPARE(o.settings->activeCount(), 1);
            QCOMPARE(o.store->value(QStringLiteral("historyLimit")).toInt(), 10000);
        }
        const Opened next = open(asNextStart(path));
        // The limits come in when the file is read at the next start: 10000 becomes 5000 and 1
        // becomes 5.
        QCOMPARE(next.settings->historyLimit(), 5000);
        QCOMPARE(next.settings->activeCount(), 5);
    }

    void skippedVersionAbsentRemovesTheKey()
    {
        const QString path = newPath();
        {
            const Opened o = open(path);
            o.settings->setSkippedVersion(QStringLiteral("1.2"));
            QVERIFY(o.store->contains(QStringLiteral("skippedVersion")));
            o.settings->setSkippedVersion(std::nullopt);
            // Passing no version deletes the key; an empty text left behind would still count as a
            // stored version.
            QVERIFY(!o.store->contains(QStringLiteral("skippedVersion")));
        }
        QCOMPARE(open(asNextStart(path)).settings->skippedVersion(), std::nullopt);
        // A bare 3 in the file is accepted as the version text "3".
        QCOMPARE(open(fileWith("skippedVersion=3")).settings->skippedVersion(), std::optional(QStringLiteral("3")));
    }

    void changesAreAnnouncedAndStoredAtOnce()
    {
        const QString path = newPath();
        const Opened o = open(path);
        QSignalSpy limit(o.settings.get(), &AppSettings::historyLimitChanged);
        QSignalSpy paste(o.settings.get(), &AppSettings::autoPasteChanged);
        QSignalSpy rules(o.settings.get(), &AppSettings::pasteRulesChanged);
        o.settings->setHistoryLimit(100);
        // Setting the same value again is on purpose: it must not be announced, so the count below
        // stays at 1.
        o.settings->setHistoryLimit(100);
        o.settings->setAutoPaste(false);
        o.settings->setPasteRules({rule(QStringLiteral("x"), PasteMode::plainText)});
        QCOMPARE(limit.count(), 1);
        QCOMPARE(paste.count(), 1);
        QCOMPARE(rules.count(), 1);
        // Already on disk, before anything else happens.
        QSettings onDisk(asNextStart(path), QSettings::IniFormat);
        // The first store is still open here, so the copy holds these values only because the
        // setters wrote them out themselves. Parsed from the file, the number and the flag are
        // plain texts, hence "100" and "false".
        QCOMPARE(onDisk.value(QStringLiteral("historyLimit")), QVariant(QStringLiteral("100")));
        QCOMPARE(onDisk.value(QStringLiteral("autoPaste")), QVariant(QStringLiteral("false")));
        // The rules are stored as byte data, and that tag survives the trip through the file.
        QCOMPARE(onDisk.value(QStringLiteral("pasteRules")).typeId(), QMetaType::QByteArray);
    }

    void pasteModeLookup_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<std::optional<QString>>("bundleID");
        QTest::addColumn<PasteMode>("expected");
        // Two rules name this application, plain text and then markdown; the earlier one in the
        // list decides.
        QTest::newRow("first rule wins") << true << std::optional(QStringLiteral("com.apple.Terminal"))
                                         << PasteMode::plainText;
        // Only the case of one letter differs from the rule, and that is enough for it not to
        // match.
        QTest::newRow("case-sensitive") << true << std::optional(QStringLiteral("com.apple.terminal"))
                                        << PasteMode::original;
        QTest::newRow("other rule") << true << std::optional(QStringLiteral("code")) << PasteMode::markdown;
        QTest::newRow("no rule") << true << std::optional(QStringLiteral("org.example.App")) << PasteMode::original;
        // With no application known there is nothing to match, so the text is pasted as it is.
        QTest::newRow("no application") << true << std::optional<QString>() << PasteMode::original;
        // The rule for this application is still stored; the switch alone keeps it from being
        // used.
        QTest::newRow("rules off") << false << std::optional(QStringLiteral("code")) << PasteMode::original;
    }
    void pasteModeLookup()
    {
        QFETCH(bool, enabled);
        QFETCH(std::optional<QString>, bundleID);
        QFETCH(PasteMode, expected);
        const Opened o = open(newPath());
        o.settings->setPasteRules({rule(QStringLiteral("com.apple.Terminal"), PasteMode::plainText),
                                   rule(QStringLiteral("com.apple.Terminal"), PasteMode::markdown),
                                   rule(QStringLiteral("code"), PasteMode::markdown)});
        o.settings->setPasteRulesEnabled(enabled);
        QCOMPARE(o.settings->pasteMode(bundleID), expected);
    }

    void defaultRulesApply()
    {
        const Opened o = open(newPath());
        QCOMPARE(o.settings->pasteMode(QStringLiteral("org.gnome.Terminal")), PasteMode::plainText);
        QCOMPARE(o.settings->pasteMode(QStringLiteral("slack")), PasteMode::markdown);
        QCOMPARE(o.settings->pasteMode(QStringLiteral("thunderbird")), PasteMode::original);
    }

    // A settings file written with other defaults keeps its own rules and
    // ignored applications: new defaults reach only a file without them.
    void storedListsOutliveNewDefaults()
    {
        const QString path = newPath();
        {
            // Written through QSettings directly, so the file holds only these two keys, and
            // closing the scope saves it.
            QSettings written(path, QSettings::IniFormat);
            written.setValue(QStringLiteral("pasteRules"),
                PasteRule::listToJsonData({rule(QStringLiteral("com.apple.Terminal"), PasteMode::plainText)}));
            written.setValue(QStringLiteral("ignoredBundleIDs"), QStringList{QStringLiteral("com.apple.keychainaccess")});
        }
        const Opened o = open(asNextStart(path));
        // The stored rule stands alone: default rules are not added to a list that is already
        // there.
        QCOMPARE(o.settings->pasteRules().size(), 1);
        QCOMPARE(o.settings->pasteMode(QStringLiteral("com.apple.Terminal")), PasteMode::plainText);
        // The default rules would give plain text here, so original confirms that none of them was
        // mixed in.
        QCOMPARE(o.settings->pasteMode(QStringLiteral("org.gnome.Terminal")), PasteMode::original);
        QCOMPARE(o.settings->ignoredBundleIDs(), QStringList{QStringLiteral("com.apple.keychainaccess")});
    }

};

MIRVANE_TEST_MAIN(AppSettingsTest)
#include "AppSettingsTest.moc"
