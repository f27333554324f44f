#pragma once
#include <optional>
#include <string>

// The general text clipboard, shared with other programs. Text is UTF-8 both ways.
namespace Platform::Windowing
{
class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Takes the clipboard and holds the text until another program takes it.
    virtual void SetText(const std::string& text) = 0;
    // Nothing when the clipboard holds no text, or its owner does not answer in time.
    virtual std::optional<std::string> GetText() = 0;
};

// The X CLIPBOARD selection when the run loop has an X connection, else a clipboard in
// memory; a test may install its own.
Clipboard& GetClipboard();
// Null restores the start-up choice.
void SetClipboard(Clipboard* clipboard);

// Headless: the text lives in this process.
class MemoryClipboard final : public Clipboard
{
public:
    void SetText(const std::string& text) override { m_text = text; }
    std::optional<std::string> GetText() override { return m_text; }

private:
    std::optional<std::string> m_text;
};

// For tests: what is held, and how often each side was used. `text` may be set directly to
// stand for another program's copy; no text stands for a clipboard of images or files.
class FakeClipboard final : public Clipboard
{
public:
    void SetText(const std::string& t) override
    {
        text = t;
        ++sets;
    }
    std::optional<std::string> GetText() override
    {
        ++gets;
        return text;
    }

    std::optional<std::string> text;
    int sets = 0;
    int gets = 0;
};
} // namespace Platform::Windowing
