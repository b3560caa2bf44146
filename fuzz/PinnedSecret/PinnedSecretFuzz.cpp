// A pinned secret's keyring item: PinnedSecrets::decode over any bytes, read
// under the account its own "id" names; a value that reads must read back
// the same after being written again.
#include "FuzzSupport.h"

#include "Services/AppState/Keychain.h"
#include "Services/History/PinnedSecrets.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray value = fuzz::bytes(data, size);
    const QString id = QJsonDocument::fromJson(value).object().value(QStringLiteral("id")).toString();
    const QString account = QLatin1String(Keychain::pinnedSecretPrefix) + id;
    const std::optional<ClipItem> clip = PinnedSecrets::decode(value, account);
    if (!clip)
        return 0;
    fuzz::check(clip->isPinned && clip->secretKind && clip->text, "only a pinned secret text is read");
    const std::optional<QByteArray> again = PinnedSecrets::encode(*clip);
    fuzz::check(again.has_value(), "a record that was read can be written");
    const std::optional<ClipItem> reread = PinnedSecrets::decode(*again, account);
    fuzz::check(reread && *reread == *clip, "a record reads back the same after writing");
    return 0;
}
