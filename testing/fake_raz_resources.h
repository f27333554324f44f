#pragma once
#include "strova/glx/resources.h"
#include "strova/glx/style_sheet.h"

#include <string>
#include <vector>

namespace Testing
{
// Recording converters for the @Font and @VectorSet blocks of style sheets: each records the
// block's kind and name and returns a fresh object of the resource's type (a font that
// measures nothing, or an empty set). While it exists. @Bitmap blocks make real image sets.
class FakeRazResources
{
public:
    struct Call
    {
        std::string kind;
        Strova::Key name;
        const Strova::RAZ::Style* owner;
    };
    using ImageSet = Strova::ObjectOf<
        Strova::Sequence<Strova::Key, Strova::Reference<const Strova::RAZ::Detail::Image, true>, Strova::StandardCompare, false>>;

    class Font : public Strova::RAZ::Detail::Font
    {
    public:
        Strova::Tuple<float, float> GetHeightAndTail() const override { return {0.0f, 0.0f}; }
        float GetTextWidth(const Strova::ArrayViewOfType<const wchar_t>&) const override { return 0.0f; }
        Text& CreateText(const Strova::ArrayViewOfType<const wchar_t>&, const Strova::RAZ::Point&,
                         const Strova::RAZ::Size&) const override
        {
            return *Strova::Detail::NullInstance<Text>::instance;
        }
    };

    FakeRazResources()
    {
        Log().clear();
        m_previous = Strova::RAZ::Detail::g_resourceconverters;
        auto& c = Strova::RAZ::Detail::g_resourceconverters;
        c.font = &Record<0>;
        c.vectorSet = &Record<1>;
    }
    ~FakeRazResources() { Strova::RAZ::Detail::g_resourceconverters = m_previous; }
    FakeRazResources(const FakeRazResources&) = delete;
    FakeRazResources& operator=(const FakeRazResources&) = delete;

    static std::vector<Call>& Log()
    {
        static std::vector<Call> calls;
        return calls;
    }

private:
    template <int kKind>
    static Strova::Reference<Strova::Object, false> Record(const Strova::RAZ::Style& owner, Strova::Key name,
                                                           Strova::RAZ::Detail::PreCompiledResource&)
    {
        static const char* const kNames[2] = {"Font", "VectorSet"};
        Log().push_back(Call{kNames[kKind], name, &owner});
        if constexpr (kKind == 0)
            return Strova::Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) Font());
        else
            return Strova::Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) ImageSet());
    }
    Strova::RAZ::Detail::ResourceConverters m_previous;
};
} // namespace Testing
