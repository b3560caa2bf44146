/*
 * Creates, sizes and disposes of the markup editor windows, for an image handed in or for one cut
 * from a screen capture. open() adds an editor to m_windows, and closeWindow() takes it out again,
 * whether a save, a cancel or the title bar asked for it. The editors have no parent widget, so
 * this object owns them, while their callbacks reach it through a QPointer in case it goes first.
 * m_capture is set while a capture session runs and is cleared by the session's finished signal.
 */
#include "Views/Markup/MarkupWindowController.h"

#include "Views/Markup/MarkupRenderer.h"
#include "Views/Markup/ScreenCapture.h"
#include "Views/Markup/MarkupStyle.h"
#include "Views/Shared/GlassChrome.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace mirvane {

namespace {
const QSize kMinimumContent(900, 620);
const QSizeF kNoScreen(1440, 900);
} // namespace

MarkupWindowController::MarkupWindowController(QObject *parent)
    : QObject(parent)
{
}

MarkupWindowController::~MarkupWindowController()
{
    // An editor that is already gone leaves a null QPointer here, and deleting null does nothing.
    for (const QPointer<MarkupEditorView> &window : std::as_const(m_windows))
        delete window.data();
    delete m_capture;
}

QList<MarkupEditorView *> MarkupWindowController::windows() const
{
    QList<MarkupEditorView *> open;
    for (const QPointer<MarkupEditorView> &window : m_windows) {
        if (window)
            open.append(window.data());
    }
    return open;
}

QSize MarkupWindowController::contentSize(QSizeF pixelSize, QSizeF screenArea)
{
    // The image at half its pixel size with room for the bars, at least the minimum,
    // never more than 90 % of the screen.
    const double wantedWidth = std::max(pixelSize.width() * 0.5 + 80, double(kMinimumContent.width()));
    const double wantedHeight = std::max(pixelSize.height() * 0.5 + 180, double(kMinimumContent.height()));
    // A 2880 x 1800 image wants 1520 x 1080; on a 1440 x 900 area it gets 1296 x 810.
    return QSizeF(std::min(screenArea.width() * 0.9, wantedWidth), std::min(screenArea.height() * 0.9, wantedHeight))
        .toSize();
}

void MarkupWindowController::open(const QImage &image, const QString &title, OnSave onSave)
{
    const QSize px = MarkupExporter::pixelSize(image);
    // The screen the user works on: the one under the pointer.
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSizeF area = screen ? QSizeF(screen->availableGeometry().size()) : kNoScreen;

    QPointer<MarkupWindowController> self(this);
    // The close callback must exist before the editor it closes, so both share a QPointer that is
    // filled in once the editor is built.
    auto window = std::make_shared<QPointer<MarkupEditorView>>();
    auto close = [self, window] {
        if (self && *window)
            self->closeWindow(window->data());
    };
    auto *editor = new MarkupEditorView(
        image, QSizeF(px),
        [onSave = std::move(onSave), close](const QByteArray &png, const std::optional<QString> &note) {
            if (onSave)
                onSave(png, note);
            close();
        },
        close);
    *window = editor;
    editor->setWindowFlag(Qt::Window);
    editor->setWindowTitle(title);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Window, markupstyle::windowBackground());
    editor->setPalette(palette);
    // The 90 % cap can fall below the minimum: an 800 x 600 area gives 720 x 540, which is widened
    // here to 900 x 620.
    editor->resize(contentSize(QSizeF(px), area).expandedTo(kMinimumContent));
    editor->installEventFilter(this);
    m_windows.append(editor);
    presentWindow(editor);
}

void MarkupWindowController::captureAndOpen(OnSave onSave)
{
    if (m_capture)
        return; // one capture at a time
    QPointer<MarkupWindowController> self(this);
    m_capture = new ScreenCapture([self, onSave = std::move(onSave)](const QImage &image) {
        if (self)
            self->open(image, QStringLiteral("Mark Up"), onSave);
    });
    connect(m_capture, &ScreenCapture::finished, this, [this] {
        // The signal comes from inside the session's own close(), and accept() still runs its
        // callback after that, so the session may go only once the stack has unwound.
        if (m_capture)
            m_capture->deleteLater();
        m_capture = nullptr;
    });
    m_capture->start();
}

void MarkupWindowController::closeWindow(MarkupEditorView *window)
{
    // By identity: only this window leaves, with its editor and image.
    m_windows.removeIf([window](const QPointer<MarkupEditorView> &w) { return w == window || !w; });
    window->removeEventFilter(this);
    window->hide();
    // Deferred, because the caller can be one of this editor's own callbacks or its close event.
    window->deleteLater();
}

bool MarkupWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        // The title bar's close button: nothing is saved and no callback runs,
        // but the window is dropped like after a cancel.
        if (auto *editor = qobject_cast<MarkupEditorView *>(watched))
            closeWindow(editor);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mirvane
