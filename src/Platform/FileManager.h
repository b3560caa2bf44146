#pragma once

#include <QString>

namespace mirvane {

// Shows a file selected in the desktop's file manager
// (org.freedesktop.FileManager1 over the session bus); where no file manager
// answers, opens the folder that holds it. Returns at once.
void showInFileManager(const QString &path);

} // namespace mirvane
