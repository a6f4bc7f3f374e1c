// The class library's exceptions. Every error of the stand-in derives from Exception.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A stored layout that cannot be read. The message begins with "origin:line: ".
class EReadError : public Exception {
public:
    EReadError(const std::string& origin, int line, const std::string& message);
    const std::string& Origin() const { return origin_; }
    int Line() const { return line_; }
    // The message without the "origin:line: " prefix.
    const std::string& Reason() const { return reason_; }

private:
    std::string origin_;
    int line_;
    std::string reason_;
};

// A value that does not fit the property it is given to (wrong kind, out of range,
// unknown name).
class EPropertyError : public Exception {
public:
    using Exception::Exception;
};

// Component naming and ownership errors (invalid or duplicate names, a name whose
// field in the owner has another class).
class EComponentError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened: "Cannot open file "<path>". <reason>".
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// A picture file whose contents are not a picture we can read.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A window or widget that cannot be created.
class EWindowError : public Exception {
public:
    using Exception::Exception;
};

// Reports an exception that nobody caught in an event handler, a message handler or a
// destructor. The application installs its own handler (a message box); without one
// the message goes to standard error.
void HandleException(const std::exception& error);
using ExceptionHandler = std::function<void(const std::exception&)>;
// Returns the handler installed before.
ExceptionHandler SetExceptionHandler(ExceptionHandler handler);

}  // namespace vcl
