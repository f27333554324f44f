#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/reference.h"
#include "strova/file/property_set.h"

namespace velmo
{
using namespace Strova;

// One product of the maker, registered once per identifier for the life of the process:
// vendor, name, flavour and the property set where the product's settings live (for the
// current product, the maker library's settings store). Main thread only.
class Product : public Object
{
public:
    static const ObjectClass kObjectType;

    Product();
    Product(u32 id, ArrayViewOfType<const char> vendor, ArrayViewOfType<const char> name, Key flavour);

    // The record of that identifier, made on first registration; later calls return it as
    // it is.
    static Product& Register(u32 id, ArrayViewOfType<const char> vendor, ArrayViewOfType<const char> name,
                             Key flavour);
    // The registered product, or the null product (no names, an empty store).
    static Product& Retrieve(u32 id);

    u32 GetID() const { return m_id; }
    const Array<char>& GetVendor() const { return m_vendor; }
    const Array<char>& GetName() const { return m_name; }
    Key GetFlavour() const { return m_flavour; }
    File::PropertySet& GetSettings() { return m_settings; }
    const File::PropertySet& GetSettings() const { return m_settings; }
    bool IsNull() const;

private:
    u32 m_id = 0;
    Array<char> m_vendor;
    Array<char> m_name;
    Key m_flavour;
    File::PropertySet m_settings;
};
} // namespace velmo
