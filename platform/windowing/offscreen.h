#pragma once
#include "platform/windowing/windowing.h"

#include <string>
#include <vector>

namespace Platform::Windowing
{
class OffscreenWindow;

// Headless: windows that nobody sees. They keep their geometry and state, answer queries
// and send the notifications a desktop would (synchronously); captures are black.
class Offscreen : public Backend
{
public:
    Offscreen() = default;
    ~Offscreen() override;

    std::unique_ptr<NativeWindow> CreateWindow(const Rect& content, unsigned styleMask) override;
    std::unique_ptr<Cursor> CreateCursor(const CursorSpec& spec) override;
    Point GetMouseLocation() override { return mouseLocation; }
    std::uint64_t GetCurrentModifierFlags() override { return modifierFlags; }
    void WarpPointer(const Point& global) override;
    void PostMouseClick() override;
    void SetLocalEventsSuppressionInterval(double seconds) override;
    void SetPresentationOptions(bool hidePanels) override;

    // The windows alive, oldest first.
    const std::vector<OffscreenWindow*>& GetWindows() const { return m_windows; }
    OffscreenWindow* GetKeyWindow() const { return m_key; }

    // What the queries answer; a test may change them.
    Point mouseLocation{-1, -1};
    std::uint64_t modifierFlags = 0;
    double backingScaleFactor = 1;
    double suppressionInterval = 0.25;
    bool panelsHidden = false;
    unsigned clicksPosted = 0;

protected:
    friend class OffscreenWindow;
    // Every native call, as one line of text; the headless backend forgets them.
    virtual void Record(const std::string&) {}
    // The main screen in screen coordinates.
    Rect GetMainScreen() const;

private:
    std::vector<OffscreenWindow*> m_windows;
    OffscreenWindow* m_key = nullptr;
    int m_nextNumber = 1;
};

class OffscreenWindow final : public NativeWindow
{
public:
    OffscreenWindow(Offscreen& backend, const Rect& content, unsigned styleMask, int number);
    ~OffscreenWindow() override;

    Rect GetContentRect() const override { return m_rect; }
    void SetContentSize(const Size& size) override;
    void SetFrameOrigin(const Point& origin) override;
    void SetMinContentSize(const Size& size) override;
    void SetTitle(const std::string& utf8) override;
    void SetLevel(int level) override;
    int GetLevel() const override { return m_level; }
    void SetFullScreenPrimary(bool primary) override;
    void ToggleFullScreen() override;
    void Miniaturize() override;
    void Deminiaturize() override;
    bool IsMiniaturized() const override { return m_miniaturized; }
    bool IsVisible() const override { return m_visible; }
    void OrderFront() override;
    void MakeKeyAndOrderFront() override;
    bool IsKeyWindow() const override;
    void AddChildWindow(NativeWindow& child) override;
    void RemoveChildWindow(NativeWindow& child) override;
    NativeWindow* GetParentWindow() const override { return m_parent; }
    double GetBackingScaleFactor() const override { return m_backend.backingScaleFactor; }
    void RegisterForDraggedTypes(unsigned types) override;
    void InvalidateCursorRects(View& view) override;
    void AddCursorRect(const Rect& rect, Cursor& cursor) override;
    void SetCursor(Cursor& cursor) override;
    void SetTrackingRect(const Rect& rect) override;
    std::optional<Image> CaptureContent() const override;
    void DragFiles(const std::vector<std::string>& paths, const std::string& icon, const Point& at,
                   const Event& press, bool slideBack) override;
    // A made-up id, distinct per window, so embedding code can be followed without a server.
    std::uintptr_t GetHandle() const override { return kFirstHandle + std::uintptr_t(m_number); }
    static constexpr std::uintptr_t kFirstHandle = 0x400000;
    void EmbedIn(std::uintptr_t host) override;
    std::uintptr_t GetEmbedder() const override { return m_embedder; }

    // What a desktop would do to the window, for tests.
    void Deliver(const Event& event) { Dispatch(event); }
    // Enters, then drops when the view accepted it; true when the view took the drop.
    bool Drop(const DragInfo& drag);
    // The close button: true when the hooks let the window close.
    bool RequestClose();
    // The user resizing: the live-resize question first, then the size (within the minimum).
    void ResizeByUser(const Size& size);
    void ResignKey();

    int GetNumber() const { return m_number; }
    const std::string& GetTitle() const { return m_title; }
    Size GetMinContentSize() const { return m_minSize; }
    bool IsFullScreenPrimary() const { return m_fullScreenPrimary; }
    unsigned GetDraggedTypes() const { return m_draggedTypes; }
    const std::vector<NativeWindow*>& GetChildren() const { return m_children; }
    Cursor* GetCursor() const { return m_cursor; }
    Cursor* GetCursorRectCursor() const { return m_rectCursor; }
    const Rect& GetTrackingRect() const { return m_trackingRect; }

    // A capture to answer in place of the black one: a test's picture of the screen.
    std::optional<Image> capture;
    bool captureFails = false;

private:
    void Record(const std::string& line) const;

    Offscreen& m_backend;
    int m_number;
    std::uintptr_t m_embedder = 0;
    Rect m_rect;
    Rect m_savedRect;
    Size m_minSize;
    std::string m_title;
    int m_level = kNormalWindowLevel;
    bool m_fullScreenPrimary = false;
    bool m_miniaturized = false;
    bool m_visible = false;
    unsigned m_draggedTypes = 0;
    std::vector<NativeWindow*> m_children;
    NativeWindow* m_parent = nullptr;
    Cursor* m_cursor = nullptr;
    Cursor* m_rectCursor = nullptr;
};

// For tests: offscreen windows whose every native call is written down, and events the test
// injects (through the windows' Deliver, Drop, RequestClose...).
class Fake final : public Offscreen
{
public:
    // The calls so far, and forgets them.
    std::vector<std::string> TakeCalls();
    bool HasCall(const std::string& line) const;

    std::vector<std::string> calls;

protected:
    void Record(const std::string& line) override { calls.push_back(line); }
};

// Numbers as the call lines write them: whole ones without decimals.
std::string FormatNumber(double value);
} // namespace Platform::Windowing
