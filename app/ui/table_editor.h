#pragma once
// Shows and edits a breakpoint table: one content unit per table position, levels 0 to 1.
// The editor never writes its owner's table: the first change goes to a copy of its own, and
// every change is told as value transactions (index 0); the owner reads the result with
// GetData. A table handed over through "data" (by a script) can also be restructured: moving,
// inserting, selecting ranges and the structure items of the context menu. Main thread only.
#include "app/ui/display.h"
#include "dsp/table.h"
#include "strova/core/key.h"
#include "strova/glx/point.h"
#include "strova/glx/size.h"

namespace Tessaline
{
class TableEditor : public Display::Content
{
public:
    static const Strova::ObjectClass kObjectType;
    // Also the key of the editor's data on the application clipboard.
    static constexpr Strova::Key kClassKey{"TableEditor"};

    static Strova::Reference<TableEditor, false> Create();

    // The step (at least 1) that positions taken from the mouse snap to.
    virtual void SetGrid(unsigned step) = 0;
    virtual void EnableQuantise(bool on) = 0;
    // A table the editor may change in place.
    virtual void Connect(DSP::Table& table) = 0;
    // A table the editor copies before its first change.
    virtual void Connect(const DSP::Table& table) = 0;
    virtual void Disconnect() = 0;
    // The edited table; a read-only one is copied first.
    virtual DSP::Table& GetData() = 0;

protected:
    TableEditor();
};

class TableEditorImpl : public TableEditor
{
public:
    enum Mode : Strova::u8
    {
        kModeNone = 0,
        kModeDot = 1,
        kModeLength = 2,
        kModeValue = 3,
        kModeRange = 4,
    };

    // The keys of the two unnamed properties.
    static constexpr Strova::Key kRangeAnchor{0x7e16026du}, kMenuPoint{0x884ee083u};
    static constexpr Strova::RAZ::Size kSmall{0.0001f, 0.0001f};

    TableEditorImpl();
    ~TableEditorImpl() override;

    void SetGrid(unsigned step) override;
    void EnableQuantise(bool on) override;
    void Connect(DSP::Table& table) override;
    void Connect(const DSP::Table& table) override;
    void Disconnect() override;
    DSP::Table& GetData() override;

    void OnStoreObject(Strova::Address address, Strova::Reference<Strova::Object>&& object) override;
    void OnClock(float elapsed) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;
    Display::Content& OnClone() const override;
    Strova::System::Graphic& OnRefresh(const Strova::RAZ::ViewPort::View& view) override;

    // A mouse x in content units on the grid: truncated, snapped down to the step, at least 0.
    int GridPosition(float x) const;
    // Where an insert at x lands: the nearest multiple of the step (ties to even).
    int InsertPosition(float x) const;
    // What the hit test chooses for a press at a point, with pixel the view's pixel size.
    Mode HitTest(const Strova::RAZ::Point& mouse, const Strova::RAZ::Size& pixel, int& index) const;
    // The actions of the context menu, each one whole edit.
    void Insert(const Strova::RAZ::Point& at);
    void SetRamp(const DSP::Table::Bounds& range, bool ramp);
    void ClearRange(const DSP::Table::Bounds& range);
    void Slice();
    void Copy() const;
    void Paste();
    // New levels from the seed: seed = seed x 0xC2A29A69 + 0xD3DC167E per breakpoint.
    void Randomise(Strova::u32 seed);
    void OpenMenu();

    // The selected range, or null.
    const DSP::Table::Bounds* GetSelection() const;
    void SetSelection(const DSP::Table::Bounds& range);
    void ClearSelection();

    Strova::u32 grid = 1;
    bool quantise = true;
    Strova::Reference<DSP::Table> table;
    Strova::u32 counterSeen = 0;
    const Strova::u32* counterSource;
    bool owned = false;
    bool scripted = false;

    // One drag at a time, whatever the editor.
    static inline Mode st_mode = kModeNone;
    static inline float st_draw_y = 0.0f;
    // The mouse x of the previous drag step, in content units.
    static inline float st_draw_x = 0.0f;
    static inline Strova::RAZ::Point st_drag_z{0.0f, 0.0f};

private:
    void EnsureOwnCopy();
    void Attach(DSP::Table& bound, bool modifiable);
    void Press(const Strova::RAZ::Point& mouse, Strova::u8 flags, Strova::RAZ::Msg& message);
    void Drag(const Strova::RAZ::Point& mouse, const Strova::RAZ::Point& offset);
    void DragStructure(const Strova::RAZ::Point& mouse);
    void SelectSegments(const Strova::RAZ::Point& mouse);
    // Runs a change as one begin, perform and end.
    template <class F> void Edit(F&& change);
};
} // namespace Tessaline
