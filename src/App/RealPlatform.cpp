/*
 * Creates the desktop services as one group and hands them to the controller as an AppPlatform.
 * The group lives exactly as long as the RealPlatform, so that object has to outlive whatever uses
 * the services.
 */
#include "App/RealPlatform.h"

#include "Platform/X11/FreedesktopNotificationSink.h"
#include "Platform/X11/HelperPageSnapshotter.h"
#include "Platform/X11/LibsecretBackend.h"
#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/X11DesktopSession.h"
#include "Platform/X11/X11GlobalHotKeys.h"
#include "Platform/X11/X11KeyInjector.h"
#include "Platform/X11/X11KeyboardInterceptor.h"
#include "Platform/X11/X11PermissionProbe.h"
#include "Platform/X11/X11SourcePageResolver.h"
#include "Services/AppState/Keychain.h"

namespace mirvane {

// Members are built in this order and destroyed in reverse.
struct RealPlatform::Parts {
    x11::X11Clipboard clipboard;
    x11::X11DesktopSession desktop;
    x11::X11KeyInjector keys;
    x11::X11SourcePageResolver sourcePages;
    X11GlobalHotKeys hotKeys;
    X11KeyboardInterceptor keyboard;
    X11PermissionProbe permissions;
    FreedesktopNotificationSink notifications;
    HelperPageSnapshotter snapshots;
    LibsecretBackend secrets{QString::fromLatin1(Keychain::serviceName)};
};

RealPlatform::RealPlatform()
    : m_parts(std::make_unique<Parts>())
{
}

// Defined here because unique_ptr needs the complete Parts to delete it, and the header only
// declares that type.
RealPlatform::~RealPlatform() = default;

AppPlatform RealPlatform::platform()
{
    // The initialisers follow the field order of AppPlatform, so a new service must be added at
    // the matching place.
    Parts &p = *m_parts;
    return AppPlatform{p.clipboard, p.desktop,     p.keys,          p.sourcePages, p.hotKeys,
                       p.keyboard,  p.permissions, p.notifications, p.snapshots, p.secrets};
}

} // namespace mirvane
