#pragma once

#include <QString>

#include <optional>

// What stat(2) says of a file: enough to tell that its contents may have changed without reading them.
// A stamp taken less than a couple of seconds after the file's last change vouches for nothing, since a
// rewrite of the same size within the file system's time granularity would leave every field alike.
class FileStamp {
public:
    // The stamp of the file at `path` now; a missing file has a stamp of its own.
    static FileStamp of(const QString& path);

    // Whether a value read from the file when `earlier` was taken still describes it.
    bool vouchesFor(const std::optional<FileStamp>& earlier) const;

private:
    bool sameFile(const FileStamp& other) const;

    bool exists = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;
    long long takenNs = 0;
};
