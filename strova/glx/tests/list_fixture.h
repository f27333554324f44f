/*
 * Builds a small window tree for list tests and turns what the list asks of its owner into text
 * lines that a test can compare. Messages travel from the item to the list, which notes drags, and
 * on to the owner, whose handlers note select, load and delete requests and answer the select
 * ones. Both write into the same log, so the order of its lines is the order of the messages. A
 * test fills the list, acts on the window and then takes the log.
 */
#pragma once
#include "strova/glx/list.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_app.h"

#include <set>
#include <string>
#include <vector>

namespace RazTest
{
using Lines = std::vector<std::string>;

// A list that also writes down the drags it hears before handling them.
class LoggingList : public RAZ::List
{
public:
    bool OnMessage(RAZ::Object& source, Msg& message) override
    {
        // The line is written before the base class runs, so "drag 0" stands ahead of whatever
        // that handling sends to the owner, such as a reorder request. An index missing from the
        // message shows up as 99.
        if (message.key == RAZ::kListDrag && log)
            log->push_back("drag " + std::to_string(ReadArgument<u32>(message, Keys::kIndex, 99)));
        return List::OnMessage(source, message);
    }
    Lines* log = nullptr;
};

// A list of items in a window over a recording platform, inside an owner that answers the
// list's requests and writes every message it hears into the log.
struct ListFixture : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        Host::Processor::self = Host::Processor();
        Host::InstallMouseUpdate(true);
        platform = new (*Strova::Detail::kStandardAllocator) RecordingPlatform();
        window = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject);
        window->OnSetRect(System::WindowDisplay(1), System::Rect<int>{0, 0, 200, 300}, 1);
        Host::st_current = window.Get();
        owner = Make();
        owner->SetParent(*window->container);
        owner->SetRect(Rect(0, 0, 200, 300));
        list = new (*Strova::Detail::kStandardAllocator) LoggingList();
        // The fixture's own reference keeps the list alive while it has no parent, so a test may
        // detach it and hang it elsewhere. A test that destroys the list must clear both listHold
        // and list, or TearDown would use a dead pointer.
        listHold = list;
        list->log = &log;
        list->SetParent(*owner);
        Answer();
    }
    void TearDown() override
    {
        // Modifiers live in the one application object, so bits left by a test that stopped early
        // would reach the next test.
        Modifiers(0);
        GetDesktop().SetFocus(Null());
        if (list) list->Detach();
        list = nullptr;
        listHold = nullptr;
        owner = nullptr;
        window = nullptr;
        platform = nullptr;
        Host::Processor::self = Host::Processor();
        AnimFixture::TearDown();
    }
    using Host = RAZ::Core::Window;

    // A style holding float arrays under the given names.
    static Reference<Style, false> Styled(std::initializer_list<std::pair<const char*, std::vector<float>>> values)
    {
        Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("styled")));
        for (const auto& [name, floats] : values)
        {
            Array<float> a;
            for (float f : floats)
                a.Push(f);
            Reference<Strova::Object> value(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>(std::move(a)));
            style->OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key(std::string_view(name))),
                                 std::move(value));
        }
        return style;
    }
    static void Lay(RAZ::Object& o)
    {
        Core::Context access;
        Core::Object::BringUpToDate(o);
    }

    static void Modifiers(u8 bits) { System::OSX::App::Acquire().m_modifiers = bits; }

    // Items of the given length along the list's axis, one after another.
    void Fill(u32 count, float length = 20.0f)
    {
        // True means the items run along y: at the default length item 3 then covers y 60 to 80.
        const bool y = RAZ::Detail::ListAxis(*list);
        for (u32 i = 0; i < count; ++i)
        {
            Reference<RAZ::Object> item(new (*Strova::Detail::kStandardAllocator)
                                            Sized(y ? Size(100, length) : Size(length, 100)));
            item->SetParent(*list);
            item->SetRect(y ? Rect(0, length * i, 100, length) : Rect(length * i, 0, length, 100));
        }
        list->SetRect(y ? Rect(0, 0, 100, length * count) : Rect(0, 0, length * count, 100));
    }
    RAZ::Object& Item(u32 i)
    {
        // The index must be below the number of children, since the walk has no end check. It
        // counts in child order, which a running reorder changes by moving the dragged item to the
        // back.
        Core::Object* c = list->GetFirstChild();
        while (i--)
            c = c->GetNextSibling();
        return static_cast<RAZ::Object&>(*c);
    }
    std::set<u32> Selected()
    {
        RAZ::AbstractList::Selection s;
        list->OnGetSelection(s);
        std::set<u32> out;
        for (const auto& e : s)
            out.insert(e.key);
        return out;
    }
    // The owner grants (or refuses) select and reorder requests and writes down every list
    // message.
    void Answer(bool handlesSelect = true, bool allowSelect = true)
    {
        // Clearing first lets a test call Answer again with other flags: with handlesSelect false
        // no select handler is left, so the request goes unanswered instead of being refused.
        owner->ClearDelegate(Keys::kListSelect);
        if (handlesSelect)
            SetEventHandler(*owner, Keys::kListSelect, [this, allowSelect](RAZ::Object&, Msg& m) {
                log.push_back("select " + std::to_string(ReadArgument<u32>(m, Keys::kIndex, 99)) + " " +
                              std::to_string(ReadArgument<bool>(m, Keys::kState, false)));
                AllowEvent(m, allowSelect);
                return true;
            });
        SetEventHandler(*owner, RAZ::kListLoad, [this](RAZ::Object&, Msg& m) {
            log.push_back("load " + std::to_string(ReadArgument<u32>(m, Keys::kIndex, 99)));
            return true;
        });
        SetEventHandler(*owner, RAZ::kListDeleteKey, [this](RAZ::Object&, Msg& m) {
            log.push_back("delete " + std::to_string(ReadArgument<u32>(m, Keys::kIndex, 99)));
            return true;
        });
    }
    Lines Take()
    {
        Lines taken;
        taken.swap(log);
        return taken;
    }

    Lines log;
    Reference<RecordingPlatform> platform;
    Reference<RAZ::Window, false> window;
    Reference<RAZ::Object, false> owner;
    LoggingList* list = nullptr;
    Reference<Strova::Object, false> listHold;
};
} // namespace RazTest
