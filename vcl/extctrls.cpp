/*
 * Paints pictures and runs periodic events by tying component properties to Qt objects. A TImage
 * keeps its picture and two flags and asks for a repaint when one of them changes; its widget
 * reads them back through a plain pointer at paint time, so nothing is cached. Each TTimer setter
 * stores its value and then makes one shared decision that starts or stops the QTimer, whose
 * timeout calls the handler.
 */
#include "vcl/extctrls.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdint>

#include "vcl/qt_bridge.h"

namespace vcl {

namespace {
class ImageWidget : public ClickableWidget<QWidget> {
public:
    explicit ImageWidget(TImage* image) : ClickableWidget<QWidget>(image), image_(image) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const QImage& picture = image_->Picture().Image();
        if (picture.isNull()) return;
        QPainter painter(this);
        if (image_->Stretch()) {
            painter.drawImage(rect(), picture);
        } else if (image_->Center()) {
            // A picture larger than the widget gives negative offsets and is cropped evenly: a
            // width of 100 and a picture of 140 draw from -20.
            painter.drawImage((width() - picture.width()) / 2, (height() - picture.height()) / 2,
                              picture);
        } else {
            painter.drawImage(0, 0, picture);
        }
    }

private:
    TImage* image_;
};
}  // namespace

// ---- TImage ----

TImage::TImage(TComponent* owner) : TGraphicControl(owner, MakeWidget<ImageWidget>(this)) {
    SetBounds(0, 0, 105, 105);
    picture_.OnChange = [this] { Invalidate(); };
}

const PropertyTable& TImage::Properties() {
    static const PropertyTable table(
        &TControl::Properties(),
        {
            BooleanProperty("Center", &TImage::Center, &TImage::SetCenter),
            BooleanProperty("Stretch", &TImage::Stretch, &TImage::SetStretch),
            EventProperty("OnClick", &TImage::SetOnClick),
        });
    return table;
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    Invalidate();
}

void TImage::SetCenter(bool center) {
    center_ = center;
    Invalidate();
}

// ---- TTimer ----

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer) {
    QObject::connect(timer_, &QTimer::timeout, [this] {
        GuardedCall([this] {
            if (onTimer_) onTimer_(this);
        });
    });
}

// The QTimer has no Qt parent, so it is deleted here; that also drops the timeout connection whose
// lambda holds this.
TTimer::~TTimer() { delete timer_; }

const PropertyTable& TTimer::Properties() {
    static const PropertyTable table(
        &TComponent::Properties(),
        {
            BooleanProperty("Enabled", &TTimer::Enabled, &TTimer::SetEnabled),
            IntegerProperty("Interval", &TTimer::Interval, &TTimer::SetInterval),
            EventProperty("OnTimer", &TTimer::SetOnTimer),
        });
    return table;
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    UpdateTimer();
}

void TTimer::SetInterval(std::uint32_t interval) {
    interval_ = interval;
    UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
    onTimer_ = std::move(handler);
    UpdateTimer();
}

bool TTimer::Active() const { return timer_->isActive(); }

void TTimer::UpdateTimer() {
    const bool run =
        enabled_ && interval_ != 0 && onTimer_ && !ComponentState().Contains(csDesigning);
    if (run) {
        // Qt takes the interval as an int, so 3000000000 is cut to 2147483647. Starting a running
        // timer restarts its period, so a setter call that ends here begins a full interval again.
        timer_->start(static_cast<int>(std::min<std::uint32_t>(interval_, INT32_MAX)));
    } else {
        timer_->stop();
    }
}

}  // namespace vcl
