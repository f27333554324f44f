#pragma once
// The side pane that lists the undo history of the instance's network, newest step first,
// marks the undone steps, jumps to a step when it is chosen, shows how many steps there are
// and how much memory they take, and clears the history. Main thread only.
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/scroller.h"
#include "strova/glx/vector.h"

namespace Zove
{
class Network;
}

namespace Tessaline
{
class Instance;

class HistoryView : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    explicit HistoryView(Instance& instance);
    ~HistoryView() override;

    // Entry i is the state with i steps undone; the last entry is the start, "Init".
    Strova::RAZ::Object& OnCreateItem(Strova::u32 index);
    void OnClickClear();

    void OnClock(float dt) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Instance& instance;
    Zove::Network& network;
    Strova::u32 seenCount;
    const Strova::u32& changeCounter;
    Strova::RAZ::Object header;
    Strova::RAZ::Object countLabel;
    Strova::RAZ::Object filler;
    Strova::RAZ::Object sizeLabel;
    Strova::RAZ::ScrollerType<Strova::RAZ::Vector> scroller;
    Strova::RAZ::Vector& list;
    Strova::RAZ::Object footer;
    Strova::RAZ::Button clear;
    // Set while the view itself changes the list's selection.
    bool updating = false;
};
} // namespace Tessaline
