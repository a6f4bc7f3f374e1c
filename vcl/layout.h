// Stored layouts of forms (and of any other component that owns components).
//
// The format, one statement per line, '#' starts a comment:
//
//   Form1: TForm1 {
//     BorderStyle = bsDialog
//     BorderIcons = [biSystemMenu, biMinimize]
//     ClientWidth = 208
//     Caption = "text"            # UTF-8; escapes \" \\ \n \t
//     Font.Height = -12           # property paths into sub-objects
//     Font.Color = clWindowText   # identifiers: enumerations, named constants, true/false
//     OnCreate = FormCreate       # a handler the root bound with BindHandler
//     Sonvel1: TSonvel {          # a component owned by the root, created in order
//       Activated = true
//       Channels = 1
//     }
//   }
//
// Integers are decimal (with an optional sign) or hexadecimal (0x...); one outside its
// property's range is a read error (Left, Top, Width, Height and the client size lie
// within ±16777215, Font.Height within ±32767, Font.Size within ±24575). The outermost
// object is the root itself; its class name is not checked. Every nested object is
// created from the class registry with the root as owner, named, bound to the root's
// field of that name and, when it is a control inside a windowed control, given that
// control as parent. Properties are applied through their setters at once, in stored
// order, while the components are loading (csLoading).
#pragma once

#include <string>

#include "vcl/classes.h"
#include "vcl/properties.h"

namespace vcl {

struct LayoutText {
    std::string origin;  // the file or resource name the messages show
    std::string text;

    static LayoutText FromString(std::string text, std::string origin = "layout");
    // EFOpenError when the file cannot be read.
    static LayoutText FromFile(const std::string& path);
};

// Reads `layout` into `root`, whose own properties are those of `rootProperties`.
// Layout errors raise EReadError naming the line (the components read so far stay
// owned by the root); exceptions from constructors and setters of components (an
// engine failure, say) pass through unchanged. Afterwards every bound field of the
// root must have been filled. Loaded() then runs for each component read, root last.
void ReadComponentLayout(TComponent& root, const PropertyTable& rootProperties,
                         const LayoutText& layout);

}  // namespace vcl
