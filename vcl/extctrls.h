// Images and timers.
#pragma once

#include "vcl/controls.h"
#include "vcl/graphics.h"

class QTimer;

namespace vcl {

// Shows a picture: stretched to the bounds with Stretch, else at its own size (centred
// with Center). Clicks run OnClick.
class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);
    // Published: Center, Stretch, OnClick.
    static const PropertyTable& Properties();

    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);
    bool Center() const { return center_; }
    void SetCenter(bool center);

private:
    TPicture picture_;
    bool stretch_ = false;
    bool center_ = false;
};

// Runs OnTimer every Interval milliseconds from the event loop while Enabled, Interval
// is not 0 and OnTimer is set.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    // Published: Enabled, Interval, OnTimer.
    static const PropertyTable& Properties();

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t interval);
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);
    // True while the timer is running.
    bool Active() const;

private:
    void UpdateTimer();

    QTimer* timer_;
    bool enabled_ = true;
    std::uint32_t interval_ = 1000;
    TNotifyEvent onTimer_;
};

}  // namespace vcl
