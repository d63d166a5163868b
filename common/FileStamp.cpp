#include "FileStamp.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <time.h>

namespace {

constexpr long long settledNs = 2'000'000'000;

long long nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

FileStamp FileStamp::of(const QString& path) {
    FileStamp stamp;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    stamp.takenNs = nanoseconds(now);
    struct stat status {};
    // Follows symbolic links, as reading the file does.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<unsigned long long>(status.st_dev);
    stamp.inode = static_cast<unsigned long long>(status.st_ino);
    stamp.size = static_cast<long long>(status.st_size);
    // Whole seconds, as every system gives them: a change within the same second as an earlier one is seen
    // all the same, since a stamp vouches only for a file left alone for longer than that.
    stamp.modifiedNs = static_cast<long long>(status.st_mtime) * 1'000'000'000;
    stamp.changedNs = static_cast<long long>(status.st_ctime) * 1'000'000'000;
    return stamp;
}

bool FileStamp::sameFile(const FileStamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

bool FileStamp::vouchesFor(const std::optional<FileStamp>& earlier) const {
    if (!earlier || !sameFile(*earlier))
        return false;
    // A missing file stays missing until its folder says otherwise, which the next stamp sees.
    if (!exists)
        return true;
    const long long lastChange = std::max(earlier->modifiedNs, earlier->changedNs);
    return earlier->takenNs - lastChange >= settledNs;
}
