// What another program offers on the clipboard, read the way a copy is
// captured, and the browsers' page-address targets.
//
// The input is a list of targets, each "== <type>" on a line of its own
// followed by its bytes:
//   == text/uri-list
//   file:///tmp/a
//   == chromium/x-source-url
//   https://example.org/
#include "FuzzSupport.h"

#include "Platform/Clipboard.h"
#include "Platform/X11/X11SourcePageResolver.h"
#include "Services/Capture/PasteboardMonitor.h"

#include <QList>

#include <utility>

using namespace mirvane;

namespace {

// Turns one fuzz input into a clipboard offer: the constructor splits the bytes into a list of
// targets, and types() and data() answer from that list while PasteboardMonitor::capture reads it.
// The page-address resolver first gives its types to the capture rules, then runs on the formats
// the capture returns.
class OfferedContent final : public ClipboardReader {
public:
    explicit OfferedContent(const QByteArray &input)
    {
        static const QByteArray marker = "== ";
        // Input that does not open with the marker offers no targets, yet it is still captured, as
        // an empty offer.
        if (!input.startsWith(marker))
            return;
        qsizetype at = 0;
        while (at >= 0 && at < input.size()) {
            const qsizetype typeStart = at + marker.size();
            const qsizetype lineEnd = input.indexOf('\n', typeStart);
            const QString type
                = QString::fromUtf8(input.mid(typeStart, lineEnd < 0 ? -1 : lineEnd - typeStart));
            const qsizetype bodyStart = lineEnd < 0 ? input.size() : lineEnd + 1;
            // The search starts at the body, so an empty body needs a blank line: "== a\n== b" is
            // one target a holding "== b", while "== a\n\n== b" is two. The newline before a
            // marker belongs to neither.
            const qsizetype next = input.indexOf(QByteArray("\n" + marker), bodyStart);
            m_targets.append({ type, input.mid(bodyStart, next < 0 ? -1 : next - bodyStart) });
            at = next < 0 ? -1 : next + 1;
        }
    }

    QStringList types() override
    {
        QStringList names;
        for (const auto &[type, bytes] : m_targets)
            names << type;
        return names;
    }

    std::optional<QByteArray> data(const QString &type) override
    {
        // For a repeated type the first entry wins. A type offered without bytes gives an empty
        // array, not nullopt.
        for (const auto &[name, bytes] : m_targets) {
            if (name == type)
                return bytes;
        }
        return std::nullopt;
    }

private:
    QList<std::pair<QString, QByteArray>> m_targets;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::needGuiApplication();
    static const x11::X11SourcePageResolver resolver;
    OfferedContent offered(fuzz::bytes(data, size));
    PasteboardMonitor::CaptureRules rules;
    rules.respectTransientMarkers = true;
    rules.sourceTypes = resolver.sourceTypes();
    const PasteboardMonitor::Capture capture = PasteboardMonitor::capture(offered, rules);
    (void)resolver.pageAddress(QStringLiteral("firefox"), capture.sourceFormats);
    return 0;
}
