#pragma once
// The two lists of the snapshots panel, for the panel's unit and its tests.
#include "app/views/panels/component_view.h"
#include "app/views/panels/snapshots_view.h"
#include "engine/groups/group.h"
#include "engine/groups/snapshots.h"
#include "engine/interfaces.h"

namespace Zove
{
class Network;
}

namespace Tessaline
{
class SnapshotsView::Private
{
public:
    class iSnapshots;
    class iPatterns;

    // A new list for the panel's mode, holding its interface.
    static Strova::Reference<Strova::RAZ::List> CreateView(SnapshotsView& view);
};

// The snapshots of a group's snapshots component, one item each, the current one selected.
class SnapshotsView::Private::iSnapshots : public ComponentView<Engine::Snapshots, Strova::RAZ::List>,
                                           public SnapshotsView::Interface
{
public:
    using Snapshot = Engine::Snapshots::Snapshot;

    explicit iSnapshots(SnapshotsView& view);

    void Connect(iGroup& group) override;
    void Add() override;
    void RemoveSelection(const Selection& selection) override;
    void Reorder(Strova::u32 from, Strova::u32 to) override;
    void Recall(Strova::u32 index) override;
    void PopulateItemMenu(Strova::u32 index, Strova::RAZ::Menu& menu) override;
    void PopulateMenu(Strova::RAZ::Menu& menu) override;
    void PopulateOptionsMenu(Strova::RAZ::Menu& menu) override;
    bool OnDragOverX(Strova::RAZ::Object& source) override;
    bool OnDragDropX(Strova::RAZ::Object& source) override;

    void OnDisconnect() override;
    void OnRefresh(Engine::Module& module, Engine::Snapshots& snapshots) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    void Store(Strova::u32 index, const Engine::WText& name);
    void BeginStore(Strova::u32 index);
    // The item's text: the clipped name in a column, the 1-based position in a bar.
    static void SetLabel(Strova::RAZ::Object& item, const Snapshot& snapshot);
    static void SetLabel(Strova::RAZ::Object& item, Strova::u32 index);
    static void Copy(Engine::Snapshots& snapshots, Strova::u32 index);
    static void Paste(Engine::Snapshots& snapshots, Strova::u32 index);
    void DuplicateSelection(const Selection& selection);
    // A group in a scratch network (made into scratch) holding exactly the snapshot's state,
    // labelled with its name; a project's files are "tsprj", a group's "tsgrp".
    static Engine::Group& ConvertToGroup(Engine::Snapshots& snapshots, Strova::u32 index, bool project,
                                         Strova::Reference<Zove::Network, false>& scratch);
    static void CopyAsGroup(Engine::Snapshots& snapshots, Strova::u32 index);
    static void ExportAsGroup(Strova::RAZ::Object& view, Engine::Snapshots& snapshots, Strova::u32 index, bool project);
    // A module as a group: a group unchanged, anything else cloned into a new group with
    // pins enough for both.
    static Engine::Group& ModuleToGroup(Engine::Snapshots& snapshots, Engine::Module& module);
    // The group's snapshots, and its present state unless one of them already holds it.
    static void ImportGroup(Engine::Snapshots& snapshots, Engine::Group& group);
    // Creates and connects the component when none is connected; false without a module.
    bool EnsureComponent();

    SnapshotsView* view;
};

// The patterns of the focused event player of the panel's group.
class SnapshotsView::Private::iPatterns : public Strova::RAZ::List, public SnapshotsView::Interface
{
public:
    explicit iPatterns(SnapshotsView& view);
    ~iPatterns() override;

    void Connect(iGroup& group) override;
    void Add() override;
    void RemoveSelection(const Selection& selection) override;
    void Reorder(Strova::u32, Strova::u32) override {}
    void Recall(Strova::u32 index) override;
    void PopulateMenu(Strova::RAZ::Menu&) override {}
    void PopulateOptionsMenu(Strova::RAZ::Menu& menu) override;
    bool OnDragOverX(Strova::RAZ::Object&) override { return false; }
    bool OnDragDropX(Strova::RAZ::Object&) override { return false; }
    void OnUpdate() override;

    void OnNotification(Strova::u32 flags);
    bool HasPatterns() const { return patterns != &Engine::GetNullPatterns(); }

    SnapshotsView* view;
    Strova::SignalListener<Strova::u32> notification;
    Strova::Reference<Zove::Module> module;
    Strova::SignalListener<Strova::u32> update;
    Engine::iPatterns* patterns;
};
} // namespace Tessaline
