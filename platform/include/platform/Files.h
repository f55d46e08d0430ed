#pragma once

// File and folder creation with explicit modes, and the ownership test for files whose
// content chooses code to load.

#include <QString>

#include <sys/types.h>

namespace ZEL::Platform {

// Creates a folder and its missing parents; folders made here get exactly `mode`, folders
// that exist are left as they are. True when the folder exists afterwards.
bool makeFolders(const QString& folder, mode_t mode);

// Creates a new regular file with exactly `mode` (no symbolic link is followed); false when
// the file exists already or cannot be made.
bool createFile(const QString& path, mode_t mode);

enum class PlaceKind { Folder, File };

// Why a folder or file that holds secrets may not be used, or an empty text when it may: it
// is a symbolic link or not of the kind wanted, another user owns it (root may own a folder
// when rootMayOwn is set), or the group or others may write it. A place that does not exist
// gives an empty text; the caller decides what its absence means.
QString unsafePlaceReason(const QString& path, PlaceKind kind, bool rootMayOwn);

// True when the file passes TrustedFile's check (after links, a regular file that it and
// every folder on its path belong to the effective user or root and no one else may write).
// Otherwise false, with the reason in `why`.
bool isOwnerSafe(const QString& path, QString* why = nullptr);

}  // namespace ZEL::Platform
