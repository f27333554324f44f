#pragma once
#include "strova/core/array.h"
#include "strova/data/dynamic.h"
#include "strova/file/resource_pool.h"
#include "strova/file/stream.h"

namespace Strova::RAZ
{
namespace Detail
{
class CStyle;
class PreCompiledResource;
}

// A node of a parsed style sheet: values under the keys of their names and child styles.
class Style : public Data::Dynamic
{
public:
    static const ObjectClass kObjectType;

    Style(float uiScale, Key styleKey);
    ~Style() override;

    // Child blocks (values of type Style) become the last child under the address's key.
    void OnStoreObject(Address address, Reference<Strova::Object>&& value) override;
    virtual const Style* QueryChildByID(Key childKey, const Style* fallback) const;

    // A new free-standing state sub-style.
    static Style* CreateState(float uiScale, Key stateKey);
    // A deep copy sharing the value objects, without the compiled style; not retained.
    Style* Clone() const;
    // The sheet this style belongs to, or null.
    const Style& GetRoot() const;

    void AppendChild(Style& child);
    // Unlinks and releases every child, last first.
    void ReleaseChildren();
    Style* GetFirstChild() const { return firstChild; }
    Style* GetNextSibling() const { return next; }
    Style* GetOwner() const { return owner; }
    u32 GetNumChildren() const { return childCount; }
    bool IsState() const { return state != 0; }

    // The compiled-style cache entry: a state's is always its own.
    static Address CacheAddress();

    Style* owner = nullptr;
    Style* previous = nullptr;
    Style* next = nullptr;
    Style* lastChild = nullptr;
    Style* firstChild = nullptr;
    u32 childCount = 0;
    float scale;
    u8 holdsResources = 0;
    u8 state = 0;
    Array<Key> stateKeys;
    Key key;
    // The clones that inheritance appended, in order: a later reading refills them.
    Array<Style*> inheritedClones;
    u32 cloneReading = 0;
    u32 cloneCursor = 0;

    // Stores the values of this style into the target and refills or appends its children.
    void Refill(Style& target) const;

protected:
    void Unlink();
    void StoreResource(Key name, Detail::PreCompiledResource& block);
};

// A state block: absent values come from the style it belongs to.
class SubStyle : public Style
{
public:
    SubStyle(float uiScale, Key stateKey);

    void OnQueryObject(Address address, Strova::Object*& object) const override;
    const Style* QueryChildByID(Key childKey, const Style* fallback) const override;
};

// The root of a parsed sheet.
class StyleSheet : public Style
{
public:
    static const ObjectClass kObjectType;

    explicit StyleSheet(float uiScale);
    ~StyleSheet() override;

    // The resource pool's open function for sheets.
    static Strova::Object& Open(const File::ResourcePool::Token& token, File::InStream& stream);
    // Re-reads the sheet in place and re-applies it to the objects that use it.
    void Refresh(File::InStream& stream);
    // "include" and "id"; anything else as a style.
    void OnStoreObject(Address address, Reference<Strova::Object>&& value) override;
    // "GetError": the error record, or the null record.
    Strova::Object& operator()(Key message, Strova::Object& argument) override;
    // The error record stored by the last reading, or null.
    const Strova::Object* GetError() const;
    // Reads the bytes into the sheet with the library's format.
    void Read(File::InStream& stream);

    Array<wchar_t> path;
    Array<Reference<StyleSheet, false>> includes;
};

namespace Detail
{
// The first object of the kind under the address: in the style and its owners (only those
// holding resource blocks), then in the top sheet's includes from the last back, each with
// its owners. Null when none has one.
const Strova::Object* FindResource(const Style& style, Address address, const ObjectClass& kind);
} // namespace Detail
} // namespace Strova::RAZ
