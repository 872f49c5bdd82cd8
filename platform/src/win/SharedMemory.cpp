#include "platform/SharedMemory.h"

#include <windows.h>

#include "NamedObjectStore.h"

// A mapping backed by the paging file, mapped whole.
namespace zqm::platform {

namespace {

// NtQuerySection's basic information (SectionBasicInformation, class 0):
// the size the mapping was created with, to the byte.
struct SectionBasicInformation {
    void* baseAddress;
    ULONG attributes;
    LARGE_INTEGER size;
};
using NtQuerySectionCall = LONG(WINAPI*)(HANDLE, int, void*, SIZE_T, SIZE_T*);

// What an opened block was created with; the view's region (whole pages)
// when the system does not say.
std::size_t MappedSize(HANDLE mapping, const void* view) {
    static const auto query = reinterpret_cast<NtQuerySectionCall>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySection")));
    SectionBasicInformation info{};
    if (query != nullptr && query(mapping, 0, &info, sizeof info, nullptr) >= 0 &&
        info.size.QuadPart > 0) {
        return std::size_t(info.size.QuadPart);
    }
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQuery(view, &region, sizeof region) == 0) return 0;
    return region.RegionSize;
}

bool MapWhole(NamedObjectStore& store, std::size_t createdSize) {
    store.m_view = ::MapViewOfFile(store.Handle(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (store.m_view == nullptr) {
        store.Close();
        return false;
    }
    store.m_size = createdSize != 0 ? createdSize : MappedSize(store.Handle(), store.m_view);
    return true;
}

}  // namespace

SharedMemory::SharedMemory() : m_store(std::make_unique<NamedObjectStore>()) {}
SharedMemory::~SharedMemory() = default;
SharedMemory::SharedMemory(SharedMemory&&) noexcept = default;
SharedMemory& SharedMemory::operator=(SharedMemory&&) noexcept = default;

OpenResult SharedMemory::CreateOrOpen(const std::string& name, std::size_t size) {
    if (!m_store) m_store = std::make_unique<NamedObjectStore>();
    m_store->Close();
    std::wstring wide;
    if (!WideObjectName(name, wide)) return OpenResult::Failed;
    if (size == 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return OpenResult::Failed;
    }
    const std::uint64_t wanted = size;
    const OpenResult result =
        m_store->Adopt(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                            DWORD(wanted >> 32), DWORD(wanted), wide.c_str()),
                       true);
    if (result == OpenResult::Failed) return result;
    // An existing block keeps the size it was created with.
    if (!MapWhole(*m_store, result == OpenResult::Created ? size : 0)) return OpenResult::Failed;
    return result;
}

bool SharedMemory::Open(const std::string& name) {
    if (!m_store) m_store = std::make_unique<NamedObjectStore>();
    m_store->Close();
    std::wstring wide;
    if (!WideObjectName(name, wide)) return false;
    if (m_store->Adopt(::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, wide.c_str()), false) ==
        OpenResult::Failed) {
        return false;
    }
    return MapWhole(*m_store, 0);
}

void SharedMemory::Close() {
    if (m_store) m_store->Close();
}

bool SharedMemory::IsOpen() const { return m_store && m_store->m_view != nullptr; }

void* SharedMemory::Data() const { return m_store ? m_store->m_view : nullptr; }

std::size_t SharedMemory::Size() const { return m_store ? m_store->m_size : 0; }

}  // namespace zqm::platform
