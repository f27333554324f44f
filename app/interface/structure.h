#pragma once
// The structure-editing model: one structure per network, one editing interface per group
// that a view asked about, and the group's track tree (chains of modules with their forks and
// merge points, in the order the views draw them). Main thread only; the audio thread sees
// edits only through the network's transactions.
#include "app/interface/selection.h"
#include "engine/groups/group.h"
#include "engine/groups/root.h"
#include "strova/core/object_of.h"
#include "zove/transaction.h"

#include <map>
#include <vector>

namespace Zove
{
class Network;
}

namespace Tessaline
{
class iGroup;
class iStructure;

// Keys of the focus state kept in a group's and a module's property store.
inline constexpr Strova::Key kFocusID{"FocusID"};
inline constexpr Strova::Key kFocusChain{"FocusChain"};
inline constexpr Strova::Key kDest{"Dest"};

// Change flags of a group interface, sent on its selection signal.
enum iGroupFlag : Strova::u32
{
    kSelectionChanged = 1,
    kStructureChanged = 2,
    kFocusChanged = 4,
};

// One node of a group's track tree: the track of one module, with the tracks of the modules
// it feeds (branches) and of the merging modules placed under it (merged).
class iTrack : public Strova::Object
{
public:
    // The tracks of one of a track's two lists; it holds a reference to each.
    class Container : public Strova::Object
    {
    public:
        explicit Container(iTrack& owner) : owner(&owner) {}
        // Tracks still held elsewhere are left in no container.
        ~Container() override;
        // Leaves its current container and joins the end of this one.
        void Append(iTrack& track);
        void Remove(iTrack& track);
        bool Holds(const iTrack& track) const { return track.m_container == this; }

        // The track whose list this is (null once that track is gone).
        iTrack* owner;
        std::vector<Strova::Reference<iTrack>> tracks;
    };
    class Private;

    iTrack(iGroup& group, Engine::Module* module);
    ~iTrack() override;

    // The branch the views follow after this track: the module's chosen output ("Dest"),
    // else the branch the focus list names, else the first.
    iTrack* GetFocusedChild() const;
    // The same choice over the merged tracks (by the focus list, else the first).
    iTrack* GetFocusedMerger() const;
    // Makes the branch the followed one and focuses this track's module.
    void SetFocusedChild(const iTrack& child);
    void ClearFocusedChild();
    // The tracks of the container that holds this one; a track in no container is alone.
    std::vector<iTrack*> GetSiblings();

    iTrack* GetParent() const { return m_container ? m_container->owner : nullptr; }
    Container* GetContainer() const { return m_container; }
    Engine::Module* GetModule() const { return m_module; }
    Strova::u32 GetUID() const { return m_uid; }
    Container& GetBranches() const { return *m_branches; }
    Container& GetMerged() const { return *m_merged; }
    bool IsMerge() const { return m_merge != 0; }
    bool IsPlaced() const { return m_placed != 0; }
    iGroup& GetGroup() const { return *m_group; }

private:
    friend class Container;
    iGroup* m_group;
    Engine::Module* m_module;
    Strova::u32 m_uid;
    Strova::Reference<Container> m_branches;
    Strova::Reference<Container> m_merged;
    Strova::u8 m_merge = 0;
    Strova::u8 m_placed = 0;
    Container* m_container = nullptr;
};

// The editing interface of one group: a selection of its modules whose focus is the module
// the user works on, the group's track tree, the focus list of the branches chosen at forks
// (kept in the group's property store) and the nesting of undoable edits.
class iGroup : public Selection<Engine::Group, Engine::Module>
{
public:
    using TrackMap = std::map<const Zove::Module*, iTrack*>;
    class Private;

    // One undoable edit of the group: joins the network's open step or opens one with the
    // label, and holds a selection batch, so that nested edits are one step, named by the
    // outermost label, and one notification.
    class Transaction : public Zove::Transaction, public AbstractSelection::BulkAction
    {
    public:
        Transaction(iGroup& group, Strova::ArrayViewOfType<const wchar_t> label);
        Transaction(iGroup& group, const Strova::Array<wchar_t>& label) : Transaction(group, label.GetView()) {}
        ~Transaction() override;

