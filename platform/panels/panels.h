#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

// The save, open and folder dialogs and the opening of documents and web addresses with
// the desktop's default application. Texts are UTF-8.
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
    bool confirmed = false;
    std::string path; // no trailing "/"
};

class Backend
{
public:
    virtual ~Backend() = default;
    // Modal: blocks until the user answers.
    virtual Answer Run(const Request& request) = 0;
    // True when the desktop accepted the document or address.
    virtual bool Open(const std::string& target, bool isWebAddress) = 0;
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

// Every dialog is cancelled and nothing can be opened.
class Headless final : public Backend
{
public:
    Answer Run(const Request&) override { return {}; }
    bool Open(const std::string&, bool) override { return false; }
};

// zenity for the dialogs and xdg-open for documents, both found on the PATH and started
// with an argument vector, never through a shell.
class Desktop final : public Backend
{
public:
    Answer Run(const Request& request) override;
    bool Open(const std::string& target, bool isWebAddress) override;

    // The argument vector Run starts zenity with.
    static std::vector<std::string> MakeDialogArguments(const Request& request);
};

// Answers queued by a test, in order (cancel once they run out); records every request.
class Fake final : public Backend
{
public:
    Answer Run(const Request& request) override;
    bool Open(const std::string& target, bool isWebAddress) override;

    std::deque<Answer> answers;
    std::vector<Request> requests;
    std::vector<std::pair<std::string, bool>> opened;
    bool openResult = true;
};
} // namespace Platform::Panels
