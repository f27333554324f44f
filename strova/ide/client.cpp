// The client of a component: its files with the objects made from them, its group and its
// reload function, linked into the registry's list while it lives.
#include "strova/core/key.h"
#include "strova/ide/global_impl.h"

namespace Strova::IDE
{
namespace
{
std::wstring KeyOf(const ArrayViewOfType<const wchar_t>& path) { return std::wstring(path.data, path.size); }
} // namespace

const ObjectClass ClientImpl::kObjectType(&Client::kObjectType, &RunTimeTypeIndex<ClientImpl>::value, "IDE::ClientImpl",
                                          Key("IDE::ClientImpl"));

Reference<Client> Client::Create(Global& global, const ArrayViewOfType<const wchar_t>& group)
{
    return Reference<Client>(new (*Strova::Detail::kStandardAllocator) ClientImpl(static_cast<GlobalImpl&>(global), group));
}

ClientImpl::ClientImpl(GlobalImpl& global, const ArrayViewOfType<const wchar_t>& group)
    : m_global(&global), m_group(group)
{
    m_class = &kObjectType;
    global.Join(*this);
}

ClientImpl::~ClientImpl() { m_global->Leave(*this); }

void ClientImpl::AskForTick() { m_global->MarkChanged(); }

void ClientImpl::SetGroup(const ArrayViewOfType<const wchar_t>& group)
{
    m_group = Array<wchar_t>(group);
    AskForTick();
}

void ClientImpl::SetOnReload(FnOfType<void()>&& reload)
{
    m_hasReload = Detail::HasCallable(reload);
    m_reload = m_hasReload ? std::move(reload) : FnOfType<void()>();
}

void ClientImpl::ClearFiles()
{
    std::map<std::wstring, Reference<Object>> dropped;
    dropped.swap(m_files);
    AskForTick();
}

void ClientImpl::RemoveFile(const ArrayViewOfType<const wchar_t>& path)
{
    auto found = m_files.find(KeyOf(path));
    if (found == m_files.end()) return;
    Reference<Object> dropped = std::move(found->second);
    m_files.erase(found);
    AskForTick();
}

void ClientImpl::AddFile(const ArrayViewOfType<const wchar_t>& path, const Object& object)
{
    auto [at, added] = m_files.try_emplace(KeyOf(path));
    at->second = Reference<Object>(const_cast<Object*>(&object));
    if (added) AskForTick();
}

void ClientImpl::EnumerateFiles(const FileVisitor& visit) const
{
    // Over a copy: the function may change the files.
    const std::map<std::wstring, Reference<Object>> files = m_files;
    for (const auto& [path, object] : files)
        visit(Array<wchar_t>(ArrayViewOfType<const wchar_t>(path.data(), u32(path.size()))), *object);
}

const ErrorRecord* ClientImpl::GetError(const ArrayViewOfType<const wchar_t>& path) const
{
    auto found = m_files.find(KeyOf(path));
    if (found == m_files.end()) return nullptr;
    Object& answer = (*found->second)(Key("GetError"), Strova::Detail::gNullObject);
    if (!answer.IsKindOf(ErrorRecord::kObjectType) || &answer == &m_global->GetEmptyError()) return nullptr;
    const auto& record = static_cast<const ErrorRecord&>(answer);
    // Other layers keep empty records of their own for "no error".
    const auto& fields = record.GetValue();
    if (fields.Get<0>().Empty() && fields.Get<1>() == 0 && fields.Get<2>().Empty() && fields.Get<3>().Empty()) return nullptr;
    return &record;
}

bool ClientImpl::OnReleaseData(void*)
{
    for (auto& [path, object] : m_files)
        object = Reference<Object>(&Strova::Detail::gNullObject);
    return true;
}

const Object* ClientImpl::FindFile(const Array<wchar_t>& path) const
{
    auto found = m_files.find(KeyOf(path.GetView()));
    return found == m_files.end() ? nullptr : found->second.Get();
}
} // namespace Strova::IDE
