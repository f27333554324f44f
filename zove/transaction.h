#pragma once
#include "strova/core/array.h"
#include "strova/core/list.h"
#include "strova/core/reference.h"
#include "strova/core/scope.h"

#include <optional>
#include "zove/component.h"
#include "zove/module.h"

namespace Zove
{
class Network;

namespace Internal
{
// Bytes collected for one part of an undo record. The shared null archive is in no list;
// what is written into it is never read.
class TransactionArchive : public Strova::Item<TransactionArchive, Strova::ListPolicy<true, true>>
{
public:
    Strova::Array<Strova::u8> bytes;

    static TransactionArchive& Null();
    bool IsRecording() const { return GetList() != nullptr; }
};
using Archives = Strova::List<TransactionArchive, Strova::ListPolicy<true, true>>;

// The edit in progress on a network: opened by the first scope, joined by the inner ones,
// and written into the history when the last scope ends.
class NetworkTransaction : public Strova::Object
{
public:
    static constexpr unsigned int kEditScope = 2;

    // Recording with the label, or (without one) recording nothing.
    NetworkTransaction(Network& network, Strova::ArrayViewOfType<const wchar_t> label);
    explicit NetworkTransaction(Network& network);
    // Records nothing and is nobody's open transaction: it pushes no edit scope and no later
    // scope joins it, so an edit made on it may stay for the program's life (the null edit).
    struct Detached
    {
    };
    NetworkTransaction(Network& network, Detached);
    ~NetworkTransaction() override;

    bool IsDetached() const { return !m_scope.has_value(); }

    // Drops everything collected so far.
    void Cancel();
    TransactionArchive& AquireArchive();
    bool IsRecording() const { return suppression == 0; }

    Network& network;
    Strova::u32 suppression;
    Archives archives;
    Strova::Array<Strova::u8> record;

private:
    unsigned int m_scopeValue = kEditScope;
    std::optional<Strova::Detail::ScopeOf<unsigned int>> m_scope;
};

// What one module recorded inside a network transaction.
class ModuleTransaction : public Strova::Object
{
public:
    ModuleTransaction(NetworkTransaction& transaction, Module& module);
    ~ModuleTransaction() override;

    TransactionArchive& AquireArchive();
    void Drop(TransactionArchive& archive);

    NetworkTransaction& transaction;
    Module& module;
    TransactionArchive* archive;
    Strova::Reference<Strova::Object, false> archiveHold;
    Archives records;
    Strova::Reference<Strova::Object, false> moduleHold;
};

class AbstractRecord
{
public:
    explicit AbstractRecord(ModuleTransaction& transaction);
    bool Active() const { return archive->IsRecording(); }
    void Cancel();

    ModuleTransaction& transaction;
    TransactionArchive* archive;
};

// The module's whole session state before and after.
class ModuleRecord : public AbstractRecord
{
public:
    explicit ModuleRecord(ModuleTransaction& transaction);
    ~ModuleRecord();

    Module& module;
    Strova::Reference<Strova::Object, false> archiveHold;
};

// What a component writes for itself before and after an edit.
class ComponentRecord : public AbstractRecord
{
public:
    ComponentRecord(ModuleTransaction& transaction, Component& component,
                    Strova::ArrayViewOfType<const Strova::u8> arguments);
    ~ComponentRecord();

    Component& component;
    Strova::Reference<Strova::Object, false> componentHold;
    Strova::Array<Strova::u8> arguments;
    Strova::Array<Strova::u8> undo;
    Strova::Array<Strova::u8> redo;
};
} // namespace Internal

// Brackets an edit of a network: joins the open transaction or opens one.
class Transaction
{
public:
    // Joins, or opens one that records nothing.
    explicit Transaction(Network& network);
    Transaction(Network& network, Strova::ArrayViewOfType<const wchar_t> label);
    Transaction(Module& module, Strova::ArrayViewOfType<const wchar_t> label);

    Internal::NetworkTransaction& Get() const { return *m_transaction; }

private:
    Strova::Reference<Internal::NetworkTransaction, false> m_transaction;
};

// Brackets an edit of one module; the module's state changes are gathered in one archive.
class Module::Transaction : public Strova::Object
{
public:
    Transaction(Module& module, Strova::ArrayViewOfType<const wchar_t> label);
    ~Transaction() override;

    Internal::NetworkTransaction& GetNetworkTransaction() const { return *m_network; }
    Internal::ModuleTransaction& GetModuleTransaction() const { return *m_module; }

protected:
    // On a detached transaction: the module's own open transaction is left alone.
    Transaction(Module& module, Internal::NetworkTransaction::Detached);

private:
    Strova::Reference<Internal::NetworkTransaction, false> m_network;
    Strova::Reference<Internal::ModuleTransaction, false> m_module;
};

// Brackets an edit of one component; created before the change, destroyed after it.
class Component::Record : public Module::Transaction
{
public:
    static const Strova::ObjectClass kObjectType;

    Record(Component& component, Strova::ArrayViewOfType<const Strova::u8> arguments = {});
    Record(Component& component, Strova::ArrayViewOfType<const wchar_t> label,
           Strova::ArrayViewOfType<const Strova::u8> arguments = {});
    // Records nothing and holds no scope open (the null edit).
    Record(Component& component, Internal::NetworkTransaction::Detached detached);
    ~Record() override;

    Internal::ComponentRecord& GetRecord() { return m_record; }

private:
    Internal::ComponentRecord m_record;
};
} // namespace Zove
