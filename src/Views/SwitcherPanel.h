#pragma once

#include "Services/SwitcherModel.h"
#include "Services/SwitcherOverlay.h"
#include "Views/GlassChrome.h"

class QListWidget;

namespace mirvane {

// The floating overlay of a hold-to-switch session: a list of the session's
// clips with the selected one marked, on the glass background with the
// aurora. It never takes the focus and lets mouse
// clicks through, so the application being pasted into keeps the keyboard.
class SwitcherPanel final : public GlassWindow, public SwitcherOverlay {
    Q_OBJECT
public:
    static constexpr int contentWidth = 1000;
    static constexpr int contentHeight = 390;

    explicit SwitcherPanel(SwitcherModel &model, QWidget *parent = nullptr);

    void showCentered() override;
    void hide() override { QWidget::hide(); }
    // Centres the panel on the primary screen's available area.
    void positionCentered();

    // The one line a clip shows as. Secrets are always masked here.
    static QString rowText(const ClipItem &item);

private:
    void reload();

    SwitcherModel &m_model;
    QListWidget *m_list;
};

} // namespace mirvane
