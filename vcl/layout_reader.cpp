/*
 * Parses the text of a stored layout and builds the component tree from it in a single pass. The
 * reader cuts the text into lines and hands each to a scanner, which yields a path, a class name
 * or a typed value; the reader then opens an object, closes one or sets a property at once. A
 * stack of open objects decides which object receives a property and which control becomes a
 * parent. Value and component errors travel as plain messages until the line loop catches them and
 * adds the origin, the line and the enclosing object.
 */
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "vcl/class_registry.h"
#include "vcl/controls.h"
#include "vcl/layout.h"

namespace vcl {

LayoutText LayoutText::FromString(std::string text, std::string origin) {
    return {std::move(origin), std::move(text)};
}

LayoutText LayoutText::FromFile(const std::string& path) {
    // Binary mode keeps the bytes as stored; ReadLines removes the '\r' of CRLF line ends itself.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    std::ostringstream contents;
    // An empty file sets failbit on contents, not on file, so it comes back as empty text and the
    // reader then reports a layout without an object.
    contents << file.rdbuf();
    if (file.bad()) throw EFOpenError("Cannot read file \"" + path + "\"");
    return {path, contents.str()};
}

namespace {

// The cast is needed because a UTF-8 byte above 127 is negative where char is signed, and isalpha
// is undefined for such values.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// One line of a layout, read from left to right. Errors are plain messages; the
// reader adds the place.
class LineScanner {
public:
    explicit LineScanner(std::string_view text) : text_(text) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    // True at the end of the line or at a comment.
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= text_.size() || text_[pos_] == '#';
    }
    // Consumes c only on a match, though the blanks before it are skipped either way, so callers
    // can try one alternative after another.
    bool Accept(char c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void Expect(char c, const char* what) {
        if (!Accept(c)) throw EPropertyError(std::string("Expected ") + what + Found());
    }
    std::optional<std::string> Identifier() {
        SkipBlanks();
        if (pos_ >= text_.size() || !IsIdentStart(text_[pos_])) return std::nullopt;
        const auto start = pos_;
        while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }
    std::string ExpectIdentifier(const char* what) {
        auto name = Identifier();
        if (!name) throw EPropertyError(std::string("Expected ") + what + Found());
        return *name;
    }
    // Name or Name.Sub.Sub
    std::string Path() {
        std::string path = ExpectIdentifier("a property name");
        // Blanks are not skipped before a dot but are after it: "Font. Height" gives Font.Height,
        // while "Font .Height" ends the path at Font and then fails at the missing '='.
        while (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            path += "." + ExpectIdentifier("a property name after '.'");
        }
        return path;
    }
    LayoutValue Value() {
        SkipBlanks();
        if (pos_ >= text_.size() || text_[pos_] == '#') throw EPropertyError("Missing value");
        // The first character alone picks the kind of value, so each helper below may rely on it
        // being present and of the right sort.
        const char c = text_[pos_];
        if (c == '"') return LayoutValue::String(QuotedString());
        if (c == '[') return SetValue();
        if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            return LayoutValue::Integer(Integer());
        }
        if (IsIdentStart(c)) return LayoutValue::Identifier(*Identifier());
        throw EPropertyError("Malformed value" + Found());
    }
    void ExpectEnd() {
        if (!AtEnd()) throw EPropertyError("Unexpected text" + Found());
    }

private:
    // Looks ahead with its own index and leaves pos_ alone. For "Left = 5 6" ExpectEnd reports
    // "Unexpected text at '6'".
    std::string Found() const {
        auto at = pos_;
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
        if (at >= text_.size()) return " at the end of the line";
        return " at '" + std::string(text_.substr(at)) + "'";
    }

    std::string QuotedString() {
        ++pos_;  // opening quote
        std::string text;
        // A '#' in here is ordinary text, since comments are recognised only between tokens.
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return text;
            if (c != '\\') {
                text += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (pos_ >= text_.size()) break;
            switch (const char escaped = text_[pos_++]) {
                case '"': text += '"'; break;
                case '\\': text += '\\'; break;
                case 'n': text += '\n'; break;
                case 't': text += '\t'; break;
                default:
                    throw EPropertyError(std::string("Unknown escape \\") + escaped + " in string");
            }
        }
        throw EPropertyError("Unterminated string");
    }

