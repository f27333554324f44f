#pragma once
// The views' control filler for tests of the module views (Tessaline::g_populatecontrols,
// app/ui/shell_hooks.h, which the test includes first): while it lives, each fill is recorded
// and the parent gets one plain control of the given type per parameter, connected in order.
#include "strova/core/reference.h"

#include <vector>

namespace Testing
{
template <class ControlType, class Set, class Object, class Style> class FakePopulateControlsOf
{
public:
    using Function = void (*)(Set&, Object&, const Style&);
    explicit FakePopulateControlsOf(Function& slot) : m_slot(slot), m_previous(slot)
    {
        Current() = this;
        slot = &Fill;
    }
    ~FakePopulateControlsOf()
    {
        m_slot = m_previous;
        Current() = nullptr;
    }
    FakePopulateControlsOf(const FakePopulateControlsOf&) = delete;
    FakePopulateControlsOf& operator=(const FakePopulateControlsOf&) = delete;

    struct Record
    {
        Set* set;
        Object* parent;
        const Style* style;
    };
    std::vector<Record> fills;

private:
    static FakePopulateControlsOf*& Current()
    {
        static FakePopulateControlsOf* current = nullptr;
        return current;
    }
    static void Fill(Set& set, Object& parent, const Style& style)
    {
        Current()->fills.push_back({&set, &parent, &style});
        for (unsigned i = 0; i < set.GetStorage().GetCount(); ++i)
        {
            Strova::Reference<ControlType> control(new (*Strova::Detail::kStandardAllocator) ControlType());
            control->Connect(set, i);
            control->SetParent(parent);
        }
    }

    Function& m_slot;
    Function m_previous;
};
} // namespace Testing
