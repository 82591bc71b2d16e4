#pragma once
// Moves the client's files from where earlier versions kept them into the
// client's data and config folders (core/app_folders.h), once:
// - from the documents folder: "DUVUZERO/SingBox", "VostuVPN/SingBox" and
//   "QimVPN" with everything in them, to the same names in the data folder;
// - "DuvuzERO/DuvuzERO/preferences.json" of the config base folder and
//   "DuvuzERO/DuvuzERO/preferences.key" of the data base folder, to
//   "preferences.json" in the config folder and "preferences.key" in the
//   data folder. The two move together or not at all, so the store is never
//   separated from the key that opens its secrets. DUVUZERO_CONFIG_DIR and
//   DUVUZERO_DATA_DIR named the same files then as now: with one set, its
//   file stays.
// Nothing is lost: a file already at the new place is never replaced (the
// old one stays and a line says so), and a move that fails leaves the old
// file where it was. Folders emptied by the move are removed.
//
// A marker in the data folder records a pass that left nothing to retry, so
// later starts look at one file only; a pass with a failed move is repeated
// at the next start. Without a marker, a start with nothing at the old
// places reads a few folder entries and writes nothing.
namespace duvuzero {

struct OldPlacesMove {
    int moved = 0;
    // Left at the old place: a file of that name is at the new place.
    int kept = 0;
    // Left at the old place: moving it failed.
    int failed = 0;
    // Nothing looked at: an earlier pass finished the move.
    bool alreadyDone = false;
};

OldPlacesMove moveFilesFromOldPlaces();

} // namespace duvuzero
