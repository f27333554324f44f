#pragma once
#include "strova/core/function.h"
#include "strova/core/list.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/glx/form.h"
#include "strova/glx/glx.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/scroller.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/vector.h"
#include "strova/glx/viewport.h"

#include <typeinfo>
#include <utility>

// The maker's widgets are styled by role: a widget class wrapped as StyledType<T, N> looks
// its class up in a registry and runs the initialiser stored for it (normally: set one
// style). Main thread only.
namespace Quib
{
using namespace Strova;

class CSS : public Node<CSS>
{
public:
    using Initialiser = FnOfType<void(RAZ::Object&)>;

    CSS();
    ~CSS() override;

    // Sets the style on the widget.
    static void InitaliseWithStyle(RAZ::Object& object, const Reference<const RAZ::Style, true>& style);

    // Widgets of class T get this style; a later registration of T replaces the earlier.
    template <class T> const RAZ::Style& Register(const RAZ::Style& style)
    {
        Reference<const RAZ::Style, true> held(&style);
        Set(RunTimeTypeIndex<T>::value, [held](RAZ::Object& object) { InitaliseWithStyle(object, held); });
        return style;
    }
    // Stores an initialiser of its own for T.
    template <class T> void RegisterInitialiser(Initialiser initialiser)
    {
        Set(RunTimeTypeIndex<T>::value, std::move(initialiser));
    }

    // Runs T's initialiser from this registry or the nearest ancestor holding one; logs when
    // none does.
    template <class T> void Apply(T& widget) const
    {
        ApplyIndex(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value), widget, typeid(widget));
    }

    // Links a registry under this one, which then answers the roles the child lacks.
    void AddChild(CSS& child);
    const CSS* GetParentRegistry() const;

    Sequence<u32, Initialiser, StandardCompare> registry;

private:
    void Set(u32& typeSlot, Initialiser&& initialiser);
    void ApplyIndex(u32 typeIndex, RAZ::Object& widget, const std::type_info& dynamicType) const;
};

// A widget class with a role: T styled by the registry it is built with. N only makes
// each (T, N) a class of its own, with its own registry entry.
template <class T, unsigned N> class StyledType : public T
{
public:
    static inline const ObjectClass kObjectType{&T::kObjectType, &RunTimeTypeIndex<StyledType>::value,
                                                Strova::Detail::GetTypeName<StyledType>(),
                                                Key(std::string_view(Strova::Detail::GetTypeName<StyledType>()))};

    template <class... A> explicit StyledType(const CSS& css, A&&... arguments) : T(std::forward<A>(arguments)...)
    {
        this->m_class = &kObjectType;
        css.Apply(*this);
    }
};

// A RAZ object that opens a menu when clicked; its style's "menu" child styles the menu.
class Popup : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    Popup();
    RAZ::PopupBehaviour& behaviour;
};

// A row style's "key" and "value" children, resolved once per style and kept on it.
class CStyle : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    explicit CStyle(const RAZ::Style& style);
    const RAZ::Style* key;
    const RAZ::Style* value;
};

namespace Detail
{
using WView = ArrayViewOfType<const wchar_t>;
// Construction steps of a row: fitting, mouse, focus stops and the key's text.
void InitRow(RAZ::Object& container, RAZ::Object& editor, RAZ::Label& label, bool labelEditor, bool wantsFocus,
             WView key);
// The value, cut at the right: in the editor's own text, or a text field's content.
void SetEditorText(RAZ::Object& editor, WView value);
void SetEditorText(RAZ::TextEdit& editor, WView value);
// Key and value children of the row's style onto label and editor.
void StyleRow(RAZ::Object& row, RAZ::Object& editor, RAZ::Label& label);
void PlaceRow(RAZ::Object& container, RAZ::Object& editor, RAZ::Label& label);

template <class E> E* MakeEditor()
{
    if constexpr (std::is_same_v<E, RAZ::Label>)
        return new (*Strova::Detail::kStandardAllocator) RAZ::Label(WView(), 0);
    else if constexpr (std::is_same_v<E, RAZ::TextEdit>)
        return new (*Strova::Detail::kStandardAllocator) RAZ::TextEdit(false);
    else
        return new (*Strova::Detail::kStandardAllocator) E();
}
} // namespace Detail

// A labelled row: container C holding the label L (the key, at its natural width) and the
// editor E (the value, filling the rest).
template <class C, class E, class L> class Property : public C
{
public:
    explicit Property(const ArrayViewOfType<const wchar_t>& key,
                      const ArrayViewOfType<const wchar_t>& value = ArrayViewOfType<const wchar_t>())
        : editor(Detail::MakeEditor<E>()), label(new (*Strova::Detail::kStandardAllocator) L(Detail::WView(), 0))
    {
        constexpr bool labelEditor = std::is_base_of_v<RAZ::Label, E>;
        constexpr bool wantsFocus = std::is_base_of_v<RAZ::TextEdit, E> || std::is_base_of_v<RAZ::DragEdit, E>;
        Detail::InitRow(*this, *editor, *label, labelEditor, wantsFocus, key);
        Detail::SetEditorText(*editor, value);
        Detail::PlaceRow(*this, *editor, *label);
    }

    void OnSetStyle(const RAZ::Style& style) override
    {
        C::OnSetStyle(style);
        Detail::StyleRow(*this, *editor, *label);
    }

    Reference<E> editor;
    Reference<L> label;
};
} // namespace Quib
