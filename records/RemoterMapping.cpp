/*
 * Holds the remote pane's keys by button id and copies them to and from a profile of the store,
 * position i standing for id 1043 + i.
 */
#include "records/RemoterMapping.h"

#include "records/IrProfileStore.h"

#include <cstring>

const std::int32_t KQ_UI_RemoterMapping::kRemoteKeyTable[36] = {
    1063, 1064, 1065, 1066, 1067, 1068, 1078, 1069, 1070, 1071, 1072, 1073,
    1074, 1075, 1076, 1077, 1043, 1044, 1048, 1049, 1045, 1047, 1046, 1051,
    1053, 1050, 1054, 1052, 1055, 1056, 1057, 1058, 1059, 1060, 1061, 1062};

KQ_UI_RemoterMapping::KQ_UI_RemoterMapping() {
    // The map orders by id, so the table's order shapes only construction, not iteration.
    for (std::int32_t id : kRemoteKeyTable) {
        RemoterMapEntry entry;
        entry.key = id;
        keys.emplace(id, entry);
    }
}

void KQ_UI_RemoterMapping::ClearKeyMap() {
    for (auto& [id, entry] : keys) {
        entry.learned = 0;
        std::memset(entry.code, 0, sizeof entry.code);
    }
}

int KQ_UI_RemoterMapping::LoadProfileToKeyMap(const KQ_UI_IRProfileStore& store,
                                              const std::wstring& profileName) {
    KQ_UI_IREntry profile;
    // The copy is taken before ClearKeyMap, so a missing profile leaves the map as it was.
    if (!store.GetProfile(profileName, profile))
        return 0;
    ClearKeyMap();
    for (int i = 0; i < kIrProfileKeys; ++i) {
        const RemoterMapEntry& e = profile.entries[static_cast<std::size_t>(i)];
        // Only a position holding its own id is copied: position 0 with key 1043 sets keys[1043];
        // a blank one (key 0) is skipped and its key stays unlearned.
        if (e.key == kFirstRemoteKeyId + i)
            keys[e.key] = e;
    }
    name = profileName;
    return 1;
}

int KQ_UI_RemoterMapping::SaveKeyMapAsProfile(KQ_UI_IRProfileStore& store, const std::wstring& profileName,
                                              const std::wstring& path) const {
    if (path.empty())
        return 0;
    KQ_UI_IREntry profile;
    profile.name = profileName;
    // A position whose id the map lacks stays blank, key 0.
    for (int i = 0; i < kIrProfileKeys; ++i)
        if (const auto it = keys.find(kFirstRemoteKeyId + i); it != keys.end())
            profile.entries[static_cast<std::size_t>(i)] = it->second;
    if (!store.HasProfile(profileName))
        store.AddProfile(profileName);
    store.AssignProfile(profileName, profile);
    return store.WriteProfileArchive(path);
}
