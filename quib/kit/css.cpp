/*
 * Finds and runs the initialiser stored for a widget's class, and does the untemplated work of
 * labelled rows. A StyledType constructor calls Apply, which hands over to ApplyIndex, so a role
 * has to be registered before its widget is built. The Property constructor runs InitRow,
 * SetEditorText and PlaceRow in that order; StyleRow follows each time the row is given a style.
 */
#include "quib/kit/css.h"

#include "strova/core/debug.h"
#include "strova/glx/call_state.h"
#include "strova/glx/focus.h"
#include "strova/glx/log.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"

#include <cxxabi.h>
#include <cstdlib>
#include <string>

namespace Quib
{
namespace
{
constexpr RAZ::Text::Clip kClipRight = 1;
} // namespace

CSS::CSS() = default;

CSS::~CSS()
{
    // Drops the initialisers, and with them the style references that Register captured.
    registry.Clear();
    // The node's base releases the child registries and leaves the parent's list.
}

void CSS::InitaliseWithStyle(RAZ::Object& object, const Reference<const RAZ::Style, true>& style)
{
    object.SetStyle(*style);
}

void CSS::AddChild(CSS& child) { GetChildren().Append(child); }

// Null for a registry with no parent, which ends the walk in ApplyIndex.
const CSS* CSS::GetParentRegistry() const { return ItemType::GetList() ? static_cast<const CSS*>(ItemType::GetList()) : nullptr; }

void CSS::Set(u32& typeSlot, Initialiser&& initialiser)
{
    const u32 index = Strova::Detail::TakeTypeIndex(typeSlot);
    // One entry per index: register T with style A, then with B, and the next T built gets B,
    // while those already built keep A.
    if (Initialiser* found = registry.SearchValue(index))
        *found = std::move(initialiser);
    else
        registry.Insert(index, std::move(initialiser));
}

void CSS::ApplyIndex(u32 typeIndex, RAZ::Object& widget, const std::type_info& dynamicType) const
{
    // The nearest entry wins and runs alone: a child's initialiser hides its parent's for the same
    // class, the two are not combined.
    for (const CSS* at = this; at; at = at->GetParentRegistry())
    {
        if (const Initialiser* found = at->registry.SearchValue(typeIndex))
        {
            (*found)(widget);
            return;
        }
    }
    // The widget simply stays as constructed. The name comes straight from type_info, so it may
    // print mangled.
    const std::string line = std::string(dynamicType.name()) + " not styled!";
    Debug::Print(RAZ::log, line.c_str());
}

// ---- Popup and the row cache.

const ObjectClass Popup::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Popup>::value, "Quib::Popup",
                                     Key("Quib::Popup"));

Popup::Popup() : behaviour(RAZ::CreatePopupBehaviour(*this)) { m_class = &kObjectType; }

const ObjectClass CStyle::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<CStyle>::value, "Quib::CStyle",
                                      Key("Quib::CStyle"));

CStyle::CStyle(const RAZ::Style& style)
    : key(RAZ::Detail::ChildStyle(style, Key("key"))), value(RAZ::Detail::ChildStyle(style, Key("value")))
{
    m_class = &kObjectType;
}

// ---- Rows.

namespace Detail
{
void InitRow(RAZ::Object& container, RAZ::Object& editor, RAZ::Label& label, bool labelEditor, bool wantsFocus, WView key)
{
    container.EnableAutoFit(false, true, true);
    editor.EnableAutoFit(false, true, true);
    label.EnableMouse(false, false);
    // A label value lets clicks through to the row (a popup or a clickable row).
    if (labelEditor) editor.EnableMouse(false, false);
    if (wantsFocus) RAZ::SetFlag(editor, RAZ::Detail::kWantsFocusFlag, true);
    RAZ::SetTextClip(label, kClipRight);
    RAZ::SetText(label, Array<wchar_t>(key));
    // Has to follow SetText, since the fitted size depends on the text.
    label.Accommodate();
}

void SetEditorText(RAZ::Object& editor, WView value)
{
    RAZ::SetTextClip(editor, kClipRight);
    RAZ::SetText(editor, Array<wchar_t>(value));
}

void SetEditorText(RAZ::TextEdit& editor, WView value)
{
    RAZ::Object& content = editor.GetContent();
    RAZ::SetTextClip(content, kClipRight);
    RAZ::SetText(content, Array<wchar_t>(value));
    // Takes up the new text: the "used" state, the caret.
    RAZ::Detail::CallVoid(*editor.behaviour, Key("Update"));
}

void PlaceRow(RAZ::Object& container, RAZ::Object& editor, RAZ::Label& label)
{
    label.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    label.SetParent(container);
    editor.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    editor.SetParent(container);
}

void StyleRow(RAZ::Object& row, RAZ::Object& editor, RAZ::Label& label)
{
    // Rows with the same style share one CStyle, so the lookups by name are not repeated for each
    // row. Both pointers are used untested.
    const CStyle& cached = RAZ::Detail::RetrieveStyleRecord<CStyle>(row.GetStyle());
    label.SetStyle(*cached.key);
    editor.SetStyle(*cached.value);
}
} // namespace Detail
} // namespace Quib
