#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

// The save, open and folder dialogs, message boxes, and the opening of documents and web
// addresses with the desktop's default application. Texts are UTF-8.
namespace Platform::Panels
{
enum class Kind
{
    kSave,
    kOpen,
    kFolder,
};

struct Request
{
    Kind kind = Kind::kOpen;
    std::string title;
    std::string folder;
    std::string name;
    // Extensions without the dot; empty allows every type.
    std::vector<std::string> types;
    bool mayCreateFolders = false;
};

struct Answer
{
    Answer() = default;
    Answer(bool confirmed_, std::string path_) : confirmed(confirmed_), path(std::move(path_)) {}

    bool confirmed = false;
    // Absolute, no trailing "/", the name's bytes as they are (a line end of its own kept). zenity
    // cannot name a file whose path is no UTF-8: choosing one answers "cancel".
    std::string path;
    // Why no dialog came up at all (zenity missing or failing); empty when the user answered
    // or a quit ended it.
    std::string unavailable;
};

enum class Icon
{
    kError,
    kWarning,
    kInformation,
};

struct Message
{
    Icon icon = Icon::kInformation;
    std::string title;
    // Shown as it stands: no markup, line breaks kept.
    std::string text;
    // One or two labels; the first is the default, the last answers a box closed unanswered.
    std::vector<std::string> buttons;
};

class Backend
{
public:
    virtual ~Backend() = default;
    // Modal: blocks until the user answers, or a quit signal that waits for the run loop
    // cancels it.
    virtual Answer Run(const Request& request) = 0;
    // True when the desktop accepted the document or address.
    virtual bool Open(const std::string& target, bool isWebAddress) = 0;
    // Modal: the chosen button counted from 0 (the last when the box was closed, or ended by a
    // quit signal), or -1 when no box could be shown.
    virtual int Show(const Message& message) = 0;
};

enum class Choice
{
    // zenity and xdg-open.
    kDesktop,
    // Every dialog cancelled.
    kHeadless,
};

// Chosen once at start-up, with the other stand-ins; headless unless told otherwise.
void SelectBackend(Choice choice);
Choice GetSelectedBackend();

// The selected backend, or the one a test installed.
Backend& GetBackend();
// Null goes back to the chosen one.
void SetBackend(Backend* backend);

// Every dialog is cancelled, nothing can be opened and no message box is shown.
class Headless final : public Backend
{
public:
    Answer Run(const Request&) override { return {}; }
    bool Open(const std::string&, bool) override { return false; }
    int Show(const Message&) override { return -1; }
};

// zenity for the dialogs and xdg-open for documents, both found on the PATH and started
// with an argument vector, never through a shell.
class Desktop final : public Backend
{
public:
    Answer Run(const Request& request) override;
    bool Open(const std::string& target, bool isWebAddress) override;
    int Show(const Message& message) override;

    // The argument vector Run starts zenity with.
    static std::vector<std::string> MakeDialogArguments(const Request& request);
    // The argument vector Show starts zenity with.
    static std::vector<std::string> MakeMessageArguments(const Message& message);
};

// Answers queued by a test, in order (cancel once they run out); records every request.
class Fake final : public Backend
{
public:
    Answer Run(const Request& request) override;
    bool Open(const std::string& target, bool isWebAddress) override;
    int Show(const Message& message) override;

    std::deque<Answer> answers;
    std::vector<Request> requests;
    // Buttons chosen in the message boxes, in order; the last button once they run out.
    std::deque<int> choices;
    std::vector<Message> messages;
    std::vector<std::pair<std::string, bool>> opened;
    bool openResult = true;
};
} // namespace Platform::Panels
