/*
 * Builds the bytes of one undo step from nested scopes. A network transaction holds the label and
 * one archive per module, a module transaction holds path, property snapshots and records, and a
 * record holds the state before and after an edit. Much of this is written in destructors, so
 * scopes must close from the inside out: record, module, network. A scope that ends up with
 * nothing drops its archive, and a network transaction without archives appends no step. While
 * suppression is not zero, new scopes get the shared null archive and store nothing.
 */
#include "zove/transaction.h"

#include "strova/core/store_path.h"
#include "strova/data/codec.h"
#include "zove/network.h"

#include <cstring>

namespace Zove
{
namespace Internal
{
namespace
{
// The size goes first so that a reader can split a run of such blocks without knowing what is in
// them.
void AppendSized(Strova::Array<Strova::u8>& out, Strova::ArrayViewOfType<const Strova::u8> bytes)
{
    Strova::Data::Encoder encoder(out);
    encoder.Append(bytes.size);
    encoder.Append(bytes.data, bytes.size);
}

Strova::Array<Strova::u8> Properties(const Strova::File::PropertySet& set)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    set.Encode(encoder);
    return bytes;
}

Strova::Array<Strova::u8> Session(const Module& module)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    module.Encode(encoder);
    return bytes;
}

TransactionArchive* NewArchive(Archives& list)
{
    auto* archive = new (*Strova::Detail::kStandardAllocator) TransactionArchive();
    list.Append(*archive);
    return archive;
}

// Takes an archive out of its list; the holder's reference keeps it alive meanwhile.
void DropArchive(TransactionArchive*& archive)
{
    if (archive->IsRecording()) archive->Leave();
    // The holder is left at the null archive, which later recording checks take as nothing to
    // write.
    archive = &TransactionArchive::Null();
}
} // namespace

TransactionArchive& TransactionArchive::Null()
{
    static TransactionArchive null;
    // One object serves all callers, so it is emptied on each call and keeps no bytes from an
    // earlier use.
    null.bytes.SetSize(0);
    return null;
}

NetworkTransaction::NetworkTransaction(Network& owner, Strova::ArrayViewOfType<const wchar_t> label)
    : network(owner), suppression(0), m_scope(std::in_place, m_scopeValue)
{
    network.openTransaction = this;
    Strova::Data::Encoder encoder(record);
    // As wide text: a name beyond U+FFFF in the label is a surrogate pair.
    Strova::Data::Encode(encoder, label);
}

// Suppression starts at 1, so scopes opened under this transaction store nothing, yet it still
// takes the network's place for the open transaction.
NetworkTransaction::NetworkTransaction(Network& owner)
    : network(owner), suppression(1), m_scope(std::in_place, m_scopeValue)
{
    network.openTransaction = this;
}

// Unlike the other two, this one does not become the network's open transaction.
NetworkTransaction::NetworkTransaction(Network& owner, Detached) : network(owner), suppression(1) {}

NetworkTransaction::~NetworkTransaction()
{
    if (!archives.Empty())
    {
        for (TransactionArchive& archive : archives)
            AppendSized(record, archive.bytes.GetView());
        network.Append(std::move(record));
        Module::Notify(network.GetRoot(), 0);
    }
    // A detached transaction can end while another one is open, and must not clear that one.
    if (network.openTransaction == this) network.openTransaction = nullptr;
}

void NetworkTransaction::Cancel()
{
    // Leave takes the archive off the list, which moves the loop on. The label and the open state
    // stay, so later edits can still make a step.
    while (TransactionArchive* archive = archives.GetLast())
        archive->Leave();
}

TransactionArchive& NetworkTransaction::AquireArchive()
{
    if (suppression != 0) return TransactionArchive::Null();
    return *NewArchive(archives);
}

// Opens the module's part of the step and writes its header. A target without references is not
// held, because the hold would then be its only reference and its release the last one.
ModuleTransaction::ModuleTransaction(NetworkTransaction& owner, Module& target)
    : transaction(owner), module(target),
      archive(owner.suppression != 0 ? &TransactionArchive::Null() : NewArchive(owner.archives)),
      archiveHold(archive), moduleHold(target.GetRetainCount() ? &target : nullptr)
{
    // Set before the early returns, so a module that is not recorded has an open transaction too;
    // the destructor clears it under the same condition.
    if (!owner.IsDetached()) module.SetOpenTransaction(this);
    if (!archive->IsRecording()) return;
    Strova::Array<Strova::u16> path = Strova::StorePath<Core::Module>(owner.network.GetRoot(), target);
    if (path.Empty())
    {
        // The root and modules outside the tree are never recorded.
        DropArchive(archive);
        return;
    }
    // The header is the path's length, its positions from the root down, such as {1} for the
    // root's second child, and the properties before the edit.
    Strova::Data::Encoder encoder(archive->bytes);
    encoder.Append(path.GetSize());
    for (Strova::u16 position : path)
        encoder.Append(position);
    AppendSized(archive->bytes, Properties(module.GetMetaData()).GetView());
}

ModuleTransaction::~ModuleTransaction()
{
    if (archive->IsRecording())
    {
        // Records decide whether the module is kept: a change of properties alone stores nothing.
        if (records.Empty())
            DropArchive(archive);
        else
        {
            AppendSized(archive->bytes, Properties(module.GetMetaData()).GetView());
            for (TransactionArchive& record : records)
                AppendSized(archive->bytes, record.bytes.GetView());
        }
    }
    if (!transaction.IsDetached()) module.SetOpenTransaction(nullptr);
}

TransactionArchive& ModuleTransaction::AquireArchive()
{
    if (transaction.suppression != 0) return TransactionArchive::Null();
    return *NewArchive(records);
}

