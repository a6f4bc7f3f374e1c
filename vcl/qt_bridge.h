// Conversions between the class library's values and Qt's (inside vcl/ only).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "vcl/graphics.h"

namespace vcl {

inline QString ToQString(const std::string& text) { return QString::fromStdString(text); }
// System colours come from the application palette; clNone and clDefault give an
// invalid colour.
QColor ToQColor(TColor color);
QFont ToQFont(const TFont& font);
Qt::CursorShape ToQtCursor(TCursor cursor);

}  // namespace vcl

#include <QMouseEvent>
#include <functional>
#include <utility>

namespace vcl {

class TControl;

// Runs a user handler from inside a Qt event: exceptions must not cross Qt's event
// loop, so they go to HandleException.
void GuardedCall(const std::function<void()>& action);
// TControl::Click, for the widgets.
void ClickControl(TControl* control);

// A widget whose left-button clicks (press and release inside it) click its control.
template <class Base>
class ClickableWidget : public Base {
public:
    template <class... Args>
    explicit ClickableWidget(TControl* control, Args&&... args)
        : Base(std::forward<Args>(args)...), control_(control) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            Base::mousePressEvent(event);
            return;
        }
        // Accepted, so that the release comes back here.
        pressed_ = true;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            Base::mouseReleaseEvent(event);
            return;
        }
        const bool clicked = pressed_ && this->rect().contains(event->position().toPoint());
        pressed_ = false;
        event->accept();
        // Last: the handler may do anything, even destroy the control.
        if (clicked) ClickControl(control_);
    }

    TControl* control_;

private:
    bool pressed_ = false;
};

}  // namespace vcl