    std::int64_t Integer() {
        const auto start = pos_;
        bool negative = false;
        if (text_[pos_] == '-' || text_[pos_] == '+') negative = text_[pos_++] == '-';
        // Only the prefix 0x changes the base; a plain leading zero does not, so 010 is ten.
        int base = 10;
        if (pos_ + 1 < text_.size() && text_[pos_] == '0' &&
            (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
            base = 16;
            pos_ += 2;
        }
        const auto digitsStart = pos_;
        // Accumulated as a negative number so that INT64_MIN fits.
        std::int64_t value = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            int digit;
            if (std::isdigit(static_cast<unsigned char>(c))) {
                digit = c - '0';
            } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
                digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            } else {
                break;
            }
            // Tests before multiplying, as signed overflow is undefined. In base 10 with value
            // -922337203685477580, digit 8 gives the limit -922337203685477580 and passes, ending
            // exactly at INT64_MIN; digit 9 gives the limit -922337203685477579 and throws.
            if (value < (INT64_MIN + digit) / base) {
                throw EPropertyError("Integer out of range: " + std::string(text_.substr(start)));
            }
            value = value * base - digit;
            ++pos_;
        }
        // Catches a sign or 0x without digits, and letters glued to the number as in 12ab. Going
        // back to start makes the message quote the whole token.
        if (pos_ == digitsStart || (pos_ < text_.size() && IsIdentChar(text_[pos_]))) {
            pos_ = start;
            throw EPropertyError("Malformed integer" + Found());
        }
        if (!negative) {
            // 9223372036854775808 without a minus sign gets this far, but INT64_MIN has no
            // positive counterpart to negate to.
            if (value == INT64_MIN) {
                throw EPropertyError("Integer out of range: " + std::string(text_.substr(start)));
            }
            value = -value;
        }
        return value;
    }

    LayoutValue SetValue() {
        ++pos_;  // [
        std::vector<std::string> elements;
        // The empty set is handled first because the loop demands an identifier on each turn,
        // which also rejects a trailing comma as in [biSystemMenu,].
        if (Accept(']')) return LayoutValue::Set(std::move(elements));
        do {
            elements.push_back(ExpectIdentifier("a set element"));
        } while (Accept(','));
        Expect(']', "',' or ']' in a set");
        return LayoutValue::Set(std::move(elements));
    }

    // A view into the caller's line: the text must outlive the scanner.
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

// Reads a layout line by line, creating and configuring components as it goes.
class LayoutReader {
public:
    LayoutReader(TComponent& root, const PropertyTable& rootProperties, const LayoutText& layout)
        : root_(root), rootProperties_(rootProperties), layout_(layout) {}

    // The root is marked as loading before any setter runs. After a failure csLoading is cleared
    // everywhere and Loaded is not called; after success Loaded runs in creation order, so an
    // enclosing component comes before the ones nested in it.
    void Read() {
        Loading(root_, true);
        try {
            ReadLines();
        } catch (...) {
            for (TComponent* component : read_) Loading(*component, false);
            Loading(root_, false);
            throw;
        }
        for (TComponent* component : read_) component->Loaded();
        root_.Loaded();
    }

private:
    // One level of nesting. The table belongs to the component's class and must stay paired with
    // it; line is where the object was opened, and className serves messages only.
    struct OpenObject {
        TComponent* component;
        const PropertyTable* properties;
        std::string name;
        std::string className;
        int line;
    };

    static void Loading(TComponent& component, bool on) { component.SetState(csLoading, on); }

    [[noreturn]] void Fail(const std::string& message) const {
        throw EReadError(layout_.origin, line_, message);
    }

