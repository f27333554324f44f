#pragma once
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/object.h"
#include "strova/glx/window.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace Testing
{
// Recording entries for the tables the toolkit core calls and later units fill: the
// renderer factory, the measuring and aligning functions, the modifier steps and the window
// mouse update.
// While it exists every entry records its index and what it was called with; its end puts back
// what was there, so that later tests of the same process find the real entries.
class FakeRazTables
{
public:
    struct Call
    {
        std::string table; // "renderer", "accommodate", "align", "alignexact", "modify", "mouse"
        unsigned index;
        const Strova::RAZ::Object* object;
    };

    FakeRazTables()
    {
        using namespace Strova::RAZ;
        Copy(m_saved.renderers, Detail::CStyleImpl::st_createrenderer);
        Copy(m_saved.accommodate, Detail::st_accommodatefns);
        Copy(m_saved.align, Detail::st_alignfns);
        Copy(m_saved.alignExact, Detail::st_alignexactfns);
        Copy(m_saved.modify, Detail::CStyleImpl::st_modifysteps);
        Copy(m_saved.mouse, Core::Window::st_updatemouse);
        Log().clear();
        Keeping() = true;
        Fill(std::make_index_sequence<256>());
        FillMouse(std::make_index_sequence<8>());
    }
    ~FakeRazTables()
    {
        using namespace Strova::RAZ;
        Copy(Detail::CStyleImpl::st_createrenderer, m_saved.renderers);
        Copy(Detail::st_accommodatefns, m_saved.accommodate);
        Copy(Detail::st_alignfns, m_saved.align);
        Copy(Detail::st_alignexactfns, m_saved.alignExact);
        Copy(Detail::CStyleImpl::st_modifysteps, m_saved.modify);
        Copy(Core::Window::st_updatemouse, m_saved.mouse);
    }
    FakeRazTables(const FakeRazTables&) = delete;
    FakeRazTables& operator=(const FakeRazTables&) = delete;

    static std::vector<Call>& Log()
    {
        static std::vector<Call> calls;
        return calls;
    }
    // Off where nothing reads the log and the toolkit lays out for as long as the program runs.
    static bool& Keeping()
    {
        static bool keeping = true;
        return keeping;
    }
    // The calls of one table, in order.
    static std::vector<Call> Of(const std::string& table)
    {
        std::vector<Call> out;
        for (const Call& c : Log())
            if (c.table == table) out.push_back(c);
        return out;
    }
    // The renderer every factory entry hands out.
    static Strova::RAZ::Core::Renderer& SharedRenderer()
    {
        static Strova::RAZ::Core::Renderer renderer;
        return renderer;
    }
    // Extra work the layout entries do after recording (a layout function's own marks).
    static Strova::FnOfType<void(Strova::RAZ::Object&)>& OnLayout()
    {
        static Strova::FnOfType<void(Strova::RAZ::Object&)> hook;
        return hook;
    }

private:
    template <class T, std::size_t N> static void Copy(T (&to)[N], const T (&from)[N]) { std::copy(from, from + N, to); }

    struct Saved
    {
        Strova::RAZ::Detail::CStyleImpl::CreateRendererFunction renderers[256];
        Strova::RAZ::Core::LayoutFunction accommodate[256], align[256], alignExact[256];
        Strova::RAZ::Detail::CStyleImpl::ModifyFunction modify[256];
        Strova::RAZ::Core::Window::UpdateMouseFunction mouse[8];
    } m_saved;

    static void Record(Call call)
    {
        if (Keeping()) Log().push_back(std::move(call));
    }
    template <unsigned I>
    static Strova::RAZ::Core::Renderer& Create(const Strova::RAZ::Detail::CStyle&, Strova::RAZ::Object& object)
    {
        Record(Call{"renderer", I, &object});
        return SharedRenderer();
    }
    template <unsigned I> static void Accommodate(Strova::RAZ::Object& object, Strova::Object&)
    {
        Record(Call{"accommodate", I, &object});
        OnLayout()(object);
    }
    template <unsigned I> static void Align(Strova::RAZ::Object& object, Strova::Object&)
    {
        Record(Call{"align", I, &object});
        OnLayout()(object);
    }
    template <unsigned I> static void AlignExact(Strova::RAZ::Object& object, Strova::Object&)
    {
        Record(Call{"alignexact", I, &object});
        OnLayout()(object);
    }
    // Records the step and applies the modifier's margin, so that the fold order shows.
    template <unsigned I> static void Modify(Strova::RAZ::Detail::CStyle& copy, const Strova::RAZ::Detail::CStyle& modifier)
    {
        Record(Call{"modify", I, nullptr});
        copy.margin.left = copy.margin.left * 10.0f + modifier.margin.left;
    }
    template <unsigned I> static void Mouse(Strova::RAZ::Core::Window::Processor& processor)
    {
        Record(Call{"mouse", I, nullptr});
        if (I & 1) Strova::RAZ::Core::desktop->pointerMoved = 0;
        (void)processor;
    }
    template <std::size_t... I> static void Fill(std::index_sequence<I...>)
    {
        using namespace Strova::RAZ;
        ((Detail::CStyleImpl::st_createrenderer[I] = &Create<I>), ...);
        ((Detail::st_accommodatefns[I] = &Accommodate<I>), ...);
        ((Detail::st_alignfns[I] = &Align<I>), ...);
        ((Detail::st_alignexactfns[I] = &AlignExact<I>), ...);
        ((Detail::CStyleImpl::st_modifysteps[I] = &Modify<I>), ...);
    }
    template <std::size_t... I> static void FillMouse(std::index_sequence<I...>)
    {
        ((Strova::RAZ::Core::Window::st_updatemouse[I] = &Mouse<I>), ...);
    }
};
} // namespace Testing
