#pragma once
#include "strova/core/reference.h"
#include "strova/data/decoder.h"
#include "strova/data/dynamic.h"
#include "strova/data/encoder.h"
#include "strova/data/history.h"
#include "strova/glx/split.h"
#include "strova/glx/style.h"
#include "strova/ide/property_editor_interface.h"

namespace Strova::IDE::Detail
{
// The editor of typed property trees: a tree of the document's nodes over the attribute list
// of the focused node, every edit undoable through the editor's own history. What a node is
// comes from the adapter the data is bound with. It tells its embedder of focus changes with
// "SelectNode" and of nodes the user opened or closed with "EditNode", each carrying the node
// under "node". Main thread.
class PropertyEditor : public RAZ::Split, public Data::History
{
public:
    static const ObjectClass kObjectType;
    using Interface = PropertyEditorInterface;

    static const Interface& kXML;
    static const Interface& kPropertySheet;
    static const Interface& kBinary;
    // The attributes that caption a node.
    static constexpr ArrayViewOfType<const char> kType{"type"}, kID{"id"};

    // One reference for the caller. Without node editing, nodes are not removed or moved;
    // without property editing, attributes are only shown.
    static Reference<PropertyEditor> Create(bool nodeEditing, bool propertyEditing);

    // Binds the null adapter and the null node.
    virtual void Clear() = 0;
    virtual void SetData(const Interface& adapter, Data::Dynamic& root) = 0;
    virtual Data::Dynamic& GetData() = 0;
    // True also when the node had the focus already.
    virtual bool SetFocus(Data::Dynamic& node) = 0;
    virtual Data::Dynamic& GetFocus() = 0;
    // The open state lives in the node itself.
    virtual void Open(Data::Dynamic& node) = 0;
    virtual void Close(Data::Dynamic& node) = 0;
    virtual bool IsOpen(const Data::Dynamic& node) = 0;
    // The widget's saved state: an ibinary set with the split size under "Split".
    virtual void Encode(Data::Encoder& encoder) const = 0;
    virtual void Decode(Data::Decoder& decoder) = 0;

protected:
    PropertyEditor();
    ~PropertyEditor() override;

    Reference<RAZ::StyleSheet, false> m_stylesheet;
};

// The sheet "strova-styles.txt" of the desktop's pool, at scale 1, retained for the caller.
Reference<RAZ::StyleSheet, false> AquireStylesheet();
} // namespace Strova::IDE::Detail