void ModuleTransaction::Drop(TransactionArchive& record)
{
    // A record that has already left, or the null archive, is not in this list and is passed over.
    if (record.GetList() == &records) record.Leave();
}

AbstractRecord::AbstractRecord(ModuleTransaction& owner) : transaction(owner), archive(&owner.AquireArchive()) {}

void AbstractRecord::Cancel() { DropArchive(archive); }

ModuleRecord::ModuleRecord(ModuleTransaction& owner) : AbstractRecord(owner), module(owner.module), archiveHold(archive)
{
    if (!module.GetParent()) Cancel();
    // The base class has taken this record's archive by now, so just the edits made during its
    // lifetime are suppressed; the whole module state covers them. It comes before the return
    // below because the destructor lowers the count in either case.
    ++transaction.transaction.suppression;
    if (!Active()) return;
    Strova::Array<Strova::u8> state = Session(module);
    Strova::Data::Encoder encoder(archive->bytes);
    encoder.Append(Strova::u8(1));
    AppendSized(archive->bytes, state.GetView());
}

ModuleRecord::~ModuleRecord()
{
    if (Active())
    {
        Strova::Array<Strova::u8> state = Session(module);
        // The state before was written with its size; this one has none because it runs to the
        // record's end.
        Strova::Data::Encoder(archive->bytes).Append(state.GetData(), state.GetSize());
        Module::Notify(module, 0);
    }
    --transaction.transaction.suppression;
}

ComponentRecord::ComponentRecord(ModuleTransaction& owner, Component& target,
                                 Strova::ArrayViewOfType<const Strova::u8> bytes)
    : AbstractRecord(owner), component(target), componentHold(target.GetRetainCount() ? &target : nullptr),
      arguments(bytes)
{
    if (!Active()) return;
    Strova::Data::Decoder decoder(arguments.GetView());
    Strova::Data::Encoder encoder(undo);
    component.OnBeginTransaction(decoder, encoder);
}

ComponentRecord::~ComponentRecord()
{
    if (Active())
    {
        Strova::Data::Decoder decoder(arguments.GetView());
        redo.SetSize(0);
        Strova::Data::Encoder encoder(redo);
        component.OnEndTransaction(decoder, encoder);
        // Equal bytes mean that the edit changed nothing, so no record is kept and no edit is
        // counted.
        if (undo.GetView() == redo.GetView())
            Cancel();
        else
        {
            Strova::Data::Encoder out(archive->bytes);
            // Kind, class key and component key, then arguments, undo and redo bytes with no sizes
            // between them. A reader has to find the borders from the component's own format.
            out.Append(Strova::u8(2));
            out.Append(component.GetClassKey().value);
            out.Append(component.GetKey().value);
            out.Append(arguments.GetData(), arguments.GetSize());
            out.Append(undo.GetData(), undo.GetSize());
            out.Append(redo.GetData(), redo.GetSize());
            Component::Count(component.GetEditCountTarget());
        }
    }
    // These two run even when the record was cancelled or suppressed.
    component.CountChange();
    component.CallNotify(0);
}
} // namespace Internal

Transaction::Transaction(Network& network) : m_transaction(&network.AquireNullTransaction()) {}
Transaction::Transaction(Network& network, Strova::ArrayViewOfType<const wchar_t> label)
    : m_transaction(&network.AquireTransaction(label))
{
}
Transaction::Transaction(Module& module, Strova::ArrayViewOfType<const wchar_t> label)
    : m_transaction(&module.GetTopNetwork().AquireTransaction(label))
{
}

Module::Transaction::Transaction(Module& module, Strova::ArrayViewOfType<const wchar_t> label)
    : m_network(&module.GetTopNetwork().AquireTransaction(label)), m_module(&module.AquireTransaction(*m_network))
{
}

// Makes its own pair of transactions and does not join the network's open one. Their suppression
// of 1 keeps the edit out of the history.
Module::Transaction::Transaction(Module& module, Internal::NetworkTransaction::Detached detached)
    : m_network(new (*Strova::Detail::kStandardAllocator) Internal::NetworkTransaction(module.GetTopNetwork(), detached)),
      m_module(new (*Strova::Detail::kStandardAllocator) Internal::ModuleTransaction(*m_network, module))
{
}

Module::Transaction::~Transaction()
{
    // The module part must close first: its destructor completes the archive that the network part
    // then appends.
    m_module = nullptr;
    m_network = nullptr;
}

const Strova::ObjectClass Component::Record::kObjectType(&Strova::Object::kObjectType,
                                                         &Strova::RunTimeTypeIndex<Component::Record>::value,
                                                         "Zove::Component::Record", Strova::Key("Zove::Component::Record"));

Component::Record::Record(Component& component, Strova::ArrayViewOfType<const Strova::u8> arguments)
    : Record(component, Strova::ArrayViewOfType<const wchar_t>(L"Unknown"), arguments)
{
}

// The base opens the transaction before m_record is built, and m_record is destroyed before the
// base closes it, so the record is complete when the step is put together.
Component::Record::Record(Component& component, Strova::ArrayViewOfType<const wchar_t> label,
                          Strova::ArrayViewOfType<const Strova::u8> arguments)
    : Module::Transaction(component.GetModule(), label), m_record(GetModuleTransaction(), component, arguments)
{
    m_class = &kObjectType;
}

// The record is inactive here, so the component's begin and end handlers are not called, but its
// change count and notification still run at the end.
Component::Record::Record(Component& component, Internal::NetworkTransaction::Detached detached)
    : Module::Transaction(component.GetModule(), detached), m_record(GetModuleTransaction(), component, {})
{
    m_class = &kObjectType;
}

Component::Record::~Record() = default;
} // namespace Zove
