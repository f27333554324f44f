#pragma once
#include "strova/file/property_set.h"
#include "zove/component.h"

namespace Zove
{
// A persistent component that carries small keyed values in a module's chunk and takes part
// in undo like any other component. The set is a member: a component is already an object.
class PropertySet : public Component
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::u16 kVersion = 1;

    PropertySet(Core::Access& access, Strova::Key key);

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;

    // The older pair form: u32 count, then (value << 32 | key) per property.
    void ImportLegacy(Strova::Data::Decoder& decoder);
    // One undo step "Set Property"; setting the value held already records nothing.
    template <class T> void SetIntegral(Strova::Key key, T value)
    {
        static_assert(sizeof(T) == 4, "integral properties are 32 bits");
        SetWord(key, static_cast<Strova::u32>(value));
    }
    // The four bytes stored under the key, or the fallback.
    Strova::u32 GetIntegral(Strova::Key key, Strova::u32 fallback) const;

    Strova::File::PropertySet& GetSet() { return m_set; }
    const Strova::File::PropertySet& GetSet() const { return m_set; }

private:
    void SetWord(Strova::Key key, Strova::u32 value);
    void StoreWord(Strova::Key key, Strova::u32 value);

    Strova::File::PropertySet m_set;
    Core::Access* m_access;
};
} // namespace Zove
