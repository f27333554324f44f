#pragma once
#include "strova/core/array.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/object.h"

namespace Strova::RAZ
{
// Holds items and shows one of them at a time; a change of item slides when the style asks
// for it. Items are kept alive by the selector while they are registered. Main thread only.
class Selector : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;

    // What the selector reads of a style: "animate: true", where textures can be drawn into.
    class CStyle : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        explicit CStyle(const Style& style);
        bool animate = false;
    };

    Selector();
    ~Selector() override;

    Strova::Object& operator()(Key key, Strova::Object& value) override;
    void OnSetStyle(const Style& style) override;
    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;

    RAZ::Object& AddItem(RAZ::Object& item);
    void RemoveItem(u32 index);
    void Clear();
    RAZ::Object& Show(RAZ::Object& item);
    RAZ::Object& SetIndex(u32 index);
    u32 GetIndex() const { return index; }
    u32 GetNumItems() const { return items.GetSize(); }
    // The registered object at the index (the null object once it has died).
    RAZ::Object& GetItem(u32 at) const { return *items[at].Get(); }
    // Sizes the selector to its largest item: measured, or by the items' style sizes.
    void EnableAutoSize(bool enable, bool measure);

    Reference<CStyle> cstyle;
    u8 autoSize = 0;
    u32 index = 0xFFFFFFFFu;
    Array<Strova::Detail::WeakReference<RAZ::Object>> items;

private:
    s64 Find(const RAZ::Object& item) const;
    // Drops the entries whose objects died while registered; their retains were theirs.
    void DropDead();
};

namespace Detail
{
// Replaces a container's content: at once the first time, with the sliding exchange along
// the container's flow axis once a current content is recorded.
void SetContent(RAZ::Object& container, RAZ::Object& content, bool forward);
} // namespace Detail
} // namespace Strova::RAZ
