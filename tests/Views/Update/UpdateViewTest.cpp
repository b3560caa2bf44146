/*
 * Tests the update window by giving it one state after another and reading back the labels and
 * buttons it builds. The helpers search the widget tree by visible wording, so a changed caption
 * breaks a test just as changed behaviour does. The main test keeps a single view alive through
 * its whole sequence, which also checks that each state replaces the block before it. Note
 * conversion is tested separately as a pure string function, and a last test guards against markup
 * in failure messages.
 */
#include "TestSupport/TestMain.h"
#include "Views/Update/UpdateView.h"

#include "Views/Shared/GlassChrome.h"

#include <QDir>
#include <QLabel>
#include <QTest>

using namespace mirvane;
using State = Updater::State;
using Kind = State::Kind;

namespace {

// Searches all descendants for an exact title and passes over hidden buttons. Null means no such
// button is on offer, which the mandatory case relies on.
PillButton *button(QWidget *view, const QString &title)
{
    for (PillButton *b : view->findChildren<PillButton *>()) {
        if (b->text() == title && !b->isHidden())
            return b;
    }
    return nullptr;
}

// Collects every non-empty label below the widget, hidden ones included. Comparing the result with
// a one-element list therefore proves that nothing else is left in the block, while contains()
// only proves presence.
QStringList texts(QWidget *content)
{
    QStringList out;
    for (QLabel *label : content->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            out.append(label->text());
    }
    return out;
}

// Leaving out the notes gives an update with no notes at all, which is how the fallback sentence
// gets tested. The hash is only filler of the right length, 64 hex digits for SHA-256.
UpdateDTO offer(bool mandatory, std::optional<QString> notes = std::nullopt)
{
    UpdateDTO update;
    update.version = QStringLiteral("2.1.0");
    update.url = QStringLiteral("https://mirvane.example/Mirvane-2.1.0-linux-x86_64.tar.gz");
    update.sha256 = QString(64, u'a');
    update.mandatory = mandatory;
    update.notesHtml = std::move(notes);
    return update;
}

// Does nothing unless the environment variable names a directory. The directory must already
// exist, because saving does not create it and the result is not checked; "checking" ends up as
// update-checking.png.
void screenshot(QWidget *view, const char *name)
{
    const QByteArray dir = qgetenv("MIRVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        view->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/update-") + QLatin1String(name)
                          + QStringLiteral(".png"));
}

} // namespace

class UpdateViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the override is in place before any view
    // is constructed.
    void initTestCase() { Compositor::instance().setOverride(false); }

    // Qt Test pairs this table with plainNotes() by the _data suffix and runs that slot once per
    // row.
    void plainNotes_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraph and list") << "<p>New</p><ul><li>A &amp; B</li></ul>" << "New\n\n• A & B";
        // Only the exact forms <br> and <br/> become newlines. With a blank inside, the tag is
        // dropped like any other, so a and b join up.
        QTest::newRow("break with a blank is a tag") << "a<br />b" << "ab";
        QTest::newRow("breaks") << "a<br>b<br/>c" << "a\nb\nc";
        // Bullets come only from a lowercase <li> without attributes; this row and the next lose
        // the tag and get no bullet.
        QTest::newRow("capital list item") << "<LI>x</LI>" << "x";
        QTest::newRow("list item with attributes") << "<li class=\"n\">x</li>" << "x";
        // Pins the decoding order: &amp;lt; first becomes &lt; and then <. Decoding &amp; last
        // would leave &lt; in the text.
        QTest::newRow("ampersand first") << "&amp;lt;" << "<";
        QTest::newRow("other entities stay") << "a&nbsp;b&#38;c" << "a&nbsp;b&#38;c";
        QTest::newRow("trimmed") << "\n  <p>Hi</p>  \n" << "Hi";
        QTest::newRow("no notes") << "Improvements and fixes." << "Improvements and fixes.";
    }
    void plainNotes()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(UpdateView::plainNotes(html), text);
    }

    void eachStateShowsItsBlock()
    {
        // The callbacks capture these locals by reference, so they are declared before the view
        // and outlive it.
        UpdateDTO skipped;
        UpdateDTO downloaded;
        int tries = 0;
        int quits = 0;
        UpdateView::Actions actions;
        actions.skip = [&](const UpdateDTO &u) { skipped = u; };
        actions.download = [&](const UpdateDTO &u) { downloaded = u; };
        actions.tryAgain = [&] { ++tries; };
        actions.quit = [&] { ++quits; };
        UpdateView view(QStringLiteral("2.0.0"), actions);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.windowTitle(), QStringLiteral("Software Update"));
        QVERIFY(texts(&view).contains(QStringLiteral("You have Mirvane 2.0.0")));

        // idle and checking look the same
        QCOMPARE(texts(view.content()), QStringList{QStringLiteral("Checking for updates…")});
        view.showState(State::of(Kind::checking));
        QCOMPARE(texts(view.content()), QStringList{QStringLiteral("Checking for updates…")});
        screenshot(&view, "checking");

        view.showState(State::of(Kind::upToDate));
        QVERIFY(texts(view.content()).contains(QStringLiteral("Mirvane is up to date.")));
        screenshot(&view, "up-to-date");

        const UpdateDTO update = offer(false, QStringLiteral("<p>New</p><ul><li>Faster search</li><li>A &amp; B</li></ul>"));
        view.showState(State::available(update));
        QVERIFY(texts(view.content()).contains(QStringLiteral("Mirvane 2.1.0 is available")));
        QVERIFY(texts(view.content()).contains(QStringLiteral("New\n\n• Faster search\n• A & B")));
        screenshot(&view, "available");
        QVERIFY(button(view.content(), QStringLiteral("Skip This Version")));
        // click() runs the callback before it returns, so the result can be compared at once. The
        // offer stays on screen afterwards, which lets the same block serve the skip check.
        button(view.content(), QStringLiteral("Download & Install"))->click();
        QCOMPARE(downloaded, update);
        button(view.content(), QStringLiteral("Skip This Version"))->click();
        QCOMPARE(skipped, update);

        // A mandatory update has no skip button, and missing notes are replaced by a stock
        // sentence.
        view.showState(State::available(offer(true)));
        QVERIFY(!button(view.content(), QStringLiteral("Skip This Version")));
        QVERIFY(texts(view.content()).contains(QStringLiteral("Improvements and fixes.")));
        screenshot(&view, "available-mandatory");

        // Long notes scroll inside their panel.
        QString many;
        // Forty entries in less than 400 pixels would leave under 10 pixels a line, so the height
        // check can only hold if the notes scroll. The short wait lets the layout settle before
        // measuring.
        for (int i = 0; i < 40; ++i)
            many += QStringLiteral("<li>Change number %1</li>").arg(i);
        view.showState(State::available(offer(false, many)));
        QTest::qWait(50);
        QVERIFY(view.content()->height() < 400);
        screenshot(&view, "available-long-notes");

        view.showState(State::of(Kind::downloading));
        QCOMPARE(texts(view.content()), QStringList{QStringLiteral("Downloading and verifying…")});
        screenshot(&view, "downloading");

        view.showState(State::of(Kind::installing));
        QCOMPARE(texts(view.content()),
                 QStringList{QStringLiteral("Installing… Mirvane will restart in a moment.")});
        screenshot(&view, "installing");

        view.showState(State::failed(QStringLiteral("The download's signature is not from Mirvane. It was not installed.")));
        QVERIFY(texts(view.content()).contains(
            QStringLiteral("The download's signature is not from Mirvane. It was not installed.")));
        screenshot(&view, "failed");
        button(view.content(), QStringLiteral("Try Again"))->click();
        QCOMPARE(tries, 1);

        // The state carries a full path, but the text is built from the file name alone. The false
        // passed to readyText() matches the flag left out here.
        view.showState(State::ready(QStringLiteral("/home/u/Downloads/Mirvane-2.1.0-linux-x86_64.tar.gz")));
        QVERIFY(texts(view.content()).contains(QStringLiteral("Download verified.")));
        QVERIFY(texts(view.content()).contains(UpdateView::readyText(QStringLiteral("Mirvane-2.1.0-linux-x86_64.tar.gz"), false)));
        screenshot(&view, "ready");
        button(view.content(), QStringLiteral("Quit Mirvane"))->click();
        QCOMPARE(quits, 1);

        view.showState(State::ready(QStringLiteral("/home/u/Downloads/Mirvane-2.1.0-linux-x86_64.tar.gz"), true));
        // contains() on a string list matches whole entries, so the labels are joined first to
        // find a phrase inside a sentence.
        QVERIFY(texts(view.content()).join(u' ').contains(QStringLiteral("package manager")));
        screenshot(&view, "ready-package-manager");
    }

    // Failure text must appear literally, tags included. No callbacks are needed because nothing
    // is clicked.
    void failureTextIsShownAsPlainText()
    {
        UpdateView view(QStringLiteral("2.0.0"), {});
        view.showState(State::failed(QStringLiteral("<b>bold</b> & <img src=x>")));
        QVERIFY(texts(view.content()).contains(QStringLiteral("<b>bold</b> & <img src=x>")));
        // A label's default format guesses from the content and could render such a string as rich
        // text, so each non-empty label must be set to plain text explicitly.
        for (QLabel *label : view.content()->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included here for its
// meta-object code to be compiled.
MIRVANE_TEST_MAIN(UpdateViewTest)
#include "UpdateViewTest.moc"