    private:
        iGroup& m_group;
    };

    // Made only by the structure.
    iGroup(iStructure& structure, Engine::Group& group);
    ~iGroup() override;

    // Restores the focus state as after loading.
    void Init();
    // Brings the track tree and the focus list up to date after announced changes.
    void Refresh();
    Engine::Module* GetFocus() const { return static_cast<Engine::Module*>(AbstractSelection::GetFocus()); }
    void SetFocus(Engine::Module& module);

    iStructure& GetStructure() const { return *m_structure; }
    Engine::Group& GetGroup() const { return *m_group; }
    // The tree after the last Refresh.
    iTrack& GetRootTrack() const { return *m_root; }
    const TrackMap& GetTrackMap() const { return m_tracks; }
    iTrack* GetTrack(const Zove::Module& module) const;
    const Strova::Array<Strova::u32>& GetFocusList() const { return m_focusList; }
    Strova::u32 GetPendingFlags() const { return m_pending; }
    Strova::u32 GetTransactionDepth() const { return m_depth; }

protected:
    // A module may be selected while it is a direct child of the group.
    bool OnValidate(const Strova::Object& object) const override;
    Strova::Object* OnGetComponent(Strova::Object&, const Strova::ObjectClass*) override { return nullptr; }

private:
    friend class iTrack;
    iStructure* m_structure;
    Strova::Reference<Engine::Group, false> m_group;
    Strova::u32 m_seenChildCount;
    // The group's change count when the track tree was last built.
    Strova::u32 m_builtCount;
    const Zove::Component* m_childCounter;
    Strova::File::PropertySet::Listener m_groupListener;
    Listener m_selfListener;
    Strova::u32 m_pending = 0;
    Strova::u32 m_depth = 0;
    TrackMap m_tracks;
    Strova::Array<Strova::u32> m_focusList;
    Strova::Reference<iTrack> m_root;
    Strova::u8 m_focusDirty = 0;
    Strova::u8 m_writing = 0;
};

// The structure model of one network, kept in the network's object store: the interfaces of
// the groups views asked about and the focused group. Itself the signal of focus changes.
class iStructure : public Strova::ObjectOf<Strova::Signal<>>
{
public:
    // The network's structure, made on first call; null when the network holds no root.
    static iStructure* Aquire(Zove::Network& network);

    iStructure(Zove::Network& network, Engine::Root& root);
    ~iStructure() override;

    iGroup& AquireInterface(Engine::Group& group);
    // Makes the group the focused one; notifies also when it already was.
    iGroup& SetFocus(Engine::Group& group);
    // Falls back to the root's interface when the focused group left the patch.
    iGroup& GetFocus();
    iGroup& GetFocus() const { return const_cast<iStructure*>(this)->GetFocus(); }
    // Drops the interfaces nobody else holds; true when any was dropped.
    bool Purge();

    Zove::Network& GetNetwork() const { return *m_network; }
    Engine::Root& GetRoot() const { return *m_root; }
    Strova::Signal<>& GetSignal() { return *this; }
    Strova::u32 GetNumInterface() const { return static_cast<Strova::u32>(m_interfaces.size()); }

private:
    Zove::Network* m_network;
    Engine::Root* m_root;
    std::map<const Engine::Group*, Strova::Reference<iGroup>> m_interfaces;
    Strova::Reference<iGroup> m_focus;
};

// The address the structure is kept at in the network's object store.
Strova::Address StructureAddress();
// Bytes stored under a key of a property store, or null.
const Strova::Array<Strova::u8>* QueryBytes(const Strova::Data::Dynamic& store, Strova::Key key);
void StoreBytes(Strova::Data::Dynamic& store, Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> bytes);
} // namespace Tessaline
