/*
 * Runs the box's IR profiles into the shared store and key map at login and on a receive, with the
 * login's history file naming the profile the map should then show.
 */
#include "records/IrProfileSteps.h"

#include "platform/win32/Profile.h"
#include "records/IrProfileBlob.h"

std::wstring ReadHistoryProfile(const std::wstring& historyPath) {
    if (historyPath.empty())
        return {};
    // 129 slots: the call copies at most 128 characters plus a terminator, and n counts only the
    // characters copied.
    wchar_t name[129] = {};
    const DWORD n =
        GetPrivateProfileStringW(L"Profile Setting", L"Profile", L"", name, 129, historyPath.c_str());
    return std::wstring(name, n);
}

int OpenLoginProfiles(KQ_UI_IRProfileStore& store, KQ_UI_RemoterMapping& map, const std::wstring& loginId,
                      const std::wstring& rplPath, const std::wstring& historyPath) {
    const int opened = store.OpenProfileArchive(loginId, rplPath);
    // The map is cleared whatever the open gave; ClearKeyMap keeps the name, so it is emptied
    // here.
    map.ClearKeyMap();
    map.name.clear();
    if (const std::wstring profile = ReadHistoryProfile(historyPath); !profile.empty())
        map.LoadProfileToKeyMap(store, profile);
    return opened;
}

IrDataReceived ReceiveBoxIrData(KQ_UI_IRProfileStore& store, KQ_UI_RemoterMapping& map,
                                const std::uint8_t* block, std::size_t length,
                                const std::wstring& historyPath) {
    for (const KQ_UI_IREntry& profile : ParseBoxIrData(block, length)) {
        // AssignProfile makes nothing, so a new name is added first; an empty name is added by
        // neither and skipped.
        if (!store.HasProfile(profile.name))
            store.AddProfile(profile.name);
        store.AssignProfile(profile.name, profile);
    }
    IrDataReceived received;
    received.written = store.WriteProfileArchive(store.path);
    if (!store.profiles.empty()) {
        received.refill = true;
        for (const std::wstring& name : store.ListProfileNames())
            if (!name.empty())
                received.names.push_back(name);
        map.ClearKeyMap();
    }
    const std::wstring profile = ReadHistoryProfile(historyPath);
    if (!profile.empty() && map.LoadProfileToKeyMap(store, profile))
        received.selected = profile;
    return received;
}
