// Lets a window test see the calls that the program's code makes to a system
// function without changing that code: for the life of a SystemCallHook, the
// entries of this executable's import address table for the function point to
// a replacement, which records the call and passes it on to the system. The
// window code is linked into the test executable, so its calls go through
// these entries.
#pragma once

#include <windows.h>

#include <doctest/doctest.h>

#include <cstring>
#include <vector>

namespace tarnwick::ui::test {

class SystemCallHook {
public:
    // dll as the import table names it (case is ignored), e.g. "KERNEL32.dll".
    // The system's function goes to *original before the replacement is put in
    // place, so that the replacement can pass every call on.
    template <typename Function>
    SystemCallHook(const char* dll, const char* function, Function* replacement, Function** original)
        : slots(importSlots(dll, function)) {
        REQUIRE_MESSAGE(!slots.empty(), "the test executable does not import " << function << " from " << dll);
        system = *slots.front();
        *original = reinterpret_cast<Function*>(system);
        for (ULONG_PTR* slot : slots) REQUIRE(write(slot, reinterpret_cast<ULONG_PTR>(replacement)));
    }
    ~SystemCallHook() {
        for (ULONG_PTR* slot : slots) write(slot, system);
    }
    SystemCallHook(const SystemCallHook&) = delete;
    SystemCallHook& operator=(const SystemCallHook&) = delete;

private:
    // Every import address table entry of this executable for dll!function.
    static std::vector<ULONG_PTR*> importSlots(const char* dll, const char* function) {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        std::vector<ULONG_PTR*> found;
        if (imports.VirtualAddress == 0) return found;
        for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             library->Name != 0; ++library) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + library->Name), dll) != 0) continue;
            // The names (OriginalFirstThunk) and the addresses the loader wrote (FirstThunk) run in parallel.
            const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
            auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                    found.push_back(reinterpret_cast<ULONG_PTR*>(&addresses->u1.Function));
                }
            }
        }
        return found;
    }

    static bool write(ULONG_PTR* slot, ULONG_PTR value) {
        DWORD protection = 0;
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
        *slot = value;
        VirtualProtect(slot, sizeof *slot, protection, &protection);
        return true;
    }

    std::vector<ULONG_PTR*> slots;
    ULONG_PTR system = 0;
};

// Guards what replacements running on several threads record.
class RecordLock {
public:
    RecordLock() { AcquireSRWLockExclusive(&lock()); }
    ~RecordLock() { ReleaseSRWLockExclusive(&lock()); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    static SRWLOCK& lock() {
        static SRWLOCK shared = SRWLOCK_INIT;
        return shared;
    }
};

}  // namespace tarnwick::ui::test
