// Product texts: any bytes read into a styled container give labels only as leaves, each
// object with its parent style's child or the null style, and the same tree when read again.
#include "lirrow/views/markup.h"
#include "testing/fuzz_set_up.h"
#include "testing/raz_world.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Strova;
namespace RAZ = Strova::RAZ;

namespace
{
struct Rig
{
    Testing::Raz::World& raz = Testing::Raz::World::Get();
    RAZ::Style* root = []
    {
        RAZ::Style* made = new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("Description"));
        // The rig holds the style by plain pointer, so a reference is taken by hand to keep it
        // alive between inputs.
        Strova::Detail::Retain<Strova::Object>(made);
        for (const char* name : {"br", "h1", "h2", "p", "Summary", "List"})
            made->AppendChild(*new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key(std::string_view(name))));
        return made;
    }();
};

// Writes the tree below the object as text and aborts on a broken rule. A label gives its text
// length in quotes, any other object its children in braces: a label of 5 characters, then an
// object holding one of 3, gives '5'{'3'}.
std::string Describe(const RAZ::Object& object)
{
    std::string out;
    for (RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
    {
        const RAZ::Object& node = static_cast<const RAZ::Object&>(*child);
        // Looks up the node's own style key under the parent's style. A miss gives null, so such a
        // node passes only with the null style.
        const RAZ::Style* expected = object.GetStyle().QueryChildByID(Key(u32(node.GetStyle().key)), nullptr);
        if (&node.GetStyle() != expected && &node.GetStyle() != Strova::Detail::NullInstance<RAZ::Style>::instance)
            std::abort();
        if (node.Is<RAZ::Label>())
        {
            if (node.GetFirstChild()) std::abort();
            const RAZ::Label& label = static_cast<const RAZ::Label&>(node);
            if (label.text.clip != 0 && label.text.clip != 4) std::abort();
            out += "'" + std::to_string(label.text.value.GetSize()) + "'";
        }
        else
            out += "{" + Describe(node) + "}";
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Rig& rig = Testing::Once<Rig>();
    Reference<RAZ::Object> container(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // Set before parsing, as Describe checks the top-level children against this style's children.
    container->SetStyle(*rig.root);
    const ArrayViewOfType<const u8> bytes(data, static_cast<u32>(size));
    Tessaline::Lirrow::ParseMarkup(bytes, *container);
    const std::string first = Describe(*container);
    // Read into the same container without clearing it, so the texts match only if parsing
    // replaces the earlier children rather than adding to them.
    Tessaline::Lirrow::ParseMarkup(bytes, *container);
    if (Describe(*container) != first) std::abort();
    return 0;
}
