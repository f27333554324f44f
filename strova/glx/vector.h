#pragma once
#include "strova/core/function.h"
#include "strova/core/object_of.h"
#include "strova/glx/list.h"
#include "strova/glx/viewport.h"

namespace Strova::RAZ
{
// A virtual list of items of one length along its axis: measured as the whole list, it builds
// through its owner's callback only the items its viewport shows, plus two. The selection is a
// set of indexes whatever items exist. Main thread only.
class Vector : public AbstractList
{
public:
    static const ObjectClass kObjectType;
    using CreateFunction = FnOfType<RAZ::Object&(u32)>;
    using PopulateFunction = FnOfType<void(int, int, RAZ::Object**)>;
    using CreateCallback = ObjectOf<CreateFunction>;
    using PopulateCallback = ObjectOf<PopulateFunction>;
    using SelectionObject = ObjectOf<Selection>;

    static constexpr float kDefaultItemSize = 20.0f;

    // The item length of a style, cached on the style.
    class CStyle : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        explicit CStyle(const Style& style);
        static CStyle& Retrieve(const Style& style);

        float itemSize = kDefaultItemSize;
    };

    Vector();
    explicit Vector(const CreateFunction& create);
    ~Vector() override;

    void SetCreateCallback(const CreateFunction& create);
    void SetPopulateCallback(const PopulateFunction& populate);
    // Prunes selected indexes at or past n without asking anybody.
    void SetNumItem(u32 n);
    u32 GetNumItem() const { return itemCount; }
    void Clear();
    // Every live item is built again at the next layout.
    void Rebuild() { SetNumItem(itemCount); }
    bool IsPopulating() const { return populate; }

    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;
    bool OnMessage(RAZ::Object& source, Msg& message) override;
    void OnSetStyle(const Style& style) override;

    u32 OnGetSize() override { return itemCount; }
    u32 OnGetIndex(RAZ::Object& item) override;
    bool OnIsSelected(u32 index) const override;
    void OnGetSelection(Selection& out) const override;
    void OnSelect(u32 index) override;
    void OnDeselect(u32 index) override;
    void OnReveal(u32 index) override;

    template <bool kY> static void OnAccommodate(RAZ::Object& vector, Strova::Object& layoutData);
    template <bool kPopulate, bool kY> static void OnAlign(RAZ::Object& vector, Strova::Object& layoutData);

    Reference<ViewPort::View> view;
    Strova::Object* callback = nullptr;
    bool populate = false;
    float itemSize = kDefaultItemSize;
    u32 itemCount = 0;
    s32 first = 0;
    s32 liveCount = -1;
    Array<RAZ::Object*> live;
    Reference<SelectionObject, false> selection;

private:
    void ResetWindow()
    {
        first = 0;
        liveCount = -1;
    }
    RAZ::Object* LiveItem(u32 index) const;
    void StoreCallback(Reference<Strova::Object>&& wrapped, Address address, bool populating);
};

// Makes a plain object for every index.
extern const Vector::CreateFunction kDefaultVectorCallback;
} // namespace Strova::RAZ
