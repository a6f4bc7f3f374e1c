/*
 * Describes the media player's properties to the layout code: a table ties each name to a getter
 * and a setter and continues into the table of TComponent, so inherited names resolve as well.
 */
#include "vcl/mplayer.h"

namespace vcl {

namespace {
constexpr NamedValue kButtonNames[] = {
    {"btPlay", btPlay}, {"btPause", btPause},   {"btStop", btStop},
    {"btNext", btNext}, {"btPrev", btPrev},     {"btStep", btStep},
    {"btBack", btBack}, {"btRecord", btRecord}, {"btEject", btEject},
};
}  // namespace

const PropertyTable& TMediaPlayer::Properties() {
    // Built once, on the first call, and kept until the program ends, so pointers to its entries
    // stay valid between calls.
    static const PropertyTable table(
        &TComponent::Properties(),
        {
            IntegerProperty("Left", &TMediaPlayer::Left, &TMediaPlayer::SetLeft),
            IntegerProperty("Top", &TMediaPlayer::Top, &TMediaPlayer::SetTop),
            IntegerProperty("Width", &TMediaPlayer::Width, &TMediaPlayer::SetWidth),
            IntegerProperty("Height", &TMediaPlayer::Height, &TMediaPlayer::SetHeight),
            BooleanProperty("Enabled", &TMediaPlayer::Enabled, &TMediaPlayer::SetEnabled),
            IntegerProperty("TabOrder", &TMediaPlayer::TabOrder, &TMediaPlayer::SetTabOrder),
            BooleanProperty("Visible", &TMediaPlayer::Visible, &TMediaPlayer::SetVisible),
            SetProperty("VisibleButtons", &TMediaPlayer::VisibleButtons,
                        &TMediaPlayer::SetVisibleButtons, kButtonNames),
        });
    return table;
}

}  // namespace vcl
