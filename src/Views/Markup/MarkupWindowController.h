#pragma once

#include "Views/Markup/MarkupEditorView.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace mirvane {

class ScreenCapture;

// Opens one markup editor window per image and keeps it while it is open:
// a save or a cancel takes the window away, and so does its close button,
// so no closed window lingers with its image. Also runs the interactive
// screen capture that leads into an editor. One long-lived instance, owned
// by the app controller, so the save callbacks it holds outlive each call.
class MarkupWindowController : public QObject {
    Q_OBJECT

public:
    using OnSave = MarkupEditorView::OnSave;

    explicit MarkupWindowController(QObject *parent = nullptr);
    ~MarkupWindowController() override;

    // Opens a new editor window for the image and returns at once. onSave
    // runs at most once, when the user saves and the export succeeds; the
    // window goes away right after it returns.
    void open(const QImage &image, const QString &title, OnSave onSave);
    // Starts an interactive capture; a taken region opens in an editor
    // titled "Mark Up". A cancelled capture calls nothing.
    void captureAndOpen(OnSave onSave);

    // The open editor windows, oldest first.
    QList<MarkupEditorView *> windows() const;
    bool isCapturing() const { return m_capture != nullptr; }

    // The content size of a window for an image of that pixel size on a
    // screen whose usable area has that size.
    static QSize contentSize(QSizeF pixelSize, QSizeF screenArea);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeWindow(MarkupEditorView *window);

    QList<QPointer<MarkupEditorView>> m_windows;
    ScreenCapture *m_capture = nullptr;
};

} // namespace mirvane
