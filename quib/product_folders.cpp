/*
 * Builds the path of a product's folder below a system folder; the Product overload decodes the
 * UTF-8 names first, and InitalisePath also creates the folders.
 */
#include "quib/product_folders.h"

#include "strova/core/convert.h"
#include "strova/file/path.h"

namespace velmo::Detail
{
Array<wchar_t> GetPath(System::Path kind, ArrayViewOfType<const wchar_t> maker, ArrayViewOfType<const wchar_t> product)
{
    Array<wchar_t> path(System::GetPath(kind));
    // The slash goes with the name: maker M and product P append "M/P/", an empty maker just "P/".
    if (!maker.Empty())
    {
        path.Push(maker);
        path.Push(L'/');
    }
    path.Push(product);
    path.Push(L'/');
    return path;
}

Array<wchar_t> GetPath(System::Path kind, const Product& product)
{
    Array<wchar_t> maker, name;
    DecodeUTF8(product.GetVendor().GetView(), maker);
    DecodeUTF8(product.GetName().GetView(), name);
    return GetPath(kind, maker.GetView(), name.GetView());
}

Array<wchar_t> InitalisePath(System::Path kind, const Product& product)
{
    Array<wchar_t> path = GetPath(kind, product);
    File::CreatePath(path.GetView());
    return path;
}
} // namespace velmo::Detail