    void ReadLines() {
        std::string_view text = layout_.text;
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        while (!text.empty() || line_ == 0) {
            const auto end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++line_;
            // Only these two kinds of error gain a place in the layout; anything else a
            // constructor or setter throws goes on to Read unchanged.
            try {
                ReadLine(line);
            } catch (const EPropertyError& error) {
                Fail(error.what() + Context());
            } catch (const EComponentError& error) {
                Fail(error.what() + Context());
            }
            if (text.empty()) break;
        }
        if (!open_.empty()) {
            const OpenObject& object = open_.back();
            // Moves the reported place from the end of the text back to the line that opened the
            // innermost unclosed object.
            line_ = object.line;
            Fail("Object " + object.name + " is not closed (missing '}')");
        }
        if (!rootDone_) Fail("The layout holds no object");
        // Stops at the first unfilled field, so further ones show up only once this one is
        // supplied.
        for (const std::string& field : root_.UnboundFields()) {
            Fail("The layout has no component for the field " + field);
        }
    }

    std::string Context() const {
        if (open_.empty()) return {};
        return " (in " + open_.back().name + ": " + open_.back().className + ")";
    }

    void ReadLine(std::string_view text) {
        LineScanner line(text);
        if (line.AtEnd()) return;
        if (line.Accept('}')) {
            line.ExpectEnd();
            CloseObject();
            return;
        }
        const std::string path = line.Path();
        if (line.Accept(':')) {
            // Path is read before it is known whether an object or a property follows, so a dotted
            // object name can only be refused here.
            if (path.find('.') != std::string::npos) Fail("Invalid object name " + path);
            const std::string className = line.ExpectIdentifier("a class name after ':'");
            line.Expect('{', "'{' after the class name");
            // The brace must end its line: "Form1: TForm1 { }" on one line is an error.
            line.ExpectEnd();
            OpenNewObject(path, className);
            return;
        }
        line.Expect('=', "'=' or ':' after the name");
        LayoutValue value = line.Value();
        // Checked before the value is applied, so a line with stray text after its value changes
        // nothing.
        line.ExpectEnd();
        ApplyProperty(path, value);
    }

    void OpenNewObject(const std::string& name, const std::string& className) {
        // With nothing open, this is the root. It already exists, so it is only named and pushed,
        // and it stays out of read_ because Read handles it separately.
        if (open_.empty()) {
            if (rootDone_) Fail("Unexpected object " + name + " after the end of the layout");
            root_.SetName(name);
            open_.push_back({&root_, &rootProperties_, name, className, line_});
            return;
        }
        const ComponentClass* componentClass = FindClass(className);
        if (componentClass == nullptr) Fail("Unknown class " + className);
        TComponent* component = componentClass->create(&root_);
        // Marked and recorded before naming, parenting or any property, so that those steps run
        // under csLoading and a failure in them still clears the flag.
        Loading(*component, true);
        read_.push_back(component);
        auto* control = dynamic_cast<TControl*>(component);
        // Must be taken before the push below, after which open_.back() is the new component
        // itself.
        auto* parent = dynamic_cast<TWinControl*>(open_.back().component);
        // Pushed before SetName so that an EComponentError raised while naming is reported with
        // the new object as its context.
        open_.push_back({component, componentClass->properties, name, className, line_});
        component->SetName(name);
        // A component that is no control, or that sits inside something other than a windowed
        // control, gets no parent but still has the root as owner.
        if (control != nullptr && parent != nullptr) control->SetParent(parent);
    }

    void CloseObject() {
        if (open_.empty()) Fail("'}' without an open object");
        open_.pop_back();
        if (open_.empty()) rootDone_ = true;
    }

    void ApplyProperty(const std::string& path, const LayoutValue& value) {
        if (open_.empty()) Fail("Property " + path + " outside an object");
        const OpenObject& object = open_.back();
        // Handlers are looked up in the root even for a nested component, so an event of Sonvel1
        // can name a handler bound by the form.
        SetPropertyValue(*object.component, *object.properties, path, value,
                         [this](const std::string& name) { return root_.FindHandler(name); });
    }

    TComponent& root_;
    const PropertyTable& rootProperties_;
    const LayoutText& layout_;
    std::vector<OpenObject> open_;
    // Components in creation order, without the root; these pointers do not own, as the root was
    // passed to create as owner.
    std::vector<TComponent*> read_;
    bool rootDone_ = false;
    int line_ = 0;
};

void ReadComponentLayout(TComponent& root, const PropertyTable& rootProperties,
                         const LayoutText& layout) {
    LayoutReader(root, rootProperties, layout).Read();
}

}  // namespace vcl
