/*
 * Keeps a process-wide table of product records by identifier, with one null record to answer
 * lookups that find nothing. Register and Retrieve search the same table and return references
 * into records it holds; nothing here removes an entry, so those references stay good while the
 * table lives.
 */
#include "quib/product.h"

#include "strova/core/sequence.h"
#include "strova/system/null_object.h"

namespace velmo
{
const ObjectClass Product::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Product>::value, "velmo::Product",
                                       Key("velmo::Product")};

namespace
{
class NullProduct final : public Product
{
public:
    // The null product sits inside a static holder, not on the heap, so a release must not free
    // it; EndNullProduct destroys it instead.
    void OnDelete() const override {}
};

STROVA_SYSTEM_NULL_PRIORITY System::Detail::NullHolder<NullProduct, Product> g_nullProduct;
// Its texts hold memory.
void EndNullProduct() { g_nullProduct.Destroy(); }
STROVA_SYSTEM_NULL_PRIORITY System::Detail::AtLibraryEnd<&EndNullProduct> g_endNullProduct;

Sequence<u32, Reference<Product>>& Registry()
{
    static Sequence<u32, Reference<Product>> products;
    return products;
}
} // namespace

Product::Product() { m_class = &kObjectType; }

Product::Product(u32 id, ArrayViewOfType<const char> vendor, ArrayViewOfType<const char> name, Key flavour)
    : m_id(id), m_vendor(vendor), m_name(name), m_flavour(flavour)
{
    m_class = &kObjectType;
}

bool Product::IsNull() const { return this == &g_nullProduct.Get(); }

Product& Product::Register(u32 id, ArrayViewOfType<const char> vendor, ArrayViewOfType<const char> name,
                           Key flavour)
{
    // The first registration wins: a second call with the same identifier gets the first record
    // back and its own names are ignored.
    if (Reference<Product>* found = Registry().SearchValue(id)) return **found;
    Reference<Product> product(new (*Strova::Detail::kStandardAllocator) Product(id, vendor, name, flavour));
    return *Registry().Insert(id, std::move(product));
}

Product& Product::Retrieve(u32 id)
{
    if (Reference<Product>* found = Registry().SearchValue(id)) return **found;
    return g_nullProduct.Get();
}
} // namespace velmo
