/*
 * Wires the client side of team sharing into one object per simulated device, so that a test can
 * let several devices talk through one TeamWebService. The constructor registers the device's
 * public key with the service before the team service is created. sync, share and consume turn
 * asynchronous operations into waits of at most 10 seconds that keep the event loop running.
 */
#pragma once

#include "Services/AppState/AppSettings.h"
#include "Services/AppState/Keychain.h"
#include "Services/Team/APIClient.h"
#include "Services/Team/TeamCrypto.h"
#include "Services/Team/TeamService.h"
#include "TestSupport/HistoryStoreRig.h"
#include "TestSupport/TeamWebService.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace mirvane::testsupport {

// One device of a team member: its own keyring (over the backend given),
// settings, history, web client and team service, registered with the
// stand-in web service under its token.
struct TeamDeviceRig {
    TeamDeviceRig(SecretBackend &secrets, TeamWebService &web, const QString &token, qint64 userId,
                  const QString &userName, const QString &deviceID, APIClient::Timeouts timeouts = {})
        : keychain(secrets)
        , defaults(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , settings(defaults)
        , api(web.base(), keychain, timeouts)
    {
        history.open();
        api.setDeviceToken(token);
        // Publishes this device's public key under the same token the client sends; value()
        // requires that the key can be had from the keyring.
        TeamCrypto::DeviceKeyStore keys(keychain);
        web.addDevice(token, {userId, userName, deviceID, keys.devicePublicKeyBase64().value()});
        team = std::make_unique<TeamService>(api, *history.store, settings, keychain, deviceID);
        team->onReceived = [this](const ClipItem &item) { received.append(item); };
    }

    HistoryStore &store() { return *history.store; }

    // Runs one sync to its end.
    void sync()
    {
        QSignalSpy finished(team.get(), &TeamService::syncFinished);
        team->syncNow();
        // wait() counts only a signal that arrives while it runs, so syncFinished has to come from
        // the event loop. On a timeout QVERIFY records the failure and leaves this function, not
        // the calling test.
        QVERIFY(finished.wait(10000));
    }

    // Shares and waits: nothing on success, else the failure's text.
    std::optional<QString> share(const ClipItem &item, const QList<int> &roles, const QList<int> &members = {},
                                 bool burn = false)
    {
        // The outer optional tells whether the callback ran, the inner one holds the failure's
        // text; an empty inner value is success.
        std::optional<std::optional<QString>> out;
        team->share(item, roles, members, burn, [&](std::optional<QString> failure) { out = failure; });
        if (!QTest::qWaitFor([&] { return out.has_value(); }, 10000))
            return QStringLiteral("no answer");
        return *out;
    }

    std::optional<bool> consume(const ClipItem &item)
    {
        // Stays empty when no answer came in time, which keeps that case apart from a refusal
        // (false).
        std::optional<bool> out;
        team->consumeBurn(item, [&](bool ok) { out = ok; });
        QTest::qWaitFor([&] { return out.has_value(); }, 10000);
        return out;
    }

    std::optional<ClipItem> receivedClip(qint64 clipID) const
    {
        for (const ClipItem &item : history.store->items()) {
            if (item.shared && item.shared->clipID == clipID)
                return item;
        }
        return std::nullopt;
    }

    // Members are built in this order: dir before defaults, which keeps its file there, and
    // keychain before api. Destruction runs backwards, so team goes before the objects it was
    // given.
    QTemporaryDir dir;
    Keychain keychain;
    QSettings defaults;
    AppSettings settings;
    HistoryStoreRig history;
    APIClient api;
    std::unique_ptr<TeamService> team;
    QList<ClipItem> received;
};

} // namespace mirvane::testsupport
